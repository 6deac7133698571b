\name{Tavilor-options}
\alias{Tavilor-options}
\title{Options of Tavilor for testing and comparison}
\description{
  Two options choose how the scans fit their pairs, for the package's tests
  and benchmarks and for comparing the fits; neither changes a number.
}
\details{
  \describe{
    \item{\code{Tavilor.kernelPath}}{The instruction-set path of the fast fit
      of pairs of two-allele markers: \code{"portable"}, \code{"popcount"},
      \code{"avx2"} or \code{"avx512"}. A path this build or processor lacks
      runs as the best one it has; \code{NULL} (the default) takes the best.
      Every path gives the same results to the bit.}
    \item{\code{Tavilor.fitEngine}}{\code{"fast"} (the default) or
      \code{"direct"}: with \code{"direct"} the scans of \code{\link{ldAll}},
      \code{\link{ldBand}} and \code{\link{ldDist}} and the \code{.C} scan
      routines fit every pair with the engine's own EM instead of the fast
      fit, which gives the same numbers. It takes \code{fit = "em"} and
      \code{confidence = FALSE} only.}
  }
  A scan reads both options once, when it starts, on the R process that
  calls it (the workers of \code{\link{ldGenome}}'s futures get them from
  there); an option set to anything else stops the scan with a message that
  names it. \code{\link{ldThreads}} describes the option
  \code{Tavilor.threads}.
}
\seealso{
  \code{\link{ldThreads}}, \code{\link{ldAll}}.
}
\examples{
x <- matrix(c(1L, 1L, 1L, 2L, 2L, 2L, 1L, 2L), 4)
old <- options(Tavilor.kernelPath = "portable")
portable <- ldAll(x)$r2
options(old)
identical(portable, ldAll(x)$r2)
}
