\name{asGenotypeMatrix}
\alias{asGenotypeMatrix}
\alias{asGenotypeMatrix.default}
\alias{asGenotypeMatrix.matrix}
\alias{asGenotypeMatrix.data.frame}
\alias{asGenotypeMatrix.tavilorPed}
\alias{asGenotypeMatrix.SnpMatrix}
\alias{asGenotypeMatrix.tavilorGenotypes}
\title{Genotype containers as the scans see them}
\description{
  Turn a genotype container into the matrix of allele codes that
  \code{\link{ldAll}}, \code{\link{ldBand}} and \code{\link{ldDist}} scan:
  one row per individual, two columns per marker. The scans call it on
  their argument \code{x}, so every form below can be given to them
  directly.
}
\usage{
asGenotypeMatrix(x, ...)
\method{asGenotypeMatrix}{default}(x, ...)
\method{asGenotypeMatrix}{matrix}(x, dosage = NULL, ...)
\method{asGenotypeMatrix}{data.frame}(x, dosage = NULL, ...)
\method{asGenotypeMatrix}{tavilorPed}(x, ...)
\method{asGenotypeMatrix}{SnpMatrix}(x, ...)
\method{asGenotypeMatrix}{tavilorGenotypes}(x, ...)
}
\arguments{
  \item{x}{a numeric matrix of allele codes (returned as it is) or of
    dosages; a pedigree read by \code{\link{readPed}}; genotypes read by
    \code{\link{readPlink}}, \code{\link{readPlinkText}} or
    \code{\link{readVcf}}; a character matrix or a data frame of
    character or factor columns with one genotype per individual and marker
    (one column per marker); a \code{SnpMatrix} of the snpStats package, or
    the raw matrix that a subset of one becomes when snpStats is not
    loaded.}
  \item{dosage}{for a numeric matrix or data frame: \code{TRUE} to read it
    as dosages, one column per SNP; \code{FALSE} to read it as allele codes
    without the dosage check; \code{NULL} (the default) to read it as
    allele codes unless it looks like dosages, which is an error.}
  \item{...}{ignored.}
}
\details{
  Genotype strings hold two one-character alleles, side by side
  (\code{"AG"}) or separated by one of \code{/ | , ; :} or a blank
  (\code{"A/G"}, \code{"A|G"}, \code{"A G"}). \code{NA}, \code{""} and the
  alleles \code{0}, \code{N}, \code{-}, \code{?} and \code{.} are missing.
  Each marker's alleles are coded \code{1, 2, ...} in sorted order, through
  \code{\link{convertGenotypes}}.

  A \code{SnpMatrix} call AA becomes the codes 1 1, AB 1 2 and BB 2 2; a
  missing call 0 0. Uncertain calls are refused. A raw matrix is read as
  such calls (0 to 3), as a subset of a \code{SnpMatrix} taken while
  snpStats is not loaded arrives as one; a raw matrix with larger values
  is refused with a message to attach snpStats.

  Genotypes read from files are decoded from PLINK's two-bit form (read from
  the \code{.bed} file first when they were left there) as a
  \code{SnpMatrix} is: homozygous for allele 1 to 1 1, heterozygous to 1 2,
  homozygous for allele 2 to 2 2.

  A dosage is the number of copies of allele 2 at a SNP: 0 becomes the
  allele codes 1 1, 1 becomes 1 2, 2 becomes 2 2 and \code{NA} the missing
  codes 0 0; a fractional dosage (an expected count from imputation) is
  rounded to the nearest of these, as \code{round} rounds. This is the
  count that \code{as(x, "numeric")} gives for a \code{SnpMatrix} (allele
  B), so the two read alike. A value outside 0 to 2 is an error naming its
  row and column.

  Read as allele codes, a dosage matrix would pair up its SNPs into markers
  and make every homozygote of allele 1 a missing code. So a numeric matrix
  holding only values from 0 to 2 is refused (with a message that says to
  give \code{dosage = TRUE}, or \code{dosage = FALSE} for allele codes)
  when it looks like dosages: some values are fractional; or it has an odd
  number of columns; or at least a quarter of its zeros stand without the
  zero of their partner column (missing allele codes come in pairs, both
  codes of a genotype) and the share of such zeros differs between columns
  beyond chance (a chi-square test, p below 1e-6; zeros dropped one code at
  a time fall alike on every column, homozygotes follow each SNP's allele
  frequency). Only the leading columns of at most 2^22 cells are examined.
  Allele codes above 2 are never taken for dosages. \code{dosage = FALSE}
  marks the matrix (attribute \code{"alleleCodes"}) so that the scans
  skip the check too. On real data (\code{bench/dosage-guard.R}), no window
  of 10 to 200 markers of HapMap allele codes, and neither the example
  pedigree nor the \code{hla.demo} loci, is refused, while windows of 10
  SNPs of HapMap dosages are refused 75 to 100 per cent of the time, and
  windows of 50 or more at least 89 per cent of the time.

  Marker names come along: the names \code{"<marker>.1"} and
  \code{"<marker>.2"} of the columns, from which the scans take the marker
  names, are built from the pedigree header, the column names of a
  character matrix or the SNP names of a \code{SnpMatrix}.
}
\value{An integer matrix of allele codes (a numeric matrix of allele codes
  is returned unchanged, with the attribute \code{"alleleCodes"} when
  \code{dosage = FALSE}).}
\examples{
genotypes <- cbind(rs1 = c("A/G", "G/G", "A/A", NA, "A/G"),
                   rs2 = c("CT", "TT", "CC", "CT", "CC"))
asGenotypeMatrix(genotypes)
ldAll(genotypes[rep(1:5, 10), ])$delta2
if (requireNamespace("snpStats", quietly = TRUE)) {
  data("ld.example", package = "snpStats")
  ldBand(ceph.1mb[, 1:20], bandWidth = 5)
  # dosages (copies of allele B) of the same SNPs
  dosages <- as(ceph.1mb[, 1:20], "numeric")
  try(ldAll(dosages))
  ldBand(asGenotypeMatrix(dosages, dosage = TRUE), bandWidth = 5)
}
}
