\name{tavilorGenotypes}
\alias{tavilorGenotypes}
\alias{print.tavilorGenotypes}
\alias{dim.tavilorGenotypes}
\alias{[.tavilorGenotypes}
\alias{subset.tavilorGenotypes}
\alias{markerPositions}
\alias{markerPositions.default}
\alias{markerPositions.tavilorGenotypes}
\alias{markerChromosomes}
\alias{markerChromosomes.default}
\alias{markerChromosomes.tavilorGenotypes}
\alias{markerAlleles}
\alias{markerAlleles.default}
\alias{markerAlleles.tavilorGenotypes}
\title{Genotypes Read from PLINK, VCF and BCF Files}
\description{
  What \code{\link{readPlink}}, \code{\link{readPlinkText}} and
  \code{\link{readVcf}} return: the markers, the samples and their
  genotypes, in PLINK's compact two-bit form or as allele codes. The scans
  (\code{\link{ldAll}}, \code{\link{ldBand}}, \code{\link{ldDist}},
  \code{\link{ldGenome}}) take such an object as it is: two-bit genotypes
  go from their blocks (in memory, or read from the \code{.bed} file) into
  the scan's own layout on the scan's threads, with no matrix of allele
  codes made, and every scan's result carries the names, chromosomes,
  positions and alleles of the markers (see Details).
}
\usage{
\method{print}{tavilorGenotypes}(x, ...)
\method{dim}{tavilorGenotypes}(x)
\method{[}{tavilorGenotypes}(x, i, j, drop = FALSE)
\method{subset}{tavilorGenotypes}(x, markers = NULL, samples = NULL, chromosome = NULL,
       region = NULL, ...)
markerPositions(x)
markerChromosomes(x)
markerAlleles(x)
}
\arguments{
  \item{x}{a \code{"tavilorGenotypes"} object; for \code{markerPositions},
    \code{markerChromosomes} and \code{markerAlleles}, any genotype
    container.}
  \item{i, samples}{the individuals to keep: numbers, a logical vector, or
    sample IDs: an individual ID, or \code{"family:individual"} for PLINK
    files (the only way to name an individual whose ID another family
    shares).}
  \item{j, markers}{the markers to keep: numbers, a logical vector, or
    marker names.}
  \item{drop}{ignored: a subset is always such an object.}
  \item{chromosome}{\code{NULL}, or the chromosomes whose markers to keep
    (names as in \code{x$markers$chromosome}, e.g. \code{"10"} or
    \code{c("1", "X")}).}
  \item{region}{\code{NULL}, or regions whose markers to keep, each
    \code{"chromosome"}, \code{"chromosome:start-end"},
    \code{"chromosome:start-"} or \code{"chromosome:-end"} in base pairs,
    both ends included; commas within numbers are allowed
    (\code{"10:1,000,000-2,000,000"}). Several regions keep the markers of
    any of them.}
  \item{...}{ignored by \code{print}; \code{subset} takes no other
    argument.}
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
  \code{dim} gives the numbers of individuals and markers.

  \code{x[i, j]} keeps individuals and markers in the order asked for;
  \code{subset(x, markers, samples, chromosome, region)} keeps the markers
  that all the given conditions select, in the order of \code{x}. Both keep
  the form: a subset of two-bit genotypes stays two-bit (one left in the
  file is read into memory). A name that is not in \code{x}, a name that
  more than one marker or individual has, a malformed or reversed region, a
  chromosome that \code{x} does not have and a selection of no marker or
  no individual are errors that say so. The counts of \code{calls} are
  those of the file: a subset of fewer markers or individuals leaves them
  out (\code{NULL}).

  A scan of such an object (\code{\link{ldAll}}, \code{\link{ldBand}},
  \code{\link{ldDist}}, \code{\link{ldGenome}}, \code{\link{ldSnp}},
  \code{\link{ldMatrix}}, \code{\link{ldBlocks}}, \code{\link{ldPrune}},
  \code{\link{ldClump}}) takes the marker names, chromosomes, positions
  and alleles from it: the results of \code{ldAll}, \code{ldBand} and
  \code{ldDist} hold them as \code{chromosomes}, \code{positions} and
  \code{alleles}, so that \code{as.data.frame} gives the chromosome,
  position and alleles of both markers of each pair, \code{print} and
  \code{summary} say where the markers lie, \code{plot} draws the
  position track and \code{ldBlocks} finds blocks without being given
  them again. Positions and chromosomes given to a function win. Marker
  names that repeat make the scans warn; where a name looks a marker up
  (the \code{index} of \code{ldSnp}, the markers of \code{ldClump}'s
  results, \code{ldValue}, subsetting) a repeated name is an error: make
  the names unique, e.g. \code{x$markers$marker <-
  make.unique(x$markers$marker)}.

  \code{markerPositions}, \code{markerChromosomes} and
  \code{markerAlleles} give the base-pair positions, the chromosomes and
  the alleles (joined by commas) of the markers of such an object, and
  \code{NULL} for a container that holds none (a matrix, a data frame, a
  pedigree of \code{\link{readPed}}, a \code{SnpMatrix}): give them to
  \code{\link{ldDist}} and \code{\link{ldGenome}}.
}
\value{
  \code{print} returns \code{x} invisibly; \code{dim} an integer vector of
  two; \code{[} and \code{subset} a \code{"tavilorGenotypes"} object;
  \code{markerPositions} an integer vector or \code{NULL};
  \code{markerChromosomes} and \code{markerAlleles} a character vector or
  \code{NULL}.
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
subset(x, region = "1:1500-2500")
subset(x, samples = "F2:I2", chromosome = "1")
markerPositions(x)
# the pairs' table has the chromosomes, positions and alleles of the markers
as.data.frame(ldAll(x))
}
