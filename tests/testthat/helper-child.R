# Native routines print on the process's standard output, which R's console
# capture does not see: run such code in a child R and collect its output.
# Standard error is dropped, kept apart (as `errors`) or merged into `lines`
# in the order of writing; `loadPackage = FALSE` leaves Tavilor unattached.
runInChild <- function(code, stderr = c("discard", "separate", "merge"),
                       loadPackage = TRUE) {
  stderr <- match.arg(stderr)
  script <- tempfile(fileext = ".R")
  errorFile <- tempfile(fileext = ".txt")
  on.exit(unlink(c(script, errorFile)))
  writeLines(c(if (loadPackage) "suppressPackageStartupMessages(library(Tavilor))",
               code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)),
                                  stdout = TRUE,
                                  stderr = switch(stderr, discard = FALSE,
                                                  separate = errorFile, merge = TRUE),
                                  env = paste0("R_LIBS=", shQuote(libs))))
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
  c(sprintf("logFile <- %s", deparse(logFile)),
    "note <- function(...) cat(paste(...), sprintf('%.3f', as.numeric(Sys.time())), '\\n',",
    "                          file = logFile, append = TRUE)",
    "rss <- function() as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1',",
    "  grep('^VmRSS', readLines('/proc/self/status'), value = TRUE))) / 1024")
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
    env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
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
  list(lines = if (file.exists(logFile)) readLines(logFile) else character(),
       output = if (file.exists(outFile)) readLines(outFile) else character(),
       signalled = signalled)
}

# The steps of a runInterrupted() log that ended ("interrupted" or
# "finished"), with the seconds from their signal to their end.
interruptOutcomes <- function(run) {
  outcomes <- grep("^(interrupted|finished) ", run$lines, value = TRUE)
  rows <- lapply(outcomes, function(line) {
    fields <- strsplit(trimws(line), " ")[[1]]
    name <- paste(fields[-c(1, length(fields))], collapse = " ")
    data.frame(step = name, outcome = fields[1],
               latency = as.numeric(fields[length(fields)]) - run$signalled[[name]])
  })
  do.call(rbind, rows)
}
