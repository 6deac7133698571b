\name{ldSnp}
\alias{ldSnp}
\title{LD of index markers with their neighbours}
\description{
  Each of one or several index markers against every marker of its
  chromosome within a distance, as a table with positions and alleles,
  ready for a regional (LocusZoom-style) plot; PLINK's \code{--ld-snp}.
}
\usage{
ldSnp(x, index, maxDistance = 500000L, chromosome = markerChromosomes(x),
      positions = markerPositions(x), markerNames = NULL,
      threads = ldThreads(), dosage = NULL)
}
\arguments{
  \item{x}{the genotypes, in any form \code{\link{alleleFrequencies}}
    takes.}
  \item{index}{the index markers: names or numbers.}
  \item{maxDistance}{the largest distance of a neighbour from its index, in
    bases (inclusive).}
  \item{chromosome, positions}{the chromosome and position of each marker;
    by default those of a reader's object. \code{positions} is required.}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{threads}{the number of threads the pairs are fitted on.}
  \item{dosage}{as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
    or data frame of dosages, \code{FALSE} a matrix of allele codes without
    the check that stops dosages.}
}
\details{
  Each pair is fitted at the maximum of its likelihood, as the scans fit
  it by default (\code{\link{ldAll}}), with the index marker first. The
  genotype correlation needs no fit.
}
\value{
  A data frame of one row per pair, index after index, neighbours in
  position order: \code{index}, \code{chromosome}, \code{indexPosition},
  \code{indexAlleles}, \code{marker}, \code{position}, \code{alleles}
  (the alleles of a reader's object, as \code{"A1,A2"}; \code{NA} for a
  matrix), \code{distance} (the neighbour's position minus the index's),
  \code{r} and \code{r2} (the genotype correlation, \code{genotypeR} and
  \code{genotypeR2} of the scans: PLINK's \code{--r} and \code{--r2}; the
  sign of \code{r} is that of allele 2 of the index with allele 2 of the
  neighbour), \code{delta}, \code{delta2} and \code{dPrime} (from the
  estimated haplotype frequencies, as in \code{\link{ldAll}}) and
  \code{nTyped}. Statistics a pair does not have (a marker of more than
  two alleles, too few typed individuals) are \code{NA}.
}
\seealso{\code{\link{ldClump}}, \code{\link{ldMatrix}}.}
\examples{
set.seed(1)
copies <- matrix(0L, 400, 12)
copies[, 1] <- sample(1:2, 400, replace = TRUE)
for (m in 2:12)
  copies[, m] <- ifelse(runif(400) < 0.8, copies[, m - 1],
                        sample(1:2, 400, replace = TRUE))
codes <- matrix(0L, 200, 24)
codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
near <- ldSnp(codes, index = 6, maxDistance = 4000, positions = 1000 * (1:12))
near[, c("marker", "distance", "r", "r2", "dPrime")]
plot(near$position, near$r2, xlab = "position", ylab = "r-squared with marker 6")
}
\keyword{htest}
