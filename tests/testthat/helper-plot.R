# Drawing heatmaps into PNG files and reading their pixels back.

# Draws into a PNG file (deleted with the calling test) and returns the file
# name; `draw` is evaluated with the device open, so it may call plot() and
# keep what plot() returns. With the environment variable TAVILOR_PLOT_DIR
# set, a drawing given a `name` is kept there as <name>.png, to be looked at.
drawPng <- function(draw, width = 600, height = 600, name = NULL) {
  keep <- Sys.getenv("TAVILOR_PLOT_DIR")
  file <- if (nzchar(keep) && !is.null(name)) {
    file.path(keep, paste0(name, ".png"))
  } else {
    withr::local_tempfile(fileext = ".png", .local_envir = parent.frame())
  }
  grDevices::png(file, width = width, height = height)
  tryCatch(draw, finally = grDevices::dev.off())
  file
}

# A drawn picture has coloured cells: pixels whose channels differ (not white,
# grey or black). Without png only the size and the spread of byte values tell
# a picture from a blank page.
expectPicture <- function(file, info = NULL) {
  if (requireNamespace("png", quietly = TRUE)) {
    pixels <- png::readPNG(file)
    channels <- list(pixels[, , 1], pixels[, , 2], pixels[, , 3])
    coloured <- do.call(pmax, channels) - do.call(pmin, channels) > 0.1
    expect_gt(mean(coloured), 0.01, label = paste("share of coloured pixels", info))
  } else {
    bytes <- readBin(file, "raw", file.size(file))
    expect_gt(length(bytes), 5000)
    expect_gt(length(unique(bytes)), 200)
  }
}

# The colours (as "#RRGGBB") of a PNG file at points (x, y) of the picture,
# placed with the user coordinates and plot region that plot() returns.
colourAt <- function(file, geometry, x, y) {
  pixels <- png::readPNG(file)
  height <- dim(pixels)[1L]
  width <- dim(pixels)[2L]
  usr <- geometry$usr
  plt <- geometry$plt
  column <- (plt[1L] + (x - usr[1L]) / (usr[2L] - usr[1L]) * (plt[2L] - plt[1L])) * width
  row <- (1 - (plt[3L] + (y - usr[3L]) / (usr[4L] - usr[3L]) * (plt[4L] - plt[3L]))) * height
  at <- cbind(ceiling(row), ceiling(column))
  grDevices::rgb(pixels[cbind(at, 1L)], pixels[cbind(at, 2L)], pixels[cbind(at, 3L)])
}

# The colour the palette gives a value (the heatmap's binning), as "#RRGGBB".
paletteColour <- function(value, col = ldColours(), zlim = c(0, 1)) {
  level <- pmin(length(col), floor((value - zlim[1L]) / diff(zlim) * length(col)) + 1L)
  asHex(col[level])
}

asHex <- function(colours) {
  channels <- grDevices::col2rgb(colours)
  grDevices::rgb(channels[1L, ], channels[2L, ], channels[3L, ], maxColorValue = 255)
}

# The shipped example scanned for all pairs, made to hold the two kinds of
# cells without a value: r-squared not defined (NA with n filled) for the
# pairs with a multi-allelic marker, and the pair of markers 1 and 2 skipped
# (every cell NA, n too).
resultWithGaps <- function() {
  result <- ldAll(examplePed())
  multi <- grepl("^D7S", result$markerNames)
  undefined <- outer(multi, multi, "|") & !is.na(result$n)
  result$delta2[undefined] <- NA
  for (statistic in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")) {
    result[[statistic]][1, 2] <- NA
  }
  result
}
