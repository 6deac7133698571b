\name{tavilorGenotypes}
\alias{tavilorGenotypes}
\alias{print.tavilorGenotypes}
\alias{dim.tavilorGenotypes}
\alias{[.tavilorGenotypes}
\alias{markerPositions}
\alias{markerPositions.default}
\alias{markerPositions.tavilorGenotypes}
\alias{markerChromosomes}
\alias{markerChromosomes.default}
\alias{markerChromosomes.tavilorGenotypes}
\title{Genotypes Read from PLINK, VCF and BCF Files}
\description{
  What \code{\link{readPlink}}, \code{\link{readPlinkText}} and
  \code{\link{readVcf}} return: the markers, the samples and their
  genotypes, in PLINK's compact two-bit form or as allele codes. The scans
  (\code{\link{ldAll}}, \code{\link{ldBand}}, \code{\link{ldDist}},
  \code{\link{ldGenome}}) take such an object as it is: two-bit genotypes
  go from their blocks (in memory, or read from the \code{.bed} file) into
  the scan's own layout on the scan's threads, with no matrix of allele
  codes made.
}
\usage{
\method{print}{tavilorGenotypes}(x, ...)
\method{dim}{tavilorGenotypes}(x)
\method{[}{tavilorGenotypes}(x, i, j, drop = FALSE)
markerPositions(x)
markerChromosomes(x)
}
\arguments{
  \item{x}{a \code{"tavilorGenotypes"} object; for \code{markerPositions}
    and \code{markerChromosomes}, any genotype container.}
  \item{i}{the individuals to keep: numbers, a logical vector, or
    individual IDs.}
  \item{j}{the markers to keep: numbers, a logical vector, or marker
    names.}
  \item{drop}{ignored: a subset is always such an object.}
  \item{...}{ignored.}
}
\details{
  The object is a list of
  \describe{
    \item{\code{markers}}{a data frame of one row per marker:
      \code{chromosome} (character), \code{marker} (its name), \code{cM}
      (the genetic position; \code{NA} where the file has none),
      \code{position} (the base-pair position, integer) and \code{alleles}
      (the marker's alleles in code order, separated by commas: allele code
      k is the k-th).}
    \item{\code{samples}}{a data frame of one row per individual: for PLINK
      files \code{family}, \code{individual}, \code{father}, \code{mother},
      \code{sex} (1 male, 2 female, 0 unknown) and \code{phenotype}
      (\code{NA} when missing); for VCF files \code{individual}, the sample
      ID, and \code{sex}, read off the haploid calls on X
      (\code{\link{readVcf}}).}
    \item{\code{genotypes}}{either PLINK's compact form, a raw matrix of
      \code{ceiling(n / 4)} rows (for n individuals) and one column per SNP,
      each column the SNP's block of the \code{.bed} file (two bits per
      individual, the low bits first: 00 homozygous for allele 1, 01
      missing, 10 heterozygous, 11 homozygous for allele 2); or allele codes
      in the layout of the scans, an integer matrix of one row per
      individual and two columns per marker (codes 1 to k, 0 missing),
      columns named \code{"<marker>.1"} and \code{"<marker>.2"}; or
      \code{NULL} when the genotypes were left in the \code{.bed} file.}
    \item{\code{bedFile}}{the normalised path of that \code{.bed} file, or
      \code{NULL}.}
    \item{\code{calls}}{the counts of the missing calls and of the haploid
      calls (read as homozygotes) of a VCF file, of the missing and
      half-missing genotypes of a \code{.ped} file (read as missing codes);
      \code{NULL} for \code{.bed} files.}
  }
  \code{\link{asGenotypeMatrix}} gives the genotypes as allele codes
  (decoding the two-bit form, read from the file first if need be).
  \code{dim} gives the numbers of individuals and markers. Subsetting keeps
  the form: a subset of two-bit genotypes stays two-bit (one left in the
  file is read into memory), with the individuals and markers in the order
  asked for.

  \code{markerPositions} and \code{markerChromosomes} give the base-pair
  positions and the chromosomes of the markers of such an object, and
  \code{NULL} for a container that holds none (a matrix, a data frame, a
  pedigree of \code{\link{readPed}}, a \code{SnpMatrix}): give them to
  \code{\link{ldDist}} and \code{\link{ldGenome}}.
}
\value{
  \code{print} returns \code{x} invisibly; \code{dim} an integer vector of
  two; \code{[} a \code{"tavilorGenotypes"} object; \code{markerPositions}
  an integer vector or \code{NULL}; \code{markerChromosomes} a character
  vector or \code{NULL}.
}
\seealso{\code{\link{readPlink}}, \code{\link{readPlinkText}},
  \code{\link{readVcf}}, \code{\link{asGenotypeMatrix}}.}
\examples{
dir <- tempfile()
dir.create(dir)
base <- file.path(dir, "small")
writeLines(c("F1 I1 0 0 1 -9 A G C C", "F2 I2 0 0 2 2 G G C T",
             "F3 I3 0 0 1 1 A G T T", "F4 I4 0 0 2 1 A A C C",
             "F5 I5 0 0 1 2 G G T T", "F6 I6 0 0 2 1 A G C T"),
           paste0(base, ".ped"))
writeLines(c("1 rs1 0 1000", "1 rs2 0 2000"), paste0(base, ".map"))
x <- readPlinkText(base)
dim(x)
x[c("I3", "I1"), "rs2"]
markerPositions(x)
ldDist(x, markerPositions(x), maxDistance = 5000)
}
