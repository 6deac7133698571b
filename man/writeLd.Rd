\name{writeLd}
\alias{writeLd}
\title{Write pairs in PLINK's .ld layout}
\description{
  Write a table of pairs of \code{\link{ldGenome}} as PLINK 1.9 writes its
  \code{.ld} file, for tools that read that layout: the columns
  \code{CHR_A BP_A SNP_A CHR_B BP_B SNP_B R2}, and \code{DP} with D'.
}
\usage{
writeLd(pairs, file, dPrime = FALSE)
}
\arguments{
  \item{pairs}{a table of \code{\link{ldGenome}} holding the columns
    \code{chromosome}, \code{marker1}, \code{marker2}, \code{position1},
    \code{position2} and \code{genotypeR2}, or with \code{dPrime = TRUE}
    \code{delta2} and \code{dPrime}.}
  \item{file}{the path of the file to write; gzip for a name ending in
    \code{.gz}, as PLINK's \code{--r2 gz} writes it.}
  \item{dPrime}{\code{FALSE} for PLINK's \code{--r2} (\code{R2} is the
    genotype r-squared), \code{TRUE} for \code{--r2 dprime} (\code{R2} is
    the r-squared of the estimated haplotype frequencies, \code{DP} |D'|).}
}
\details{
  Columns are right-aligned in PLINK's widths (wider where a value needs
  it) and numbers written to six significant digits, \code{nan} for
  \code{NA}, so that a table with PLINK's pairs gives PLINK's file line for
  line. The rows are written in the table's order; PLINK's default of
  pairs with r-squared at least 0.2 and at most 10 markers apart is not
  applied.
}
\value{The path of the file, invisibly.}
\seealso{\code{\link{ldGenome}}.}
\examples{
set.seed(1)
codes <- matrix(sample(1:2, 100 * 10, replace = TRUE), 100, 10)
pairs <- ldGenome(codes, chromosome = rep(1, 5), positions = 1000 * (1:5),
                  maxDistance = 2000, statistics = c("genotypeR2", "delta2", "dPrime"))
file <- tempfile(fileext = ".ld")
writeLd(pairs, file, dPrime = TRUE)
readLines(file)
}
\keyword{file}
