## Genome-scale distance scans: each chromosome is cut into overlapping
## windows whose pairs the native window scan fits, a window per unit of work
## on the threads of this process. With the sequential plan (the default) one
## native call scans every window and, with 'file', writes the rows straight
## into the output file in window order. Multisession and multicore plans
## run runs of consecutive windows as futures, each on the threads of the
## node it lands on; this process writes or gathers their rows in run order
## as they come back. Plans whose futures are jobs (batch schedulers,
## future.callr, cluster) run few jobs of about equal work instead, which
## read a .bed themselves and, with a file, write parts of it that this
## process joins (runGenomeJobs).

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
      if (!requireNamespace("snpStats", quietly = TRUE)) {
        stop("'x' is a SnpMatrix, which needs the snpStats package", call. = FALSE)
      }
      calls <- x[, markers, drop = FALSE]
      attributes(calls) <- list(dim = dim(calls))
      calls
    }
    return(list(
      genotypes = x, nMarker = ncol(x), nIndividuals = nrow(x),
      cellsPerMarker = 1,
      markerNames = if (is.null(markerNames)) colnames(x) else markerNames,
      slice = slice
    ))
  }
  x <- asGenotypeMatrix(x)
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x)))) {
    stop("'x' must be an integer matrix of allele codes or a snpStats SnpMatrix",
      call. = FALSE
    )
  }
  checkGenotypeMatrix(x)
  slice <- function(markers) {
    codes <- x[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
    dimnames(codes) <- NULL
    codes
  }
  list(
    genotypes = x, nMarker = ncol(x) %/% 2L, nIndividuals = nrow(x), cellsPerMarker = 2,
    markerNames = resolveMarkerNames(x, markerNames), slice = slice
  )
}

checkMarkerVector <- function(value, arg, nMarker, what) {
  if (!is.atomic(value) || is.null(value) || length(value) != nMarker) {
    stop(sprintf("'%s' must be a vector of %d %s, one per marker", arg, nMarker, what),
      call. = FALSE
    )
  }
  # a factor can hold NA as a level, which is.na() does not see
  if (anyNA(value) || is.factor(value) && anyNA(levels(value)[value])) {
    stop(sprintf("'%s' must not contain NA", arg), call. = FALSE)
  }
  value
}

## The output file: its path as given (the directory normalised) and, in
## 'target', the file it leads to once symbolic links are followed. Only a
## regular file is ever replaced; a directory, FIFO, device or socket, a file
## the user may not write, and the files the scan reads ('inputs') are
## refused here, before any work.
checkOutputFile <- function(file, inputs = character()) {
  if (is.null(file)) {
    return(NULL)
  }
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop("'file' must be NULL or the path of the file to write", call. = FALSE)
  }
  directory <- dirname(path.expand(file))
  if (!dir.exists(directory)) {
    stop(sprintf("'file': the directory '%s' does not exist", directory), call. = FALSE)
  }
  path <- file.path(normalizePath(directory), basename(file))
  inputs <- enc2native(as.character(inputs))
  target <- .Call(C_tableTarget, enc2native(path), inputs)
  if (!is.null(target$error)) stop(target$error, call. = FALSE)
  list(path = path, target = target$path, inputs = inputs)
}

## Names that would break the columns of the output file are refused.
checkFileNames <- function(values, what) {
  bad <- grepl("[\t\n\r]", values, useBytes = TRUE)
  if (any(bad)) {
    stop(
      sprintf(paste0(
        "%s written to 'file' must not contain tabs, newlines or carriage ",
        "returns, as %s does"
      ), what, encodeString(values[bad][1], quote = "\"")),
      call. = FALSE
    )
  }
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
    list(
      markers = markers[ranks][inputOrder], ranks = as.integer(ranks[inputOrder]),
      core = as.integer(c(coreFirst[w], coreLast[w]))
    )
  })
}

## Windows as the native scan takes them: their markers, counted from 0 among
## the markers of the genotypes it gets ('local' maps input indices to those),
## one after the other.
nativeWindows <- function(windows, local = identity) {
  sizes <- vapply(windows, function(w) length(w$markers), integer(1))
  list(
    markers = as.integer(local(unlist(lapply(windows, `[[`, "markers"))) - 1L),
    # as.integer: no windows (no markers) must still give integer vectors
    ranks = as.integer(unlist(lapply(windows, `[[`, "ranks"))),
    starts = as.integer(c(0, cumsum(sizes))),
    coreFirst = vapply(windows, function(w) w$core[1], integer(1)),
    coreLast = vapply(windows, function(w) w$core[2], integer(1))
  )
}

## How many workers of the plan share one node, at most: a cluster of
## several workers on one machine splits its cores between them. Workers of
## multisession and multicore plans, and jobs of schedulers, are told their
## share of cores by the plan itself (parallelly::availableCores()).
workersPerNode <- function(strategy = future::plan()) {
  if (!inherits(strategy, "cluster")) {
    return(1L)
  }
  workers <- formals(strategy)$workers
  if (is.call(workers) || is.name(workers)) {
    workers <- tryCatch(eval(workers, asNamespace("future")), error = function(e) NULL)
  }
  hosts <- if (inherits(workers, "cluster")) {
    vapply(workers, function(node) if (is.null(node$host)) "localhost" else node$host, "")
  } else if (is.character(workers)) {
    workers
  } else if (is.numeric(workers) && length(workers) == 1L) {
    rep("localhost", workers)
  }
  if (!length(hosts)) {
    return(1L)
  }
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
  .Call(
    C_ldWindows, run$genotypes, run$markerIndex, run$windows, run$positions, scope,
    threads, progress, run$output
  )
}

## Windows grouped into runs of consecutive windows, one run per future: no
## more genotype cells than .futureCells per run (but at least one window),
## and at least one run per worker. Each future costs this process tens of
## milliseconds to launch and collect, so runs are as long as these bounds
## allow: short runs would leave workers waiting for this process.
windowRuns <- function(windows, cellsPerMarker, nIndividuals, windowsPerFuture) {
  if (is.null(windowsPerFuture)) {
    cells <- vapply(
      windows, function(w) cellsPerMarker * nIndividuals * length(w$markers),
      numeric(1)
    )
    workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
    # a scheduler may offer unlimited workers: then only the cell bound counts
    if (!is.finite(workers)) workers <- 1
    windowsPerFuture <- max(1, min(
      floor(.futureCells / max(cells)),
      ceiling(length(windows) / workers)
    ))
  }
  split(seq_along(windows), ceiling(seq_along(windows) / windowsPerFuture))
}

## What a future needs for a run of windows: the genotypes of their markers
## only, and for text the names of those markers and their chromosomes.
runInput <- function(windows, panel, positions, textFields) {
  markers <- sort(unique(unlist(lapply(windows, `[[`, "markers"))))
  input <- list(
    genotypes = panel$slice(markers), markerIndex = markers,
    windows = nativeWindows(windows, function(m) match(m, markers)),
    positions = positions[markers], output = NULL
  )
  if (!is.null(textFields)) {
    input$output <- list(
      chromosomes = textFields$chromosomes[markers],
      names = textFields$names[markers],
      binary = textFields$binary[markers],
      compress = textFields$compress, file = NULL
    )
  }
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
      globals = list(
        scanWindowRun = scanWindowRun, run = run, scope = scope,
        perNode = perNode
      ),
      packages = "Tavilor", seed = NULL
    )
    sizes[[length(sizes) + 1L]] <- length(runs[[r]])
    rm(run)
    while (length(pending) && (length(pending) >= limit || future::resolved(pending[[1L]]))) {
      collect()
    }
  }
  while (length(pending)) collect()
}

## Plans whose futures are jobs of their own: an R process started for the
## future (future.callr, batch schedulers through future.batchtools) or a
## worker on another machine (cluster). Their futures are few and long, each
## cut to about equal work (genomeJobs), and a .bed left on disk is read by
## the job itself. Multisession workers are R processes of this machine that
## stay up, for which the runs of windowRuns are cheaper.
isJobPlan <- function(strategy = future::plan()) {
  inherits(strategy, c("batchtools", "callr")) ||
    inherits(strategy, "cluster") && !inherits(strategy, "multisession")
}

## Pairs (and markers laid out) times individuals that one thread scans per
## second, about: chromosome 10 of for.exercise within 100 kb (1000
## individuals, 727,115 pairs, 7.6e8 of this work) took 0.52-0.72 s on one
## thread of the development machine with every statistic; rounded down, so
## that a job on one thread lasts at most about its 'jobMinutes'.
.workPerSecond <- 1e9

## The work of each window: its pairs (each core marker with its partners to
## the right within maxDistance) and its markers, which it lays out, times
## the individuals.
windowWork <- function(windows, positions, maxDistance, nIndividuals) {
  vapply(windows, function(w) {
    sorted <- as.double(positions[w$markers][order(w$ranks)])
    core <- seq.int(w$core[1L] - min(w$ranks) + 1L, length.out = w$core[2L] - w$core[1L] + 1L)
    pairs <- sum(findInterval(sorted[core] + maxDistance, sorted) - core)
    (pairs + length(sorted)) * as.double(nIndividuals)
  }, numeric(1))
}

## Windows grouped into jobs of consecutive windows and about equal work, as
## many as make each last about 'jobMinutes' on one thread, at least one per
## worker when the plan knows its workers, at most one per window; with
## 'windowsPerFuture', jobs of that many windows.
genomeJobs <- function(work, jobMinutes, windowsPerFuture) {
  nWindows <- length(work)
  if (!nWindows) {
    return(list())
  }
  if (!is.null(windowsPerFuture)) {
    return(unname(split(seq_len(nWindows), ceiling(seq_len(nWindows) / windowsPerFuture))))
  }
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers)) workers <- 1
  total <- sum(work)
  nJobs <- min(nWindows, max(workers, ceiling(total / (jobMinutes * 60 * .workPerSecond))))
  # each window goes to the job whose share of the work holds its middle, but
  # no job is skipped and enough windows are left for the jobs after it
  middle <- cumsum(work) - work / 2
  share <- ceiling(middle / (max(total, 1) / nJobs))
  job <- integer(nWindows)
  job[1L] <- 1L
  for (w in seq_len(nWindows)[-1L]) {
    job[w] <- max(nJobs - nWindows + w, min(job[w - 1L] + 1L, max(job[w - 1L], share[w])))
  }
  unname(split(seq_len(nWindows), job))
}

## What a job needs for its windows: as runInput gives a future, except that
## the SNPs of a .bed left on disk are read by the job ('snps', read by
## jobGenotypes), so that only the path and the markers travel.
jobInput <- function(windows, panel, positions, textFields) {
  if (!is.list(panel$genotypes) || is.null(panel$genotypes$bedFile)) {
    return(runInput(windows, panel, positions, textFields))
  }
  noSlice <- panel
  noSlice$slice <- function(markers) NULL
  input <- runInput(windows, noSlice, positions, textFields)
  input$genotypes <- c(panel$genotypes, list(snps = input$markerIndex))
  input
}

## In the job: the genotypes of its markers, read from the .bed where they
## are left on disk.
jobGenotypes <- function(genotypes) {
  if (!is.list(genotypes) || is.null(genotypes$snps)) {
    return(genotypes)
  }
  list(
    blocks = .Call(
      C_readBedSnps, genotypes$bedFile, genotypes$nIndividuals,
      genotypes$nSnp, genotypes$snps
    ),
    nIndividuals = genotypes$nIndividuals
  )
}

## The genotypes of some markers as the native marker routines take them
## (markerGenotypes' 'native'), for a job: the columns of an allele-code
## matrix, the blocks of .bed blocks in memory, or for a .bed left on disk
## its path and the SNPs, which the job reads (jobGenotypes).
nativeSlice <- function(native, markers) {
  if (is.matrix(native)) {
    codes <- native[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
    dimnames(codes) <- NULL
    return(codes)
  }
  if (!is.null(native$bedFile)) {
    return(c(native, list(snps = markers)))
  }
  list(blocks = native$blocks[, markers, drop = FALSE], nIndividuals = native$nIndividuals)
}

## Per-chromosome work of ldPrune and ldBlocks on a job plan: each of
## 'inputs' goes to 'jobFunction(input, perNode)' in a job of its own
## (through a file of jobFiles() where the plan's own files would be
## compressed); their values come back in job order.
runChromosomeJobs <- function(inputs, jobFunction) {
  perNode <- workersPerNode()
  directory <- NULL
  if (usesJobFiles()) {
    directory <- jobFiles()
    on.exit(unlink(directory, recursive = TRUE))
  }
  futures <- lapply(seq_along(inputs), function(j) {
    input <- inputs[[j]]
    if (!is.null(directory)) {
      path <- file.path(directory, sprintf("input-%05d", j))
      saveRDS(input, path, compress = FALSE)
      input <- path
    }
    future::future(runChromosomeJob(jobFunction, input, perNode),
      globals = list(
        runChromosomeJob = runChromosomeJob,
        jobFunction = jobFunction, input = input, perNode = perNode
      ),
      packages = "Tavilor", seed = NULL
    )
  })
  lapply(futures, future::value)
}

runChromosomeJob <- function(jobFunction, input, perNode) {
  if (is.character(input)) input <- readRDS(input)
  jobFunction(input, perNode)
}

## The threads of a job: its node's, shared with the workers of a cluster
## that run there too.
jobThreads <- function(perNode) max(1L, ldThreads() %/% perNode)

## The parts of an output file written by jobs, in a hidden directory beside
## the file: part-00001, part-00002 ... each the rows of one job, made by the
## writer of the output file (tableFile.h), so that a part under its name is
## whole: a job killed while writing leaves none. Beside each part its
## record, part-00001.done, written the same way once the part is there:
## the key of the job's input and the part's size in bytes. A part counts as
## done when its record has the key of the job of this call and the part has
## that size, so a later call with other arguments, other genotypes or
## other jobs never takes it. The first part starts with the header, so
## that the file is the bytes of the parts one after the other (joinParts).
partsDirectory <- function(target) {
  file.path(dirname(target), paste0(".", basename(target), ".parts"))
}

partPath <- function(directory, job) file.path(directory, sprintf("part-%05d", job))

## The input of a job in a file: its windows (with the size and
## modification time of a .bed it reads standing for the genotypes), the
## scan's settings and the header, uncompressed; the MD5 of the file is the
## key of the job.
writeJobInput <- function(input, path) {
  if (is.list(input$run$genotypes) && !is.null(input$run$genotypes$snps)) {
    input$run$genotypes$bedState <- file.info(input$run$genotypes$bedFile)[c("size", "mtime")]
  }
  saveRDS(input, path, compress = FALSE)
  unname(tools::md5sum(path))
}

writeAtomically <- function(path, text) {
  handle <- .Call(C_tableOpen, path, charToRaw(text), character(), FALSE)
  on.exit(.Call(C_tableDiscard, handle))
  .Call(C_tableCommit, handle)
}

partDone <- function(part, key) {
  record <- paste0(part, ".done")
  if (!file.exists(record) || !file.exists(part)) {
    return(FALSE)
  }
  fields <- strsplit(readLines(record, warn = FALSE)[1L], "\t", fixed = TRUE)[[1L]]
  length(fields) == 2L && identical(fields[1L], key) &&
    identical(as.double(fields[2L]), as.double(file.size(part)))
}

## Plans whose jobs get their input and give back their rows through files
## of a directory they share with this process (jobFiles): a scheduler's
## job (future.batchtools) or an R process started for it (future.callr)
## gets its globals and gives its value through files that its plan
## compresses, which for the megabytes of a job takes seconds; uncompressed
## files of this package's own take a fraction of that. Workers of a
## cluster plan may share no storage with this process: their jobs travel
## as futures.
usesJobFiles <- function(strategy = future::plan()) {
  inherits(strategy, c("batchtools", "callr"))
}

## The directory of the files of the jobs of a call without an output file:
## for a scheduler's jobs a hidden directory in the working directory, which
## its nodes share (future.batchtools keeps its registry there too); for R
## processes of this machine, one in this session's temporary directory.
jobFiles <- function(strategy = future::plan()) {
  root <- if (inherits(strategy, "batchtools")) getwd() else tempdir()
  directory <- file.path(root, paste0(".Tavilor-jobs-", basename(tempfile(""))))
  if (!dir.create(directory)) {
    stop(sprintf(
      paste(
        "cannot make the directory '%s' for the files of the jobs:",
        "run ldGenome from a directory you may write, which the jobs share"
      ),
      directory
    ), call. = FALSE)
  }
  directory
}

## Runs in the job: the windows of the job's input (list(run, scope,
## header, part), or the file that holds it) on the job's threads; with a
## part, its rows go to the part and its record (list(skipped)), else they
## come back as the pairs' columns, or in the file 'job$rows' (list(rows =
## its path)).
runGenomeJob <- function(job) {
  input <- if (is.character(job$input)) readRDS(job$input) else job$input
  run <- input$run
  run$genotypes <- jobGenotypes(run$genotypes)
  # a test's way of making a job fail (option Tavilor.failJobs of the caller)
  if (job$fail) stop(sprintf("ldGenome job %d failed as asked", job$number), call. = FALSE)
  threads <- jobThreads(job$perNode)
  if (is.null(input$part)) {
    scanned <- scanWindows(run, input$scope, threads, progress = NULL)
    if (is.null(job$rows)) {
      return(scanned)
    }
    saveRDS(scanned, job$rows, compress = FALSE)
    return(list(rows = job$rows))
  }
  # the first part starts with the header: the file is the parts one after
  # the other
  handle <- .Call(
    C_tableOpen, input$part, input$header, character(),
    isTRUE(run$output$compress)
  )
  on.exit(.Call(C_tableDiscard, handle))
  run$output$file <- handle
  scanned <- scanWindows(run, input$scope, threads, progress = NULL)
  .Call(C_tableCommit, handle)
  writeAtomically(
    paste0(input$part, ".done"),
    sprintf("%s\t%.0f\n", job$key, file.size(input$part))
  )
  list(skipped = scanned$skipped)
}

## The jobs of ldGenome through a job plan. Without 'handle', their pairs
## are handed to 'consume' in job order. With it (the open output file,
## empty), each job writes its part; parts left done by an earlier run of
## the same call are kept and their jobs not run again; once every part is
## there, they are joined in job order into the file and removed. A failed
## job lets the others finish, keeps their parts and stops with its error.
runGenomeJobs <- function(jobs, windows, panel, positions, textFields, scope, header, handle,
                          target, consume, progress) {
  perNode <- workersPerNode()
  failing <- getOption("Tavilor.failJobs", integer())
  directory <- NULL
  parts <- character()
  if (!is.null(handle)) {
    directory <- partsDirectory(target)
    if (!dir.exists(directory) && !dir.create(directory)) {
      stop(sprintf(
        "'file': cannot make the directory '%s' for the parts of the jobs",
        directory
      ), call. = FALSE)
    }
    parts <- partPath(directory, seq_along(jobs))
    # files of no part of this call's jobs: of an earlier call, or the
    # inputs of jobs
    stale <- setdiff(
      list.files(directory, all.files = TRUE, no.. = TRUE, full.names = TRUE),
      c(parts, paste0(parts, ".done"))
    )
    unlink(stale)
  } else if (usesJobFiles()) {
    directory <- jobFiles()
    on.exit(unlink(directory, recursive = TRUE))
  }
  nWindows <- length(windows)
  done <- 0
  kept <- 0L
  futures <- vector("list", length(jobs))
  inputs <- character(length(jobs))
  for (j in seq_along(jobs)) {
    input <- list(
      run = jobInput(windows[jobs[[j]]], panel, positions, textFields),
      scope = scope, part = NULL,
      header = if (j == 1L && !is.null(header)) header else raw(0)
    )
    job <- list(
      input = input, number = j, perNode = perNode, fail = j %in% failing,
      key = NULL, rows = NULL
    )
    if (!is.null(directory)) {
      # with a file, the parts' directory is shared with the jobs, which
      # write there; without, it is the directory of jobFiles()
      input$part <- if (!is.null(handle)) parts[j]
      job$input <- inputs[j] <- file.path(directory, sprintf("input-%05d", j))
      job$key <- writeJobInput(input, job$input)
      if (!is.null(handle)) {
        if (partDone(parts[j], job$key)) {
          unlink(inputs[j])
          inputs[j] <- ""
          kept <- kept + 1L
          next
        }
        unlink(c(parts[j], paste0(parts[j], ".done")))
      } else {
        job$rows <- file.path(directory, sprintf("rows-%05d", j))
      }
    }
    futures[[j]] <- future::future(runGenomeJob(job),
      globals = list(runGenomeJob = runGenomeJob, job = job),
      packages = "Tavilor", seed = NULL
    )
    rm(input, job)
  }
  if (kept > 0L) {
    message(sprintf(
      "ldGenome: %d of %d parts kept from an earlier run of this call", kept,
      length(jobs)
    ))
  }
  failure <- NULL
  for (j in seq_along(jobs)) {
    if (!is.null(futures[[j]])) {
      result <- tryCatch(future::value(futures[[j]]), error = function(e) e)
      futures[j] <- list(NULL)
      if (nzchar(inputs[j])) unlink(inputs[j])
      if (inherits(result, "error")) {
        if (is.null(failure)) failure <- result
        next
      }
      if (!is.null(result$rows)) {
        rows <- result$rows
        result <- readRDS(rows)
        unlink(rows)
      }
      if (is.null(failure)) consume(result)
    }
    done <- done + length(jobs[[j]])
    progress(done, nWindows)
  }
  if (!is.null(failure)) {
    stop(conditionMessage(failure),
      if (!is.null(handle)) {
        sprintf(paste0(
          "\nThe parts of the jobs that finished are kept in '%s': the same ",
          "call again runs only the others."
        ), directory)
      },
      call. = FALSE
    )
  }
  if (is.null(handle)) {
    return(invisible())
  }
  joinParts(parts, handle, target, header)
  unlink(directory, recursive = TRUE)
  invisible()
}

## The parts, the first with the header, joined in order into the output
## file of 'handle' (opened empty), or the header alone when there are none.
## A single part, a whole file already, is renamed to the target (the file
## it replaces checked when the handle was opened, its mode kept); more are
## copied into the handle's file, which is then given the target's name.
joinParts <- function(parts, handle, target, header) {
  # no jobs, no part: the header alone
  if (!length(parts)) .Call(C_tableWrite, handle, header, FALSE)
  if (length(parts) == 1L) {
    if (file.exists(target)) Sys.chmod(parts, file.mode(target), use_umask = FALSE)
    if (file.rename(parts, target)) {
      return(invisible())
    }
  }
  for (part in parts) {
    connection <- file(part, "rb")
    repeat {
      bytes <- readBin(connection, "raw", 2^24)
      if (!length(bytes)) break
      # the part's bytes as they are: text, gzip members or binary records
      .Call(C_tableWrite, handle, bytes, TRUE)
    }
    close(connection)
  }
  .Call(C_tableCommit, handle)
  invisible()
}

## The header of the output file: the names of the table's columns.
genomeColumns <- function(statistics) {
  c(
    "chromosome", "marker1", "marker2", "index1", "index2", "position1", "position2",
    "distance", statistics
  )
}

## How the output file is written, by its name: binary records (".ldbin"),
## gzip text (".gz") or plain text.
outputFormat <- function(file) {
  if (grepl("\\.ldbin$", file, ignore.case = TRUE)) {
    "binary"
  } else if (grepl("\\.gz$", file, ignore.case = TRUE)) {
    "gzip"
  } else {
    "text"
  }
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
  columns <- c(
    list(index1 = integer(), index2 = integer()),
    lapply(types, function(type) vector(type, 0L))
  )
  merged <- lapply(stats::setNames(names(columns), names(columns)), function(column) {
    c(columns[[column]], unlist(lapply(pieces, `[[`, column), use.names = FALSE))
  })
  # windows of sorted input already come in pair order; other input is sorted
  # here so that the rows never depend on the windowing
  key <- as.double(merged$index1) * (nMarker + 1) + merged$index2
  if (is.unsorted(key)) merged <- lapply(merged, `[`, order(key))
  rm(key)

  names1 <- if (is.null(markerNames)) as.character(merged$index1) else markerNames[merged$index1]
  names2 <- if (is.null(markerNames)) as.character(merged$index2) else markerNames[merged$index2]
  position1 <- positions[merged$index1]
  position2 <- positions[merged$index2]
  columns <- list(
    chromosome = chromosome[merged$index1],
    marker1 = names1, marker2 = names2,
    index1 = merged$index1, index2 = merged$index2,
    position1 = position1, position2 = position2,
    distance = abs(position2 - position1)
  )
  if (!is.null(alleles)) {
    columns <- c(columns, list(
      alleles1 = alleles[merged$index1],
      alleles2 = alleles[merged$index2]
    ))
  }
  data.frame(c(columns, merged[statistics]), stringsAsFactors = FALSE)
}

genomeSparse <- function(pairs, statistics, markerNames, nMarker) {
  if (is.null(markerNames)) markerNames <- as.character(seq_len(nMarker))
  lapply(stats::setNames(statistics, statistics), function(statistic) {
    Matrix::sparseMatrix(
      i = pairs$index1, j = pairs$index2,
      x = as.double(pairs[[statistic]]), dims = c(nMarker, nMarker),
      dimnames = list(markerNames, markerNames)
    )
  })
}

#' @title Linkage disequilibrium within a distance over whole chromosomes
#'
#' @description
#' Scan every pair of markers on the same chromosome whose positions lie at
#' most \code{maxDistance} apart, as \code{\link{ldDist}} does, but window by
#' window, so that memory grows with the window rather than with the square
#' of the number of markers. The windows run as futures
#' (\code{\link[future]{future}}): the plan set with
#' \code{\link[future]{plan}} decides whether they run sequentially (the
#' default), on the cores of this machine or on a cluster. The result is one
#' long table with a row per pair, returned or written to a file as the
#' windows finish.
#'
#' @param x the genotypes: a PLINK fileset from \code{\link{readPlink}}
#'   (kept in its two-bit form; with \code{load = FALSE} each window reads
#'   its SNPs from the \code{.bed} file, so a genome-wide panel is never in
#'   memory), a snpStats \code{SnpMatrix} (one byte per call), or anything
#'   \code{\link{ldDist}} accepts, such as an integer matrix of allele codes
#'   with one row per individual and two columns per marker (see
#'   \code{\link{asGenotypeMatrix}}).
#' @param chromosome the chromosome of each marker (numbers, names or a
#'   factor, without \code{NA}); by default those of a \code{readPlink} or
#'   \code{readVcf} object. Pairs of markers on different chromosomes are
#'   never evaluated.
#' @param positions one position per marker (whole numbers that fit a
#'   32-bit integer), in any order; by default those of a \code{readPlink}
#'   or \code{readVcf} object.
#' @param maxDistance the largest position difference of a pair that is
#'   evaluated (a whole number, 0 or more); a pair exactly
#'   \code{maxDistance} apart is evaluated.
#' @param windowSize the number of markers in the core of a window (a whole
#'   number, at least 1); see Details.
#' @param lumpThreshold as for \code{\link{ldDist}}. Each marker is lumped
#'   from all individuals, independently of the other markers, so windows do
#'   not change the lumping.
#' @param markerNames optional marker names; by default, as for
#'   \code{\link{ldDist}}, from the column names of \code{x} (the SNP names
#'   of a \code{SnpMatrix}).
#' @param sparse \code{TRUE} to return, besides the table, one sparse matrix
#'   per statistic (needs the \pkg{Matrix} package). Not with \code{file}.
#' @param statistics the statistics the table (and the file) holds, in the
#'   order given, named as for \code{\link{ldAll}} (where PLINK's
#'   \code{"r2"} and \code{"r"} stand for \code{"delta2"} and
#'   \code{"delta"}); by default (\code{NULL}) all twelve but the bounds of
#'   D' (\code{nTyped}: the individuals typed at both markers; \code{df}:
#'   the degrees of freedom of \code{chiSq}; \code{genotypeR} and
#'   \code{genotypeR2}: the genotype correlation of \code{\link{ldAll}}).
#'   Fewer columns
#'   make a smaller table or file, and without \code{chiSq}, \code{pValue}
#'   and \code{lod} the scan skips the test against linkage equilibrium
#'   (unless \code{maxPValue} needs it). Naming a bound of D' computes both,
#'   as \code{confidence = TRUE} does.
#' @param file \code{NULL} to return the table, or the path of a file to
#'   write it to, as tab-separated text with a header line; gzip text for a
#'   name ending in \code{.gz} (as PLINK's \code{--r2 gz}), and binary
#'   records for one ending in \code{.ldbin}, which
#'   \code{\link{readLdBinary}} reads back (see Details). The rows are
#'   written as the windows finish, so neither the table nor the file's
#'   contents are ever held in memory; the file appears at \code{file} only
#'   when the whole table is written (see Details). Only a regular file is
#'   ever replaced: a path that names a directory, a FIFO, a device or a
#'   socket, a file you may not write, or the \code{.bed} that \code{x}
#'   reads is refused before the scan starts. A symbolic link is followed:
#'   the file it leads to is replaced (or made) and the link stays as it is.
#'   A file replaced keeps its mode and, where you may set them, its owner
#'   and group.
#' @param windowsPerFuture with a plan other than sequential, how many
#'   consecutive windows one future evaluates (a whole number, at least 1); by
#'   default, on multisession and multicore plans, as many as keep a future's
#'   genotypes to about 8 million calls or codes while giving every worker at
#'   least one future, and on job plans (see \code{jobMinutes}) as many as
#'   make jobs of about equal work.
#' @param jobMinutes on a plan whose futures are jobs (a batch scheduler
#'   through \pkg{future.batchtools}, \pkg{future.callr}, or a
#'   \code{cluster} plan), about how long one job should take on one thread,
#'   in minutes (a positive number; default 5): see Details. Ignored with
#'   \code{windowsPerFuture} and on other plans.
#' @param minR2,maxPValue filters applied as the pairs are fitted, as for
#'   \code{\link{ldDist}}: with \code{minR2} only pairs with r-squared at
#'   least \code{minR2}, with \code{maxPValue} only pairs with a p-value at
#'   most \code{maxPValue} have a row in the table or the file. \code{NULL},
#'   the default, keeps every pair.
#' @param threads on the sequential plan, the number of threads that scan
#'   the windows (a whole number from 1 to the limit that \code{\link{ldThreads}}
#'   states; by default
#'   \code{\link{ldThreads}()}). Futures use the threads of their node
#'   instead: \code{ldThreads()} there, divided between the workers of a
#'   cluster that share a node. The results do not depend on it.
#' @param fit,exact,confidence as in \code{\link{ldDist}}: by default
#'   (\code{fit = "maximum"}) every pair is fitted at the maximum of its
#'   likelihood, and with \code{fit = "em"} by the EM with its stopping rule,
#'   whose estimates of pairs with a flat likelihood can be far from it (see
#'   Details of \code{\link{ldAll}}); \code{exact} is the name of earlier
#'   releases for the same choice (\code{TRUE} \code{"maximum"}, \code{FALSE}
#'   \code{"em"}); the table, and a file, hold the numbers of the fit asked
#'   for; \code{confidence =
#'   TRUE} adds the columns \code{dPrimeLower} and \code{dPrimeUpper} (the
#'   bounds of D') to \code{statistics}.
#' @param minMaf as in \code{\link{ldAll}}: markers whose minor allele
#'   frequency is below this take no part, so the table holds none of their
#'   pairs. For a \code{.bed} file left on disk this loads its genotypes
#'   into memory.
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#'
#' @details
#' Within each chromosome the markers are sorted by position (ties keep
#' their input order). The core of a window is a run of \code{windowSize}
#' consecutive markers; the window adds every later marker within
#' \code{maxDistance} of the core's last marker, so it holds every partner of
#' a core marker. A pair is kept by the window whose core holds its marker
#' with the smaller position, which is exactly one window. Each window is
#' scanned with its markers in input order, by the distance scan of
#' \code{ldDist}, so every pair meets the engine exactly as in one
#' \code{ldDist} scan of all markers: the numbers are identical, not merely
#' close.
#'
#' Each window is a unit of work for one thread: it lays out the genotypes
#' of its markers and fits the pairs it keeps, 8 bytes per pair and 8 per
#' statistic of the table (with \code{file}, the text of the pair's row,
#' about 100 bytes with all nine) while the window waits to be written: with about 100 markers in 500 kb
#' and the default core of 500 markers, a window holds about 600 markers and
#' 55,000 pairs, and a few windows per thread are in memory at a time. Only
#' the pairs a window keeps are fitted; the markers past its core cost a
#' window only their share of preparing the genotypes. With futures, this
#' process holds \code{x}, the genotypes of the futures that are out (a few
#' more than there are workers) and, without \code{file}, the table.
#'
#' With \code{file}, numbers are written in their shortest exact form (as
#' \code{"0.1"} or \code{"0.3333333333333333"}), or with 17 significant
#' digits where the shortest form lies so close to the middle between two
#' doubles that a reader in extended precision could round it the other way
#' (a few numbers in 1,000); \code{NA}, \code{NaN} and \code{Inf} are
#' written as R writes them. So \code{read.delim(file)} gives the table's
#' values to the last bit wherever R reads numbers in extended precision (as
#' on x86-64). The text goes to a file without a name in the directory of
#' \code{file}, which takes the name \code{file} in one rename once the whole
#' table is written: a run that fails, is interrupted or is killed leaves no
#' file at \code{file} (a file already there stays as it was), and two runs
#' writing to one path each leave a whole file. Where the file system has no
#' files without a name, a hidden file beside \code{file} takes its place
#' and is removed on failure (a killed run leaves it). Marker and chromosome
#' names with a tab, a newline or a carriage return are refused, as they
#' would break the file's columns. On the sequential plan one thread writes
#' the windows' rows straight into the file in window order; with futures,
#' each run's text comes back to this process, which writes it in run order.
#' Either way the file is the same, byte for byte, whatever the plan and the
#' number of threads.
#'
#' A \code{.gz} file holds the same text compressed: each window's rows are
#' compressed (zlib's fastest level) on the thread that fitted them, into a
#' gzip member of their own, and the members, written one after the other in
#' window order, make one gzip file that \code{gzfile()},
#' \code{data.table::fread()}, \code{zcat} and \code{gzip -d} read back to
#' exactly the bytes of the plain file. It takes about a third of the plain
#' file's size (38 against 103 bytes per pair with \code{r2} and
#' \code{dPrime}). Compressing costs about a thread-second per 90 MB of
#' text: next to the fit of panels of thousands of individuals that is
#' little, while on 1,000 individuals, where the scan writes text faster than
#' zlib compresses it, the run takes up to twice as long.
#'
#' A \code{.ldbin} file holds the table as binary records that R reads
#' without parsing any text: a header (the statistics, the chromosome names,
#' each marker's chromosome and position, the marker names), then per window
#' the pairs' marker indices as 4-byte integers and each statistic as a
#' column of 8-byte doubles (4-byte integers for \code{n}, \code{nTyped} and
#' \code{df}), \code{NA} kept. A pair takes 8 bytes plus 8 per real and 4
#' per integer statistic: 24 bytes with \code{r2} and \code{dPrime}, less
#' than a quarter of the text. \code{\link{readLdBinary}} gives the table
#' (the same as the one \code{ldGenome} returns, to the bit) or the sparse
#' matrices of \code{sparse = TRUE}, of all chromosomes or only some: the
#' records of the others are skipped unread.
#'
#' On a plan whose futures are jobs of their own (\pkg{future.batchtools}'
#' schedulers, Slurm, SGE, LSF, Torque, and its \code{batchtools_local};
#' \pkg{future.callr}; a \code{cluster} plan, but not \code{multisession}),
#' each job costs an R start-up, so the genome is cut into few jobs of about
#' equal work: the work of a window is its pairs (and markers) times the
#' individuals, and a job gets consecutive windows worth about
#' \code{jobMinutes} minutes at about \eqn{10^9} of that work per second
#' on one thread (a job on more threads finishes sooner); at least one job
#' per worker where the plan knows its workers, at most one per window. A
#' job reads the SNPs of its windows from the \code{.bed} of
#' \code{readPlink(load = FALSE)} itself, so only the path and the marker
#' numbers travel (the \code{.bed} must be on storage the nodes share);
#' genotypes held in memory travel with the jobs, those of its markers only.
#' A job runs on \code{\link{ldThreads}()} threads of its node, which
#' honours the cores the scheduler gave it. \code{ldPrune} and
#' \code{ldBlocks} run a few chromosomes per job on such plans.
#'
#' With \code{file} on such a plan each job writes its rows to a part file
#' of its own in the hidden directory \code{.NAME.parts} beside the file
#' (\code{NAME} the file's name), written as the file itself is (a killed
#' job leaves no part), with a record of its size and of the job's input;
#' once every job is done, the parts are joined in order into the file,
#' which appears at once, and the directory is removed. When a job fails
#' (or is killed by the scheduler), the others finish and their parts are
#' kept, and \code{ldGenome} stops naming the directory: run the same call
#' again to run only the jobs whose parts are missing (a message tells how
#' many parts were kept). A part counts only for the same call: other
#' arguments, genotypes, a changed \code{.bed} or another cut into jobs
#' (another \code{jobMinutes}, or a plan with another number of workers)
#' start afresh. Without \code{file} each job returns its rows, joined here
#' in order; jobs of a scheduler get their input and return their rows
#' through uncompressed files of a hidden directory in the working
#' directory, which the nodes must share (as \pkg{future.batchtools}'
#' registry, \code{.future}, needs), removed at the end.
#'
#' Ctrl-C (Esc in the R GUIs) stops the scan within a fraction of a second
#' and leaves no thread, no memory and no file behind. A scan that has run
#' for a second and a half (the option \code{Tavilor.progressDelay}, in
#' seconds) and looks like needing at least as long again reports its
#' progress with \pkg{progressr}, in steps of windows (at most 1,000 steps);
#' a bar shows once progress handlers are enabled, for example with
#' \code{progressr::handlers(global = TRUE)} or inside
#' \code{progressr::with_progress()}. The scan never waits for the handlers:
#' they hear of progress at most every half second (less often for handlers
#' that take long, so that they take at most 2\% of the time) and at the end
#' with the whole amount, so that the bar reaches its end.
#'
#' @return
#' With \code{sparse = FALSE}, a data frame with one row per evaluated pair
#' (pairs that the engine skips, as described for \code{\link{ldDist}}, have
#' no row), ordered by \code{index1} and then \code{index2}: the same order
#' and orientation as the upper triangle of \code{ldDist}. Columns:
#' \code{chromosome}; \code{marker1}, \code{marker2} (names, or the marker
#' numbers as text when there are none); \code{index1 < index2}, the places
#' of the two markers in \code{x}; \code{position1}, \code{position2},
#' \code{distance}; for a reader's object (\code{\link{readPlink}},
#' \code{\link{readVcf}}), \code{alleles1} and \code{alleles2}, the
#' alleles of both markers in code order (not written to \code{file});
#' and the statistics \code{delta}, \code{delta2},
#' \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue}, \code{n},
#' \code{lod}, \code{nTyped}, \code{df}, as described for \code{\link{ldAll}} (those
#' chosen with \code{statistics}), and with \code{confidence = TRUE}
#' \code{dPrimeLower} and \code{dPrimeUpper}, the bounds of D' described
#' there (\code{NA} for pairs with a marker of more than two allele
#' classes). Its attribute \code{"skipped"} counts the
#' pairs within the distance without a row, by reason, as for
#' \code{ldAll}.
#'
#' With \code{file}, the file's path, invisibly. The file holds the same
#' columns and rows; its rows go window by window (by chromosome, in order
#' of first appearance, then by position), which is the table's order when
#' the markers of each chromosome come sorted by position.
#'
#' With \code{sparse = TRUE}, a list of that table (\code{pairs}) and one
#' square \code{dgCMatrix} object per statistic, named after it, one row and
#' column per marker in input order, that hold each pair in row
#' \code{index1} and column \code{index2}. Cells of pairs that were not
#' evaluated are not stored (they read as 0); an evaluated value of 0 is
#' stored.
#'
#' @seealso
#' \code{\link{ldDist}} for the scan of one window; \code{\link{readLdBinary}}
#' for \code{.ldbin} files; \code{vignette("genome",
#' package = "Tavilor")} for whole chromosomes on all cores and on a cluster.
#'
#' @examples
#' set.seed(1)
#' nMarker <- 60
#' x <- matrix(sample(1:2, 2 * nMarker * 40, replace = TRUE), 40)
#' chromosome <- rep(c("1", "2"), each = nMarker / 2)
#' positions <- c(cumsum(sample(1:2000, 30)), cumsum(sample(1:2000, 30)))
#' pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10)
#' head(pairs)
#' nrow(pairs)
#'
#' # r-squared and D' only, written to a file
#' file <- ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10,
#'                statistics = c("delta2", "dPrime"), file = tempfile(fileext = ".tsv"))
#' head(read.delim(file))
#'
#' \dontrun{
#' # on a cluster: runs of windows as futures, each on its node's cores
#' future::plan(future::cluster, workers = c("node1", "node2"))
#' progressr::with_progress(
#' pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000))
#' future::plan(future::sequential)
#'
#' # on a Slurm cluster: jobs of about 10 minutes that read the .bed themselves
#' # (see vignette("genome") for the template)
#' x <- readPlink("/shared/panel", load = FALSE)
#' future::plan(future.batchtools::batchtools_slurm, template = "batchtools.slurm.tmpl",
#'            resources = list(ncpus = 8, memory = 4096, walltime = 3600))
#' ldGenome(x, maxDistance = 500000, file = "/shared/panel.ld", jobMinutes = 10)
#' # after a failed job, the same call again runs only the missing parts
#' future::plan(future::sequential)
#' }
#' @rdname ldGenome
#' @export
ldGenome <- function(x, chromosome = markerChromosomes(x), positions = markerPositions(x),
                     maxDistance, windowSize = 500L, lumpThreshold = 0, markerNames = NULL,
                     sparse = FALSE, statistics = NULL, file = NULL, windowsPerFuture = NULL,
                     jobMinutes = 5, threads = ldThreads(),
                     minR2 = NULL, maxPValue = NULL, exact = NULL, confidence = FALSE,
                     fit = c("maximum", "em"), minMaf = 0, dosage = NULL) {
  force(chromosome)
  force(positions)
  alleles <- markerAlleles(x)
  # dosages become allele codes first; a SnpMatrix, whose calls the window
  # scan reads as they are, stays as it is
  dosage <- checkDosage(dosage, x)
  if (!is.null(dosage) && !inherits(x, "SnpMatrix")) x <- scanGenotypes(x, dosage)
  minMaf <- checkMinMaf(minMaf)
  if (minMaf > 0) {
    x <- withoutRareMarkers(
      if (inherits(x, "SnpMatrix")) x else scanGenotypes(x), minMaf,
      checkThreads(threads)
    )
  }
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
      allowNegative = FALSE
    )
    if (windowsPerFuture < 1L) stop("'windowsPerFuture' must be at least 1", call. = FALSE)
  }
  if (!is.numeric(jobMinutes) || length(jobMinutes) != 1L || is.na(jobMinutes) ||
    !is.finite(jobMinutes) || jobMinutes <= 0) {
    stop("'jobMinutes' must be a single positive number of minutes", call. = FALSE)
  }
  if (sparse && !is.null(outputFile)) {
    stop("'sparse = TRUE' needs the table in memory: give either 'sparse' or 'file'",
      call. = FALSE
    )
  }
  if (sparse && !requireNamespace("Matrix", quietly = TRUE)) {
    stop("'sparse = TRUE' needs the Matrix package", call. = FALSE)
  }

  # chromosomes in order of first appearance, markers by position within each
  chromosomeKey <- match(chromosome, unique(chromosome))
  byPosition <- order(chromosomeKey, positions, seq_len(nMarker))
  windows <- unlist(
    lapply(split(byPosition, chromosomeKey[byPosition]), chromosomeWindows,
      positions = positions, maxDistance = maxDistance,
      windowSize = windowSize
    ),
    recursive = FALSE, use.names = FALSE
  )

  textFields <- NULL
  header <- NULL
  handle <- NULL
  if (!is.null(outputFile)) {
    format <- outputFormat(outputFile$path)
    if (format == "binary") {
      textFields <- list(
        binary = match(
          as.character(chromosome),
          unique(as.character(chromosome))
        ),
        compress = FALSE
      )
      header <- binaryHeader(statistics, chromosome, positions, panel$markerNames)
    } else {
      textFields <- list(
        chromosomes = as.character(chromosome), names = panel$markerNames,
        compress = format == "gzip"
      )
      checkFileNames(unique(textFields$chromosomes), "chromosome names")
      if (!is.null(textFields$names)) checkFileNames(textFields$names, "marker names")
      header <- charToRaw(paste0(paste(genomeColumns(statistics), collapse = "\t"), "\n"))
    }
    # on a job plan the header is written by the first job, at the head of
    # its part
    handle <- .Call(
      C_tableOpen, outputFile$target, if (isJobPlan()) raw(0) else header,
      outputFile$inputs, format == "gzip"
    )
    on.exit(.Call(C_tableDiscard, handle))
  }
  scope <- list(
    maxDistance = maxDistance, lumpThreshold = lumpThreshold,
    statistics = match(statistics, statisticNames()), minR2 = minR2,
    maxPValue = maxPValue, fit = fit$fit, confidence = fit$confidence
  )
  scope <- c(scope, fitHooks())

  pieces <- list()
  skipped <- 0
  if (inherits(future::plan(), "sequential")) {
    output <- if (!is.null(handle)) c(textFields, list(file = handle))
    scanned <- scanWindows(
      list(
        genotypes = panel$genotypes, markerIndex = seq_len(nMarker),
        windows = nativeWindows(windows), positions = positions,
        output = output
      ),
      scope, threads, scanProgress(environment())
    )
    pieces <- list(scanned$pairs)
    skipped <- scanned$skipped
  } else if (isJobPlan()) {
    consume <- function(scanned) {
      skipped <<- skipped + scanned$skipped
      pieces[[length(pieces) + 1L]] <<- scanned$pairs
    }
    jobs <- genomeJobs(
      windowWork(windows, positions, maxDistance, panel$nIndividuals),
      jobMinutes, windowsPerFuture
    )
    runGenomeJobs(
      jobs, windows, panel, positions, textFields, scope, header, handle,
      outputFile$target, consume, scanProgress(environment())$report
    )
    if (!is.null(handle)) {
      return(invisible(outputFile$path))
    }
  } else {
    progress <- scanProgress(environment())$report
    consume <- function(scanned) {
      skipped <<- skipped + scanned$skipped
      # the workers wrote the file's bytes: text, gzip members or binary records
      if (!is.null(handle)) {
        .Call(C_tableWrite, handle, scanned$pairs, TRUE)
      } else {
        pieces[[length(pieces) + 1L]] <<- scanned$pairs
      }
    }
    runWindowFutures(
      windowRuns(windows, panel$cellsPerMarker, panel$nIndividuals, windowsPerFuture),
      makeInput = function(run) runInput(windows[run], panel, positions, textFields),
      scope = scope, consume = consume, progress = progress
    )
  }
  if (!is.null(handle)) {
    .Call(C_tableCommit, handle)
    return(invisible(outputFile$path))
  }

  pairs <- mergeGenomePieces(
    pieces, statistics, nMarker, panel$markerNames, chromosome,
    positions, alleles
  )
  attr(pairs, "skipped") <- skipped
  if (!sparse) {
    return(pairs)
  }
  c(list(pairs = pairs), genomeSparse(pairs, statistics, panel$markerNames, nMarker))
}

## Reads a binary table file of ldGenome() (binaryHeader()): its records
## straight into columns, those of the chromosomes asked for only (the
## others are skipped over unread), as ldGenome's table or the sparse
## matrices of ldGenome(sparse = TRUE).
#' @title Read a binary table of pairs written by ldGenome
#'
#' @description
#' Read the \code{.ldbin} file that \code{\link{ldGenome}(file = "*.ldbin")}
#' wrote, its columns straight from their binary records without parsing
#' text: the table of pairs, or a sparse matrix of each statistic, of all
#' chromosomes or only some.
#'
#' @param file the path of a \code{.ldbin} file of \code{\link{ldGenome}}.
#' @param chromosome \code{NULL} for the pairs of every chromosome, or the
#'   names of the chromosomes whose pairs to read; the records of the others
#'   are skipped without being read.
#' @param as \code{"table"} for the table \code{\link{ldGenome}} returns, or
#'   \code{"sparse"} for the matrices of \code{ldGenome(sparse = TRUE)}
#'   (needs the \pkg{Matrix} package).
#'
#' @details
#' The file holds a header (the statistics, the chromosome names, each
#' marker's chromosome and position, the marker names if the scan had any),
#' then a record per window: the pairs' marker indices as 4-byte integers
#' and each statistic as a column of 8-byte doubles, or 4-byte integers for
#' the integer statistics, \code{NA} kept. A pair takes 8 bytes plus 8 per
#' real and 4 per integer statistic. Numbers are in the byte order of the
#' machine that wrote the file, which the header records: a file written on
#' one machine reads on any other.
#'
#' @return
#' With \code{as = "table"}, a data frame with the columns of
#' \code{\link{ldGenome}}'s table (\code{chromosome}, \code{marker1},
#' \code{marker2}, \code{index1}, \code{index2}, \code{position1},
#' \code{position2}, \code{distance} and the statistics of the scan), ordered
#' by \code{index1} and \code{index2}: the table \code{ldGenome} returns
#' without \code{file}, value for value (without its attribute
#' \code{skipped}, which the file does not keep). With \code{as = "sparse"}, a named
#' list of sparse matrices (\code{dgCMatrix}), one per statistic, as
#' \code{ldGenome(sparse = TRUE)} gives them: markers by markers, each pair
#' at \code{[index1, index2]}, named by the markers.
#'
#' @seealso
#' \code{\link{ldGenome}}, which writes the file.
#'
#' @examples
#' set.seed(1)
#' x <- matrix(sample(1:2, 2 * 40 * 30, replace = TRUE), 30)
#' chromosome <- rep(c("1", "2"), each = 20)
#' positions <- c(cumsum(sample(1:2000, 20)), cumsum(sample(1:2000, 20)))
#' file <- tempfile(fileext = ".ldbin")
#' ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10,
#'        statistics = c("r2", "dPrime"), file = file)
#' pairs <- readLdBinary(file)
#' head(pairs)
#' inMemory <- ldGenome(x, chromosome, positions, maxDistance = 5000,
#'                    windowSize = 10, statistics = c("r2", "dPrime"))
#' identical(pairs$dPrime, inMemory$dPrime)
#' readLdBinary(file, chromosome = "2", as = "sparse")$dPrime[21:25, 21:25]
#' @keywords file
#' @rdname readLdBinary
#' @export
readLdBinary <- function(file, chromosome = NULL, as = c("table", "sparse")) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop("'file' must be the path of a file that ldGenome() wrote", call. = FALSE)
  }
  if (!file.exists(file)) stop(sprintf("'file': '%s' does not exist", file), call. = FALSE)
  if (!is.null(chromosome) && (!is.atomic(chromosome) || anyNA(chromosome))) {
    stop("'chromosome' must be NULL or a vector of chromosome names", call. = FALSE)
  }
  as <- match.arg(as)
  if (as == "sparse" && !requireNamespace("Matrix", quietly = TRUE)) {
    stop("'as = \"sparse\"' needs the Matrix package", call. = FALSE)
  }
  con <- file(file, "rb")
  on.exit(close(con))
  bad <- function(what) {
    stop(sprintf("'file': '%s' is not a binary table of ldGenome() (%s)", file, what),
      call. = FALSE
    )
  }
  magic <- readBin(con, "raw", nchar(binaryMagic))
  if (!identical(magic, charToRaw(binaryMagic))) bad("it does not start as one")
  endian <- "little"
  version <- readBin(con, "integer", 1L, endian = endian)
  if (identical(version, 16777216L)) {
    endian <- "big"
    version <- 1L
  }
  if (!identical(version, binaryVersion)) {
    bad(sprintf("version %s, where this Tavilor reads %d", version, binaryVersion))
  }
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
  wanted <- if (is.null(chromosome)) {
    seq_along(chromosomeNames)
  } else {
    which(chromosomeNames %in% as.character(chromosome))
  }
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
      values <- readBin(con, types[[statistic]], n, size = if (types[[statistic]] == "double") {
        8L
      } else {
        4L
      }, endian = endian)
      if (length(values) != n) bad("it ends too early")
      piece[[statistic]] <- values
    }
    pieces[[length(pieces) + 1L]] <- piece
  }
  pairs <- mergeGenomePieces(
    pieces, statistics, nMarker, markerNames, markerChromosome,
    positions
  )
  if (as == "table") {
    return(pairs)
  }
  genomeSparse(pairs, statistics, markerNames, nMarker)
}
