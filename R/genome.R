## Genome-scale distance scans: each chromosome is cut into overlapping
## windows whose pairs the native window scan fits, a window per unit of work
## on the threads of this process. With the sequential plan (the default) one
## native call scans every window and, with 'file', writes the rows straight
## into the output file in window order. Other plans (multisession, cluster,
## batch schedulers) run runs of consecutive windows as futures, each on the
## threads of the node it lands on; this process writes or gathers their
## rows in run order as they come back.

## A future carries at most this many genotype cells (allele codes, or calls
## of a SnpMatrix), unless one window alone has more: its inputs and its pairs
## then stay small next to this process's memory.
.futureCells <- 2^23

## The panel as ldGenome reads it: a SnpMatrix goes to the native scan as it
## is (one byte per call), and so do the .bed blocks of a readPlink() object,
## or the path of its .bed, from which each window reads its own markers;
## anything else becomes the allele-code matrix of the other scans. 'slice'
## gives the genotypes of some markers, for a future.
readGenomePanel <- function(x, markerNames) {
  if (isTwoBitGenotypes(x)) {
    panel <- genotypesPanel(x, markerNames)
    panel$genotypes <- bedScanGenotypes(x)
    return(panel)
  }
  if (inherits(x, "SnpMatrix")) {
    if (!is.null(markerNames)) checkMarkerNames(markerNames, ncol(x))
    # the native scan reads the calls as they are; only slices for futures
    # take snpStats' methods
    slice <- function(markers) {
      if (!requireNamespace("snpStats", quietly = TRUE))
        stop("'x' is a SnpMatrix, which needs the snpStats package", call. = FALSE)
      calls <- x[, markers, drop = FALSE]
      attributes(calls) <- list(dim = dim(calls))
      calls
    }
    return(list(genotypes = x, nMarker = ncol(x), nIndividuals = nrow(x),
                cellsPerMarker = 1,
                markerNames = if (is.null(markerNames)) colnames(x) else markerNames,
                slice = slice))
  }
  x <- asGenotypeMatrix(x)
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop("'x' must be an integer matrix of allele codes or a snpStats SnpMatrix",
         call. = FALSE)
  checkGenotypeMatrix(x)
  slice <- function(markers) {
    codes <- x[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
    dimnames(codes) <- NULL
    codes
  }
  list(genotypes = x, nMarker = ncol(x) %/% 2L, nIndividuals = nrow(x), cellsPerMarker = 2,
       markerNames = resolveMarkerNames(x, markerNames), slice = slice)
}

checkMarkerVector <- function(value, arg, nMarker, what) {
  if (!is.atomic(value) || is.null(value) || length(value) != nMarker)
    stop(sprintf("'%s' must be a vector of %d %s, one per marker", arg, nMarker, what),
         call. = FALSE)
  # a factor can hold NA as a level, which is.na() does not see
  if (anyNA(value) || is.factor(value) && anyNA(levels(value)[value]))
    stop(sprintf("'%s' must not contain NA", arg), call. = FALSE)
  value
}

## The output file: its path as given (the directory normalised) and, in
## 'target', the file it leads to once symbolic links are followed. Only a
## regular file is ever replaced; a directory, FIFO, device or socket, a file
## the user may not write, and the files the scan reads ('inputs') are
## refused here, before any work.
checkOutputFile <- function(file, inputs = character()) {
  if (is.null(file)) return(NULL)
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file))
    stop("'file' must be NULL or the path of the file to write", call. = FALSE)
  directory <- dirname(path.expand(file))
  if (!dir.exists(directory))
    stop(sprintf("'file': the directory '%s' does not exist", directory), call. = FALSE)
  path <- file.path(normalizePath(directory), basename(file))
  inputs <- enc2native(as.character(inputs))
  target <- .Call(C_tableTarget, enc2native(path), inputs)
  if (!is.null(target$error)) stop(target$error, call. = FALSE)
  list(path = path, target = target$path, inputs = inputs)
}

## Names that would break the columns of the output file are refused.
checkFileNames <- function(values, what) {
  bad <- grepl("[\t\n\r]", values, useBytes = TRUE)
  if (any(bad))
    stop(sprintf(paste0("%s written to 'file' must not contain tabs, newlines or carriage ",
                        "returns, as %s does"), what, encodeString(values[bad][1], quote = "\"")),
         call. = FALSE)
}

## The windows of one chromosome. 'markers' are the chromosome's markers (input
## indices) sorted by position. A window's core is a run of 'windowSize' of
## them; the window adds every later marker within 'maxDistance' of the core's
## last one, so it holds every partner of a core marker that lies to its
## right. A pair is kept by the window whose core holds the pair's leftmost
## marker (by position, ties by input order): that is exactly one window.
chromosomeWindows <- function(markers, positions, maxDistance, windowSize) {
  sorted <- positions[markers]
  coreFirst <- seq(1, length(markers), by = windowSize)
  coreLast <- pmin(coreFirst + windowSize - 1, length(markers))
  windowLast <- findInterval(as.double(sorted[coreLast]) + maxDistance, sorted)
  lapply(seq_along(coreFirst), function(w) {
    ranks <- coreFirst[w]:windowLast[w]
    # the scan sees the window's markers in input order, so that every pair
    # meets the engine in the same orientation as in one scan of all markers
    inputOrder <- order(markers[ranks])
    list(markers = markers[ranks][inputOrder], ranks = as.integer(ranks[inputOrder]),
         core = as.integer(c(coreFirst[w], coreLast[w])))
  })
}

## Windows as the native scan takes them: their markers, counted from 0 among
## the markers of the genotypes it gets ('local' maps input indices to those),
## one after the other.
nativeWindows <- function(windows, local = identity) {
  sizes <- vapply(windows, function(w) length(w$markers), integer(1))
  list(markers = as.integer(local(unlist(lapply(windows, `[[`, "markers"))) - 1L),
       ranks = unlist(lapply(windows, `[[`, "ranks")),
       starts = as.integer(c(0, cumsum(sizes))),
       coreFirst = vapply(windows, function(w) w$core[1], integer(1)),
       coreLast = vapply(windows, function(w) w$core[2], integer(1)))
}

## How many workers of the plan share one node, at most: a cluster of
## several workers on one machine splits its cores between them. Workers of
## multisession and multicore plans, and jobs of schedulers, are told their
## share of cores by the plan itself (parallelly::availableCores()).
workersPerNode <- function(strategy = future::plan()) {
  if (!inherits(strategy, "cluster")) return(1L)
  workers <- formals(strategy)$workers
  if (is.call(workers) || is.name(workers))
    workers <- tryCatch(eval(workers, asNamespace("future")), error = function(e) NULL)
  hosts <- if (inherits(workers, "cluster")) {
    vapply(workers, function(node) if (is.null(node$host)) "localhost" else node$host, "")
  } else if (is.character(workers)) {
    workers
  } else if (is.numeric(workers) && length(workers) == 1L) {
    rep("localhost", workers)
  }
  if (!length(hosts)) return(1L)
  max(table(hosts))
}

## Runs on a worker (or here): the native scan of a run of windows on the
## genotypes of their markers, on this node's share of its threads. Gives
## the pairs' columns (input indices) or their text.
scanWindowRun <- function(run, scope, perNode) {
  threads <- max(1L, ldThreads() %/% perNode)
  scanWindows(run, scope, threads, progress = NULL)
}

## The native scan of windows: list(pairs, skipped), the pairs as columns or
## text (or NULL when they went to the output file of 'output').
scanWindows <- function(run, scope, threads, progress) {
  .Call(C_ldWindows, run$genotypes, run$markerIndex, run$windows, run$positions, scope,
        threads, progress, run$output)
}

## Windows grouped into runs of consecutive windows, one run per future: no
## more genotype cells than .futureCells per run (but at least one window),
## and at least one run per worker. Each future costs this process tens of
## milliseconds to launch and collect, so runs are as long as these bounds
## allow: short runs would leave workers waiting for this process.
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

## What a future needs for a run of windows: the genotypes of their markers
## only, and for text the names of those markers and their chromosomes.
runInput <- function(windows, panel, positions, textFields) {
  markers <- sort(unique(unlist(lapply(windows, `[[`, "markers"))))
  input <- list(genotypes = panel$slice(markers), markerIndex = markers,
                windows = nativeWindows(windows, function(m) match(m, markers)),
                positions = positions[markers], output = NULL)
  if (!is.null(textFields))
    input$output <- list(chromosomes = textFields$chromosomes[markers],
                         names = textFields$names[markers],
                         binary = textFields$binary[markers],
                         compress = textFields$compress, file = NULL)
  input
}

## Evaluates the runs of windows as futures and hands each run's result to
## 'consume' in run order, and the windows done so far to 'progress' (a
## scanProgress() report). At most a few runs more than there are workers are
## out at a time, so that finished results wait here only while an earlier
## run is still busy.
runWindowFutures <- function(runs, makeInput, scope, consume, progress) {
  perNode <- workersPerNode()
  limit <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  limit <- if (is.finite(limit)) limit + 2 else 64
  nWindows <- sum(lengths(runs))
  done <- 0
  pending <- list()
  sizes <- list()
  collect <- function() {
    consume(future::value(pending[[1L]]))
    done <<- done + sizes[[1L]]
    progress(done, nWindows)
    pending[[1L]] <<- NULL
    sizes[[1L]] <<- NULL
  }
  for (r in seq_along(runs)) {
    run <- makeInput(runs[[r]])
    pending[[length(pending) + 1L]] <- future::future(
      scanWindowRun(run, scope, perNode),
      globals = list(scanWindowRun = scanWindowRun, run = run, scope = scope,
                     perNode = perNode),
      packages = "Tavilor", seed = NULL)
    sizes[[length(sizes) + 1L]] <- length(runs[[r]])
    rm(run)
    while (length(pending) && (length(pending) >= limit || future::resolved(pending[[1L]])))
      collect()
  }
  while (length(pending)) collect()
}

## The header of the output file: the names of the table's columns.
genomeColumns <- function(statistics) {
  c("chromosome", "marker1", "marker2", "index1", "index2", "position1", "position2",
    "distance", statistics)
}

## How the output file is written, by its name: binary records (".ldbin"),
## gzip text (".gz") or plain text.
outputFormat <- function(file) {
  if (grepl("\\.ldbin$", file, ignore.case = TRUE)) "binary"
  else if (grepl("\\.gz$", file, ignore.case = TRUE)) "gzip"
  else "text"
}

## The binary table file (ldGenome(file = "*.ldbin"), readLdBinary()): this
## header, then a record per window of the pairs' columns, as
## src/scan/binaryPairs.h writes them. The header holds what the table's
## other columns are made of, once per marker: the chromosome names, each
## marker's chromosome and position, and the marker names if there are any.
## Every number is in the byte order of the machine that wrote it: the
## version, 1, shows which.
binaryMagic <- "TAVLDBIN"
binaryVersion <- 1L

binaryHeader <- function(statistics, chromosome, positions, markerNames) {
  names <- unique(as.character(chromosome))
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con))
  writeBin(charToRaw(binaryMagic), con)
  writeBin(c(binaryVersion, length(positions), length(statistics)), con)
  # the names as strings ended by a NUL each
  writeBin(statistics, con)
  writeBin(c(as.integer(is.integer(chromosome)), length(names)), con)
  writeBin(names, con)
  writeBin(match(as.character(chromosome), names), con)
  writeBin(as.integer(positions), con)
  writeBin(as.integer(!is.null(markerNames)), con)
  if (!is.null(markerNames)) writeBin(as.character(markerNames), con)
  rawConnectionValue(con)
}

## The pairs of all windows as one table, ordered by index1 and index2; with
## the alleles of both markers where they are known (a reader's object).
mergeGenomePieces <- function(pieces, statistics, nMarker, markerNames, chromosome,
                              positions, alleles = NULL) {
  types <- statisticTypes()[statistics]
  columns <- c(list(index1 = integer(), index2 = integer()),
               lapply(types, function(type) vector(type, 0L)))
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
  columns <- list(chromosome = chromosome[merged$index1],
                  marker1 = names1, marker2 = names2,
                  index1 = merged$index1, index2 = merged$index2,
                  position1 = position1, position2 = position2,
                  distance = abs(position2 - position1))
  if (!is.null(alleles))
    columns <- c(columns, list(alleles1 = alleles[merged$index1],
                               alleles2 = alleles[merged$index2]))
  data.frame(c(columns, merged[statistics]), stringsAsFactors = FALSE)
}

genomeSparse <- function(pairs, statistics, markerNames, nMarker) {
  if (is.null(markerNames)) markerNames <- as.character(seq_len(nMarker))
  lapply(stats::setNames(statistics, statistics), function(statistic)
    Matrix::sparseMatrix(i = pairs$index1, j = pairs$index2,
                         x = as.double(pairs[[statistic]]), dims = c(nMarker, nMarker),
                         dimnames = list(markerNames, markerNames)))
}

ldGenome <- function(x, chromosome = markerChromosomes(x), positions = markerPositions(x),
                     maxDistance, windowSize = 500L, lumpThreshold = 0, markerNames = NULL,
                     sparse = FALSE, statistics = NULL, file = NULL, windowsPerFuture = NULL,
                     threads = ldThreads(),
                     minR2 = NULL, maxPValue = NULL, exact = NULL, confidence = FALSE,
                     fit = c("maximum", "em"), minMaf = 0) {
  force(chromosome)
  force(positions)
  alleles <- markerAlleles(x)
  minMaf <- checkMinMaf(minMaf)
  if (minMaf > 0)
    x <- withoutRareMarkers(if (inherits(x, "SnpMatrix")) x else scanGenotypes(x), minMaf,
                            checkThreads(threads))
  panel <- readGenomePanel(x, markerNames)
  warnRepeatedNames(panel$markerNames)
  nMarker <- panel$nMarker
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  positions <- checkPositions(positions, nMarker)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance", allowNegative = FALSE)
  windowSize <- checkWholeNumber(windowSize, "windowSize", allowNegative = FALSE)
  if (windowSize < 1L) stop("'windowSize' must be at least 1", call. = FALSE)
  lumpThreshold <- checkThreshold(lumpThreshold)
  sparse <- checkFlag(sparse, "sparse")
  chosen <- chooseStatistics(statistics, fitOptions(fit, exact, confidence))
  statistics <- chosen$statistics
  fit <- chosen$fit
  outputFile <- checkOutputFile(file, inputs = if (inherits(x, "tavilorGenotypes")) x$bedFile)
  threads <- checkThreads(threads)
  minR2 <- checkFilter(minR2, "minR2")
  maxPValue <- checkFilter(maxPValue, "maxPValue")
  if (!is.null(windowsPerFuture)) {
    windowsPerFuture <- checkWholeNumber(windowsPerFuture, "windowsPerFuture",
                                         allowNegative = FALSE)
    if (windowsPerFuture < 1L) stop("'windowsPerFuture' must be at least 1", call. = FALSE)
  }
  if (sparse && !is.null(outputFile))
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

  textFields <- NULL
  handle <- NULL
  if (!is.null(outputFile)) {
    format <- outputFormat(outputFile$path)
    if (format == "binary") {
      textFields <- list(binary = match(as.character(chromosome),
                                        unique(as.character(chromosome))),
                         compress = FALSE)
      header <- binaryHeader(statistics, chromosome, positions, panel$markerNames)
    } else {
      textFields <- list(chromosomes = as.character(chromosome), names = panel$markerNames,
                         compress = format == "gzip")
      checkFileNames(unique(textFields$chromosomes), "chromosome names")
      if (!is.null(textFields$names)) checkFileNames(textFields$names, "marker names")
      header <- charToRaw(paste0(paste(genomeColumns(statistics), collapse = "\t"), "\n"))
    }
    handle <- .Call(C_tableOpen, outputFile$target, header, outputFile$inputs,
                    format == "gzip")
    on.exit(.Call(C_tableDiscard, handle))
  }
  scope <- list(maxDistance = maxDistance, lumpThreshold = lumpThreshold,
                statistics = match(statistics, statisticNames()), minR2 = minR2,
                maxPValue = maxPValue, fit = fit$fit, confidence = fit$confidence)
  scope <- c(scope, fitHooks())

  pieces <- list()
  skipped <- 0
  if (inherits(future::plan(), "sequential")) {
    output <- if (!is.null(handle)) c(textFields, list(file = handle))
    scanned <- scanWindows(list(genotypes = panel$genotypes, markerIndex = seq_len(nMarker),
                                windows = nativeWindows(windows), positions = positions,
                                output = output),
                           scope, threads, scanProgress(environment()))
    pieces <- list(scanned$pairs)
    skipped <- scanned$skipped
  } else {
    progress <- scanProgress(environment())$report
    consume <- function(scanned) {
      skipped <<- skipped + scanned$skipped
      # the workers wrote the file's bytes: text, gzip members or binary records
      if (!is.null(handle)) .Call(C_tableWrite, handle, scanned$pairs, TRUE)
      else pieces[[length(pieces) + 1L]] <<- scanned$pairs
    }
    runWindowFutures(
      windowRuns(windows, panel$cellsPerMarker, panel$nIndividuals, windowsPerFuture),
      makeInput = function(run) runInput(windows[run], panel, positions, textFields),
      scope = scope, consume = consume, progress = progress)
  }
  if (!is.null(handle)) {
    .Call(C_tableCommit, handle)
    return(invisible(outputFile$path))
  }

  pairs <- mergeGenomePieces(pieces, statistics, nMarker, panel$markerNames, chromosome,
                             positions, alleles)
  attr(pairs, "skipped") <- skipped
  if (!sparse) return(pairs)
  c(list(pairs = pairs), genomeSparse(pairs, statistics, panel$markerNames, nMarker))
}

## Reads a binary table file of ldGenome() (binaryHeader()): its records
## straight into columns, those of the chromosomes asked for only (the
## others are skipped over unread), as ldGenome's table or the sparse
## matrices of ldGenome(sparse = TRUE).
readLdBinary <- function(file, chromosome = NULL, as = c("table", "sparse")) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file))
    stop("'file' must be the path of a file that ldGenome() wrote", call. = FALSE)
  if (!file.exists(file)) stop(sprintf("'file': '%s' does not exist", file), call. = FALSE)
  if (!is.null(chromosome) && (!is.atomic(chromosome) || anyNA(chromosome)))
    stop("'chromosome' must be NULL or a vector of chromosome names", call. = FALSE)
  as <- match.arg(as)
  if (as == "sparse" && !requireNamespace("Matrix", quietly = TRUE))
    stop("'as = \"sparse\"' needs the Matrix package", call. = FALSE)
  con <- file(file, "rb")
  on.exit(close(con))
  bad <- function(what)
    stop(sprintf("'file': '%s' is not a binary table of ldGenome() (%s)", file, what),
         call. = FALSE)
  magic <- readBin(con, "raw", nchar(binaryMagic))
  if (!identical(magic, charToRaw(binaryMagic))) bad("it does not start as one")
  endian <- "little"
  version <- readBin(con, "integer", 1L, endian = endian)
  if (identical(version, 16777216L)) {
    endian <- "big"
    version <- 1L
  }
  if (!identical(version, binaryVersion))
    bad(sprintf("version %s, where this Tavilor reads %d", version, binaryVersion))
  integers <- function(n) {
    values <- readBin(con, "integer", n, endian = endian)
    if (length(values) != n) bad("it ends too early")
    values
  }
  strings <- function(n) {
    values <- readBin(con, "character", n)
    if (length(values) != n) bad("it ends too early")
    values
  }
  sizes <- integers(2L)
  nMarker <- sizes[1L]
  statistics <- strings(sizes[2L])
  if (!all(statistics %in% statisticNames())) bad("it holds statistics unknown here")
  types <- statisticTypes()[statistics]
  chromosomeKind <- integers(2L)
  chromosomeNames <- strings(chromosomeKind[2L])
  markerChromosome <- chromosomeNames[integers(nMarker)]
  if (chromosomeKind[1L] == 1L) markerChromosome <- as.integer(markerChromosome)
  positions <- integers(nMarker)
  markerNames <- if (integers(1L) == 1L) strings(nMarker)
  wanted <- if (is.null(chromosome)) seq_along(chromosomeNames)
            else which(chromosomeNames %in% as.character(chromosome))
  bytesPerPair <- 8 + sum(ifelse(types == "double", 8, 4))

  pieces <- list()
  repeat {
    record <- readBin(con, "integer", 2L, endian = endian)
    if (!length(record)) break
    if (length(record) != 2L || record[2L] < 0L) bad("it ends too early")
    n <- record[2L]
    if (!record[1L] %in% wanted) {
      seek(con, n * bytesPerPair, origin = "current")
      next
    }
    piece <- list(index1 = integers(n), index2 = integers(n))
    for (statistic in statistics) {
      values <- readBin(con, types[[statistic]], n, size = if (types[[statistic]] == "double")
                        8L else 4L, endian = endian)
      if (length(values) != n) bad("it ends too early")
      piece[[statistic]] <- values
    }
    pieces[[length(pieces) + 1L]] <- piece
  }
  pairs <- mergeGenomePieces(pieces, statistics, nMarker, markerNames, markerChromosome,
                             positions)
  if (as == "table") return(pairs)
  genomeSparse(pairs, statistics, markerNames, nMarker)
}
