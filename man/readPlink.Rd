\name{readPlink}
\alias{readPlink}
\alias{readPlinkText}
\title{Read a PLINK Binary or Text Fileset}
\description{
  \code{readPlink} reads a PLINK binary fileset (\code{.bed}, \code{.bim},
  \code{.fam}) with the genotypes kept in PLINK's two-bit form, or left in
  the \code{.bed} file; \code{readPlinkText} reads a PLINK text fileset
  (\code{.ped}, \code{.map}) into allele codes, keeping markers of any number
  of alleles. Both give a \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}}
  object, which every scan takes as it is.
}
\usage{
readPlink(prefix = NULL, load = TRUE, bed = NULL, bim = NULL, fam = NULL)
readPlinkText(prefix = NULL, ped = NULL, map = NULL, missing = "0")
}
\arguments{
  \item{prefix}{the path of the fileset without its extension, a single
    string (a path ending in one of the fileset's extensions names the
    fileset too). Each file is \code{prefix} with its extension unless given
    by its own argument.}
  \item{load}{\code{TRUE} to read the genotypes into memory (two bits per
    genotype); \code{FALSE} to read only the \code{.bim} and \code{.fam}
    and check the \code{.bed}, whose path the object keeps, so that the
    genotypes are read from the file when they are needed (by
    \code{\link{asGenotypeMatrix}}, by subsetting, by the threads of
    \code{\link{ldAll}}, \code{\link{ldBand}} and \code{\link{ldDist}},
    and window by window by \code{\link{ldGenome}}).}
  \item{bed, bim, fam}{paths of the three files of a binary fileset, when
    they do not share \code{prefix}.}
  \item{ped, map}{paths of the two files of a text fileset, when they do
    not share \code{prefix}.}
  \item{missing}{the allele labels of the \code{.ped} that mark a missing
    allele, a character vector (PLINK's default, \code{"0"}).}
}
\details{
  The text files are read where they are, in chunks, with no copy made, and
  the alleles of the \code{.ped} are coded while it is read, so that the
  memory taken is about that of the allele codes. A text file may be a pipe
  (a FIFO, or a shell's \code{<(zcat panel.ped.gz)}), read as its writer
  writes it; the \code{.bed} must be a regular file, since its SNPs are read
  at any place, and anything else than a regular file or a pipe is refused
  before it is opened. An interrupt (Ctrl-C) stops any reading at once, also
  the wait on a pipe that nobody writes to.

  Fields are separated by any run of blanks and tabs, as PLINK separates
  them; lines without fields are skipped. The \code{.fam} (and the six
  leading fields of each \code{.ped} line) give the family, individual,
  father and mother IDs, the sex (1 male, 2 female, anything else 0 for
  unknown) and the phenotype, with \code{-9}, \code{0} and \code{NA} read as
  missing (\code{NA}). The sex and the chromosome codes tell the scans who
  carries one copy of a marker: males on X (\code{X}, \code{23}) and Y
  (\code{Y}, \code{24}), everyone on MT (\code{MT}, \code{26}); their
  calls are fitted as known haplotypes and their heterozygous calls set
  missing, as PLINK does (see \code{\link{ldAll}}). The \code{.bim} gives
  the chromosome, marker name,
  genetic position (cM), base-pair position and the two alleles of each SNP;
  the \code{.map} the first four of these (a three-field \code{.map} has no
  cM column).

  The \code{.bed} must be in SNP-major mode (every PLINK 1.9 and 2 writes it
  so). Its first bytes, mode byte and size are checked against the counts of
  the \code{.bim} and \code{.fam} before anything is read: a truncated file,
  a file that is no \code{.bed}, an individual-major file, or line counts
  that disagree with its size stop with an error that names the file and
  what lies where. A line of the text files with the wrong number of fields,
  or with a position or phenotype that is no number, stops with an error
  that names the file and the line. A base-pair position is decimal digits
  with an optional minus sign, within R's integer range; a genetic position
  or phenotype a decimal number (digits with an optional sign, point and
  exponent): \code{0x10}, \code{1e5} as a position, \code{Inf} or
  \code{NaN} are errors, not numbers read in another notation. A NUL byte
  makes a file no text file.

  The two-bit genotypes decode as snpStats decodes them: homozygous for
  allele 1 (the 5th column of the \code{.bim}) to the allele codes 1 1, the
  heterozygote to 1 2, homozygous for allele 2 to 2 2, and a missing call to
  0 0. So the LD of \code{readPlink(prefix)} is that of
  \code{snpStats::read.plink(prefix)}.

  The alleles of each \code{.ped} marker are numbered from the rarest to the
  commonest, and between alleles of equal count the one seen first in the
  file gets the higher code: for two alleles, this is how PLINK 1.9 chooses
  allele 1 and allele 2 when it writes a \code{.bed} from a \code{.ped}, so
  a text fileset and the binary fileset PLINK makes of it read alike. Only a
  marker with a single allele differs: it has the code 1 here, while PLINK
  writes its allele as allele 2 beside the allele \code{"0"}. Markers of more
  than two alleles (microsatellites, HLA types, linkage-format files with
  the alleles 1, 2, ..., k) keep all their alleles; the column
  \code{alleles} of the marker table lists them in code order. A genotype
  with one missing allele is missing as a whole (it is counted as
  half-missing). A marker of more than 2048 alleles, more than the LD engine
  fits for one marker, is an error.
}
\value{
  A \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}} object. From
  \code{readPlink}, its genotypes are the \code{.bed} blocks (a raw matrix of
  one column per SNP), or \code{NULL} with the \code{.bed} path in
  \code{bedFile} when \code{load = FALSE}. From \code{readPlinkText}, they
  are allele codes, and \code{calls} counts the missing and the half-missing
  genotypes.
}
\section{Subsets and what scans carry}{
  Select markers and individuals as with a matrix, by number or by name,
  \code{x[c("NA06985", "NA06993"), "rs2"]}, or with
  \code{subset(x, markers, samples, chromosome, region)}: for example
  \code{subset(x, region = "10:1000000-2000000")},
  \code{subset(x, chromosome = c("1", "2"), samples = c("F1:NA06985"))}.
  Individuals are named by their individual ID, or by
  \code{"family:individual"} (needed where two families share an ID).
  Unknown or repeated names, malformed or reversed regions, unknown
  chromosomes and empty selections are errors that say what is wrong; see
  \code{\link[=tavilorGenotypes]{tavilorGenotypes}}.

  The results of the scans of such an object carry its marker names,
  chromosomes, positions and alleles: \code{as.data.frame(ldAll(x))} has
  the columns \code{chromosome1}, \code{chromosome2}, \code{position1},
  \code{position2}, \code{distance}, \code{alleles1} and \code{alleles2},
  and \code{plot(ldAll(x), triangle = TRUE)} draws the position track,
  without \code{positions = markerPositions(x)}.
}
\seealso{\code{\link{readVcf}}, \code{\link{readPed}} for pedigree files
  with a header line of marker names, \code{\link{asGenotypeMatrix}}.}
\examples{
dir <- tempfile()
dir.create(dir)
base <- file.path(dir, "small")
writeLines(c("F1 NA06985 0 0 1 -9 A G C C 1 2",
             "F2 NA06991 0 0 2 2 G G C T 3 3",
             "F3 NA06993 0 0 1 1 A G T T 2 0",
             "F4 NA06994 0 0 2 0 A A C T 1 3",
             "F5 NA07000 0 0 1 1 A G C C 1 1",
             "F6 NA07019 0 0 2 2 G G T T 3 2",
             "F7 NA07022 0 0 1 1 A A C C 1 2",
             "F8 NA07029 0 0 2 1 A G C T 2 3"), paste0(base, ".ped"))
writeLines(c("1 rs1 0 1000", "1 rs2 0 2000", "1 ms1 0 5000"), paste0(base, ".map"))
x <- readPlinkText(base)
x  # the half-missing genotype "2 0" of F3 is missing as a whole
x$markers
asGenotypeMatrix(x)
ldAll(x)$dPrime
# a region, and the pairs with their chromosomes, positions and alleles
as.data.frame(ldAll(subset(x, region = "1:1-2500")))

plink <- Sys.which("plink1.9")
if (nzchar(plink)) {
  # the binary fileset PLINK makes of the two SNPs reads alike (PLINK
  # refuses the half-missing genotype, so the microsatellite stays out)
  writeLines(sub(" [0-9]+ [0-9]+$", "", readLines(paste0(base, ".ped"))),
             file.path(dir, "snps.ped"))
  writeLines(readLines(paste0(base, ".map"))[1:2], file.path(dir, "snps.map"))
  system2(plink, c("--file", file.path(dir, "snps"), "--make-bed",
                   "--out", base), stdout = FALSE)
  y <- readPlink(base)
  identical(asGenotypeMatrix(y), asGenotypeMatrix(x[, 1:2]))
  readPlink(base, load = FALSE)
}
}
