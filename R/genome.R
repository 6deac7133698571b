## Genome-scale distance scans: each chromosome is cut into overlapping
## windows that the distance scan handles one at a time, so that memory grows
## with the window and not with the square of the chromosome. Windows run
## through future.apply, so the plan the user set (sequential, multisession,
## multicore, a cluster, a batch scheduler) decides where they run.

## Genotype slices handed to the workers in one future_lapply call hold at
## most this many integers (256 MB), so that the copies of a large panel are
## never all in memory at once; workers still get whole batches to share.
.batchCells <- 2^26

## Every allele code of 'x' is checked once, up front, in blocks of columns,
## so that a bad code on the last chromosome stops the call before any work
## and the check itself never copies the whole matrix.
checkGenomeGenotypes <- function(x) {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop("'x' must be an integer matrix of allele codes", call. = FALSE)
  if (ncol(x) %% 2L != 0L)
    stop(sprintf("'x' must have two columns per marker, but has an odd number of columns (%d)",
                 ncol(x)), call. = FALSE)
  blockColumns <- 2L * max(1L, .batchCells %/% max(1L, 2L * nrow(x)))
  for (first in seq(1L, ncol(x), by = blockColumns)) {
    columns <- first:min(ncol(x), first + blockColumns - 1L)
    checkGenotypeMatrix(x[, columns, drop = FALSE])
  }
  invisible()
}

checkMarkerVector <- function(value, arg, nMarker, what) {
  if (!is.atomic(value) || is.null(value) || length(value) != nMarker)
    stop(sprintf("'%s' must be a vector of %d %s, one per marker", arg, nMarker, what),
         call. = FALSE)
  if (anyNA(value))
    stop(sprintf("'%s' must not contain NA", arg), call. = FALSE)
  value
}

checkPositions <- function(positions, nMarker) {
  if (!is.numeric(positions) || length(positions) != nMarker)
    stop(sprintf("'positions' must be a numeric vector of %d positions, one per marker",
                 nMarker), call. = FALSE)
  if (anyNA(positions) || any(!is.finite(positions)) || any(positions != trunc(positions)) ||
      any(abs(positions) > .Machine$integer.max))
    stop("'positions' must be whole numbers that fit a 32-bit integer, without NA",
         call. = FALSE)
  as.integer(positions)
}

## The windows of one chromosome. 'markers' are the chromosome's markers (input
## indices) sorted by position. A window's core is a run of 'windowSize' of
## them; the window adds every later marker within 'maxDistance' of the core's
## last one, so it holds every partner of a core marker that lies to its
## right. A pair is kept by the window whose core holds the pair's leftmost
## marker (by position, ties by input order): that is exactly one window.
chromosomeWindows <- function(markers, positions, maxDistance, windowSize) {
  sorted <- positions[markers]
  coreFirst <- seq(1L, length(markers), by = windowSize)
  coreLast <- pmin(coreFirst + windowSize - 1L, length(markers))
  windowLast <- findInterval(as.double(sorted[coreLast]) + maxDistance, sorted)
  lapply(seq_along(coreFirst), function(w) {
    ranks <- coreFirst[w]:windowLast[w]
    # the scan sees the window's markers in input order, so that every pair
    # meets the engine in the same orientation as in one scan of all markers
    inputOrder <- order(markers[ranks])
    list(markers = markers[ranks][inputOrder], ranks = ranks[inputOrder],
         coreFirst = coreFirst[w], coreLast = coreLast[w])
  })
}

## Runs on a worker: the distance scan of one window, reduced to the pairs
## this window keeps, ordered by their markers' places in the input.
scanGenomeWindow <- function(window, maxDistance, lumpThreshold, progress) {
  scan <- ldDist(window$genotypes, window$positions, maxDistance,
                 lumpThreshold = lumpThreshold)
  # n is written for every pair the scan evaluated and for no other cell
  cells <- which(!is.na(scan$n))
  side <- length(window$markers)
  first <- (cells - 1L) %% side + 1L
  second <- (cells - 1L) %/% side + 1L
  leftmost <- pmin(window$ranks[first], window$ranks[second])
  keep <- leftmost >= window$coreFirst & leftmost <= window$coreLast
  kept <- order(first[keep], second[keep])
  cells <- cells[keep][kept]
  progress()
  c(list(index1 = window$markers[first[keep][kept]],
         index2 = window$markers[second[keep][kept]]),
    lapply(scan[.statistics], function(m) m[cells]))
}

## The genotypes and positions a worker needs for a window; dimnames are
## dropped since the worker refers to markers by index.
windowInput <- function(window, x, positions) {
  columns <- as.vector(rbind(2L * window$markers - 1L, 2L * window$markers))
  genotypes <- x[, columns, drop = FALSE]
  dimnames(genotypes) <- NULL
  if (!is.integer(genotypes)) {
    genotypes[is.na(genotypes)] <- 0L
    storage.mode(genotypes) <- "integer"
  }
  c(window, list(genotypes = genotypes, positions = positions[window$markers]))
}

## Consecutive runs of windows whose genotype slices together stay near
## .batchCells, of about equal numbers of windows (a short last batch would
## leave most workers idle), and at least one window per worker.
windowBatches <- function(windows, nIndividuals) {
  cells <- sum(vapply(windows, function(w) 2 * length(w$markers) * nIndividuals, numeric(1)))
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  # a scheduler may offer unlimited workers: then only the memory bound counts
  if (!is.finite(workers)) workers <- 1
  nBatch <- min(ceiling(cells / .batchCells), max(1, floor(length(windows) / workers)))
  split(seq_along(windows), ceiling(seq_along(windows) * nBatch / length(windows)))
}

genomeSparse <- function(pairs, markerNames, nMarker) {
  if (is.null(markerNames)) markerNames <- as.character(seq_len(nMarker))
  lapply(stats::setNames(.statistics, .statistics), function(statistic)
    Matrix::sparseMatrix(i = pairs$index1, j = pairs$index2,
                         x = as.double(pairs[[statistic]]), dims = c(nMarker, nMarker),
                         dimnames = list(markerNames, markerNames)))
}

ldGenome <- function(x, chromosome, positions, maxDistance, windowSize = 500L,
                     lumpThreshold = 0, markerNames = NULL, sparse = FALSE, ...) {
  checkGenomeGenotypes(x)
  nMarker <- ncol(x) %/% 2L
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  positions <- checkPositions(positions, nMarker)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance", allowNegative = FALSE)
  windowSize <- checkWholeNumber(windowSize, "windowSize", allowNegative = FALSE)
  if (windowSize < 1L) stop("'windowSize' must be at least 1", call. = FALSE)
  lumpThreshold <- checkThreshold(lumpThreshold)
  markerNames <- resolveMarkerNames(x, markerNames)
  sparse <- checkFlag(sparse, "sparse")
  if (sparse && !requireNamespace("Matrix", quietly = TRUE))
    stop("'sparse = TRUE' needs the Matrix package", call. = FALSE)

  # chromosomes in order of first appearance, markers by position within each
  chromosomeKey <- match(chromosome, unique(chromosome))
  byPosition <- order(chromosomeKey, positions, seq_len(nMarker))
  windows <- unlist(lapply(split(byPosition, chromosomeKey[byPosition]), chromosomeWindows,
                           positions = positions, maxDistance = maxDistance,
                           windowSize = windowSize),
                    recursive = FALSE, use.names = FALSE)

  progress <- progressr::progressor(steps = length(windows))
  pieces <- list()
  for (batch in windowBatches(windows, nrow(x))) {
    inputs <- lapply(windows[batch], windowInput, x = x, positions = positions)
    pieces <- c(pieces, future.apply::future_lapply(
      inputs, scanGenomeWindow, maxDistance = maxDistance, lumpThreshold = lumpThreshold,
      progress = progress, ...))
    rm(inputs)
  }

  # the empty vectors give each column its type when no pair is kept
  columns <- list(index1 = integer(), index2 = integer(), delta = double(),
                  delta2 = double(), dPrime = double(), d = double(), chiSq = double(),
                  pValue = double(), n = integer(), lod = double())
  merged <- lapply(stats::setNames(names(columns), names(columns)), function(column)
    c(columns[[column]], unlist(lapply(pieces, `[[`, column), use.names = FALSE)))
  rm(pieces)
  # windows of sorted input already come in pair order; other input is sorted
  # here so that the rows never depend on the windowing
  key <- as.double(merged$index1) * (nMarker + 1) + merged$index2
  if (is.unsorted(key)) merged <- lapply(merged, `[`, order(key))
  rm(key)

  names1 <- if (is.null(markerNames)) as.character(merged$index1) else markerNames[merged$index1]
  names2 <- if (is.null(markerNames)) as.character(merged$index2) else markerNames[merged$index2]
  position1 <- positions[merged$index1]
  position2 <- positions[merged$index2]
  pairs <- data.frame(chromosome = chromosome[merged$index1],
                      marker1 = names1, marker2 = names2,
                      index1 = merged$index1, index2 = merged$index2,
                      position1 = position1, position2 = position2,
                      distance = abs(position2 - position1),
                      merged[.statistics], stringsAsFactors = FALSE)
  if (!sparse) return(pairs)
  c(list(pairs = pairs), genomeSparse(pairs, markerNames, nMarker))
}
