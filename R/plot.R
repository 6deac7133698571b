## LD heatmap of a scan result. The picture is one raster image, whatever the
## number of markers: each pixel looks up the pair of markers under it in the
## result's own matrices (square or band), so drawing costs the same for 20
## markers as for 20,000, no marker-by-marker matrix is built and no cell is
## drawn as a polygon of its own. Markers sit in order on a grid of equal
## cells, or at their positions, each cell reaching halfway to its neighbours.
##
## Geometry, in axis units (cells of width 1 in marker order, else positions):
## the square view shows the pair of the markers in cells a and b at column a,
## row b from the top. The triangle view stands on the row of markers, and a
## point (u, v) above it shows the pair of the cells that hold u - v and u + v:
## the pair of a and b lies above the middle of the two, as high as half their
## distance. Both directions have the same scale, so the triangle over all
## markers is half as tall as it is wide and a block of markers in strong LD
## is a triangle of its own.

## Light for no LD, dark red for complete LD.
#' @rdname plot.tavilorLD
#' @export
ldColours <- function(n = 100) grDevices::hcl.colors(n, "YlOrRd", rev = TRUE)
## Pairs the scan set out to evaluate but the engine skipped; pairs evaluated
## whose statistic is not defined (r-squared with a marker of more than two
## allele classes); pairs outside the band or distance of the scan.
.skippedColour <- "grey80"
.notDefinedColour <- "#8DB6DB"
.outsideColour <- "white"
.blockColour <- "black"
.geneColour <- "#3F5F8F"

.statisticNames <- c(delta2 = "r-squared", dPrime = "D'", lod = "LOD")

#' @title LD heatmap
#'
#' @description
#' Draw the LD of every evaluated pair of a scan result as a heatmap: the
#' square matrix view, or the triangle standing on the row of markers (the
#' matrix turned by 45 degrees) with a track that ties each marker to its
#' position on the chromosome, outlines of haplotype blocks and a row of genes
#' or regions under the track.
#'
#' @param x a result of \code{\link{ldAll}}, \code{\link{ldBand}} or
#'   \code{\link{ldDist}}.
#' @param statistic \code{"delta2"} (r-squared, the default),
#'   \code{"dPrime"} (|D'|) or \code{"lod"}. r-squared is not defined for
#'   pairs with a marker of more than two allele classes; D' is the measure
#'   for those. The result must hold the statistic (see the \code{statistics}
#'   argument of the scans); by default the first of the three that it holds
#'   is drawn.
#' @param byPosition \code{TRUE} to place the markers at their positions
#'   (each cell reaching halfway to the neighbouring markers) instead of in
#'   equal cells in marker order.
#' @param positions one position per marker, used to place the markers by
#'   position and to draw the track; distance scans and the scans of a
#'   reader's object (\code{\link{readPlink}}, \code{\link{readVcf}})
#'   supply theirs.
#' @param triangle \code{TRUE} for the triangle view: the markers along the
#'   bottom, the pair of two markers above the middle between them, as high
#'   as half their distance.
#' @param col the colours from no LD to the top of \code{zlim}.
#' @param zlim the range of the colour scale; \code{c(0, 1)} for r-squared
#'   and D', from 0 to the largest LOD of the result otherwise.
#' @param labels marker labels (default: the marker names, else their
#'   numbers).
#' @param maxLabels \code{NULL} (the default) labels as many markers as
#'   the picture has room for at the device's size and \code{cex}: every
#'   k-th marker from the first, k as small as keeps the labels apart (by
#'   position, a label that would overlap its left neighbour is left out).
#'   A number labels at most that many (every k-th, k = ceiling(markers /
#'   maxLabels)); 0 labels none, and the axis shows marker numbers or
#'   positions.
#' @param key \code{TRUE} to draw the colour key in the right margin, with
#'   the colours of pairs whose statistic is not defined and of pairs
#'   skipped.
#' @param main the title.
#' @param resolution pixels across the picture. Square views in marker
#'   order use one pixel per marker when there are fewer markers.
#' @param track \code{TRUE} to draw the position track under the triangle:
#'   a line for the chromosome segment from the lowest to the highest
#'   position, with an axis of positions, a tick at each marker's position,
#'   and a line from each tick to the marker's place under the triangle. The
#'   default draws it in the triangle view whenever \code{positions} are
#'   known (given, or carried by the result) and the markers drawn lie on
#'   one chromosome (as far as the result knows their chromosomes);
#'   \code{FALSE} leaves it out.
#'   The square view has no track.
#' @param blocks a data frame of haplotype blocks with columns \code{first}
#'   and \code{last}, the numbers (1-based, as in the result) of a block's
#'   first and last marker; further columns are ignored. Each block is
#'   outlined as the triangle of its pairs (in the square view, the square
#'   of its markers). By position, the markers of a block must be neighbours
#'   along the positions.
#' @param genes a data frame of genes or regions with columns \code{start}
#'   and \code{end} (positions) and optionally \code{name}, drawn under the
#'   track as boxes, with their names where they fit. Needs the track.
#' @param markers \code{c(first, last)}: draw only markers \code{first} to
#'   \code{last} and their pairs, to look closely at part of a long band or
#'   distance scan. Blocks are cut to these markers.
#' @param n the number of colours.
#' @param ... graphical parameters for \code{\link[graphics]{title}}, which
#'   draws the title and the axis title: for example \code{cex.main},
#'   \code{col.main}, \code{font.main}, \code{sub}, \code{xlab},
#'   \code{line}.
#'
#' @details
#' The heatmap is one raster image whose pixels each look up the pair under
#' them in the result's own matrices, so a large result draws quickly (5,000
#' markers of a distance scan in well under a second, see
#' \file{bench/heatmap.R} in the sources) and no marker-by-marker matrix is
#' built for band results. With more markers than pixels, each pixel shows
#' the pair under its centre. Pairs the scan evaluated take the colour of
#' their value; pairs evaluated whose statistic is not defined take the
#' "not defined" colour (light blue); pairs the scan set out to evaluate but
#' the engine skipped are grey; pairs outside a band or distance are white.
#'
#' The triangle has the same scale across and up, so the triangle over all
#' markers is half as tall as it is wide and a block of markers in strong LD
#' is a triangle of its own. A band scan, or a distance scan whose positions
#' are in order, reaches only part of the way up: the picture is cut at its
#' farthest pair, a strip as high as half the band's or the distance's
#' reach. Over thousands of markers that strip is thin; \code{markers} draws
#' part of it.
#'
#' The plot region is the picture itself: titles, axes and the key sit
#' against it. The margins are restored when the plot is done.
#'
#' @return
#' Invisibly, a list describing the drawing: \code{usr} and \code{plt}, the
#' user coordinates and the plot region of the picture (as
#' \code{\link[graphics]{par}} gives them; set both with \code{par()} to draw
#' on top), and \code{markers}, a data frame with one row per marker drawn:
#' \code{index} (its number in the result), \code{label}, \code{x} (its
#' place: the centre of its cell), \code{tick} (where its tick sits on
#' the track, \code{NA} without one) and \code{labelled} (whether its label
#' is drawn).
#'
#' @examples
#' ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
#' r <- ldAll(ped)
#' plot(r)
#' plot(r, statistic = "dPrime", triangle = TRUE)
#' positions <- c(0, 1, 2, 5, 9, 10, 14, 20) * 1000
#' plot(r, triangle = TRUE, positions = positions,
#'    blocks = data.frame(first = c(1, 4), last = c(3, 5)),
#'    genes = data.frame(start = c(500, 8000), end = c(2500, 15000),
#'                       name = c("GENE1", "GENE2")))
#' d <- ldDist(ped, positions = positions, maxDistance = 6000)
#' plot(d, statistic = "dPrime", byPosition = TRUE, triangle = TRUE,
#'    cex.main = 0.9)
#' @rdname plot.tavilorLD
#' @export
plot.tavilorLD <- function(x, statistic = c("delta2", "dPrime", "lod"),
                           byPosition = FALSE, positions = x$positions,
                           triangle = FALSE, col = ldColours(), zlim = NULL,
                           labels = NULL, maxLabels = NULL, key = TRUE, main = NULL,
                           resolution = 1000L, track = NULL, blocks = NULL, genes = NULL,
                           markers = NULL, ...) {
  statistic <- checkStatistic(statistic, x)
  nMarker <- nMarkers(x)
  if (nMarker < 2L) stop("'x' has fewer than two markers: there is no pair to draw", call. = FALSE)
  checkFlag(byPosition, "byPosition")
  checkFlag(triangle, "triangle")
  checkFlag(key, "key")
  if (!is.null(track)) checkFlag(track, "track")
  shown <- checkMarkerRange(markers, nMarker)
  # by default the track is drawn for markers of one chromosome: positions of
  # several are no segment of one
  oneChromosome <- is.null(x$chromosomes) || length(unique(x$chromosomes[shown])) == 1L
  drawTrack <- if (is.null(track)) triangle && !is.null(positions) && oneChromosome else track
  if (drawTrack && !triangle) {
    stop("'track' is drawn under the triangle view: set triangle = TRUE", call. = FALSE)
  }
  if (!is.null(genes) && !drawTrack) {
    stop(paste(
      "'genes' are drawn under the position track: set triangle = TRUE, give",
      "'positions' and leave 'track' at TRUE"
    ), call. = FALSE)
  }
  if (byPosition || drawTrack) {
    if (is.null(positions)) {
      stop(sprintf("'positions' must be given to %s", if (byPosition) {
        "place the markers by position"
      } else {
        "draw the position track"
      }), call. = FALSE)
    }
    if (!is.numeric(positions) || length(positions) != nMarker || anyNA(positions) ||
      any(!is.finite(positions))) {
      stop(sprintf("'positions' must be %d finite numbers, one per marker", nMarker),
        call. = FALSE
      )
    }
    positions <- as.double(positions)
  }
  if (!is.character(col) || length(col) < 2L || anyNA(col)) {
    stop("'col' must be a vector of at least two colours", call. = FALSE)
  }
  resolution <- checkWholeNumber(resolution, "resolution", allowNegative = FALSE)
  if (resolution < 10L) stop("'resolution' must be at least 10 pixels", call. = FALSE)
  if (!is.null(maxLabels)) {
    maxLabels <- checkWholeNumber(maxLabels, "maxLabels", allowNegative = FALSE)
  }
  labels <- if (is.null(labels)) markerLabels(x) else as.character(labels)
  if (length(labels) != nMarker) {
    stop(sprintf("'labels' must hold %d marker labels, one per marker", nMarker), call. = FALSE)
  }
  if (!is.null(main) && (!is.character(main) && !is.expression(main) || length(main) != 1L)) {
    stop("'main' must be a single title", call. = FALSE)
  }
  blocks <- checkBlocks(blocks, nMarker)
  genes <- checkGenes(genes)
  if (is.null(zlim)) {
    zlim <- if (statistic == "lod") c(0, max(1, x$lod, na.rm = TRUE)) else c(0, 1)
  }
  if (!is.numeric(zlim) || length(zlim) != 2L || anyNA(zlim) || any(!is.finite(zlim)) ||
    zlim[1L] >= zlim[2L]) {
    stop("'zlim' must be two increasing finite numbers", call. = FALSE)
  }

  # from here on markers are numbered among those shown
  labels <- labels[shown]
  if (!is.null(positions)) positions <- positions[shown]
  nShown <- length(shown)
  axis <- markerAxis(if (byPosition) positions else NULL, nShown)
  outlines <- if (!is.null(blocks)) blockSpans(blocks, shown, axis)
  title <- if (is.null(main)) paste("LD heatmap:", .statisticNames[[statistic]]) else main
  showLabels <- is.null(maxLabels) || maxLabels > 0L
  place <- markerCentres(axis)

  labelLines <- if (showLabels) max(2, 0.6 * max(nchar(labels, type = "width"))) else 2
  triangleAxisTitle <- triangle && !drawTrack && !showLabels
  # the triangle's margins leave room for half a position label on each side
  margins <- if (triangle) {
    c(if (triangleAxisTitle) 4 else 1, 2, 3, if (key) 7 else 2)
  } else {
    c(2 + labelLines, 2 + labelLines, 3, if (key) 7 else 1)
  }
  oldPar <- graphics::par(mar = margins, xpd = FALSE)
  on.exit(graphics::par(oldPar))
  graphics::plot.new()
  lookup <- function(first, second) {
    markers1 <- shown[axis$order[first]]
    markers2 <- shown[axis$order[second]]
    values <- pairValues(x, statistic, markers1, markers2)
    if (statistic == "dPrime") values <- abs(values)
    pixelColours(values, inScope(x, markers1, markers2), col, zlim)
  }
  if (!triangle) {
    drawn <- drawSquare(
      axis, lookup, resolution, byPosition, outlines, showLabels, labels,
      maxLabels
    )
    axisTitle <- if (byPosition) "position" else if (!showLabels) "marker"
  } else {
    drawn <- drawTriangle(
      scanDepth(x, shown, axis), axis, lookup, resolution, byPosition,
      outlines, showLabels, labels, maxLabels, place,
      if (drawTrack) positions, genes
    )
    axisTitle <- if (triangleAxisTitle) if (byPosition) "position" else "marker"
  }
  # the axis title below the labels, unless the caller gives one
  if (!is.null(axisTitle) && !"xlab" %in% names(list(...))) {
    graphics::title(xlab = axisTitle, line = if (showLabels) labelLines + 1 else 3)
  }
  graphics::title(main = title, ...)
  if (key) drawColourKey(col, zlim, statistic)
  invisible(list(
    usr = graphics::par("usr"), plt = graphics::par("plt"),
    markers = data.frame(
      index = shown, label = labels, x = place,
      tick = if (is.null(drawn$ticks)) NA_real_ else drawn$ticks,
      labelled = drawn$labelled, stringsAsFactors = FALSE
    )
  ))
}

## The statistic to draw: the one asked for, which the scan must have
## returned, or by default the first of the three that it returned.
checkStatistic <- function(statistic, x) {
  choices <- c("delta2", "dPrime", "lod")
  if (identical(statistic, choices)) {
    statistic <- resultStatistic(x, NULL, choices, "statistic")
    if (is.null(statistic)) {
      stop(paste(
        "'x' holds none of the statistics drawn (\"delta2\", \"dPrime\", \"lod\"):",
        "scan with 'statistics' including one of them"
      ), call. = FALSE)
    }
    return(statistic)
  }
  resultStatistic(x, statistic, choices, "statistic")
}

## Blocks as spans of marker numbers; extra columns (positions, names, sizes)
## are ignored.
checkBlocks <- function(blocks, nMarker) {
  if (is.null(blocks)) {
    return(NULL)
  }
  if (!is.data.frame(blocks) || !all(c("first", "last") %in% names(blocks))) {
    stop("'blocks' must be a data frame with columns 'first' and 'last' (marker numbers)",
      call. = FALSE
    )
  }
  isMarkerNumber <- function(v) {
    is.numeric(v) && !anyNA(v) && all(v == trunc(v) & v >= 1 & v <= nMarker)
  }
  if (!isMarkerNumber(blocks$first) || !isMarkerNumber(blocks$last)) {
    stop(sprintf(
      "'blocks' must hold in 'first' and 'last' marker numbers from 1 to %d",
      nMarker
    ), call. = FALSE)
  }
  if (any(blocks$first > blocks$last)) {
    stop("'blocks' must have 'first' at most 'last' in every row", call. = FALSE)
  }
  data.frame(first = as.integer(blocks$first), last = as.integer(blocks$last))
}

checkGenes <- function(genes) {
  if (is.null(genes)) {
    return(NULL)
  }
  if (!is.data.frame(genes) || !all(c("start", "end") %in% names(genes))) {
    stop(paste(
      "'genes' must be a data frame with columns 'start' and 'end' (positions),",
      "optionally 'name'"
    ), call. = FALSE)
  }
  isPosition <- function(v) is.numeric(v) && !anyNA(v) && all(is.finite(v))
  if (!isPosition(genes$start) || !isPosition(genes$end)) {
    stop("'genes' must hold finite numbers in 'start' and 'end'", call. = FALSE)
  }
  if (any(genes$start > genes$end)) {
    stop("'genes' must have 'start' at most 'end' in every row", call. = FALSE)
  }
  name <- if (is.null(genes$name)) rep(NA_character_, nrow(genes)) else as.character(genes$name)
  data.frame(
    start = as.double(genes$start), end = as.double(genes$end), name = name,
    stringsAsFactors = FALSE
  )
}

## The markers to draw: a range of marker numbers, all by default.
checkMarkerRange <- function(markers, nMarker) {
  if (is.null(markers)) {
    return(seq_len(nMarker))
  }
  if (!is.numeric(markers) || length(markers) != 2L || anyNA(markers) ||
    any(markers != trunc(markers)) || any(markers < 1 | markers > nMarker) ||
    markers[1L] >= markers[2L]) {
    stop(sprintf(
      "'markers' must be two increasing marker numbers from 1 to %d, c(first, last)",
      nMarker
    ), call. = FALSE)
  }
  seq.int(markers[1L], markers[2L])
}

## Cell boundaries of the markers along an axis: 0, 1, ..., n in marker
## order; by position, midpoints between neighbouring positions, the outer
## cells as wide as their inner half. Markers are returned in axis order.
markerAxis <- function(positions, nMarker) {
  if (is.null(positions)) {
    return(list(
      order = seq_len(nMarker), centres = seq_len(nMarker) - 0.5,
      bounds = 0:nMarker
    ))
  }
  ordering <- order(positions)
  sorted <- as.double(positions[ordering])
  if (nMarker == 1L) {
    return(list(order = 1L, centres = sorted, bounds = sorted + c(-0.5, 0.5)))
  }
  middles <- (sorted[-1L] + sorted[-nMarker]) / 2
  bounds <- c(
    sorted[1L] - (middles[1L] - sorted[1L]), middles,
    sorted[nMarker] + (sorted[nMarker] - middles[nMarker - 1L])
  )
  if (bounds[1L] == bounds[nMarker + 1L]) bounds <- bounds + c(-0.5, rep(0, nMarker - 1L), 0.5)
  list(order = ordering, centres = sorted, bounds = bounds)
}

## Index (in axis order) of the marker whose cell holds each coordinate; NA
## outside the axis.
cellOf <- function(coordinate, bounds) {
  cell <- findInterval(coordinate, bounds, rightmost.closed = TRUE)
  cell[cell < 1L | cell >= length(bounds)] <- NA_integer_
  cell
}

## The cells (axis order) of the two markers whose pair lies at (u, v) of the
## triangle view; NA for both where no pair does (beside the triangle, or over
## a single marker's own cell).
pairUnder <- function(u, v, bounds) {
  first <- cellOf(u - v, bounds)
  second <- cellOf(u + v, bounds)
  none <- is.na(first) | is.na(second) | first == second
  first[none] <- NA_integer_
  second[none] <- NA_integer_
  list(first = first, second = second)
}

## Pixel centres of the triangle view: `pixels` columns across the axis and as
## many rows of the same size as reach `depth`, row 1 at the top.
triangleGrid <- function(bounds, pixels, depth) {
  from <- bounds[1L]
  size <- (bounds[length(bounds)] - from) / pixels
  rows <- max(1L, as.integer(ceiling(depth / size - 1e-9)))
  list(
    u = from + (seq_len(pixels) - 0.5) * size, v = (rev(seq_len(rows)) - 0.5) * size,
    rows = rows, columns = pixels, top = rows * size
  )
}

## The drawn statistic of the pairs of markers i and j (marker numbers of the
## result, i != j), read from the result's own cells: NA where the scan filled
## no cell for the pair, NaN where it evaluated the pair but the statistic is
## not defined. A filled cell is one the scan wrote (filledCells).
pairValues <- function(x, statistic, i, j) {
  low <- pmin(i, j)
  high <- pmax(i, j)
  rows <- nrow(x[[statistic]])
  if (x$scan == "band") {
    # row R of column m holds the pair of m and m + neighbour[R]; a pair can
    # have a cell in the column of either marker
    reach <- max(abs(x$neighbour), 1L)
    rowOf <- function(offset) {
      row <- rep(NA_integer_, reach)
      hit <- x$neighbour * offset >= 1L
      row[abs(x$neighbour[hit])] <- which(hit)
      row
    }
    k <- high - low
    k[k > reach] <- NA_integer_
    first <- rowOf(1L)[k] + (low - 1) * rows
    second <- rowOf(-1L)[k] + (high - 1) * rows
  } else {
    first <- low + (high - 1) * rows
    second <- high + (low - 1) * rows
  }
  filled <- function(cell) !is.na(cell) & filledCells(x, ifelse(is.na(cell), 1, cell))
  cell <- ifelse(filled(first), first, ifelse(filled(second), second, NA_real_))
  values <- rep(NA_real_, length(cell))
  known <- !is.na(cell)
  values[known] <- as.double(x[[statistic]][cell[known]])
  values[known & is.na(values)] <- NaN
  values
}

## Whether the scan set out to evaluate the pairs of markers i and j (marker
## numbers of the result): a pair outside the band or the distance is left
## blank, a pair the engine skipped is grey.
inScope <- function(x, i, j) {
  switch(x$scan,
    all = i != j,
    band = {
      k <- abs(j - i)
      inBand <- function(row) row >= 1L & row <= x$bandWidth
      k > 0L & (inBand(x$bandOffset - 1 + k) | inBand(x$bandOffset - 1 - k))
    },
    distance = i != j & abs(as.double(x$positions[i]) - x$positions[j]) <= x$maxDistance
  )
}

## Colour of each pair: the palette over zlim for a value, the "not defined"
## colour for NaN, grey for a pair skipped within the scope, white outside.
pixelColours <- function(value, scope, col, zlim) {
  scaled <- (pmin(pmax(value, zlim[1L]), zlim[2L]) - zlim[1L]) / diff(zlim)
  level <- pmin(length(col), floor(scaled * length(col)) + 1L)
  colours <- col[level]
  missing <- is.na(value) & !is.nan(value)
  colours[is.nan(value)] <- .notDefinedColour
  colours[missing] <- ifelse(scope[missing], .skippedColour, .outsideColour)
  colours
}

## How high above the row of markers (axis units) the pairs the scan set out
## to evaluate reach: half the farthest extent from the outer edge of one
## marker's cell to the outer edge of the other's. The triangle view of a band,
## or of a distance scan, is cut there. `shown` is the run of markers drawn.
scanDepth <- function(x, shown, axis) {
  bounds <- axis$bounds
  nMarker <- length(axis$order)
  span <- bounds[nMarker + 1L] - bounds[1L]
  rank <- order(axis$order)
  inOrder <- !is.unsorted(rank)
  extent <- function(m1, m2) {
    a <- pmin(rank[m1], rank[m2])
    b <- pmax(rank[m1], rank[m2])
    max(bounds[b + 1L] - bounds[a])
  }
  reach <- switch(x$scan,
    band = {
      offsets <- unique(abs(x$neighbour))
      offsets <- offsets[offsets >= 1L & offsets < nMarker]
      # in axis order the farthest offset reaches farthest
      if (inOrder && length(offsets)) offsets <- max(offsets)
      max(0, vapply(offsets, function(k) {
        m <- seq_len(nMarker - k)
        extent(m, m + k)
      }, numeric(1)))
    },
    distance = {
      p <- as.double(x$positions[shown])
      if (is.unsorted(p) || !inOrder) {
        span
      } else {
        # each marker's farthest partner within the distance, on its right
        far <- findInterval(p + x$maxDistance, p)
        near <- which(far > seq_len(nMarker))
        if (length(near)) extent(near, far[near]) else 0
      }
    },
    span
  )
  min(span, reach) / 2
}

## Where positions `at` lie on the position track (x of the triangle view):
## the chromosome segment from the lowest to the highest marker position laid
## along the row of markers, from the first cell's centre to the last's. By
## position the track is the axis itself.
mapPositions <- function(at, positions, axis) {
  low <- min(positions)
  high <- max(positions)
  first <- axis$centres[1L]
  last <- axis$centres[length(axis$centres)]
  if (high == low) {
    return(rep((first + last) / 2, length(at)))
  }
  first + (at - low) / (high - low) * (last - first)
}

## Each block as the span of axis coordinates its markers' cells cover, the
## part of a block outside the markers shown left out. The markers of a block
## must be neighbours in the drawn order.
blockSpans <- function(blocks, shown, axis) {
  rank <- order(axis$order)
  first <- pmax(blocks$first, shown[1L]) - shown[1L] + 1L
  last <- pmin(blocks$last, shown[length(shown)]) - shown[1L] + 1L
  spans <- lapply(which(first <= last), function(b) {
    ranks <- rank[first[b]:last[b]]
    if (max(ranks) - min(ranks) != length(ranks) - 1L) {
      stop(sprintf(
        paste(
          "'blocks' row %d: markers %d to %d are not neighbours when drawn by",
          "position; draw in marker order or sort the markers"
        ),
        b, blocks$first[b], blocks$last[b]
      ), call. = FALSE)
    }
    c(axis$bounds[min(ranks)], axis$bounds[max(ranks) + 1L])
  })
  matrix(as.double(unlist(spans)),
    ncol = 2L, byrow = TRUE,
    dimnames = list(NULL, c("left", "right"))
  )
}

## Outline of the pairs of a block in the triangle view: the triangle standing
## on the block's cells, cut at the depth the picture reaches. Returns the
## corners of one polygon per block, NA between blocks.
blockOutlines <- function(spans, depth) {
  if (!nrow(spans)) {
    return(list(x = numeric(0), y = numeric(0)))
  }
  left <- spans[, "left"]
  right <- spans[, "right"]
  height <- pmin((right - left) / 2, depth)
  x <- rbind(left, left + height, right - height, right, NA)
  y <- rbind(0, height, height, 0, NA)
  list(x = as.vector(x), y = as.vector(y))
}

## Which of the increasing coordinates to keep so that kept ones lie at least
## `width` apart, keeping the first.
spacedOut <- function(at, width) {
  kept <- logical(length(at))
  last <- -Inf
  for (k in seq_along(at)) {
    if (at[k] - last >= width) {
      kept[k] <- TRUE
      last <- at[k]
    }
  }
  kept
}

## Which markers (numbered as shown) carry a label: labels along the axis at
## the markers' centres ('axis' of markerAxis()) need 'room' axis units each,
## so every k-th marker in axis order is labelled, k as small as leaves each
## label its room (by position, a label too close to the one before it is
## left out) and, with 'maxLabels', as keeps to at most that many labels.
labelledMarkers <- function(axis, room, maxLabels) {
  nMarker <- length(axis$order)
  candidates <- seq_len(nMarker)
  if (!is.null(maxLabels)) {
    if (maxLabels == 0L) {
      return(logical(nMarker))
    }
    step <- ceiling(nMarker / maxLabels)
    candidates <- candidates[(candidates - 1L) %% step == 0L]
  }
  kept <- candidates[spacedOut(axis$centres[candidates], room)]
  labelled <- logical(nMarker)
  labelled[axis$order[kept]] <- TRUE
  labelled
}

## The room a label drawn across the axis (turned by 90 degrees) takes along
## it, in inches: its line height at the labels' size.
labelRoomInches <- function() graphics::strheight("M", units = "inches", cex = 0.8) * 1.2

## Rows of intervals (left, right) so that none overlaps another of its row,
## first fit in order of the left end.
packRows <- function(left, right) {
  row <- integer(length(left))
  ends <- numeric(0)
  for (k in order(left)) {
    free <- which(ends < left[k])
    row[k] <- if (length(free)) free[1L] else length(ends) + 1L
    ends[row[k]] <- right[k]
  }
  row
}

## Square view: a picture as large as the plot region allows, axes on the
## frame. Returns which markers are labelled (no track in this view).
drawSquare <- function(axis, lookup, resolution, byPosition, spans, showLabels, labels,
                       maxLabels) {
  nMarker <- length(axis$order)
  from <- axis$bounds[1L]
  to <- axis$bounds[nMarker + 1L]
  span <- to - from
  # one pixel per cell when the cells are equal squares and few enough, else
  # a grid that samples the cell under each pixel's centre
  pixels <- if (!byPosition && nMarker <= resolution) nMarker else resolution
  cell <- cellOf(from + (seq_len(pixels) - 0.5) * span / pixels, axis$bounds)
  first <- rep(cell, times = pixels)
  second <- rep(cell, each = pixels)
  colours <- rep(.outsideColour, length(first))
  pair <- first != second
  colours[pair] <- lookup(first[pair], second[pair])
  region <- plotRegionInches()
  side <- min(region$width, region$height)
  fitPicture(region, side, side)
  graphics::plot.window(c(from, to), c(from, to), xaxs = "i", yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(matrix(colours, pixels, pixels)),
    from, from, to, to,
    interpolate = FALSE
  )
  # matrix orientation: the first marker at the top left
  flipped <- function(at) to - (at - from)
  if (!is.null(spans) && nrow(spans)) {
    graphics::rect(spans[, "left"], flipped(spans[, "right"]), spans[, "right"],
      flipped(spans[, "left"]),
      border = .blockColour, lwd = 2
    )
  }
  graphics::rect(from, from, to, to)
  labelled <- logical(nMarker)
  if (showLabels) {
    labelled <- labelledMarkers(axis, labelRoomInches() * span / side, maxLabels)
    at <- markerCentres(axis)[labelled]
    graphics::axis(1,
      at = at, labels = labels[labelled], las = 2, cex.axis = 0.8,
      tick = FALSE, gap.axis = 0
    )
    graphics::axis(2,
      at = flipped(at), labels = labels[labelled], las = 2, cex.axis = 0.8,
      tick = FALSE, gap.axis = 0
    )
  } else {
    ticks <- axisTicks(axis, byPosition)
    graphics::axis(1, at = ticks$at, labels = ticks$labels)
    graphics::axis(2, at = flipped(ticks$at), labels = ticks$labels)
  }
  list(ticks = NULL, labelled = labelled)
}

## Each marker's centre on the axis, markers numbered as shown.
markerCentres <- function(axis) {
  centres <- numeric(length(axis$order))
  centres[axis$order] <- axis$centres
  centres
}

## Triangle view: the heatmap standing on the row of markers, with the same
## scale across and up; under it the labels, then the position track (the
## chromosome segment with a tick at each marker's position joined to the
## marker's place) and the genes. Returns the track's tick of each marker.
drawTriangle <- function(depth, axis, lookup, resolution, byPosition, spans, showLabels,
                         labels, maxLabels, place, positions, genes) {
  nMarker <- length(axis$order)
  from <- axis$bounds[1L]
  to <- axis$bounds[nMarker + 1L]
  span <- to - from
  grid <- triangleGrid(axis$bounds, resolution, depth)
  cells <- pairUnder(
    rep(grid$u, each = grid$rows), rep(grid$v, times = grid$columns),
    axis$bounds
  )
  pair <- !is.na(cells$first)
  colours <- rep("transparent", length(pair))
  colours[pair] <- lookup(cells$first[pair], cells$second[pair])

  # heights under the row of markers, in inches
  gap <- 0.04
  labelHeight <- if (showLabels) {
    max(graphics::strwidth(labels, units = "inches", cex = 0.8)) + 0.06
  } else {
    0
  }
  drawTrack <- !is.null(positions)
  connectorHeight <- 0.4
  tickHeight <- 0.06
  scaleHeight <- 0.32
  region <- plotRegionInches()
  # the scale (inches per axis unit) that fits the triangle and what lies
  # under it; the genes' rows depend on the scale and the scale on their
  # height, which a few rounds settle
  fit <- function(geneHeight) {
    below <- gap + labelHeight +
      if (drawTrack) connectorHeight + tickHeight + scaleHeight + geneHeight else 0
    if (region$height - below < 0.3) {
      stop("the device is too small for the triangle and what is drawn under it: make it taller",
        call. = FALSE
      )
    }
    list(below = below, scale = min(region$width / span, (region$height - below) / grid$top))
  }
  geneRows <- NULL
  size <- fit(0)
  if (!is.null(genes)) {
    for (round in 1:3) {
      geneRows <- geneLayout(genes, positions, axis, size$scale)
      settled <- fit(geneRows$height)
      if (settled$scale == size$scale) break
      size <- settled
    }
    size <- settled
  }
  below <- size$below
  scale <- size$scale
  fitPicture(region, span * scale, grid$top * scale + below)
  inch <- 1 / scale
  graphics::plot.window(c(from, to), c(-below * inch, grid$top), xaxs = "i", yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(matrix(colours, grid$rows, grid$columns)),
    from, 0, to, grid$top,
    interpolate = FALSE
  )
  if (!is.null(spans) && nrow(spans)) {
    outline <- blockOutlines(spans, depth)
    graphics::polygon(outline$x, outline$y, border = .blockColour, lwd = 2)
  }
  graphics::polygon(c(from, from + depth, to - depth, to), c(0, depth, depth, 0))

  y <- -gap * inch
  labelled <- logical(nMarker)
  if (showLabels) {
    labelled <- labelledMarkers(axis, labelRoomInches() * inch, maxLabels)
    graphics::text(place[labelled], y, labels[labelled],
      srt = 90, adj = c(1, 0.5),
      cex = 0.8
    )
    y <- y - labelHeight * inch
  }
  if (!drawTrack) {
    # the axis of markers on the lower edge of the picture, in the margin
    if (!showLabels) {
      ticks <- axisTicks(axis, byPosition)
      graphics::axis(1, at = ticks$at, labels = ticks$labels)
    }
    return(list(ticks = NULL, labelled = labelled))
  }
  ticks <- mapPositions(positions, positions, axis)
  line <- y - (connectorHeight + tickHeight) * inch
  graphics::segments(place, y, ticks, line + tickHeight * inch, col = "grey45", lwd = 0.6)
  graphics::segments(ticks, line, ticks, line + tickHeight * inch, col = "grey20", lwd = 0.6)
  graphics::segments(min(ticks), line, max(ticks), line, lwd = 1.5)
  marks <- pretty(range(positions))
  marks <- marks[marks >= min(positions) & marks <= max(positions)]
  graphics::axis(1,
    at = mapPositions(marks, positions, axis), labels = formatTicks(marks),
    pos = line, lwd = 0, lwd.ticks = 1, tcl = -0.3, mgp = c(3, 0.3, 0),
    cex.axis = 0.7
  )
  if (!is.null(genes)) drawGenes(geneRows, from, to, line - scaleHeight * inch, inch)
  list(ticks = ticks, labelled = labelled)
}

## Rows of the genes under the track at the given scale (inches per axis
## unit): genes and their names never overlap in a row. Names are dropped
## when they would need more than six rows; rows shrink beyond twelve.
geneLayout <- function(genes, positions, axis, scale) {
  from <- axis$bounds[1L]
  to <- axis$bounds[length(axis$bounds)]
  left <- pmax(from, mapPositions(genes$start, positions, axis))
  right <- pmin(to, mapPositions(genes$end, positions, axis))
  shown <- which(left <= right)
  left <- left[shown]
  right <- right[shown]
  name <- genes$name[shown]
  pad <- 0.05 / scale
  named <- !is.na(name)
  row <- packRows(left, right + pad)
  # a name centred under its gene, moved inwards to stay within the picture
  half <- ifelse(named, graphics::strwidth(ifelse(named, name, ""),
    units = "inches",
    cex = 0.6
  ) / scale / 2, 0)
  at <- pmin(pmax((left + right) / 2, from + half), to - half)
  if (any(named)) {
    withNames <- packRows(pmin(left, at - half), pmax(right, at + half) + pad)
    if (max(withNames) <= 6L) row <- withNames else named[] <- FALSE
  }
  rowHeight <- if (any(named)) 0.26 else 0.12
  rows <- if (length(row)) max(row) else 0L
  if (rows > 12L) rowHeight <- 12 * rowHeight / rows
  list(
    left = left, right = right, at = at, name = ifelse(named, name, NA_character_), row = row,
    rowHeight = rowHeight, height = rows * rowHeight + 0.05
  )
}

drawGenes <- function(layout, from, to, top, inch) {
  if (!length(layout$row)) {
    return(invisible())
  }
  rowTop <- top - (0.05 + (layout$row - 1L) * layout$rowHeight) * inch
  box <- min(0.08, layout$rowHeight * 0.6) * inch
  graphics::rect(layout$left, rowTop - box, layout$right, rowTop,
    col = .geneColour,
    border = .geneColour
  )
  named <- !is.na(layout$name)
  if (any(named)) {
    graphics::text(layout$at[named], (rowTop - box - 0.02 * inch)[named], layout$name[named],
      adj = c(0.5, 1), cex = 0.6
    )
  }
}

## Size of the plot region the margins leave, in inches, and where it lies in
## the figure.
plotRegionInches <- function() {
  plt <- graphics::par("plt")
  figure <- graphics::par("fin")
  list(
    plt = plt, figure = figure, width = (plt[2L] - plt[1L]) * figure[1L],
    height = (plt[4L] - plt[3L]) * figure[2L]
  )
}

## Shrinks the plot region to a picture of the given size in inches, centred
## where the margins leave room, so that titles, axes and the key sit against
## the picture.
fitPicture <- function(region, width, height) {
  centre <- c(mean(region$plt[1:2]), mean(region$plt[3:4]))
  half <- c(width / region$figure[1L], height / region$figure[2L]) / 2
  graphics::par(plt = c(
    centre[1L] - half[1L], centre[1L] + half[1L],
    centre[2L] - half[2L], centre[2L] + half[2L]
  ))
}

formatTicks <- function(ticks) format(ticks, big.mark = ",", scientific = FALSE, trim = TRUE)

## Ticks of the axis of markers without labels: marker numbers at the centres
## of their cells, or positions.
axisTicks <- function(axis, byPosition) {
  nMarker <- length(axis$order)
  if (byPosition) {
    ticks <- pretty(axis$bounds[c(1L, nMarker + 1L)])
    ticks <- ticks[ticks >= axis$bounds[1L] & ticks <= axis$bounds[nMarker + 1L]]
    return(list(at = ticks, labels = formatTicks(ticks)))
  }
  ticks <- pretty(c(1, nMarker))
  ticks <- ticks[ticks >= 1 & ticks <= nMarker]
  list(at = ticks - 0.5, labels = formatTicks(ticks))
}

## A vertical colour bar in the right margin, with patches for the pairs whose
## statistic is not defined and for the pairs skipped: beside the middle of
## the picture, at least 1.5 inches tall where the figure has room.
drawColourKey <- function(col, zlim, statistic) {
  usr <- graphics::par("usr")
  lineX <- graphics::grconvertX(1, "lines", "user") - graphics::grconvertX(0, "lines", "user")
  lineY <- abs(graphics::grconvertY(1, "lines", "user") - graphics::grconvertY(0, "lines", "user"))
  inchY <- abs(graphics::grconvertY(1, "inches", "user") -
    graphics::grconvertY(0, "inches", "user"))
  figureBottom <- graphics::grconvertY(0, "nfc", "user") + 0.3 * lineY
  figureTop <- graphics::grconvertY(1, "nfc", "user") - 0.3 * lineY
  # from the top: the statistic's name, the bar, the two patches
  above <- 1.4 * lineY
  below <- 3.7 * lineY
  bar <- max(0.5 * (usr[4L] - usr[3L]), 1.5 * inchY)
  bar <- max(0.5 * inchY, min(bar, figureTop - figureBottom - above - below))
  top <- (usr[3L] + usr[4L]) / 2 + (above + bar + below) / 2
  top <- max(min(top, figureTop), figureBottom + above + bar + below)
  left <- usr[2L] + lineX
  right <- left + lineX
  barTop <- top - above
  bottom <- barTop - bar
  graphics::par(xpd = NA)
  graphics::rasterImage(grDevices::as.raster(matrix(rev(col), ncol = 1L)), left, bottom,
    right, barTop,
    interpolate = FALSE
  )
  graphics::rect(left, bottom, right, barTop)
  ticks <- pretty(zlim)
  ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
  at <- bottom + (ticks - zlim[1L]) / diff(zlim) * bar
  graphics::segments(right, at, right + lineX / 3, at)
  graphics::text(right + lineX / 2, at, format(ticks), adj = 0, cex = 0.7)
  graphics::text((left + right) / 2, barTop + 0.4 * lineY,
    switch(statistic,
      delta2 = expression(r^2),
      dPrime = "D'",
      lod = "LOD"
    ),
    cex = 0.8, adj = c(0.5, 0)
  )
  patches <- bottom - c(1.6, 3.0) * lineY
  graphics::rect(left, patches, right, patches + lineY,
    col = c(.notDefinedColour, .skippedColour)
  )
  graphics::text(right + lineX / 3, patches + lineY / 2, c("not defined", "skipped"),
    adj = c(0, 0.5), cex = 0.7
  )
}
