## LD heatmap of a scan result. The picture is one raster image, whatever the
## number of markers: each pixel looks up the pair of markers under it, so
## drawing costs the same for 20 markers as for 20,000 and no cell is drawn
## as a polygon of its own. Markers sit in order on a grid of equal cells, or
## at their positions, each cell reaching halfway to its neighbours.

## Light for no LD, dark red for complete LD; grey for pairs not evaluated.
ldColours <- function(n = 100) grDevices::hcl.colors(n, "YlOrRd", rev = TRUE)
.notEvaluatedColour <- "grey85"

## The symmetric marker-by-marker matrix of one statistic, NA where no pair
## was evaluated (and on the diagonal).
pairMatrix <- function(x, statistic) {
  nMarker <- nMarkers(x)
  full <- matrix(NA_real_, nMarker, nMarker)
  pairs <- evaluatedPairs(x)
  values <- as.double(x[[statistic]][pairs$cell])
  full[cbind(pairs$i, pairs$j)] <- values
  full[cbind(pairs$j, pairs$i)] <- values
  full
}

## Cell boundaries of the markers along an axis: 0, 1, ..., n in marker
## order; by position, midpoints between neighbouring positions, the outer
## cells as wide as their inner half. Markers are returned in axis order.
markerAxis <- function(positions, nMarker) {
  if (is.null(positions)) {
    return(list(order = seq_len(nMarker), centres = seq_len(nMarker) - 0.5,
                bounds = 0:nMarker))
  }
  ordering <- order(positions)
  sorted <- as.double(positions[ordering])
  if (nMarker == 1L) return(list(order = 1L, centres = sorted, bounds = sorted + c(-0.5, 0.5)))
  middles <- (sorted[-1L] + sorted[-nMarker]) / 2
  bounds <- c(sorted[1L] - (middles[1L] - sorted[1L]), middles,
              sorted[nMarker] + (sorted[nMarker] - middles[nMarker - 1L]))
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
    distance = i != j & abs(as.double(x$positions[i]) - x$positions[j]) <= x$maxDistance)
}

## Colour of each pixel: the palette over zlim for an evaluated pair, grey
## for a skipped one, white for a pair outside the scan, transparent outside
## the picture.
colourOf <- function(value, scope, inside, col, zlim) {
  scaled <- (pmin(pmax(value, zlim[1L]), zlim[2L]) - zlim[1L]) / diff(zlim)
  level <- pmin(length(col), floor(scaled * length(col)) + 1L)
  colours <- col[level]
  colours[is.na(value)] <- .notEvaluatedColour
  colours[is.na(value) & !scope] <- "white"
  colours[!inside] <- "transparent"
  colours
}

plot.tavilorLD <- function(x, statistic = c("delta2", "dPrime", "lod"),
                           byPosition = FALSE, positions = x$positions,
                           triangle = FALSE, col = ldColours(), zlim = NULL,
                           labels = NULL, maxLabels = 40L, key = TRUE, main = NULL,
                           resolution = 1000L, ...) {
  statistic <- match.arg(statistic)
  nMarker <- nMarkers(x)
  if (nMarker < 2L) stop("'x' has fewer than two markers: there is no pair to draw", call. = FALSE)
  checkFlag(byPosition, "byPosition")
  checkFlag(triangle, "triangle")
  checkFlag(key, "key")
  if (byPosition) {
    if (is.null(positions))
      stop("'positions' must be given to place the markers by position", call. = FALSE)
    if (!is.numeric(positions) || length(positions) != nMarker || anyNA(positions) ||
        any(!is.finite(positions)))
      stop(sprintf("'positions' must be %d finite numbers, one per marker", nMarker),
           call. = FALSE)
  }
  if (!is.character(col) || length(col) < 2L)
    stop("'col' must be a vector of at least two colours", call. = FALSE)
  resolution <- checkWholeNumber(resolution, "resolution", allowNegative = FALSE)
  if (resolution < 10L) stop("'resolution' must be at least 10 pixels", call. = FALSE)
  labels <- if (is.null(labels)) markerLabels(x) else as.character(labels)
  if (length(labels) != nMarker)
    stop(sprintf("'labels' must hold %d marker labels, one per marker", nMarker), call. = FALSE)

  values <- pairMatrix(x, statistic)
  if (statistic == "dPrime") values <- abs(values)
  if (is.null(zlim)) {
    zlim <- if (statistic == "lod") c(0, max(c(1, values), na.rm = TRUE)) else c(0, 1)
  }
  if (!is.numeric(zlim) || length(zlim) != 2L || anyNA(zlim) || zlim[1L] >= zlim[2L])
    stop("'zlim' must be two increasing numbers", call. = FALSE)
  axis <- markerAxis(if (byPosition) positions else NULL, nMarker)
  values <- values[axis$order, axis$order]
  labels <- labels[axis$order]
  from <- axis$bounds[1L]
  to <- axis$bounds[nMarker + 1L]
  span <- to - from
  # one pixel per cell when the cells are equal squares and few enough, else
  # a fixed grid that samples the cell under each pixel's centre
  pixels <- if (!triangle && !byPosition && nMarker <= resolution) nMarker else resolution
  centres <- from + (seq_len(pixels) - 0.5) * span / pixels
  title <- if (is.null(main)) {
    sprintf("LD heatmap: %s", switch(statistic, delta2 = "r-squared", dPrime = "D'",
                                     lod = "LOD"))
  } else main
  showLabels <- nMarker <= maxLabels

  labelLines <- if (showLabels) max(2, 0.6 * max(nchar(labels, type = "width"))) else 2
  oldPar <- graphics::par(mar = c(if (!triangle) 2 + labelLines else 1,
                                  if (!triangle) 2 + labelLines else 1,
                                  if (triangle) 4 + labelLines else 3,
                                  if (key) 6 else 2), xpd = FALSE)
  on.exit(graphics::par(oldPar))
  if (!triangle) {
    # matrix orientation: the first marker at the top left
    cell <- cellOf(centres, axis$bounds)
    first <- rep(cell, times = pixels)
    second <- rep(cell, each = pixels)
    pixelValues <- values[cbind(first, second)]
    scope <- inScope(x, axis$order[first], axis$order[second])
    image <- matrix(colourOf(pixelValues, scope, TRUE, col, zlim), pixels, pixels)
    graphics::plot.new()
    graphics::plot.window(c(from, to), c(from, to), asp = 1, xaxs = "i", yaxs = "i")
    graphics::rasterImage(grDevices::as.raster(image), from, from, to, to, interpolate = FALSE)
    graphics::rect(from, from, to, to)
    flipped <- function(at) to - (at - from)
    if (showLabels) {
      graphics::axis(1, at = axis$centres, labels = labels, las = 2, cex.axis = 0.8, tick = FALSE)
      graphics::axis(2, at = flipped(axis$centres), labels = labels, las = 2, cex.axis = 0.8,
                     tick = FALSE)
    } else {
      ticks <- positionAxis(1, from, to)
      graphics::axis(2, at = flipped(ticks), labels = formatTicks(ticks))
    }
    graphics::title(main = title, xlab = if (byPosition) "position" else if (!showLabels) "marker")
  } else {
    # diagonal along the top, the pair (i, j) below the middle of its two
    # markers, as deep as half their distance; a band or distance scan shows
    # only the depth it reaches, stretched to fill the plot
    reach <- scanReach(x, byPosition, axis)
    bottom <- -min(span, reach) / 2
    cropped <- reach < span
    depth <- max(1L, if (cropped) ceiling(pixels / 4) else ceiling(pixels / 2))
    heights <- (seq_len(depth) - 0.5) * -bottom / depth
    u <- rep(centres, each = depth)
    v <- rep(heights, times = pixels)
    first <- cellOf(u - v, axis$bounds)
    second <- cellOf(u + v, axis$bounds)
    # a pixel over a single marker's cell (i = j) shows no pair
    inside <- !is.na(first) & !is.na(second) & first != second
    pixelValues <- rep(NA_real_, length(u))
    pixelValues[inside] <- values[cbind(first[inside], second[inside])]
    scope <- rep(FALSE, length(u))
    scope[inside] <- inScope(x, axis$order[first[inside]], axis$order[second[inside]])
    image <- matrix(colourOf(pixelValues, scope, inside, col, zlim), depth, pixels)
    graphics::plot.new()
    graphics::plot.window(c(from, to), c(bottom, 0), asp = if (cropped) NA else 1,
                          xaxs = "i", yaxs = "i")
    graphics::rasterImage(grDevices::as.raster(image), from, bottom, to, 0,
                          interpolate = FALSE)
    if (!cropped) graphics::polygon(c(from, to, (from + to) / 2), c(0, 0, bottom))
    if (showLabels) {
      graphics::axis(3, at = axis$centres, labels = labels, las = 2, cex.axis = 0.8,
                     tick = FALSE, line = -0.5)
    } else {
      positionAxis(3, from, to)
    }
    graphics::title(main = title, line = if (showLabels) labelLines + 1.5 else 2.5,
                    xlab = if (byPosition) "position" else if (!showLabels) "marker")
  }
  if (key) drawColourKey(col, zlim, statistic)
  invisible(values)
}

formatTicks <- function(ticks) format(ticks, big.mark = ",", scientific = FALSE, trim = TRUE)

positionAxis <- function(side, from, to) {
  ticks <- pretty(c(from, to))
  ticks <- ticks[ticks >= from & ticks <= to]
  graphics::axis(side, at = ticks, labels = formatTicks(ticks))
  invisible(ticks)
}

## How far apart (in axis units) the pairs of a scan can be: a band reaches
## its farthest neighbour, a distance scan its maximum distance when markers
## are placed by position; otherwise any two markers can pair.
scanReach <- function(x, byPosition, axis) {
  span <- axis$bounds[length(axis$bounds)] - axis$bounds[1L]
  if (x$scan == "band" && !byPosition && length(x$neighbour))
    return(max(abs(x$neighbour)) + 1)
  if (x$scan == "distance" && byPosition)
    return(x$maxDistance + 2 * max(diff(axis$bounds)))
  span
}

## A vertical colour bar in the right margin, with a patch for the pairs that
## were not evaluated.
drawColourKey <- function(col, zlim, statistic) {
  usr <- graphics::par("usr")
  width <- graphics::grconvertX(1, "lines", "user") - graphics::grconvertX(0, "lines", "user")
  left <- usr[2L] + width
  right <- left + width
  height <- usr[4L] - usr[3L]
  bottom <- usr[3L] + 0.25 * height
  top <- usr[4L] - 0.05 * height
  graphics::par(xpd = NA)
  graphics::rasterImage(grDevices::as.raster(matrix(rev(col), ncol = 1L)), left, bottom,
                        right, top, interpolate = FALSE)
  graphics::rect(left, bottom, right, top)
  ticks <- pretty(zlim)
  ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
  at <- bottom + (ticks - zlim[1L]) / diff(zlim) * (top - bottom)
  graphics::segments(right, at, right + width / 3, at)
  graphics::text(right + width / 2, at, format(ticks), adj = 0, cex = 0.7)
  graphics::text((left + right) / 2, top + 0.03 * height,
                 switch(statistic, delta2 = expression(r^2), dPrime = "D'", lod = "LOD"),
                 cex = 0.8, adj = c(0.5, 0))
  patch <- usr[3L] + 0.12 * height
  lineHeight <- abs(graphics::grconvertY(1, "lines", "user") -
                    graphics::grconvertY(0, "lines", "user"))
  graphics::rect(left, patch, right, patch + lineHeight, col = .notEvaluatedColour)
  graphics::text((left + right) / 2, patch - 0.02 * height, "skipped", cex = 0.6,
                 adj = c(0.5, 1))
}
