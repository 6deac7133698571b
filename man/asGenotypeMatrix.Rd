\name{asGenotypeMatrix}
\alias{asGenotypeMatrix}
\alias{asGenotypeMatrix.default}
\alias{asGenotypeMatrix.matrix}
\alias{asGenotypeMatrix.data.frame}
\alias{asGenotypeMatrix.tavilorPed}
\alias{asGenotypeMatrix.SnpMatrix}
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
\method{asGenotypeMatrix}{matrix}(x, ...)
\method{asGenotypeMatrix}{data.frame}(x, ...)
\method{asGenotypeMatrix}{tavilorPed}(x, ...)
\method{asGenotypeMatrix}{SnpMatrix}(x, ...)
}
\arguments{
  \item{x}{a numeric matrix of allele codes (returned as it is); a pedigree
    read by \code{\link{readPed}}; a character matrix or a data frame of
    character or factor columns with one genotype per individual and marker
    (one column per marker); or a \code{SnpMatrix} of the snpStats package.}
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
  missing call 0 0. Uncertain calls are refused.

  Marker names come along: the names \code{"<marker>.1"} and
  \code{"<marker>.2"} of the columns, from which the scans take the marker
  names, are built from the pedigree header, the column names of a
  character matrix or the SNP names of a \code{SnpMatrix}.
}
\value{An integer matrix of allele codes (a numeric matrix is returned
  unchanged).}
\examples{
genotypes <- cbind(rs1 = c("A/G", "G/G", "A/A", NA, "A/G"),
                   rs2 = c("CT", "TT", "CC", "CT", "CC"))
asGenotypeMatrix(genotypes)
ldAll(genotypes[rep(1:5, 10), ])$delta2
if (requireNamespace("snpStats", quietly = TRUE)) {
  data("ld.example", package = "snpStats")
  ldBand(ceph.1mb[, 1:20], bandWidth = 5)
}
}
