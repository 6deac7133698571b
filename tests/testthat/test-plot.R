# Draws a plot into a PNG file and returns the file's pixels, or its raw
# bytes where png is not installed (then only the size and the spread of
# byte values tell a picture from a blank page).
drawPng <- function(draw, width = 600, height = 600) {
  file <- withr::local_tempfile(fileext = ".png", .local_envir = parent.frame())
  grDevices::png(file, width = width, height = height)
  tryCatch(draw, finally = grDevices::dev.off())
  file
}

expectPicture <- function(file, info = NULL) {
  if (requireNamespace("png", quietly = TRUE)) {
    pixels <- png::readPNG(file)
    # coloured cells: pixels whose channels differ (not white, grey or black)
    channels <- list(pixels[, , 1], pixels[, , 2], pixels[, , 3])
    coloured <- do.call(pmax, channels) - do.call(pmin, channels) > 0.1
    expect_gt(mean(coloured), 0.02, label = paste("share of coloured pixels", info))
  } else {
    bytes <- readBin(file, "raw", file.size(file))
    expect_gt(length(bytes), 5000)
    expect_gt(length(unique(bytes)), 200)
  }
}

test_that("small results draw every view with labels", {
  ped <- examplePed()
  result <- ldAll(ped)
  positions <- c(100, 200, 250, 400, 800, 900, 950, 1000)
  views <- list(
    list(), list(statistic = "dPrime"), list(triangle = TRUE),
    list(byPosition = TRUE, positions = positions),
    list(triangle = TRUE, byPosition = TRUE, positions = positions, statistic = "lod"))
  for (view in views) {
    file <- drawPng(do.call(plot, c(list(result), view)))
    expectPicture(file, info = deparse(view))
  }
})

test_that("a 2000-marker result draws readably without labels", {
  set.seed(3)
  x <- chainGenotypes(40, 2000)
  positions <- cumsum(sample(100:1000, 2000, replace = TRUE))
  band <- ldBand(x, bandWidth = 20)
  distance <- ldDist(x, positions, maxDistance = 5000)
  expectPicture(drawPng(plot(band)), "band, square")
  expectPicture(drawPng(plot(band, triangle = TRUE), 900, 500), "band, triangle")
  expectPicture(drawPng(plot(distance, triangle = TRUE, byPosition = TRUE), 900, 500),
                "distance, triangle by position")
  # with 2000 markers the axis carries ticks, not 2000 names
  drawn <- drawPng({
    plot(band)
    expect_lte(length(graphics::axTicks(1)), 20)
  })
})

test_that("the heatmap holds the statistic of each pair in both cells", {
  result <- ldAll(examplePed())
  values <- drawPng(shown <- plot(result, statistic = "dPrime"))
  expect_identical(shown[1, 3], abs(result$dPrime[1, 3]))
  expect_identical(shown[3, 1], shown[1, 3])
  expect_true(all(is.na(diag(shown))))
})

test_that("plot arguments are checked", {
  result <- ldAll(examplePed())
  cases <- list(
    list(list(statistic = "pValue"), "'arg'"),
    list(list(byPosition = TRUE), "'positions'"),
    list(list(byPosition = TRUE, positions = 1:3), "'positions'"),
    list(list(col = "red"), "'col'"),
    list(list(zlim = c(1, 0)), "'zlim'"),
    list(list(labels = "a"), "'labels'"),
    list(list(triangle = NA), "'triangle'"))
  for (case in cases)
    expect_error(drawPng(do.call(plot, c(list(result), case[[1]]))), case[[2]],
                 info = case[[2]])
  expect_error(plot(ldAll(matrix(1L, 3, 2))), "fewer than two markers")
})
