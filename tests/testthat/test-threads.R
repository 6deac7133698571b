# Scans on several threads: every cell, table, file and report line must be
# the same whatever the number of threads, an engine failure on a worker
# thread must come back as the one R error the scan would raise alone, and
# the thread count comes from one place.

# Two-allele markers in a chain of LD with missing codes, multi-allelic
# markers that lumping recodes, a marker without any code and one typed in
# too few individuals, so that the engine skips their pairs.
threadPanel <- function() {
  set.seed(31)
  x <- cbind(chainGenotypes(70, 40), randomGenotypes(70, c(5, 3, 6), missing = 0.05))
  x[stats::runif(length(x)) < 0.03] <- 0L
  x[, 81:82] <- 0L # marker 41: no code at all
  x[-(1:2), 85:86] <- 0L # marker 43: two individuals typed
  colnames(x) <- NULL
  x
}

test_that("all, band, distance and genome scans give the same results on 1, 2 and 7 threads", {
  x <- threadPanel()
  nMarker <- ncol(x) %/% 2L
  positions <- cumsum(rep(c(7L, 19L, 3L), length.out = nMarker))
  chromosome <- rep(c("1", "2"), c(25, nMarker - 25))
  directory <- withr::local_tempdir()
  scans <- list(
    all = function(threads) ldAll(x, lumpThreshold = 0.1, threads = threads),
    band = function(threads) {
      ldBand(x,
        bandWidth = 9, bandOffset = 5, lumpThreshold = 0.1,
        threads = threads
      )
    },
    distance = function(threads) {
      ldDist(x, positions, 60,
        lumpThreshold = 0.1,
        threads = threads
      )
    },
    genome = function(threads) {
      ldGenome(x, chromosome, positions, 60,
        windowSize = 4,
        lumpThreshold = 0.1, threads = threads
      )
    },
    genomeFile = function(threads) {
      file <- file.path(directory, sprintf("pairs-%d.tsv", threads))
      ldGenome(x, chromosome, positions, 60,
        windowSize = 4, lumpThreshold = 0.1,
        file = file, threads = threads
      )
      readBin(file, "raw", file.size(file))
    }
  )
  for (scan in names(scans)) {
    one <- scans[[scan]](1)
    if (scan %in% c("all", "band", "distance")) {
      expect_gt(sum(is.na(one$n[upper.tri(one$n)])), 0)
    } # skipped pairs are there
    for (threads in c(2, 7)) {
      expect_identical(scans[[scan]](threads), one, label = paste(scan, threads, "threads"))
    }
  }
})

test_that("the LD report is the same on 1, 2 and 7 threads", {
  x <- threadPanel()
  report <- function(threads) {
    captureConsole({
      invisible(ldAll(x, lumpThreshold = 0.1, verbose = TRUE, threads = threads))
      invisible(ldDist(x, seq_len(ncol(x) / 2), 3, verbose = TRUE, threads = threads))
    })
  }
  one <- report(1)
  expect_identical(one$status, 0L)
  expect_gt(length(one$lines), 700L)
  for (threads in c(2, 7)) {
    expect_identical(report(threads)$lines, one$lines, label = paste(threads, "threads"))
  }
})

test_that("an engine failure on a worker thread is raised once, as the scan alone raises it", {
  # two markers of 33 alleles whose chi-square tail needs more than the 100
  # terms of the series; the two-allele markers before them keep the other
  # threads busy while it fails
  set.seed(5)
  failing <- matrix(sample(1:33, 8000 * 4, TRUE), 8000)
  set.seed(6)
  x <- cbind(chainGenotypes(8000, 30), failing)
  message <- "a too large, ITMAX too small in gamma series routine (gser)"
  expect_error(ldAll(failing, threads = 1), message, fixed = TRUE)
  for (threads in c(1, 7)) {
    conditions <- list()
    tryCatch(
      withCallingHandlers(
        ldAll(x, threads = threads),
        error = function(e) conditions[[length(conditions) + 1L]] <<- conditionMessage(e)
      ),
      error = function(e) NULL
    )
    expect_identical(conditions, list(message), label = paste(threads, "threads"))
  }
  # nothing is left running: the next scan works
  expect_identical(ldAll(x[, 1:60], threads = 7)$chiSq, ldAll(x[, 1:60], threads = 1)$chiSq)
})

test_that("the thread count comes from the option, else from the cores available", {
  withr::local_options(Tavilor.threads = NULL)
  expect_identical(ldThreads(), as.integer(parallelly::availableCores()))
  withr::local_options(Tavilor.threads = 3)
  expect_identical(ldThreads(), 3L)
  expect_identical(formals(ldAll)$threads, quote(ldThreads()))
  # the .C routines called by name use it too, and give the same cells
  x <- threadPanel()[, 1:40]
  cells <- matrix(NA_real_, 20, 20)
  byName <- .C("getLD", t(x), nrow(x), ncol(x), 20L, 0, 0L,
    delta = cells, cells, cells, cells,
    cells, pValue = cells, matrix(NA_integer_, 20, 20), cells, NAOK = TRUE,
    PACKAGE = "Tavilor"
  )
  expect_identical(byName$pValue, ldAll(x, threads = 1, fit = "em")$pValue, ignore_attr = TRUE)
  # the limit itself is a thread count
  withr::with_options(list(Tavilor.threads = 1024), expect_identical(ldThreads(), 1024L))
  for (bad in list(0, 1.5, NA, "2", c(1, 2), 1025)) {
    expect_error(ldAll(x, threads = bad), "'threads' must be a whole number of threads",
      fixed = TRUE
    )
    withr::local_options(Tavilor.threads = bad)
    expect_error(ldThreads(), "option 'Tavilor.threads' must be a whole number", fixed = TRUE)
  }
})
