\name{readPed}
\alias{readPed}
\title{Read a Pedigree Text File}
\description{
  Reads a pedigree text file of marker names and integer fields into the
  marker names, the leading fields and a genotype matrix that the LD scan
  functions take as it is.
}
\usage{
readPed(file, nLead = 6)
}
\arguments{
  \item{file}{path of the file, a single character string.}
  \item{nLead}{number of leading fields of every data line before the allele
    codes, a single non-negative whole number. The usual six are family,
    individual, father, mother, sex and affection status; the file itself does
    not say how many there are.}
}
\details{
  Line 1 of the file is the header: one name per marker. Every later line is
  one individual: \code{nLead} leading fields, then the two allele codes of
  each marker in header order. Data fields are non-negative integers in
  decimal digits; 0 is a missing allele code. Every line ends with a newline.

  The file is checked before it is loaded, by these rules:
  \itemize{
    \item Only the blank separates fields; a tab is no separator, so
      tab-separated lines count too few fields.
    \item A field begins at a letter or digit that starts its line or follows
      a blank. A sign, point, tab or carriage return neither begins nor
      separates a field, so a negative number counts as no field and a
      carriage return before the newline changes nothing. A header name that
      does not begin with a letter or digit is not counted as a marker.
    \item A letter in a data line is an error.
    \item The data end at the first empty line (or line of blanks), or at the
      end of the file; nothing after it is looked at. A last line without its
      newline is ignored; a header without one makes the file unusable.
  }
  The checking routine prints what it finds wrong (the field counts, or the
  line and column of a letter) on R's console (where \code{capture.output}
  and \code{sink} catch it), and
  \code{readPed} then stops with an error that names the file. The loader reads
  the fields in file order, across lines, so every data field is then checked
  in the file: a field that is no non-negative integer in decimal digits (such
  as \code{1.5} or \code{2-3}, which the checking rules let pass as one
  field), or a data line that a tab or other white space splits into another
  number of fields than the blanks do, stops \code{readPed} with an error that
  names the field as it stands, its data line, its field on that line and its
  line in the file. Every field is kept as an R integer:
  a number above 2147483647 (\code{.Machine$integer.max}), such as an ID of
  3000000000, stops \code{readPed} with an error that names its line (the
  header being line 1, so data line \eqn{k} is line \eqn{k + 1}) and its field
  (counted from 1, the leading fields included); recode such numbers in the
  file.

  The file must be ASCII or UTF-8 text. A UTF-8 byte-order mark (the bytes
  EF BB BF that some editors write first) is skipped, so the first marker name
  is read as it stands. UTF-16 and UTF-32 text, recognised by its byte-order
  mark or by the NUL bytes of its header line, is refused with an error that
  names the encoding and gives an \command{iconv} command that converts the
  file to UTF-8; saving it as UTF-8 from the program that wrote it does as well.

  The file is read twice (its shape, then its fields), so it must be a regular
  file: a pipe (FIFO) or a device is refused before it is opened, so that a
  pipe nobody writes to cannot keep \code{readPed} waiting. An interrupt
  (Ctrl-C) stops the reading at once.

  A PLINK \code{.ped} file has no header line: every line holds six leading
  fields and then two alleles per marker, often letters, and its markers are
  listed in the \code{.map} beside it. Such a file is recognised before it is
  checked, by a first line of six fields and then allele labels (letters,
  digits, \code{.}, \code{*}, \code{-}), together with a \code{.map} beside
  it (the same name with the extension \code{.map}) that lists as many
  markers, or a second line of the same kind that \code{readPed} would refuse
  anyway: one with a letter, or one of as many fields as the first. Fields
  are split there at blanks, tabs and carriage returns, as PLINK splits them,
  and only the first megabyte of the file is looked at. \code{readPed} then
  stops, printing nothing, with an error that names
  \code{\link{readPlinkText}}, the reader of PLINK text filesets, and the
  call that reads the file.

  Printed, the object shows its numbers of individuals, markers and leading
  fields, the range of its allele codes and of the alleles per marker, and
  how many allele codes are missing, in place of its matrices.
}
\value{
  A list of class \code{"tavilorPed"} with
  \item{markerNames}{the header names, a character vector.}
  \item{lead}{an integer matrix of the leading fields, one row per individual
    and \code{nLead} columns.}
  \item{genotypes}{an integer matrix of allele codes, one row per individual
    and two columns per marker, named \code{"<name>.1"} and
    \code{"<name>.2"}; \code{\link{ldAll}} takes the marker names from them.}
}
\seealso{\code{\link{ldAll}}, \code{\link{convertGenotypes}},
  \code{\link{readPlinkText}} for PLINK \code{.ped} and \code{.map} files}
\examples{
path <- system.file("extdata", "example.ped", package = "Tavilor")
ped <- readPed(path)
ped
ped$markerNames
head(ped$lead)
ld <- ldAll(ped$genotypes)
round(ld$dPrime, 2)
}
\keyword{file}
