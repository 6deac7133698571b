\name{ldClump}
\alias{ldClump}
\title{Clump association results by LD, as PLINK's --clump}
\description{
  Group the markers of an association study into clumps around index
  markers: by increasing p-value, each marker of p-value at most \code{p1}
  not yet in a clump becomes an index and takes into its clump the markers
  within \code{kb} kilobases of it, of p-value at most \code{p2}, whose
  r-squared with it is at least \code{r2}, that no earlier clump took. The
  defaults and the columns of the result are PLINK 1.9's, and so are the
  clumps.
}
\usage{
ldClump(results, x, p1 = 1e-4, p2 = 0.01, r2 = 0.5, kb = 250,
        statistic = c("haplotype", "genotype"),
        chromosome = markerChromosomes(x), positions = markerPositions(x),
        markerNames = NULL, threads = ldThreads(), dosage = NULL)
}
\arguments{
  \item{results}{the association results: a data frame with the columns
    \code{marker} (names as in \code{x}) and \code{p} (p-values). Markers
    not in \code{x}, and rows with a missing p-value, take no part.}
  \item{x}{the genotypes, in any form \code{\link{alleleFrequencies}}
    takes.}
  \item{p1}{the largest p-value of an index marker.}
  \item{p2}{the largest p-value of a clump's member (PLINK's
    \code{SP2}).}
  \item{r2}{the smallest r-squared of a member with its index.}
  \item{kb}{the largest distance of a member from its index, in kilobases
    (1000 bases).}
  \item{statistic}{\code{"haplotype"}, the squared correlation of the
    haplotype frequencies at the maximum of the likelihood (\code{delta2},
    the r-squared PLINK clumps by), or \code{"genotype"}, that of allele counts
    (\code{genotypeR2}).}
  \item{chromosome, positions}{the chromosome and position (in bases) of
    each marker; by default those of a reader's object. Clumps never span
    two chromosomes.}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{threads}{the number of threads the pairs are fitted on.}
  \item{dosage}{as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
    or data frame of dosages, \code{FALSE} a matrix of allele codes without
    the check that stops dosages.}
}
\details{
  Index candidates are taken in order of p-value, ties in input order. An
  index's neighbours in LD whose p-value exceeds \code{p2} are counted in
  its clump's p-value classes (and \code{TOTAL}) but are not members; like
  the members, they are not counted again by later clumps, as PLINK does.
}
\value{
  A data frame of one row per clump, in the order of their index markers'
  p-values, with PLINK's columns: \code{CHR}, \code{F} (always 1),
  \code{SNP} (the index), \code{BP} (its position), \code{P} (its p-value),
  \code{TOTAL} (the markers counted in the clump besides the index),
  \code{NSIG} (of p-value 0.05 or more), \code{S05} (0.01 to 0.05),
  \code{S01} (0.001 to 0.01), \code{S001} (1e-4 to 0.001), \code{S0001}
  (below 1e-4; each class includes its lower limit) and \code{SP2}, the
  members as PLINK writes them (\code{"rs1(1),rs2(1)"}, in position order,
  or \code{"NONE"}).
}
\seealso{\code{\link{ldSnp}}, \code{\link{ldPrune}}.}
\examples{
set.seed(1)
copies <- matrix(0L, 600, 40)
copies[, 1] <- sample(1:2, 600, replace = TRUE)
for (m in 2:40)
  copies[, m] <- ifelse(runif(600) < 0.85, copies[, m - 1],
                        sample(1:2, 600, replace = TRUE))
codes <- matrix(0L, 300, 80)
codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
colnames(codes) <- paste0(rep(paste0("snp", 1:40), each = 2), c(".1", ".2"))
# a trait that follows marker 20
dose <- codes[, 39] + codes[, 40] - 2
trait <- dose + rnorm(300)
p <- apply(codes[, c(TRUE, FALSE)] + codes[, c(FALSE, TRUE)], 2, function(g)
  summary(lm(trait ~ g))$coefficients[2, 4])
results <- data.frame(marker = paste0("snp", 1:40), p = p)
ldClump(results, codes, positions = 5000 * (1:40))
}
\keyword{htest}
