\name{plot.tavilorLD}
\alias{plot.tavilorLD}
\alias{ldColours}
\title{LD heatmap}
\description{
  Draw the LD of every evaluated pair of a scan result as a heatmap, in the
  square matrix view or as the triangle below the row of markers (the matrix
  rotated by 45 degrees).
}
\usage{
\method{plot}{tavilorLD}(x, statistic = c("delta2", "dPrime", "lod"),
     byPosition = FALSE, positions = x$positions, triangle = FALSE,
     col = ldColours(), zlim = NULL, labels = NULL, maxLabels = 40L,
     key = TRUE, main = NULL, resolution = 1000L, ...)
ldColours(n = 100)
}
\arguments{
  \item{x}{a result of \code{\link{ldAll}}, \code{\link{ldBand}} or
    \code{\link{ldDist}}.}
  \item{statistic}{\code{"delta2"} (r-squared, the default),
    \code{"dPrime"} (|D'|) or \code{"lod"}. r-squared is 0 for pairs with a
    multi-allelic marker; D' is the measure for those.}
  \item{byPosition}{\code{TRUE} to place the markers at their positions
    (each cell reaching halfway to the neighbouring markers) instead of in
    equal cells in marker order.}
  \item{positions}{one position per marker; distance scans supply theirs.}
  \item{triangle}{\code{TRUE} for the triangle view: markers along the
    top, the pair of two markers below the middle between them.}
  \item{col}{the colours from no LD to the top of \code{zlim}.}
  \item{zlim}{the range of the colour scale; \code{c(0, 1)} for r-squared
    and D', from 0 to the largest LOD otherwise.}
  \item{labels}{marker labels (default: the marker names, else their
    numbers).}
  \item{maxLabels}{markers are labelled when there are at most this many;
    beyond, the axis shows marker numbers or positions.}
  \item{key}{\code{TRUE} to draw the colour key in the right margin.}
  \item{main}{the title.}
  \item{resolution}{pixels across the picture. Square views in marker
    order use one pixel per marker when there are fewer markers.}
  \item{n}{the number of colours.}
  \item{...}{ignored.}
}
\details{
  The heatmap is one raster image whose pixels look up the pair under them,
  so large results draw quickly (a 2000-marker result takes about a second)
  and no marker names are overplotted. With more markers than pixels, each
  pixel shows the pair under its centre. Pairs the scan evaluated take the
  colour of their value, pairs it set out to evaluate but skipped are grey,
  and pairs outside a band or distance are white. The triangle view of a band
  scan in marker order, or of a distance scan by position, shows only the
  depth the scan reaches, stretched to the height of the plot.
}
\value{
  Invisibly, the symmetric matrix of the drawn statistic, markers in the
  order drawn, \code{NA} for pairs not evaluated.
}
\examples{
ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
r <- ldAll(ped)
plot(r)
plot(r, statistic = "dPrime", triangle = TRUE)
d <- ldDist(ped, positions = c(0, 1, 2, 5, 9, 10, 14, 20) * 1000, maxDistance = 6000)
plot(d, statistic = "dPrime", byPosition = TRUE, triangle = TRUE)
}
