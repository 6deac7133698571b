\name{tavilorLD-methods}
\alias{print.tavilorLD}
\alias{summary.tavilorLD}
\alias{print.summary.tavilorLD}
\alias{as.data.frame.tavilorLD}
\title{Look at an LD scan result}
\description{
  Print, summarise or tabulate the result of \code{\link{ldAll}},
  \code{\link{ldBand}} or \code{\link{ldDist}}.
}
\usage{
\method{print}{tavilorLD}(x, top = 5L, by = c("lod", "delta2", "dPrime"), ...)
\method{summary}{tavilorLD}(object, top = 10L, by = c("lod", "delta2", "dPrime"), ...)
\method{print}{summary.tavilorLD}(x, ...)
\method{as.data.frame}{tavilorLD}(x, row.names = NULL, optional = FALSE, ...,
              positions = x$positions)
}
\arguments{
  \item{x, object}{a result of one of the scans (for
    \code{print.summary.tavilorLD}, a summary).}
  \item{top}{how many of the strongest pairs to show.}
  \item{by}{the statistic that ranks the pairs: \code{"lod"} (the default,
    which also ranks pairs of multi-allelic markers, whose r-squared is 0),
    \code{"delta2"} (r-squared) or \code{"dPrime"}; ties are broken by the
    other two.}
  \item{row.names}{row names for the data frame, or \code{NULL} for
    \code{1, 2, ...}.}
  \item{optional}{ignored (part of the generic).}
  \item{positions}{one position per marker, to add the columns
    \code{position1}, \code{position2} and \code{distance}. Distance scans
    supply their own.}
  \item{...}{ignored.}
}
\details{
  A pair counts as evaluated when the scan wrote its cells. The pairs a scan
  sets out to evaluate are all pairs (\code{ldAll}), the pairs with a cell in
  the band (\code{ldBand}) or the pairs within \code{maxDistance}
  (\code{ldDist}); those of them that were not evaluated are counted as
  skipped: one of their markers has no allele code, or too few individuals
  are typed at both markers.
}
\value{
  \code{print} returns \code{x} invisibly. \code{summary} returns an object
  of class \code{"summary.tavilorLD"}: a list with the counts of markers,
  individuals, evaluated and skipped pairs, the number of pairs with
  p-values below 0.05 and 0.001, the quartiles of r-squared, D' and LOD over
  the evaluated pairs, and the strongest pairs as rows of the data frame.

  \code{as.data.frame} returns one row per evaluated pair, in scan order
  (first marker, then second): \code{marker1}, \code{marker2} (names, or
  numbers as text when the markers have no names), \code{index1 < index2}
  (marker numbers), \code{position1}, \code{position2} and \code{distance}
  when positions are known, then the statistics \code{delta},
  \code{delta2}, \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue},
  \code{n} and \code{lod}. A band pair that fills two cells is one row.
}
\seealso{\code{\link{plot.tavilorLD}} for the heatmap.}
\examples{
ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
r <- ldAll(ped)
r
summary(r, by = "dPrime")
head(as.data.frame(r))
d <- ldDist(ped, positions = seq(1000, 8000, by = 1000), maxDistance = 2000)
as.data.frame(d)[, c("marker1", "marker2", "distance", "dPrime", "pValue")]
}
