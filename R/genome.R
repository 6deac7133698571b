## Genome-scale distance scans: each chromosome is cut into overlapping
## windows that the distance scan handles one at a time, so that memory grows
## with the window and not with the square of the chromosome. Windows run as
## futures, so the plan the user set (sequential, multisession, multicore, a
## cluster, a batch scheduler) decides where they run; the main process only
## slices genotypes, hands them out and keeps or writes the pairs that come
## back, in window order, while later windows are still running. When the
## table goes to a file, workers format their pairs as text, so formatting
## is spread over the workers too.

## A future carries at most this many genotype cells (allele codes, or calls
## of a SnpMatrix), unless one window alone has more: its inputs and its pairs
## then stay small next to the main process's memory.
.futureCells <- 2^23

## Every allele code of 'x' is checked once, up front, in blocks of columns,
## so that a bad code on the last chromosome stops the call before any work
## and the check itself never copies the whole matrix.
checkGenomeGenotypes <- function(x) {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop("'x' must be an integer matrix of allele codes or a snpStats SnpMatrix",
         call. = FALSE)
  if (ncol(x) %% 2L != 0L)
    stop(sprintf("'x' must have two columns per marker, but has an odd number of columns (%d)",
                 ncol(x)), call. = FALSE)
  blockColumns <- 2L * max(1L, .futureCells %/% max(1L, 2L * nrow(x)))
  for (first in seq(1L, ncol(x), by = blockColumns)) {
    columns <- first:min(ncol(x), first + blockColumns - 1L)
    checkGenotypeMatrix(x[, columns, drop = FALSE])
  }
  invisible()
}

## The panel as ldGenome reads it: a SnpMatrix stays as it is (one byte per
## call) and is sliced per window; anything else becomes the allele-code
## matrix of the other scans. 'slice' gives a window's genotypes without
## attributes, ready for the native window scan.
readGenomePanel <- function(x, markerNames) {
  if (inherits(x, "SnpMatrix")) {
    if (!requireNamespace("snpStats", quietly = TRUE))
      stop("'x' is a SnpMatrix, which needs the snpStats package", call. = FALSE)
    if (!is.null(markerNames)) checkMarkerNames(markerNames, ncol(x))
    slice <- function(markers) {
      calls <- x[, markers, drop = FALSE]
      attributes(calls) <- list(dim = dim(calls))
      calls
    }
    return(list(nMarker = ncol(x), nIndividuals = nrow(x), cellsPerMarker = 1,
                markerNames = if (is.null(markerNames)) colnames(x) else markerNames,
                slice = slice))
  }
  x <- asGenotypeMatrix(x)
  checkGenomeGenotypes(x)
  slice <- function(markers) {
    codes <- x[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
    dimnames(codes) <- NULL
    if (!is.integer(codes)) storage.mode(codes) <- "integer"
    codes
  }
  list(nMarker = ncol(x) %/% 2L, nIndividuals = nrow(x), cellsPerMarker = 2,
       markerNames = resolveMarkerNames(x, markerNames), slice = slice)
}

checkMarkerVector <- function(value, arg, nMarker, what) {
  if (!is.atomic(value) || is.null(value) || length(value) != nMarker)
    stop(sprintf("'%s' must be a vector of %d %s, one per marker", arg, nMarker, what),
         call. = FALSE)
  if (anyNA(value))
    stop(sprintf("'%s' must not contain NA", arg), call. = FALSE)
  value
}

checkStatistics <- function(statistics) {
  if (!is.character(statistics) || !length(statistics) || anyNA(statistics) ||
      !all(statistics %in% .statistics) || anyDuplicated(statistics))
    stop(sprintf("'statistics' must name some of %s, each once",
                 paste0("\"", .statistics, "\"", collapse = ", ")), call. = FALSE)
  statistics
}

checkOutputFile <- function(file) {
  if (is.null(file)) return(NULL)
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file))
    stop("'file' must be NULL or the path of the file to write", call. = FALSE)
  directory <- dirname(path.expand(file))
  if (!dir.exists(directory))
    stop(sprintf("'file': the directory '%s' does not exist", directory), call. = FALSE)
  # absolute, so that workers started elsewhere find the same place
  file.path(normalizePath(directory), basename(file))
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
         core = c(coreFirst[w], coreLast[w]))
  })
}

## What a worker needs for a window: its genotypes, positions and ranks, and
## for text output the names of its markers and its chromosome.
windowInput <- function(window, panel, positions, chromosome, asText) {
  window$genotypes <- panel$slice(window$markers)
  window$positions <- positions[window$markers]
  if (asText) {
    window$names <- if (is.null(panel$markerNames)) as.character(window$markers)
                    else panel$markerNames[window$markers]
    window$chromosome <- as.character(chromosome[window$markers[1L]])
  }
  window
}

## Runs on a worker: the distance scan of one window, reduced by the native
## routine to the pairs this window keeps, in the order of their markers'
## places in the input. Gives the pairs as columns, or as lines of text.
scanGenomeWindow <- function(window, maxDistance, lumpThreshold, statistics, asText) {
  codes <- window$genotypes
  if (is.integer(codes) && length(codes) && max(codes, na.rm = TRUE) > 2L)
    checkPairSize(codes)
  scan <- .Call(C_getLDwindow, codes, window$positions, maxDistance, lumpThreshold,
                window$ranks, window$core)
  if (!asText)
    return(c(list(index1 = window$markers[scan$index1],
                  index2 = window$markers[scan$index2]), scan[statistics]))
  position1 <- window$positions[scan$index1]
  position2 <- window$positions[scan$index2]
  .Call(C_formatRows, c(list(rep(window$chromosome, length(scan$index1)),
                             window$names[scan$index1], window$names[scan$index2],
                             window$markers[scan$index1], window$markers[scan$index2],
                             position1, position2, abs(position2 - position1)),
                        scan[statistics]))
}

## Windows grouped into runs of consecutive windows, one run per future: no
## more genotype cells than .futureCells per run (but at least one window),
## and at least one run per worker. Each future costs the main process tens of
## milliseconds to launch and collect, so runs are as long as these bounds
## allow: short runs would leave workers waiting for the main process.
windowRuns <- function(windows, cellsPerMarker, nIndividuals, windowsPerFuture) {
  if (is.null(windowsPerFuture)) {
    cells <- vapply(windows, function(w) cellsPerMarker * nIndividuals * length(w$markers),
                    numeric(1))
    workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
    # a scheduler may offer unlimited workers: then only the cell bound counts
    if (!is.finite(workers)) workers <- 1
    windowsPerFuture <- max(1, min(floor(.futureCells / max(cells)),
                                   ceiling(length(windows) / workers)))
  }
  split(seq_along(windows), ceiling(seq_along(windows) / windowsPerFuture))
}

## Evaluates scanGenomeWindow over the runs of windows as futures and hands
## the results of each run to 'consume' in run order. At most a few runs more
## than there are workers are out at a time, so that finished results wait in
## this process only while an earlier run is still busy. With a 'partDirectory'
## that a worker can see (the same file system), the worker writes the text
## of its run there, window by window, and returns the file's path rather
## than the text itself: sending text through the plan's connections is
## several times slower than the file system.
runWindowFutures <- function(runs, windows, makeInput, scanArguments, consume, progress,
                             partDirectory = NULL) {
  limit <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  limit <- if (is.finite(limit)) limit + 2 else 64
  mainProcess <- Sys.getpid()
  pending <- list()
  collect <- function() {
    consume(future::value(pending[[1L]]))
    pending[[1L]] <<- NULL
  }
  for (r in seq_along(runs)) {
    inputs <- lapply(windows[runs[[r]]], makeInput)
    part <- if (!is.null(partDirectory)) file.path(partDirectory, sprintf("run-%06d", r))
    pending[[length(pending) + 1L]] <- future::future(
      scanWindowRun(inputs, scanArguments, progress, part, mainProcess),
      globals = list(scanWindowRun = scanWindowRun, inputs = inputs,
                     scanArguments = scanArguments, progress = progress, part = part,
                     mainProcess = mainProcess),
      packages = "Tavilor", seed = NULL)
    rm(inputs)
    while (length(pending) && (length(pending) >= limit || future::resolved(pending[[1L]])))
      collect()
  }
  while (length(pending)) collect()
}

## Runs on a worker: the windows of one run, each reported to 'progress'.
## Gives their pieces, or, when the worker sees the directory of 'part',
## writes their text there window by window and gives the part's path.
scanWindowRun <- function(inputs, scanArguments, progress, part, mainProcess) {
  toPart <- !is.null(part) && dir.exists(dirname(part))
  if (toPart) {
    connection <- file(part, "wb")
    on.exit(close(connection))
  }
  pieces <- lapply(inputs, function(window) {
    piece <- do.call(scanGenomeWindow, c(list(window), scanArguments))
    progress()
    if (!toPart) return(piece)
    writeBin(piece, connection)
    # a worker's heap would otherwise grow with the garbage of many
    # windows before R collects it (on fifteen workers, 600 MB in all);
    # in this process, with the whole panel on its heap, collecting
    # after every window would cost more time than it saves memory
    rm(piece)
    if (Sys.getpid() != mainProcess) gc(full = FALSE)
    NULL
  })
  if (toPart) part else pieces
}

## Appends the text of a run to the output file: the part file a worker
## wrote (removed once copied), or the text it sent back.
appendRun <- function(file, result) {
  if (is.character(result)) {
    .Call(C_appendFile, file, result)
    unlink(result)
    return(invisible())
  }
  connection <- file(file, "ab")
  on.exit(close(connection))
  for (text in result) writeBin(text, connection)
}

## The header of the output file: the names of the table's columns.
genomeColumns <- function(statistics) {
  c("chromosome", "marker1", "marker2", "index1", "index2", "position1", "position2",
    "distance", statistics)
}

## The pairs of all windows as one table, ordered by index1 and index2.
mergeGenomePieces <- function(pieces, statistics, nMarker, markerNames, chromosome,
                              positions) {
  # the empty vectors give each column its type when no pair is kept
  columns <- c(list(index1 = integer(), index2 = integer()),
               list(delta = double(), delta2 = double(), dPrime = double(), d = double(),
                    chiSq = double(), pValue = double(), n = integer(),
                    lod = double())[statistics])
  merged <- lapply(stats::setNames(names(columns), names(columns)), function(column)
    c(columns[[column]], unlist(lapply(pieces, `[[`, column), use.names = FALSE)))
  # windows of sorted input already come in pair order; other input is sorted
  # here so that the rows never depend on the windowing
  key <- as.double(merged$index1) * (nMarker + 1) + merged$index2
  if (is.unsorted(key)) merged <- lapply(merged, `[`, order(key))
  rm(key)

  names1 <- if (is.null(markerNames)) as.character(merged$index1) else markerNames[merged$index1]
  names2 <- if (is.null(markerNames)) as.character(merged$index2) else markerNames[merged$index2]
  position1 <- positions[merged$index1]
  position2 <- positions[merged$index2]
  data.frame(chromosome = chromosome[merged$index1],
             marker1 = names1, marker2 = names2,
             index1 = merged$index1, index2 = merged$index2,
             position1 = position1, position2 = position2,
             distance = abs(position2 - position1),
             merged[statistics], stringsAsFactors = FALSE)
}

genomeSparse <- function(pairs, statistics, markerNames, nMarker) {
  if (is.null(markerNames)) markerNames <- as.character(seq_len(nMarker))
  lapply(stats::setNames(statistics, statistics), function(statistic)
    Matrix::sparseMatrix(i = pairs$index1, j = pairs$index2,
                         x = as.double(pairs[[statistic]]), dims = c(nMarker, nMarker),
                         dimnames = list(markerNames, markerNames)))
}

ldGenome <- function(x, chromosome, positions, maxDistance, windowSize = 500L,
                     lumpThreshold = 0, markerNames = NULL, sparse = FALSE,
                     statistics = c("delta", "delta2", "dPrime", "d", "chiSq", "pValue",
                                    "n", "lod"),
                     file = NULL, windowsPerFuture = NULL) {
  panel <- readGenomePanel(x, markerNames)
  nMarker <- panel$nMarker
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  positions <- checkPositions(positions, nMarker)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance", allowNegative = FALSE)
  windowSize <- checkWholeNumber(windowSize, "windowSize", allowNegative = FALSE)
  if (windowSize < 1L) stop("'windowSize' must be at least 1", call. = FALSE)
  lumpThreshold <- checkThreshold(lumpThreshold)
  sparse <- checkFlag(sparse, "sparse")
  statistics <- checkStatistics(statistics)
  file <- checkOutputFile(file)
  if (!is.null(windowsPerFuture)) {
    windowsPerFuture <- checkWholeNumber(windowsPerFuture, "windowsPerFuture",
                                         allowNegative = FALSE)
    if (windowsPerFuture < 1L) stop("'windowsPerFuture' must be at least 1", call. = FALSE)
  }
  if (sparse && !is.null(file))
    stop("'sparse = TRUE' needs the table in memory: give either 'sparse' or 'file'",
         call. = FALSE)
  if (sparse && !requireNamespace("Matrix", quietly = TRUE))
    stop("'sparse = TRUE' needs the Matrix package", call. = FALSE)

  # chromosomes in order of first appearance, markers by position within each
  chromosomeKey <- match(chromosome, unique(chromosome))
  byPosition <- order(chromosomeKey, positions, seq_len(nMarker))
  windows <- unlist(lapply(split(byPosition, chromosomeKey[byPosition]), chromosomeWindows,
                           positions = positions, maxDistance = maxDistance,
                           windowSize = windowSize),
                    recursive = FALSE, use.names = FALSE)

  asText <- !is.null(file)
  partDirectory <- NULL
  if (asText) {
    writeLines(paste(genomeColumns(statistics), collapse = "\t"), file, useBytes = TRUE)
    # a directory of a name no other machine has: a worker that sees it
    # shares this file system and writes its runs there
    partDirectory <- tempfile(paste0(".", basename(file), "-"), tmpdir = dirname(file))
    if (dir.create(partDirectory)) {
      on.exit(unlink(partDirectory, recursive = TRUE))
    } else {
      partDirectory <- NULL
    }
    consume <- function(result) appendRun(file, result)
  } else {
    pieces <- list()
    consume <- function(result) pieces <<- c(pieces, result)
  }
  progress <- progressr::progressor(steps = length(windows))
  runWindowFutures(
    windowRuns(windows, panel$cellsPerMarker, panel$nIndividuals, windowsPerFuture),
    windows,
    makeInput = function(window) windowInput(window, panel, positions, chromosome, asText),
    scanArguments = list(maxDistance = maxDistance, lumpThreshold = lumpThreshold,
                         statistics = statistics, asText = asText),
    consume = consume, progress = progress, partDirectory = partDirectory)
  if (asText) return(invisible(file))

  pairs <- mergeGenomePieces(pieces, statistics, nMarker, panel$markerNames, chromosome,
                             positions)
  if (!sparse) return(pairs)
  c(list(pairs = pairs), genomeSparse(pairs, statistics, panel$markerNames, nMarker))
}
