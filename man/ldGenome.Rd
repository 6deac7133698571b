\name{ldGenome}
\alias{ldGenome}
\title{Linkage disequilibrium within a distance over whole chromosomes}
\description{
  Scan every pair of markers on the same chromosome whose positions lie at
  most \code{maxDistance} apart, as \code{\link{ldDist}} does, but window by
  window, so that memory grows with the window rather than with the square
  of the number of markers. The windows run through
  \code{\link[future.apply]{future_lapply}}: the plan set with
  \code{\link[future]{plan}} decides whether they run sequentially (the
  default), on the cores of this machine or on a cluster. The result is one
  long table with a row per pair.
}
\usage{
ldGenome(x, chromosome, positions, maxDistance, windowSize = 500L,
         lumpThreshold = 0, markerNames = NULL, sparse = FALSE, ...)
}
\arguments{
  \item{x}{an integer matrix of allele codes, as for \code{\link{ldDist}}:
    one row per individual and two columns per marker.}
  \item{chromosome}{the chromosome of each marker (numbers, names or a
    factor, without \code{NA}). Pairs of markers on different chromosomes
    are never evaluated.}
  \item{positions}{one position per marker (whole numbers that fit a
    32-bit integer), in any order.}
  \item{maxDistance}{the largest position difference of a pair that is
    evaluated (a whole number, 0 or more); a pair exactly
    \code{maxDistance} apart is evaluated.}
  \item{windowSize}{the number of markers in the core of a window (a whole
    number, at least 1); see Details.}
  \item{lumpThreshold}{as for \code{\link{ldDist}}. Each marker is lumped
    from all individuals, independently of the other markers, so windows do
    not change the lumping.}
  \item{markerNames}{optional marker names; by default, as for
    \code{\link{ldDist}}, from the column names of \code{x}.}
  \item{sparse}{\code{TRUE} to return, besides the table, one sparse matrix
    per statistic (needs the \pkg{Matrix} package).}
  \item{...}{further arguments for
    \code{\link[future.apply]{future_lapply}}, such as
    \code{future.scheduling} or \code{future.chunk.size}, which decide how
    windows are grouped into futures.}
}
\details{
  Within each chromosome the markers are sorted by position (ties keep
  their input order). The core of a window is a run of \code{windowSize}
  consecutive markers; the window adds every later marker within
  \code{maxDistance} of the core's last marker, so it holds every partner of
  a core marker. A pair is kept by the window whose core holds its marker
  with the smaller position, which is exactly one window. Each window is
  handed to \code{ldDist} with its markers in input order, so every pair
  meets the engine exactly as in one \code{ldDist} scan of all markers: the
  numbers are identical, not merely close.

  A window of \eqn{w} markers (its core plus the markers within
  \code{maxDistance} after it) needs about \eqn{200 w^2} bytes while it is
  scanned: with about 100 markers in 500 kb and the default core of 500
  markers, \eqn{w} is about 600 and a worker needs about 75 MB. Pairs of two markers that both lie past
  the core are computed again by the next window; a larger core wastes
  fewer of them but needs more memory. Genotypes are sent to the workers in
  batches of windows that together hold about 256 MB of allele codes.

  Progress is reported with \pkg{progressr}, one step per window; a bar
  shows once progress handlers are enabled, for example with
  \code{progressr::handlers(global = TRUE)} or inside
  \code{progressr::with_progress()}.
}
\value{
  With \code{sparse = FALSE}, a data frame with one row per evaluated pair
  (pairs that the engine skips, as described for \code{\link{ldDist}}, have
  no row), ordered by \code{index1} and then \code{index2}: the same order
  and orientation as the upper triangle of \code{ldDist}. Columns:
  \code{chromosome}; \code{marker1}, \code{marker2} (names, or the marker
  numbers as text when there are none); \code{index1 < index2}, the places
  of the two markers in \code{x}; \code{position1}, \code{position2},
  \code{distance}; and the statistics \code{delta}, \code{delta2},
  \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue}, \code{n},
  \code{lod}, as described for \code{\link{ldAll}}.

  With \code{sparse = TRUE}, a list of that table (\code{pairs}) and eight
  square \code{dgCMatrix} objects named after the statistics, one row and
  column per marker in input order, that hold each pair in row
  \code{index1} and column \code{index2}. Cells of pairs that were not
  evaluated are not stored (they read as 0); an evaluated value of 0 is
  stored.
}
\seealso{
  \code{\link{ldDist}} for the scan of one window; \code{vignette("genome",
  package = "Tavilor")} for whole chromosomes on all cores and on a cluster.
}
\examples{
set.seed(1)
nMarker <- 60
x <- matrix(sample(1:2, 2 * nMarker * 40, replace = TRUE), 40)
chromosome <- rep(c("1", "2"), each = nMarker / 2)
positions <- c(cumsum(sample(1:2000, 30)), cumsum(sample(1:2000, 30)))
pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10)
head(pairs)
nrow(pairs)

\dontrun{
# the same call on all cores of this machine, with a progress bar
future::plan(future::multisession)
progressr::with_progress(
  pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000))
future::plan(future::sequential)
}
}
