# Runs code in a child R and collects its output, for code that must not run
# in this process: a call that may crash R, or one that needs a fresh session
# (the package not loaded, a package not attached). What the package writes
# on R's console is caught in this process by captureConsole()
# (helper-console.R). Standard error is dropped, kept apart (as `errors`) or
# merged into `lines` in the order of writing; `loadPackage = FALSE` leaves
# Tavilor unattached.
runInChild <- function(code, stderr = c("discard", "separate", "merge"),
                       loadPackage = TRUE) {
  stderr <- match.arg(stderr)
  script <- tempfile(fileext = ".R")
  errorFile <- tempfile(fileext = ".txt")
  on.exit(unlink(c(script, errorFile)))
  writeLines(c(
    if (loadPackage) "suppressPackageStartupMessages(library(Tavilor))",
    code
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)),
    stdout = TRUE,
    stderr = switch(stderr,
      discard = FALSE,
      separate = errorFile,
      merge = TRUE
    ),
    env = paste0("R_LIBS=", shQuote(libs))
  ))
  status <- attr(out, "status")
  attr(out, "status") <- NULL
  result <- list(lines = out, status = if (is.null(status)) 0L else status)
  if (stderr == "separate") {
    result$errors <- if (file.exists(errorFile)) readLines(errorFile) else character()
  }
  result
}

# The lines of a child's script that define note(...), which appends its
# words and the time to `logFile`, and rss(), the child's resident memory in
# MB (from /proc).
childNotes <- function(logFile) {
  c(
    sprintf("logFile <- %s", deparse(logFile)),
    "note <- function(...) cat(paste(...), sprintf('%.3f', as.numeric(Sys.time())), '\\n',",
    "                          file = logFile, append = TRUE)",
    "rss <- function() as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1',",
    "  grep('^VmRSS', readLines('/proc/self/status'), value = TRUE))) / 1024"
  )
}

# Runs `script` in an interactive child R, as a user's session, and sends it
# SIGINT (a user's Ctrl-C) `wait(line)` seconds after each line of `logFile`
# that starts with "start"; the script notes its steps in `logFile`, each
# line ending in the time it was written. Gives the log's lines, the child's
# output and, by the name of each started step (the words between "start"
# and the time), the time its signal was sent.
runInterrupted <- function(script, logFile, wait, timeout = 600) {
  directory <- dirname(logFile)
  scriptFile <- file.path(directory, "script.R")
  outFile <- file.path(directory, "out")
  writeLines(script, scriptFile)
  child <- processx::process$new(
    file.path(R.home("bin"), "R"), c("--interactive", "--no-save", "--quiet", "--vanilla"),
    stdin = scriptFile, stdout = outFile, stderr = "2>&1",
    env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  )
  on.exit(child$kill())
  signalled <- list()
  seen <- character()
  deadline <- Sys.time() + timeout
  while (child$is_alive() && Sys.time() < deadline) {
    lines <- if (file.exists(logFile)) readLines(logFile) else character()
    for (line in setdiff(lines, seen)) {
      seen <- c(seen, line)
      if (!startsWith(line, "start")) next
      fields <- strsplit(line, " ")[[1]]
      started <- as.numeric(fields[length(fields)])
      Sys.sleep(max(0, started + wait(line) - as.numeric(Sys.time())))
      signalled[[paste(fields[-c(1, length(fields))], collapse = " ")]] <- as.numeric(Sys.time())
      child$interrupt()
    }
    Sys.sleep(0.02)
  }
  list(
    lines = if (file.exists(logFile)) readLines(logFile) else character(),
    output = if (file.exists(outFile)) readLines(outFile) else character(),
    signalled = signalled
  )
}

# The steps of a runInterrupted() log that ended ("interrupted" or
# "finished"), with the seconds from their signal to their end.
interruptOutcomes <- function(run) {
  outcomes <- grep("^(interrupted|finished) ", run$lines, value = TRUE)
  rows <- lapply(outcomes, function(line) {
    fields <- strsplit(trimws(line), " ")[[1]]
    name <- paste(fields[-c(1, length(fields))], collapse = " ")
    data.frame(
      step = name, outcome = fields[1],
      latency = as.numeric(fields[length(fields)]) - run$signalled[[name]]
    )
  })
  do.call(rbind, rows)
}

# The readers under Ctrl-C (for runInterrupted; bench/readers.R times it
# too): files of the two extreme shapes, 200,000 individuals and a million
# markers (and a .bed of a gigabyte), each read for longer than the wait
# before the signal, and pipes
# that nobody writes to. After every interrupted call the same readers read
# small files, noted as "again TRUE" when they give what they gave before.
readerInterruptScript <- function(logFile, dataDir) {
  c(
    "suppressPackageStartupMessages(library(Tavilor))",
    childNotes(logFile),
    sprintf("dataDir <- %s", deparse(dataDir)),
    "file <- function(name) file.path(dataDir, name)",
    # one line repeated: the reading, not the writing, takes the time
    "writeText <- function(base, nIndividuals, nMarker) {",
    "  line <- paste(c('F', 'I', 0, 0, 1, -9, rep(c('A', 'C'), nMarker)), collapse = ' ')",
    "  writeLines(rep(line, nIndividuals), paste0(base, '.ped'))",
    "  writeLines(sprintf('1 m%d 0 %d', seq_len(nMarker), seq_len(nMarker)), paste0(base, '.map'))",
    "}",
    "writePedigree <- function(path, nIndividuals, nMarker) {",
    "  line <- paste(c(1, 1, 0, 0, 1, 1, rep(1:2, nMarker)), collapse = ' ')",
    "  writeLines(c(paste0('m', seq_len(nMarker), collapse = ' '), rep(line, nIndividuals)), path)",
    "}",
    "writeText(file('samples'), 200000, 100)",
    "writeText(file('markers'), 20, 1e6)",
    "writePedigree(file('samples.txt'), 200000, 100)",
    "writePedigree(file('markers.txt'), 20, 1e6)",
    # a .bed of 40,000 individuals and 100,000 SNPs (1 GB, every call the
    # first homozygote), written sparse: its reading, not its writing, takes
    # the time
    "writeBed <- function(base, nIndividuals, nSnp) {",
    "  con <- base::file(paste0(base, '.bed'), 'wb')",
    "  writeBin(as.raw(c(0x6c, 0x1b, 0x01)), con)",
    "  seek(con, 3 + nSnp * nIndividuals / 4 - 1, rw = 'write')",
    "  writeBin(as.raw(0), con)",
    "  close(con)",
    "  writeLines(sprintf('F%d I%d 0 0 1 -9', seq_len(nIndividuals), seq_len(nIndividuals)),",
    "             paste0(base, '.fam'))",
    "  writeLines(sprintf('1 s%d 0 %d A C', seq_len(nSnp), seq_len(nSnp)), paste0(base, '.bim'))",
    "}",
    "writeBed(file('large'), 40000, 100000)",
    "writeText(file('small'), 3, 2)",
    "writePedigree(file('small.txt'), 3, 2)",
    "small <- list(readPlinkText(file('small')), readPed(file('small.txt'), 6))",
    "for (name in c('ped', 'bim')) system2('mkfifo', shQuote(file(name)))",
    "file.copy(file('small.map'), file('small.bim'))",
    "calls <- list(",
    "  'readPlinkText 200000 individuals' = quote(readPlinkText(file('samples'))),",
    "  'readPlinkText 1000000 markers' = quote(readPlinkText(file('markers'))),",
    "  'readPlinkText unwritten pipe' = quote(readPlinkText(ped = file('ped'), map = file('small.map'))),",
    "  'readPlink unwritten pipe' = quote(readPlink(bed = file('small.map'), bim = file('bim'),",
    "                                              fam = file('small.map'))),",
    "  'readPlink 1 GB .bed' = quote(readPlink(file('large'))),",
    "  'readPed 200000 individuals' = quote(readPed(file('samples.txt'), 6)),",
    "  'readPed 1000000 markers' = quote(readPed(file('markers.txt'), 6)))",
    "for (name in names(calls)) {",
    "  note('start', name)",
    "  outcome <- tryCatch({ eval(calls[[name]]); 'finished' },",
    "                      interrupt = function(e) 'interrupted')",
    "  note(outcome, name)",
    "  again <- list(readPlinkText(file('small')), readPed(file('small.txt'), 6))",
    "  note('again', identical(again, small))",
    "}",
    "note('done')",
    "q('no')"
  )
}
