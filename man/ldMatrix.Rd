\name{ldMatrix}
\alias{ldMatrix}
\alias{ldValue}
\title{Full LD matrices, and symmetric lookups in scan results}
\description{
  \code{ldMatrix} gives the full symmetric matrix of the signed correlation
  of every pair of markers, with a unit diagonal, as fine-mapping tools
  (susieR's \code{susie_rss}, FINEMAP) take it: the genotype correlation by
  default, or that of the estimated haplotype frequencies.
  \code{ldValue} looks up a pair's statistic in any scan result, whichever
  marker is named first, without making the stored triangle or band
  symmetric.
}
\usage{
ldMatrix(x, statistic = c("genotype", "haplotype"), markerNames = NULL,
         threads = ldThreads(), dosage = NULL)
ldValue(x, first, second, statistic = "delta2")
}
\arguments{
  \item{x}{for \code{ldMatrix}, the genotypes in any form
    \code{\link{alleleFrequencies}} takes; for \code{ldValue}, a result of
    \code{\link{ldAll}}, \code{\link{ldBand}}, \code{\link{ldDist}} or the
    table of \code{\link{ldGenome}}.}
  \item{statistic}{for \code{ldMatrix}, \code{"genotype"} (the correlation
    of allele counts, \code{genotypeR} of the scans) or \code{"haplotype"}
    (\code{delta}, at the maximum of the likelihood); for \code{ldValue}, the name of the statistic to look
    up.}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{threads}{the number of threads; the matrix does not depend on it.}
  \item{dosage}{as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
    or data frame of dosages, \code{FALSE} a matrix of allele codes without
    the check that stops dosages.}
  \item{first, second}{the markers of the pairs, by name or number; one of
    them may be of length 1.}
}
\details{
  Each pair is computed once, in the kernel (the genotype correlation by
  popcounts, without a fit), and written to both of its cells. For
  complete data the genotype correlation matrix is positive semi-definite
  (to rounding); with missing genotypes each pair uses the individuals
  typed at both, and the matrix need not be.

  Before the matrix is allocated, its 8 bytes a cell and the genotypes laid
  out for the scan are compared with the memory the process may still
  allocate, as the scans do (see \code{\link{ldAll}}, the option
  \code{Tavilor.availableMemory} included): a matrix that does not fit stops
  at once with its size, what is available and how many markers fit.
}
\value{
  \code{ldMatrix}: a numeric matrix with the marker names as dimnames and
  the attributes \code{statistic}, \code{alleles}, \code{chromosomes} and
  \code{positions} (those of a reader's object, the alleles as
  \code{"A1,A2"}; \code{NULL} for other genotypes) and \code{signAllele} (2: the correlation is
  positive when allele 2 of one marker goes with allele 2 of the other).
  Rows and columns of markers of other than two alleles or without
  variation (their diagonal too), and pairs without a value, are
  \code{NA}.

  \code{ldValue}: the values of the pairs, \code{NA} where the result holds
  none.
}
\seealso{\code{\link{ldAll}}, \code{\link{ldSnp}}.}
\examples{
set.seed(1)
copies <- matrix(0L, 400, 8)
copies[, 1] <- sample(1:2, 400, replace = TRUE)
for (m in 2:8)
  copies[, m] <- ifelse(runif(400) < 0.7, copies[, m - 1],
                        sample(1:2, 400, replace = TRUE))
codes <- matrix(0L, 200, 16)
codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
r <- ldMatrix(codes)
round(r, 2)
min(eigen(r, symmetric = TRUE, only.values = TRUE)$values)
band <- ldBand(codes, bandWidth = 3)
ldValue(band, 5, 3) == ldValue(band, 3, 5)
}
\keyword{htest}
