# The heatmap: geometry of the views, the value behind each pixel, the track,
# blocks and genes, the argument checks, and every view drawn into a PNG file.

pairUnder <- Tavilor:::pairUnder
markerAxis <- Tavilor:::markerAxis

test_that("a point of the triangle view shows the pair of the cells under its two diagonals", {
  # marker order: cells of width 1; pair (i, j) above the middle of the two
  # markers, as high as half their distance
  n <- 6
  bounds <- 0:n
  pairs <- which(upper.tri(diag(n)), arr.ind = TRUE)
  i <- pairs[, 1]
  j <- pairs[, 2]
  under <- pairUnder((i + j - 1) / 2, (j - i) / 2, bounds)
  expect_identical(under$first, as.integer(i))
  expect_identical(under$second, as.integer(j))
  # the lowest corner of the pair of neighbours and the apex, just inside
  expect_identical(unlist(pairUnder(2, 0.01, bounds)), c(first = 2L, second = 3L))
  expect_identical(unlist(pairUnder(3, 2.99, bounds)), c(first = 1L, second = 6L))
  # over a marker's own cell, above the apex and beside the triangle: no pair
  outside <- pairUnder(c(2.5, 3, 0.2, 5.9), c(0.3, 3.01, 0.5, 0.5), bounds)
  expect_true(all(is.na(outside$first) & is.na(outside$second)))

  # by position: the point over two positions shows their pair, whatever the
  # widths of the cells
  positions <- c(100, 130, 400, 410, 1000)
  axis <- markerAxis(positions[c(3, 1, 5, 2, 4)], 5)
  expect_identical(axis$order, c(2L, 4L, 1L, 5L, 3L))
  sorted <- sort(positions)
  pairs <- which(upper.tri(diag(5)), arr.ind = TRUE)
  under <- pairUnder(
    (sorted[pairs[, 1]] + sorted[pairs[, 2]]) / 2,
    (sorted[pairs[, 2]] - sorted[pairs[, 1]]) / 2, axis$bounds
  )
  expect_identical(under$first, as.integer(pairs[, 1]))
  expect_identical(under$second, as.integer(pairs[, 2]))
})

test_that("the triangle's pixels are square, so all pairs make a triangle half as tall as wide", {
  triangleGrid <- Tavilor:::triangleGrid
  cases <- list(
    list(bounds = 0:40, pixels = 1000, depth = 20, rows = 500),
    list(bounds = 0:40, pixels = 1000, depth = 5.5, rows = 138), # ceiling(5.5 / 0.04)
    list(bounds = c(-5, 10, 300, 1000), pixels = 101, depth = 502.5, rows = 51)
  )
  for (case in cases) {
    grid <- triangleGrid(case$bounds, case$pixels, case$depth)
    size <- diff(range(case$bounds)) / case$pixels
    expect_identical(grid$rows, as.integer(case$rows))
    expect_equal(diff(grid$u), rep(size, case$pixels - 1))
    expect_equal(-diff(grid$v), rep(size, case$rows - 1))
    expect_equal(grid$v[grid$rows], size / 2) # row 1 is the top
    expect_equal(grid$top, case$rows * size)
    expect_gte(grid$top, case$depth)
  }
})

test_that("the drawn triangle has its true aspect for all pairs and for a band", {
  skip_if_not_installed("png")
  set.seed(5)
  x <- chainGenotypes(30, 60)
  # the bounding box of the coloured pixels; the raster covers the whole
  # triangle or strip, its edges within one pixel of the device grid
  box <- function(file) {
    pixels <- png::readPNG(file)
    spread <- pmax(pixels[, , 1], pixels[, , 2], pixels[, , 3]) -
      pmin(pixels[, , 1], pixels[, , 2], pixels[, , 3])
    coloured <- which(spread > 0.05, arr.ind = TRUE)
    c(width = diff(range(coloured[, 2])) + 1, height = diff(range(coloured[, 1])) + 1)
  }
  # the coloured pairs reach from the middle of the first cell to the middle
  # of the last (59 cells across) and up to the apex, 30 cells high; a band
  # of 10 neighbours up to (10 + 1) / 2. Tolerance: two device pixels of the
  # about 800 across and 75 up that the band takes
  all <- box(drawPng(plot(ldAll(x), triangle = TRUE, key = FALSE), 900, 700,
    name = "aspect-all"
  ))
  expect_equal(unname(all["height"] / all["width"]), 30 / 59, tolerance = 0.01)
  band <- box(drawPng(plot(ldBand(x, bandWidth = 10), triangle = TRUE, key = FALSE),
    900, 700,
    name = "aspect-band"
  ))
  expect_equal(unname(band["height"] / band["width"]), 5.5 / 59, tolerance = 0.03)
})

test_that("each pixel reads its pair's value, 'not defined' and 'skipped' in their colours", {
  skip_if_not_installed("png")
  result <- resultWithGaps()
  notDefined <- asHex(Tavilor:::.notDefinedColour)
  skipped <- asHex(Tavilor:::.skippedColour)
  expected <- function(i, j, statistic) {
    value <- abs(result[[statistic]][cbind(pmin(i, j), pmax(i, j))])
    ifelse(is.na(result$n[cbind(pmin(i, j), pmax(i, j))]), skipped,
      ifelse(is.na(value), notDefined, paletteColour(value))
    )
  }
  pairs <- which(upper.tri(diag(8)), arr.ind = TRUE)
  i <- pairs[, 1]
  j <- pairs[, 2]
  for (statistic in c("delta2", "dPrime")) {
    # square view in marker order: pair (i, j) in column j of row i and the
    # other way round, the first marker at the top left
    file <- drawPng(geometry <- plot(result, statistic = statistic),
      name = paste0("pixels-square-", statistic)
    )
    expect_identical(colourAt(file, geometry, j - 0.5, 8 - i + 0.5), expected(i, j, statistic),
      info = statistic
    )
    expect_identical(colourAt(file, geometry, i - 0.5, 8 - j + 0.5), expected(i, j, statistic),
      info = statistic
    )
    # triangle by position
    positions <- c(0, 10, 25, 60, 62, 90, 140, 150) * 100
    file <- drawPng(
      geometry <- plot(result,
        statistic = statistic, triangle = TRUE,
        byPosition = TRUE, positions = positions
      ), 800, 600,
      name = paste0("pixels-triangle-", statistic)
    )
    expect_identical(
      colourAt(
        file, geometry, (positions[i] + positions[j]) / 2,
        (positions[j] - positions[i]) / 2
      ), expected(i, j, statistic),
      info = statistic
    )
  }
  # the pairs of markers 3 to 6 alone, in marker order
  file <- drawPng(geometry <- plot(result, triangle = TRUE, markers = c(3, 6)), 800, 600,
    name = "pixels-markers-3-6"
  )
  expect_identical(geometry$markers$index, 3:6)
  shown <- i >= 3 & j <= 6
  expect_identical(colourAt(
    file, geometry, (i[shown] + j[shown] - 5) / 2,
    (j[shown] - i[shown]) / 2
  ), expected(i[shown], j[shown], "delta2"))
})

test_that("pairs read from band and distance results are those of all pairs, NA outside", {
  pairValues <- Tavilor:::pairValues
  inScope <- Tavilor:::inScope
  set.seed(11)
  x <- chainGenotypes(40, 12)
  everything <- ldAll(x)
  pairs <- which(upper.tri(diag(12)), arr.ind = TRUE)
  i <- pairs[, 1]
  j <- pairs[, 2]
  reference <- everything$dPrime[pairs]
  positions <- c(0, 5, 9, 20, 21, 40, 43, 50, 80, 81, 82, 120)
  cases <- list(
    list(result = ldBand(x, bandWidth = 3), within = j - i <= 3),
    # neighbours -1 to +3: a pair one apart has a cell in the column of each
    list(result = ldBand(x, bandWidth = 5, bandOffset = 3), within = j - i <= 3),
    # neighbours +2 and +3; -2 and -1, in the column of the second marker
    list(result = ldBand(x, bandWidth = 2, bandOffset = 0), within = (j - i) %in% 2:3),
    list(result = ldBand(x, bandWidth = 2, bandOffset = 4), within = j - i <= 2),
    list(
      result = ldDist(x, positions, maxDistance = 10),
      within = positions[j] - positions[i] <= 10
    )
  )
  for (case in cases) {
    info <- paste(case$result$scan, case$result$bandOffset)
    # both orders of the two markers read the same cell
    values <- pairValues(case$result, "dPrime", c(i, j), c(j, i))
    expect_equal(values, rep(ifelse(case$within, reference, NA), 2), info = info)
    expect_identical(inScope(case$result, i, j), case$within, info = info)
  }
  # evaluated without a value: NaN, not NA
  gaps <- resultWithGaps()
  expect_identical(
    is.nan(pairValues(gaps, "delta2", c(1, 3, 1), c(4, 5, 2))),
    c(TRUE, TRUE, FALSE)
  )
  expect_true(is.na(pairValues(gaps, "delta2", 1, 2)))
})

test_that("pixel colours separate values, undefined values, skipped pairs and pairs outside", {
  pixelColours <- Tavilor:::pixelColours
  col <- c("c1", "c2", "c3", "c4")
  cases <- data.frame(
    value = c(0, 0.2, 0.25, 0.99, 1, 1.7, -3, NaN, NaN, NA, NA),
    scope = c(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE),
    colour = c(
      "c1", "c1", "c2", "c4", "c4", "c4", "c1", Tavilor:::.notDefinedColour,
      Tavilor:::.notDefinedColour, Tavilor:::.skippedColour,
      Tavilor:::.outsideColour
    )
  )
  expect_identical(pixelColours(cases$value, cases$scope, col, c(0, 1)), cases$colour)
})

test_that("the triangle is cut at the farthest pair the scan set out to evaluate", {
  scanDepth <- Tavilor:::scanDepth
  set.seed(2)
  x <- chainGenotypes(30, 10)
  positions <- c(0, 3, 4, 10, 30, 31, 32, 60, 61, 100)
  # farthest reach by brute force over the pairs in scope, in axis units
  bruteDepth <- function(result, shown, axis) {
    m <- length(shown)
    pairs <- which(upper.tri(diag(m)), arr.ind = TRUE)
    inside <- Tavilor:::inScope(result, shown[pairs[, 1]], shown[pairs[, 2]])
    rank <- order(axis$order)
    a <- pmin(rank[pairs[inside, 1]], rank[pairs[inside, 2]])
    b <- pmax(rank[pairs[inside, 1]], rank[pairs[inside, 2]])
    max(0, axis$bounds[b + 1] - axis$bounds[a]) / 2
  }
  cases <- list(
    list(ldAll(x), NULL), list(ldAll(x), positions),
    list(ldBand(x, bandWidth = 3), NULL), list(ldBand(x, bandWidth = 3), positions),
    list(ldBand(x, bandWidth = 3), positions[c(2, 1, 3, 5, 4, 6, 8, 7, 10, 9)]),
    list(ldBand(x, bandWidth = 4, bandOffset = 3), NULL),
    list(ldDist(x, positions, maxDistance = 5), NULL),
    list(ldDist(x, positions, maxDistance = 5), positions),
    list(ldDist(x, positions, maxDistance = 35), positions)
  )
  for (case in cases) {
    for (shown in list(1:10, 4:8)) {
      axis <- markerAxis(if (!is.null(case[[2]])) case[[2]][shown], length(shown))
      expect_equal(scanDepth(case[[1]], shown, axis), bruteDepth(case[[1]], shown, axis),
        info = paste(case[[1]]$scan, is.null(case[[2]]), length(shown))
      )
    }
  }
  # positions out of order: the whole triangle
  shuffled <- ldDist(x, rev(positions), maxDistance = 5)
  expect_equal(scanDepth(shuffled, 1:10, markerAxis(NULL, 10)), 5)
})

test_that("the track ties each marker to its position along the chromosome segment", {
  mapPositions <- Tavilor:::mapPositions
  positions <- c(1000, 1100, 1150, 1900, 2000)
  # marker order: from the first cell's centre (0.5) to the last's (4.5)
  ticks <- mapPositions(positions, positions, markerAxis(NULL, 5))
  expect_equal(ticks, 0.5 + (positions - 1000) / 1000 * 4)
  expect_equal(mapPositions(c(500, 1500), positions, markerAxis(NULL, 5)), c(-1.5, 2.5))
  # by position the track is the axis
  expect_equal(mapPositions(positions, positions, markerAxis(positions, 5)), positions)
  # a single position: the middle
  expect_equal(mapPositions(c(7, 7), c(7, 7), markerAxis(NULL, 2)), c(1, 1))

  # what plot() draws: ticks and places of the markers it returns
  result <- ldAll(examplePed())
  spread <- c(0, 100, 200, 5000, 5100, 9000, 9500, 10000)
  drawPng(geometry <- plot(result, triangle = TRUE, positions = spread), 800, 600)
  expect_equal(geometry$markers$x, 1:8 - 0.5)
  expect_equal(geometry$markers$tick, 0.5 + spread / 10000 * 7)
  drawPng(
    geometry <- plot(result, triangle = TRUE, byPosition = TRUE, positions = spread),
    800, 600
  )
  expect_equal(geometry$markers$tick, spread)
  drawPng(
    geometry <- plot(result, triangle = TRUE, positions = spread, track = FALSE),
    800, 600
  )
  expect_true(all(is.na(geometry$markers$tick)))
})

test_that("a block's outline is the triangle of its pairs", {
  blockSpans <- Tavilor:::blockSpans
  blockOutlines <- Tavilor:::blockOutlines
  blocks <- data.frame(first = c(2L, 5L), last = c(4L, 8L))
  axis <- markerAxis(NULL, 8)
  spans <- blockSpans(blocks, 1:8, axis)
  expect_equal(unname(spans), rbind(c(1, 4), c(4, 8)))
  outline <- blockOutlines(spans, depth = 4)
  expect_equal(outline$x, c(1, 2.5, 2.5, 4, NA, 4, 6, 6, 8, NA))
  expect_equal(outline$y, c(0, 1.5, 1.5, 0, NA, 0, 2, 2, 0, NA))
  # a band cut at depth 1 cuts the outlines too
  expect_equal(blockOutlines(spans, depth = 1)$x, c(1, 2, 3, 4, NA, 4, 5, 7, 8, NA))
  # a point lies within the outline exactly when both of its markers are in the block
  set.seed(4)
  u <- runif(2000, 0, 8)
  v <- runif(2000, 0, 4)
  under <- pairUnder(u, v, axis$bounds)
  pair <- !is.na(under$first)
  within <- v <= u - 1 & v <= 4 - u
  expect_identical(within[pair], under$first[pair] >= 2 & under$second[pair] <= 4)
  # by position, the block's cells; a block partly outside the markers drawn
  # keeps its pairs among them
  positions <- c(0, 10, 30, 35, 70, 71, 90, 100)
  spans <- blockSpans(blocks, 1:8, markerAxis(positions, 8))
  expect_equal(unname(spans), rbind(c(5, 52.5), c(52.5, 105)))
  expect_equal(unname(blockSpans(blocks, 3:6, markerAxis(NULL, 4))), rbind(c(0, 2), c(2, 4)))
  expect_identical(nrow(blockSpans(
    data.frame(first = 7L, last = 8L), 1:5,
    markerAxis(NULL, 5)
  )), 0L)
  # markers of a block that are not neighbours by position
  expect_error(
    blockSpans(data.frame(first = 1L, last = 2L), 1:3, markerAxis(c(0, 20, 10), 3)),
    "'blocks' row 1: markers 1 to 2 are not neighbours"
  )
})

test_that("genes are packed into rows, and labels by position thinned, without overlaps", {
  packRows <- Tavilor:::packRows
  expect_identical(packRows(c(0, 5, 11, 2, 12), c(4, 10, 15, 3, 20)), c(1L, 1L, 1L, 2L, 2L))
  expect_identical(packRows(c(0, 0, 0), c(1, 1, 1)), 1:3)
  expect_identical(packRows(numeric(0), numeric(0)), integer(0))
  spacedOut <- Tavilor:::spacedOut
  expect_identical(spacedOut(c(0, 0.5, 1, 1.2, 3), 1), c(TRUE, FALSE, TRUE, FALSE, TRUE))
  expect_identical(spacedOut(1:4, 1), rep(TRUE, 4))
})

test_that("every view draws into a PNG file", {
  result <- ldAll(examplePed())
  positions <- c(100, 200, 250, 400, 800, 900, 950, 1000)
  blocks <- data.frame(first = c(1, 4), last = c(3, 6))
  genes <- data.frame(
    start = c(50, 380, 700, 720), end = c(260, 420, 990, 760),
    name = c("ABC1", "D", "LONGNAME2", NA)
  )
  views <- list(
    list(), list(statistic = "dPrime"), list(statistic = "lod", blocks = blocks),
    list(byPosition = TRUE, positions = positions),
    list(triangle = TRUE), list(triangle = TRUE, statistic = "dPrime", blocks = blocks),
    list(triangle = TRUE, positions = positions),
    list(triangle = TRUE, byPosition = TRUE, positions = positions, statistic = "lod"),
    list(triangle = TRUE, positions = positions, blocks = blocks, genes = genes),
    list(
      triangle = TRUE, byPosition = TRUE, positions = positions, blocks = blocks,
      genes = genes, markers = c(2, 7)
    ),
    list(triangle = TRUE, positions = positions, genes = genes[0, ]),
    list(triangle = TRUE, key = FALSE, main = "no key", sub = "a subtitle")
  )
  for (k in seq_along(views)) {
    file <- drawPng(do.call(plot, c(list(result), views[[k]])), 800, 600,
      name = sprintf("view-%02d", k)
    )
    expectPicture(file, info = deparse(views[[k]]))
  }
})

test_that("'...' goes to title()", {
  skip_if_not_installed("png")
  result <- ldAll(examplePed())
  blue <- function(file) {
    pixels <- png::readPNG(file)
    sum(pixels[, , 3] > 0.9 & pixels[, , 1] < 0.1 & pixels[, , 2] < 0.1)
  }
  expect_identical(blue(drawPng(plot(result, triangle = TRUE))), 0L)
  expect_gt(blue(drawPng(plot(result, triangle = TRUE, col.main = "blue"),
    name = "title-blue"
  )), 50)
  expect_gt(blue(drawPng(plot(result, sub = "below", col.sub = "blue"), name = "sub-blue")), 20)
})

test_that("a 2000-marker result draws readably without labels", {
  set.seed(3)
  x <- chainGenotypes(40, 2000)
  positions <- cumsum(sample(100:1000, 2000, replace = TRUE))
  band <- ldBand(x, bandWidth = 20)
  distance <- ldDist(x, positions, maxDistance = 5000)
  expectPicture(drawPng(plot(band), name = "large-band-square"), "band, square")
  expectPicture(drawPng(plot(band, triangle = TRUE, markers = c(1, 200)), 900, 500,
    name = "large-band-triangle"
  ), "band, triangle")
  expectPicture(
    drawPng(plot(distance,
      triangle = TRUE, byPosition = TRUE,
      markers = c(1, 300)
    ), 900, 500, name = "large-distance-triangle"),
    "distance, triangle by position"
  )
  # with 2000 markers the axis carries ticks, not 2000 names
  drawPng({
    plot(band)
    expect_lte(length(graphics::axTicks(1)), 20)
  })
})

test_that("plot arguments are checked, naming the argument", {
  result <- ldAll(examplePed())
  distance <- ldDist(examplePed(), positions = 1:8 * 10, maxDistance = 20)
  cases <- list(
    list(list(statistic = "pValue"), "'statistic'"),
    list(list(byPosition = TRUE), "'positions'"),
    list(list(byPosition = TRUE, positions = 1:3), "'positions'"),
    list(list(byPosition = TRUE, positions = c(1:7, NA)), "'positions'"),
    list(list(triangle = TRUE, track = TRUE), "'positions'"),
    list(list(col = "red"), "'col'"),
    list(list(zlim = c(1, 0)), "'zlim'"),
    list(list(zlim = c(0, Inf)), "'zlim'"),
    list(list(labels = "a"), "'labels'"),
    list(list(triangle = NA), "'triangle'"),
    list(list(key = "yes"), "'key'"),
    list(list(resolution = 5), "'resolution'"),
    list(list(maxLabels = -1), "'maxLabels'"),
    list(list(main = c("a", "b")), "'main'"),
    list(list(track = NA), "'track'"),
    list(list(track = TRUE, positions = 1:8), "'track'"),
    list(list(blocks = list(first = 1, last = 2)), "'blocks'"),
    list(list(blocks = data.frame(from = 1, to = 2)), "'blocks'"),
    list(list(blocks = data.frame(first = 0, last = 2)), "'blocks'"),
    list(list(blocks = data.frame(first = 2, last = 9)), "'blocks'"),
    list(list(blocks = data.frame(first = 3, last = 2)), "'blocks'"),
    list(list(blocks = data.frame(first = 1.5, last = 2)), "'blocks'"),
    list(list(genes = data.frame(start = 1, end = 2)), "'genes'"),
    list(list(triangle = TRUE, positions = 1:8, genes = data.frame(begin = 1)), "'genes'"),
    list(
      list(triangle = TRUE, positions = 1:8, genes = data.frame(start = 3, end = 2)),
      "'genes'"
    ),
    list(
      list(triangle = TRUE, positions = 1:8, genes = data.frame(start = NA, end = 2)),
      "'genes'"
    ),
    list(list(
      triangle = TRUE, positions = 1:8, track = FALSE,
      genes = data.frame(start = 1, end = 2)
    ), "'genes'"),
    list(list(markers = c(3, 3)), "'markers'"),
    list(list(markers = c(0, 4)), "'markers'"),
    list(list(markers = 1:3), "'markers'")
  )
  for (case in cases) {
    expect_error(drawPng(do.call(plot, c(list(result), case[[1]]))), case[[2]],
      info = deparse(case[[1]])
    )
  }
  # a distance result brings its positions: the track needs the triangle
  expect_error(drawPng(plot(distance, track = TRUE)), "'track'")
  expect_error(drawPng(plot(distance,
    triangle = TRUE, byPosition = TRUE,
    blocks = data.frame(first = 1, last = 2),
    positions = c(10, 30, 20, 40:44)
  )), "'blocks' row 1")
  expect_error(drawPng(plot(result, triangle = TRUE, positions = 1:8), 300, 150), "too small")
  expect_error(plot(ldAll(matrix(1L, 3, 2))), "fewer than two markers")
})

test_that("every k-th marker is labelled, k as small as leaves each label its room", {
  labelledMarkers <- Tavilor:::labelledMarkers
  ten <- markerAxis(NULL, 10)
  cases <- list(
    list(axis = ten, room = 1, maxLabels = NULL, labelled = 1:10),
    list(axis = ten, room = 2.5, maxLabels = NULL, labelled = c(1L, 4L, 7L, 10L)),
    list(axis = ten, room = 0.5, maxLabels = 4L, labelled = c(1L, 4L, 7L, 10L)),
    list(axis = ten, room = 0.5, maxLabels = 5L, labelled = c(1L, 3L, 5L, 7L, 9L)),
    list(axis = ten, room = 3, maxLabels = 5L, labelled = c(1L, 5L, 9L)),
    list(axis = ten, room = 1, maxLabels = 20L, labelled = 1:10),
    list(axis = ten, room = 1, maxLabels = 0L, labelled = integer(0)),
    # by position a label too close to the one before it is left out
    list(
      axis = markerAxis(c(0, 1, 10, 11, 30), 5), room = 5, maxLabels = NULL,
      labelled = c(1L, 3L, 5L)
    ),
    # markers out of position order are numbered as shown
    list(axis = markerAxis(c(30, 0, 10), 3), room = 15, maxLabels = NULL, labelled = 1:2)
  )
  for (case in cases) {
    expect_identical(which(labelledMarkers(case$axis, case$room, case$maxLabels)),
      case$labelled,
      info = deparse(case[-1])
    )
  }
})

test_that("heatmaps of many markers label as many as the device has room for", {
  set.seed(4)
  x <- chainGenotypes(30, 200)
  band <- ldBand(x, bandWidth = 10)
  # labelled markers, and the room a label takes, in axis units, on a device
  # of the given size (png() draws 72 pixels to the inch)
  labelling <- function(width, height, ...) {
    drawPng(
      {
        geometry <- plot(band, ...)
        room <- graphics::strheight("M", units = "inches", cex = 0.8) * 1.2
      },
      width,
      height
    )
    plt <- geometry$plt
    unitsPerInch <- diff(geometry$usr[1:2]) / ((plt[2] - plt[1]) * width / 72)
    list(
      index = geometry$markers$index[geometry$markers$labelled],
      x = geometry$markers$x[geometry$markers$labelled], room = room * unitsPerInch
    )
  }
  for (view in list(list(triangle = FALSE), list(triangle = TRUE))) {
    info <- paste("triangle:", view$triangle)
    small <- do.call(labelling, c(list(800, 600), view))
    large <- do.call(labelling, c(list(1600, 900), view))
    for (shown in list(small, large)) {
      # every k-th from the first, each with its room
      expect_gt(length(shown$index), 5)
      expect_lt(length(shown$index), 200)
      expect_identical(shown$index[1], 1L, info = info)
      expect_length(unique(diff(shown$index)), 1L)
      expect_true(all(diff(shown$x) >= shown$room - 1e-9), info = info)
    }
    expect_gt(length(large$index), length(small$index))
    # maxLabels caps the labels; 0 leaves the axis of marker numbers
    capped <- do.call(labelling, c(list(1600, 900, maxLabels = 7L), view))
    expect_identical(capped$index, seq(1L, 200L, by = 29L), info = info)
    expect_length(do.call(labelling, c(list(800, 600, maxLabels = 0L), view))$index, 0L)
  }
  # a few markers are all labelled
  drawPng(geometry <- plot(ldAll(examplePed()), triangle = TRUE), 600, 400)
  expect_true(all(geometry$markers$labelled))
})

test_that("the triangle of a reader's object draws the track of its markers' positions", {
  dir <- withr::local_tempdir()
  x <- readerForms(dir)$bed
  oneChromosome <- ldAll(subset(x, region = "2:2000-6000"))
  drawPng(carried <- plot(oneChromosome, triangle = TRUE), 800, 600)
  drawPng(given <- plot(oneChromosome,
    triangle = TRUE,
    positions = x$markers$position[8:12]
  ), 800, 600)
  expect_false(anyNA(carried$markers$tick))
  expect_identical(carried$markers, given$markers)
  # markers of two chromosomes have no one segment: no track unless asked
  both <- ldAll(x)
  drawPng(geometry <- plot(both, triangle = TRUE), 800, 600)
  expect_true(all(is.na(geometry$markers$tick)))
  drawPng(geometry <- plot(both, triangle = TRUE, track = TRUE), 800, 600)
  expect_false(anyNA(geometry$markers$tick))
  drawPng(geometry <- plot(both, triangle = TRUE, markers = c(7, 12)), 800, 600)
  expect_false(anyNA(geometry$markers$tick))
})
