# Ctrl-C during a scan: an interactive R gets SIGINT while a scan runs, as a
# user's Ctrl-C sends it. The scan must stop within a second with R's own
# interrupt condition, leave no thread and no memory behind, and leave no
# file behind when it was writing one.

interruptScript <- function(logFile, outputFile) {
  c(
    "suppressPackageStartupMessages(library(Tavilor))",
    childNotes(logFile),
    sprintf("outputFile <- %s", deparse(outputFile)),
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
    "q('no')"
  )
}

test_that("Ctrl-C stops every scan within a second and leaves nothing behind", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "needs /proc to read resident memory")
  skip_if_not_installed("processx")
  directory <- withr::local_tempdir()
  logFile <- file.path(directory, "log")
  outputFile <- file.path(directory, "pairs.tsv")
  # The signal comes 0.3 s into a scan of `multi`, well into its pairs (its
  # layout takes milliseconds; the scans run for seconds), and 1 s into a
  # scan that writes a file, so that the file is being written when it comes.
  run <- runInterrupted(interruptScript(logFile, outputFile), logFile,
    wait = function(line) if (grepl("file", line)) 1 else 0.3
  )
  lines <- run$lines
  expect_true("done" %in% sub(" [0-9.]+ *$", "", lines),
    info = paste(run$output, collapse = "\n")
  )

  outcomes <- interruptOutcomes(run)
  expect_identical(nrow(outcomes), 9L)
  for (k in seq_len(nrow(outcomes))) {
    expect_identical(outcomes$outcome[k], "interrupted", label = outcomes$step[k])
    expect_lt(outcomes$latency[k], 1, label = paste(outcomes$step[k], "latency"))
  }
  # memory after the 5th and the 20th interrupted call: flat, not growing
  memory <- grep("^memory ", lines, value = TRUE)
  resident <- as.numeric(vapply(strsplit(memory, " "), `[`, character(1), 3L))
  expect_length(resident, 20L)
  expect_lt(resident[20] - resident[5], 25)
  expect_true(any(grepl("^after TRUE", lines)))
  # an interrupted run leaves no output file and no temporary one
  expect_identical(
    list.files(directory, all.files = TRUE, no.. = TRUE),
    c("log", "out", "script.R")
  )
})

# Ctrl-C while readVcf reads: the reader looks at the clock every record and,
# within a record, every few thousand samples, so it stops as soon on a file
# of 200,000 samples as on one of millions of short records.
vcfInterruptScript <- function(logFile, files, small) {
  c(
    "suppressPackageStartupMessages(library(Tavilor))",
    childNotes(logFile),
    sprintf("files <- %s", paste(deparse(files), collapse = "")),
    sprintf("small <- %s", deparse(small)),
    "expected <- readVcf(small)",
    "for (name in names(files)) {",
    "  note('start', name)",
    "  outcome <- tryCatch({ readVcf(files[[name]]); 'finished' },",
    "                      interrupt = function(e) 'interrupted')",
    "  note(outcome, name)",
    "}",
    "for (k in 1:10) {",
    "  note('start memory', k)",
    "  tryCatch(readVcf(files[[1]]), interrupt = function(e) NULL)",
    "  invisible(gc())",
    "  note('memory', k, rss())",
    "}",
    "note('after', identical(readVcf(small), expected))",
    "note('done')",
    "q('no')"
  )
}

test_that("Ctrl-C stops readVcf within half a second, whatever the shape of the file", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "needs /proc to read resident memory")
  skip_if_not_installed("processx")
  skipWithoutVcfTools()
  directory <- withr::local_tempdir()
  data <- withr::local_tempdir()
  # each takes seconds to read whole (2,000 records of 200,000 samples; 3
  # million records of 10), and is signalled 0.3 s into the reading. Under
  # AddressSanitizer (tools/sanitize.sh preloads it) htslib's reading of a
  # header of 200,000 samples alone takes minutes, as that allocator moves
  # the sample table at each of its reallocations: the wide file is left out
  # there.
  sanitized <- grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)
  files <- c(
    if (!sanitized) {
      c(wide = repeatedVcf(file.path(data, "wide.vcf.gz"), 200000L, 20L, 100L))
    },
    long = repeatedVcf(file.path(data, "long.vcf.gz"), 10L, 100000L, 30L)
  )
  small <- repeatedVcf(file.path(data, "small.vcf.gz"), 3L, 5L, 1L)
  logFile <- file.path(directory, "log")
  run <- runInterrupted(vcfInterruptScript(logFile, files, small), logFile,
    wait = function(line) 0.3
  )
  expect_true("done" %in% sub(" [0-9.]+ *$", "", run$lines),
    info = paste(run$output, collapse = "\n")
  )
  outcomes <- interruptOutcomes(run)
  expect_identical(outcomes$step, names(files))
  expect_identical(outcomes$outcome, rep("interrupted", length(files)))
  # a check every 0.1 s leaves a wide margin below half a second
  expect_true(all(outcomes$latency < 0.5), info = paste(outcomes$latency, collapse = " "))
  # ten interrupted reads leave the memory flat (in MB, well above the
  # noise of R's heap) and the next read whole
  memory <- grep("^memory ", run$lines, value = TRUE)
  resident <- as.numeric(vapply(strsplit(memory, " "), `[`, character(1), 3L))
  expect_length(resident, 10L)
  expect_lt(resident[10] - resident[3], 25)
  expect_true(any(grepl("^after TRUE", run$lines)))
})

test_that("Ctrl-C stops every reader at once and leaves nothing that breaks the next call", {
  skip_on_cran()
  skip_if_not_installed("processx")
  skip_if(!nzchar(Sys.which("mkfifo")), "needs mkfifo")
  directory <- withr::local_tempdir()
  dataDir <- withr::local_tempdir()
  logFile <- file.path(directory, "log")
  # the signal comes 0.3 s into a file's reading, 0.5 s into a pipe's wait
  run <- runInterrupted(readerInterruptScript(logFile, dataDir), logFile,
    wait = function(line) if (grepl("pipe", line)) 0.5 else 0.3
  )
  expect_true("done" %in% sub(" [0-9.]+ *$", "", run$lines),
    info = paste(run$output, collapse = "\n")
  )
  outcomes <- interruptOutcomes(run)
  expect_identical(nrow(outcomes), 7L)
  for (k in seq_len(nrow(outcomes))) {
    expect_identical(outcomes$outcome[k], "interrupted", label = outcomes$step[k])
    # the readers poll every 20 ms (50 ms on a pipe); the bound leaves room
    # for a machine busy with other work, as the scans' test does
    expect_lt(outcomes$latency[k], 1, label = paste(outcomes$step[k], "latency"))
  }
  expect_identical(sum(grepl("^again TRUE", run$lines)), 7L)
})
