# Ctrl-C during a scan: an interactive R gets SIGINT while a scan runs, as a
# user's Ctrl-C sends it. The scan must stop within a second with R's own
# interrupt condition, leave no thread and no memory behind, and leave no
# file behind when it was writing one.

interruptScript <- function(logFile, outputFile) {
  c("suppressPackageStartupMessages(library(Tavilor))",
    sprintf("logFile <- %s", deparse(logFile)),
    sprintf("outputFile <- %s", deparse(outputFile)),
    "note <- function(...) cat(paste(...), sprintf('%.3f', as.numeric(Sys.time())), '\\n',",
    "                          file = logFile, append = TRUE)",
    "rss <- function() as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1',",
    "  grep('^VmRSS', readLines('/proc/self/status'), value = TRUE))) / 1024",
    "set.seed(1)",
    # multi-allelic markers make every pair long, so that the scans last
    # seconds without big results; two-allele markers go through the kernel
    "multi <- matrix(sample.int(4L, 1000L * 2000L, replace = TRUE), 1000L)",
    "twoAllele <- matrix(sample.int(2L, 3000L * 12000L, replace = TRUE), 3000L)",
    "scans <- list(",
    "  'all 1' = quote(ldAll(multi, threads = 1)),",
    "  'all 2' = quote(ldAll(multi, threads = 2)),",
    "  'band 1' = quote(ldBand(multi, 900, threads = 1)),",
    "  'band 2' = quote(ldBand(multi, 900, threads = 2)),",
    "  'distance 1' = quote(ldDist(multi, 1:1000, 900, threads = 1)),",
    "  'distance 2' = quote(ldDist(multi, 1:1000, 900, threads = 2)),",
    "  'genome 2' = quote(ldGenome(multi, rep(1L, 1000), 1:1000, 900, threads = 2)),",
    "  'genome file 1' = quote(ldGenome(twoAllele, rep(1L, 6000), 1:6000, 5000,",
    "                                   file = outputFile, threads = 1)),",
    "  'genome file 2' = quote(ldGenome(twoAllele, rep(1L, 6000), 1:6000, 5000,",
    "                                   file = outputFile, threads = 2)))",
    "for (name in names(scans)) {",
    "  note('start', name)",
    "  outcome <- tryCatch({ eval(scans[[name]]); 'finished' },",
    "                      interrupt = function(e) 'interrupted')",
    "  note(outcome, name)",
    "}",
    "for (k in 1:20) {",
    "  note('start memory', k)",
    "  tryCatch(ldAll(multi, threads = 2), interrupt = function(e) NULL)",
    "  invisible(gc())",
    "  note('memory', k, rss())",
    "}",
    "small <- ldAll(multi[, 1:20], threads = 2)",
    "note('after', identical(small$chiSq, ldAll(multi[, 1:20], threads = 1)$chiSq))",
    "note('done')",
    "q('no')")
}

test_that("Ctrl-C stops every scan within a second and leaves nothing behind", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "needs /proc to read resident memory")
  skip_if_not_installed("processx")
  directory <- withr::local_tempdir()
  logFile <- file.path(directory, "log")
  outputFile <- file.path(directory, "pairs.tsv")
  script <- file.path(directory, "script.R")
  writeLines(interruptScript(logFile, outputFile), script)
  child <- processx::process$new(
    file.path(R.home("bin"), "R"), c("--interactive", "--no-save", "--quiet", "--vanilla"),
    stdin = script, stdout = file.path(directory, "out"), stderr = "2>&1",
    env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
  withr::defer(child$kill())

  signalled <- list()
  seen <- character()
  deadline <- Sys.time() + 600
  while (child$is_alive() && Sys.time() < deadline) {
    lines <- if (file.exists(logFile)) readLines(logFile) else character()
    for (line in setdiff(lines, seen)) {
      seen <- c(seen, line)
      if (!startsWith(line, "start")) next
      fields <- strsplit(line, " ")[[1]]
      started <- as.numeric(fields[length(fields)])
      wait <- if (startsWith(line, "start memory")) 0.3 else 1
      Sys.sleep(max(0, started + wait - as.numeric(Sys.time())))
      signalled[[paste(fields[-c(1, length(fields))], collapse = " ")]] <- as.numeric(Sys.time())
      child$interrupt()
    }
    Sys.sleep(0.02)
  }
  lines <- readLines(logFile)
  expect_true("done" %in% sub(" [0-9.]+ *$", "", lines),
              info = paste(readLines(file.path(directory, "out")), collapse = "\n"))

  outcomes <- grep("^(interrupted|finished) ", lines, value = TRUE)
  expect_length(outcomes, 9L)
  for (line in outcomes) {
    fields <- strsplit(trimws(line), " ")[[1]]
    name <- paste(fields[-c(1, length(fields))], collapse = " ")
    expect_identical(fields[1], "interrupted", label = name)
    latency <- as.numeric(fields[length(fields)]) - signalled[[name]]
    expect_lt(latency, 1, label = paste(name, "latency"))
  }
  # memory after the 5th and the 20th interrupted call: flat, not growing
  memory <- grep("^memory ", lines, value = TRUE)
  resident <- as.numeric(vapply(strsplit(memory, " "), `[`, character(1), 3L))
  expect_length(resident, 20L)
  expect_lt(resident[20] - resident[5], 25)
  expect_true(any(grepl("^after TRUE", lines)))
  # an interrupted run leaves no output file and no temporary one
  expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE),
                   c("log", "out", "script.R"))
})
