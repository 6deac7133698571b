\name{plot.tavilorLD}
\alias{plot.tavilorLD}
\alias{ldColours}
\title{LD heatmap}
\description{
  Draw the LD of every evaluated pair of a scan result as a heatmap: the
  square matrix view, or the triangle standing on the row of markers (the
  matrix turned by 45 degrees) with a track that ties each marker to its
  position on the chromosome, outlines of haplotype blocks and a row of genes
  or regions under the track.
}
\usage{
\method{plot}{tavilorLD}(x, statistic = c("delta2", "dPrime", "lod"),
     byPosition = FALSE, positions = x$positions, triangle = FALSE,
     col = ldColours(), zlim = NULL, labels = NULL, maxLabels = NULL,
     key = TRUE, main = NULL, resolution = 1000L, track = NULL,
     blocks = NULL, genes = NULL, markers = NULL, ...)
ldColours(n = 100)
}
\arguments{
  \item{x}{a result of \code{\link{ldAll}}, \code{\link{ldBand}} or
    \code{\link{ldDist}}.}
  \item{statistic}{\code{"delta2"} (r-squared, the default),
    \code{"dPrime"} (|D'|) or \code{"lod"}. r-squared is not defined for
    pairs with a marker of more than two allele classes; D' is the measure
    for those. The result must hold the statistic (see the \code{statistics}
    argument of the scans); by default the first of the three that it holds
    is drawn.}
  \item{byPosition}{\code{TRUE} to place the markers at their positions
    (each cell reaching halfway to the neighbouring markers) instead of in
    equal cells in marker order.}
  \item{positions}{one position per marker, used to place the markers by
    position and to draw the track; distance scans and the scans of a
    reader's object (\code{\link{readPlink}}, \code{\link{readVcf}})
    supply theirs.}
  \item{triangle}{\code{TRUE} for the triangle view: the markers along the
    bottom, the pair of two markers above the middle between them, as high
    as half their distance.}
  \item{col}{the colours from no LD to the top of \code{zlim}.}
  \item{zlim}{the range of the colour scale; \code{c(0, 1)} for r-squared
    and D', from 0 to the largest LOD of the result otherwise.}
  \item{labels}{marker labels (default: the marker names, else their
    numbers).}
  \item{maxLabels}{\code{NULL} (the default) labels as many markers as
    the picture has room for at the device's size and \code{cex}: every
    k-th marker from the first, k as small as keeps the labels apart (by
    position, a label that would overlap its left neighbour is left out).
    A number labels at most that many (every k-th, k = ceiling(markers /
    maxLabels)); 0 labels none, and the axis shows marker numbers or
    positions.}
  \item{key}{\code{TRUE} to draw the colour key in the right margin, with
    the colours of pairs whose statistic is not defined and of pairs
    skipped.}
  \item{main}{the title.}
  \item{resolution}{pixels across the picture. Square views in marker
    order use one pixel per marker when there are fewer markers.}
  \item{track}{\code{TRUE} to draw the position track under the triangle:
    a line for the chromosome segment from the lowest to the highest
    position, with an axis of positions, a tick at each marker's position,
    and a line from each tick to the marker's place under the triangle. The
    default draws it in the triangle view whenever \code{positions} are
    known (given, or carried by the result) and the markers drawn lie on
    one chromosome (as far as the result knows their chromosomes);
    \code{FALSE} leaves it out.
    The square view has no track.}
  \item{blocks}{a data frame of haplotype blocks with columns \code{first}
    and \code{last}, the numbers (1-based, as in the result) of a block's
    first and last marker; further columns are ignored. Each block is
    outlined as the triangle of its pairs (in the square view, the square
    of its markers). By position, the markers of a block must be neighbours
    along the positions.}
  \item{genes}{a data frame of genes or regions with columns \code{start}
    and \code{end} (positions) and optionally \code{name}, drawn under the
    track as boxes, with their names where they fit. Needs the track.}
  \item{markers}{\code{c(first, last)}: draw only markers \code{first} to
    \code{last} and their pairs, to look closely at part of a long band or
    distance scan. Blocks are cut to these markers.}
  \item{n}{the number of colours.}
  \item{...}{graphical parameters for \code{\link[graphics]{title}}, which
    draws the title and the axis title: for example \code{cex.main},
    \code{col.main}, \code{font.main}, \code{sub}, \code{xlab},
    \code{line}.}
}
\details{
  The heatmap is one raster image whose pixels each look up the pair under
  them in the result's own matrices, so a large result draws quickly (5,000
  markers of a distance scan in well under a second, see
  \file{bench/heatmap.R} in the sources) and no marker-by-marker matrix is
  built for band results. With more markers than pixels, each pixel shows
  the pair under its centre. Pairs the scan evaluated take the colour of
  their value; pairs evaluated whose statistic is not defined take the
  "not defined" colour (light blue); pairs the scan set out to evaluate but
  the engine skipped are grey; pairs outside a band or distance are white.

  The triangle has the same scale across and up, so the triangle over all
  markers is half as tall as it is wide and a block of markers in strong LD
  is a triangle of its own. A band scan, or a distance scan whose positions
  are in order, reaches only part of the way up: the picture is cut at its
  farthest pair, a strip as high as half the band's or the distance's
  reach. Over thousands of markers that strip is thin; \code{markers} draws
  part of it.

  The plot region is the picture itself: titles, axes and the key sit
  against it. The margins are restored when the plot is done.
}
\value{
  Invisibly, a list describing the drawing: \code{usr} and \code{plt}, the
  user coordinates and the plot region of the picture (as
  \code{\link[graphics]{par}} gives them; set both with \code{par()} to draw
  on top), and \code{markers}, a data frame with one row per marker drawn:
  \code{index} (its number in the result), \code{label}, \code{x} (its
  place: the centre of its cell), \code{tick} (where its tick sits on
  the track, \code{NA} without one) and \code{labelled} (whether its label
  is drawn).
}
\examples{
ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
r <- ldAll(ped)
plot(r)
plot(r, statistic = "dPrime", triangle = TRUE)
positions <- c(0, 1, 2, 5, 9, 10, 14, 20) * 1000
plot(r, triangle = TRUE, positions = positions,
     blocks = data.frame(first = c(1, 4), last = c(3, 5)),
     genes = data.frame(start = c(500, 8000), end = c(2500, 15000),
                        name = c("GENE1", "GENE2")))
d <- ldDist(ped, positions = positions, maxDistance = 6000)
plot(d, statistic = "dPrime", byPosition = TRUE, triangle = TRUE,
     cex.main = 0.9)
}
