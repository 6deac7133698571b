# ldGenome, ldPrune and ldBlocks on plans whose futures are jobs
# (future.callr, future.batchtools): jobs of about equal work, the .bed read
# by the job, part files joined in order and kept for a rerun.

test_that("a window's work counts its pairs, and jobs share the work out in order", {
  set.seed(31)
  positions <- sample(cumsum(sample(1:30, 120, replace = TRUE)))
  chromosome <- rep(c(1L, 2L), c(70, 50))
  maxDistance <- 70
  windows <- unlist(
    lapply(
      split(order(chromosome, positions), chromosome[order(
        chromosome,
        positions
      )]),
      Tavilor:::chromosomeWindows,
      positions = positions,
      maxDistance = maxDistance, windowSize = 9L
    ),
    recursive = FALSE, use.names = FALSE
  )
  nIndividuals <- 10
  work <- Tavilor:::windowWork(windows, positions, maxDistance, nIndividuals)
  # the work is (pairs + markers) times the individuals, and the pairs of all
  # windows are all the pairs within the distance
  markers <- vapply(windows, function(w) length(w$markers), numeric(1))
  expect_equal(
    sum(work / nIndividuals - markers),
    nrow(pairsWithin(chromosome, positions, maxDistance))
  )

  oldPlan <- future::plan(future::sequential)
  withr::defer(future::plan(oldPlan))
  perMinute <- 60 * Tavilor:::.workPerSecond
  cases <- list(
    list(plan = future::sequential, minutes = 10, jobs = 1),
    # work enough for 3.5 jobs of the minutes asked: 4 jobs
    list(plan = future::sequential, minutes = sum(work) / 3.5 / perMinute, jobs = 4),
    # at least a job per worker ...
    list(plan = future.callr::callr, workers = 5, minutes = 10, jobs = 5),
    # ... but never more jobs than windows
    list(plan = future.callr::callr, workers = 500, minutes = 10, jobs = length(windows)),
    list(plan = future::sequential, minutes = 1e-12, jobs = length(windows))
  )
  for (case in cases) {
    if (identical(case$plan, future.callr::callr)) {
      skip_if_not_installed("future.callr")
      future::plan(case$plan, workers = case$workers)
    } else {
      future::plan(case$plan)
    }
    jobs <- Tavilor:::genomeJobs(work, case$minutes, windowsPerFuture = NULL)
    label <- sprintf("%d jobs", case$jobs)
    expect_length(jobs, case$jobs)
    # consecutive windows, every one once, in order
    expect_identical(unlist(jobs), seq_along(windows), label = label)
    # equal shares, give or take a window's work
    shares <- vapply(jobs, function(job) sum(work[job]), numeric(1))
    expect_lte(max(abs(shares - sum(work) / length(jobs))), max(work), label = label)
  }
  # windowsPerFuture, when given, sets the windows of a job
  fixed <- Tavilor:::genomeJobs(work, 10, windowsPerFuture = 4)
  expect_identical(unlist(fixed), seq_along(windows))
  expect_true(all(utils::head(lengths(fixed), -1L) == 4L) && utils::tail(lengths(fixed), 1L) <= 4L)
})

test_that("ldGenome through job plans gives the one-process rows and file bytes", {
  skip_on_cran()
  set.seed(32)
  directory <- withr::local_tempdir()
  panel <- threeChromosomeBed(directory)
  inputs <- panelForms(panel)
  onDisk <- inputs$bedOnDisk
  scan <- function(x, ...) {
    ldGenome(x, panel$chromosome, panel$positions, 10000,
      windowSize = 8, ...
    )
  }
  reference <- lapply(inputs, scan)
  referenceFile <- scan(onDisk, file = file.path(directory, "reference.tsv"))
  bytes <- function(path) readBin(path, "raw", file.size(path))
  # a job of the local batch scheduler takes seconds: it scans the .bed alone
  plans <- list(callr = names(inputs), batchtools = "bedOnDisk")
  for (planName in names(plans)) {
    skip_if_not_installed(if (planName == "callr") "future.callr" else "future.batchtools")
    local({
      localJobPlan(planName)
      output <- withr::local_tempdir()
      for (name in plans[[planName]]) {
        label <- paste(planName, name)
        # several jobs: of two windows each, and one per window (jobMinutes
        # far below a window's work)
        expect_identical(scan(inputs[[name]], windowsPerFuture = 2), reference[[name]],
          label = label
        )
        file <- file.path(output, paste0(name, ".tsv"))
        expect_identical(scan(inputs[[name]], file = file, jobMinutes = 1e-12), file,
          label = label
        )
        expect_identical(bytes(file), bytes(referenceFile), label = label)
      }
      # one job (a worker, jobs of 5 minutes): its part becomes the file,
      # which replaces the file there and keeps its mode
      replaced <- file.path(output, "replaced.tsv")
      writeLines("an older table", replaced)
      Sys.chmod(replaced, "600", use_umask = FALSE)
      if (planName == "callr") future::plan(future.callr::callr, workers = 1L)
      expect_identical(scan(onDisk, file = replaced), replaced, label = planName)
      expect_identical(bytes(replaced), bytes(referenceFile), label = planName)
      expect_identical(format(file.mode(replaced)), "600", label = planName)
      # the parts are gone once joined
      expect_setequal(
        list.files(output, all.files = TRUE, no.. = TRUE),
        c(paste0(plans[[planName]], ".tsv"), "replaced.tsv")
      )
    })
  }
})

test_that("job plans write gzip and binary files that read back as the one-process ones", {
  skip_on_cran()
  skip_if_not_installed("future.callr")
  set.seed(33)
  directory <- withr::local_tempdir()
  panel <- threeChromosomeBed(directory)
  onDisk <- readPlink(panel$prefix, load = FALSE)
  scan <- function(...) {
    ldGenome(onDisk, panel$chromosome, panel$positions, 10000,
      windowSize = 8, ...
    )
  }
  bytes <- function(path) readBin(path, "raw", file.size(path))
  unzipped <- function(path) {
    connection <- gzfile(path, "rb")
    on.exit(close(connection))
    readBin(connection, "raw", 1e8)
  }
  plain <- scan(file = file.path(directory, "reference.tsv"))
  binary <- scan(file = file.path(directory, "reference.ldbin"))
  localJobPlan("callr")
  output <- withr::local_tempdir()
  # several jobs (one per window), then one job whose part becomes the file
  for (jobMinutes in c(1e-12, 5)) {
    label <- sprintf("jobMinutes = %g", jobMinutes)
    gz <- scan(file = file.path(output, "table.tsv.gz"), jobMinutes = jobMinutes)
    expect_identical(unzipped(gz), bytes(plain), label = label)
    bin <- scan(file = file.path(output, "table.ldbin"), jobMinutes = jobMinutes)
    expect_identical(bytes(bin), bytes(binary), label = label)
    expect_identical(readLdBinary(bin), readLdBinary(binary), label = label)
  }
  expect_setequal(
    list.files(output, all.files = TRUE, no.. = TRUE),
    c("table.tsv.gz", "table.ldbin")
  )
})

test_that("a rerun after a failed job runs only the jobs whose parts are missing", {
  skip_on_cran()
  skip_if_not_installed("future.callr")
  set.seed(33)
  directory <- withr::local_tempdir()
  panel <- threeChromosomeBed(directory)
  x <- readPlink(panel$prefix, load = FALSE)
  scan <- function(file, maxDistance = 10000) {
    ldGenome(x, maxDistance = maxDistance, windowSize = 4, windowsPerFuture = 3, file = file)
  }
  reference <- scan(file.path(directory, "reference.tsv"))
  localJobPlan("callr")
  file <- file.path(directory, "pairs.tsv")
  parts <- file.path(directory, ".pairs.tsv.parts")
  bytes <- function(path) readBin(path, "raw", file.size(path))

  # job 2 fails: the others finish and keep their parts, the file is not made
  failure <- withr::with_options(list(Tavilor.failJobs = 2L), expect_error(scan(file)))
  expect_match(conditionMessage(failure), "job 2 failed", fixed = TRUE)
  expect_match(conditionMessage(failure), "the same call again runs only the others",
    fixed = TRUE
  )
  expect_false(file.exists(file))
  done <- list.files(parts, "^part-[0-9]+$")
  nJobs <- length(done) + 1L
  expect_gte(nJobs, 4L)
  expect_false("part-00002" %in% done)
  expect_true(all(file.exists(file.path(parts, paste0(done, ".done")))))

  # a part cut short (as by a full disk under a record of its full size) is
  # not done, nor is one without its record (as a job killed before writing
  # it leaves); a half-written part never has the part's name at all
  cut <- file.path(parts, "part-00003")
  writeBin(utils::head(bytes(cut), -5L), cut)
  unlink(file.path(parts, "part-00004.done"))
  # the rerun would fail if it ran any job of a part kept: only 2, 3, 4 run
  kept <- setdiff(seq_len(nJobs), 2:4)
  withr::with_options(
    list(Tavilor.failJobs = kept),
    expect_message(
      expect_identical(scan(file), file),
      sprintf("%d of %d parts kept", length(kept), nJobs)
    )
  )
  expect_identical(bytes(file), bytes(reference))
  expect_false(dir.exists(parts))

  # parts of a call with other arguments are never taken: every job reruns
  withr::with_options(list(Tavilor.failJobs = 1L), expect_error(scan(file, 5000), "job 1"))
  expect_true(dir.exists(parts))
  expect_no_message(scan(file))
  expect_identical(bytes(file), bytes(reference))
  expect_false(dir.exists(parts))
})

test_that("ldPrune and ldBlocks through job plans match the one-process results", {
  skip_on_cran()
  skip_if_not_installed("snpStats")
  set.seed(34)
  directory <- withr::local_tempdir()
  panel <- threeChromosomeBed(directory)
  inputs <- panelForms(panel)
  onDisk <- inputs$bedOnDisk
  prune <- function(x) {
    ldPrune(x,
      window = 6, step = 2, threshold = 0.3,
      chromosome = panel$chromosome, positions = panel$positions
    )
  }
  # the native rule, and the R rule from the bounds of a scan
  blocks <- function(x, fit = "maximum") {
    ldBlocks(x,
      chromosome = panel$chromosome,
      positions = panel$positions, fit = fit
    )
  }
  pruned <- lapply(inputs, prune)
  found <- lapply(inputs, blocks)
  foundEm <- lapply(inputs, blocks, fit = "em")
  # the fixture's blocks are found, and pruning removes markers of them
  expect_gte(nrow(found$bedOnDisk), 6L)
  expect_gt(length(pruned$bedOnDisk$removed), 0L)
  plans <- list(callr = names(inputs), batchtools = "bedOnDisk")
  for (planName in names(plans)) {
    skip_if_not_installed(if (planName == "callr") "future.callr" else "future.batchtools")
    local({
      localJobPlan(planName)
      for (name in plans[[planName]]) {
        label <- paste(planName, name)
        expect_identical(prune(inputs[[name]]), pruned[[name]], label = label)
        expect_identical(blocks(inputs[[name]]), found[[name]], label = label)
        expect_identical(blocks(inputs[[name]], "em"), foundEm[[name]], label = label)
      }
    })
  }
})
