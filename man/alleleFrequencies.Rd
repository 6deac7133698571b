\name{alleleFrequencies}
\alias{alleleFrequencies}
\title{Allele frequencies and minor allele frequency of each marker}
\description{
  Count the typed alleles of every marker and give their frequencies and
  the minor allele frequency, from the genotypes in any form the scans take.
  \code{\link{ldPrune}} uses these frequencies to choose which marker of a
  pair goes.
}
\usage{
alleleFrequencies(x, markerNames = NULL, threads = ldThreads(), dosage = NULL)
}
\arguments{
  \item{x}{the genotypes: a \code{\link{readPlink}} object (loaded or left
    in the \code{.bed} file, read in its two-bit form), a
    \code{\link{readPlinkText}} or \code{\link{readVcf}} object, a snpStats
    \code{SnpMatrix}, or a matrix of allele codes (two columns per marker,
    0 missing).}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{threads}{the number of threads to count on (see
    \code{\link{ldThreads}}).}
  \item{dosage}{as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
    or data frame of dosages, \code{FALSE} a matrix of allele codes without
    the check that stops dosages.}
}
\details{
  Every typed allele counts, over all individuals; a missing allele code
  (0) does not. For PLINK and VCF data allele 1 is the first allele of the
  marker's \code{alleles} (PLINK's A1 column), allele 2 the second.
}
\value{
  A data frame of one row per marker: \code{marker} (its name, or number),
  \code{alleles} (the largest allele code, 2 for a two-allele marker,
  whether or not both alleles occur), \code{copies} (the typed allele
  copies), \code{frequency1}, \code{frequency2} (the shares of alleles 1
  and 2 among them) and \code{maf}, one minus the frequency of the most
  common allele: for two alleles the smaller of the two frequencies. The
  frequencies are \code{NA} for a marker without a typed allele.
}
\seealso{\code{\link{ldPrune}}, and PLINK's \code{--freq}.}
\examples{
set.seed(1)
codes <- matrix(sample(1:2, 40 * 6, replace = TRUE, prob = c(0.7, 0.3)), 40, 6)
codes[1:4, 1:2] <- 0L  # four individuals untyped at the first marker
alleleFrequencies(codes)
}
\keyword{manip}
