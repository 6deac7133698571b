# The two-allele kernel fits pairs of markers of two classes each on one of
# four instruction-set paths, chosen when a fitter is made; the option
# Tavilor.kernelPath (portable, popcount, avx2, avx512) forces one. With
# fit = "em" every path must give the direct engine's numbers (the option
# Tavilor.fitEngine = "direct"), the engine's EM steps and its report; at the
# maximum (the default) every path must give the same numbers. Paths the
# processor lacks are skipped.

kernelPathNames <- c("portable", "popcount", "avx2", "avx512")

# The harness (kernelHarness(), helper-native.R) and the paths this processor
# runs, asked once for this file. The harness's entries that fit take the
# kernel path last: the option as it is set.
kernelHarnessCache <- new.env()
kernelCall <- function(name, ...) {
  symbol <- getNativeSymbolInfo(name, kernelHarness())
  if (name == "kernelPathsAvailable") {
    return(.Call(symbol, ...))
  }
  .Call(symbol, ..., getOption("Tavilor.kernelPath"))
}

availableKernelPaths <- function() {
  if (is.null(kernelHarnessCache$paths)) {
    available <- kernelCall("kernelPathsAvailable")
    if (!all(available)) {
      message(
        "kernel paths this processor lacks, not tested: ",
        paste(names(available)[!available], collapse = ", ")
      )
    }
    kernelHarnessCache$paths <- names(available)[available]
  }
  kernelHarnessCache$paths
}

withKernelPath <- function(path, code) {
  withr::local_options(Tavilor.kernelPath = path)
  code
}

withDirectEngine <- function(code) {
  withr::local_options(Tavilor.fitEngine = "direct")
  code
}

# Two markers whose table of genotypes (of the individuals typed at both) is
# `counts`: genotype g = (code0 - 1) + 3 (code1 - 1) with codes 1/1, 1/2, 2/2.
tableGenotypes <- function(counts) {
  alleles <- rbind(c(1L, 1L), c(1L, 2L), c(2L, 2L))
  g <- rep(0:8, counts)
  cbind(alleles[g %% 3L + 1L, , drop = FALSE], alleles[g %/% 3L + 1L, , drop = FALSE])
}

# The EM of this table stops at step 24 with |prev - cur| 6.7e-6 below the
# threshold |cur| * 1e-6, closer than the bounds on the approximate
# log-likelihoods can tell: that stop is settled by the exact ones.
exactStopTable <- c(19, 8, 2, 4, 1, 0, 0, 0, 0)

kernelCases <- function() {
  set.seed(140)
  monomorphic <- linkedBiallelic(80, c(0.3, 0.4, 0.2, 0.5), linkage = 0.4, missing = 0.05)
  monomorphic[, 3:4][monomorphic[, 3:4] > 0L] <- 2L # two classes, allele 1 absent
  monomorphic[, 5:6][monomorphic[, 5:6] > 0L] <- 1L # one class
  fewTyped <- linkedBiallelic(30, c(0.4, 0.5, 0.3, 0.45), linkage = 0.5)
  fewTyped[-1, 3:4] <- 0L # one individual typed
  fewTyped[-(1:4), 5:6] <- 0L # four typed, as many as haplotypes
  fewTyped[-(2:4), 7:8] <- 0L # three typed
  # word boundaries (64 individuals), block boundaries of the padded planes
  # (512), and more than 7,936 individuals, where the AVX2 path sums its byte
  # counts in runs
  boundaries <- lapply(c(1, 63, 64, 65, 511, 512, 513, 1000, 8000), function(n) {
    list(
      label = sprintf("%d individuals", n),
      x = linkedBiallelic(n, stats::runif(if (n > 1000) 3 else 6, 0.05, 0.5),
        linkage = 0.6,
        missing = 0.05
      )
    )
  })
  c(list(
    list(
      label = "random two-allele markers with missing codes",
      x = linkedBiallelic(150, stats::runif(12, 0.05, 0.6), linkage = 0.5, missing = 0.1)
    ),
    list(
      label = "strong LD",
      x = linkedBiallelic(300, c(0.3, 0.35, 0.4, 0.3, 0.5), linkage = 0.97, missing = 0.01)
    ),
    list(
      label = "rare alleles",
      x = linkedBiallelic(400, c(0.01, 0.005, 0.02, 0.003, 0.3, 0.001),
        linkage = 0.5,
        missing = 0.02
      )
    ),
    list(label = "monomorphic markers", x = monomorphic),
    list(
      label = "only double heterozygotes",
      x = genotypeMatrix(
        repeatGenotype(1, 2, 12), repeatGenotype(2, 1, 12),
        repeatGenotype(1, 2, 12)
      )
    ),
    list(label = "one, three and four individuals typed", x = fewTyped),
    list(
      label = "a stop settled by the exact log-likelihoods",
      x = cbind(tableGenotypes(exactStopTable), linkedBiallelic(34, 0.3))
    ),
    # a row's partners split between the kernel and the fit of other pairs
    list(
      label = "mixed with markers of one and of more classes", lumpThreshold = 0.05,
      x = cbind(
        linkedBiallelic(100, c(0.3, 0.2), linkage = 0.6, missing = 0.05),
        randomGenotypes(100, 4, missing = 0.05), markerFromCounts(rep(1, 200)),
        linkedBiallelic(100, c(0.4, 0.1), missing = 0.05)
      )
    )
  ), boundaries)
}

# The kernel computes the engine's operations in the engine's order, so the
# cells are expected to be identical; the promise to the user is within 1e-12
# relative (1e-14 absolute near 0), which is what is tested here. Every
# statistic of a scan is checked, and one expectation lists the statistics
# that differ (missing cells that differ, or the largest gap), and n.
expectKernelCells <- function(fast, direct, label) {
  differences <- character()
  for (s in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
    if (!identical(is.na(fast[[s]]), is.na(direct[[s]]))) {
      differences <- c(differences, paste(s, "missing in other cells"))
      next
    }
    written <- !is.na(direct[[s]])
    gap <- abs(fast[[s]][written] - direct[[s]][written])
    allowed <- pmax(1e-12 * abs(direct[[s]][written]), 1e-14)
    if (!isTRUE(all(gap <= allowed))) {
      differences <- c(differences, paste(s, "largest gap", max(0, gap)))
    }
  }
  if (!identical(fast$n, direct$n)) differences <- c(differences, "n")
  expect_identical(differences, character(), info = label)
}

test_that("every kernel path fills the direct engine's cells in all three scans", {
  for (case in kernelCases()) {
    threshold <- if (is.null(case$lumpThreshold)) 0 else case$lumpThreshold
    nMarker <- ncol(case$x) %/% 2L
    positions <- cumsum(rep(c(10L, 25L), length.out = nMarker))
    scans <- list(
      all = function() ldAll(case$x, threshold, threads = 1, fit = "em"),
      band = function() {
        ldBand(case$x,
          bandWidth = 3, bandOffset = 2, lumpThreshold = threshold,
          fit = "em"
        )
      },
      distance = function() ldDist(case$x, positions, 40, lumpThreshold = threshold, fit = "em")
    )
    for (scan in names(scans)) {
      direct <- withDirectEngine(scans[[scan]]())
      for (path in availableKernelPaths()) {
        expectKernelCells(
          withKernelPath(path, scans[[scan]]()), direct,
          paste(case$label, scan, path)
        )
      }
    }
  }
})

# The fits of every pair straight from the kernel and from the engine, on one
# path, one pair at a time or a whole row of partners in one call.
comparePairs <- function(x, path, wholeRows = FALSE) {
  storage.mode(x) <- "integer"
  withKernelPath(path, kernelCall("kernelComparePairs", t(x), wholeRows))
}

test_that("every kernel path takes the engine's EM steps and gives its numbers to the bit", {
  for (case in kernelCases()) {
    x <- case$x
    x[is.na(x)] <- 0L
    if (!is.null(case$lumpThreshold)) x <- ldAll(x, case$lumpThreshold)$genotypes
    for (path in availableKernelPaths()) {
      label <- paste(case$label, path)
      pairs <- comparePairs(x, path)
      expect_identical(pairs$path, path, info = label)
      expect_identical(pairs$fastAccepted, pairs$engineAccepted, info = label)
      expect_identical(pairs$fast, pairs$engine, info = label)
      inKernel <- !is.na(pairs$fastSteps)
      expect_identical(pairs$fastSteps[inKernel], pairs$engineSteps[inKernel], info = label)
      # a row's partners in one call (batches up to 64, split by classes)
      expect_identical(comparePairs(x, path, wholeRows = TRUE)$fast, pairs$fast, info = label)
    }
  }
})

# The fit at the maximum is one scalar function for every path, compiled once
# without contraction, and the p-values in lanes make the same operations as
# the EM's: the numbers are expected to be identical on every path, in the
# scans and straight from the kernel, whole rows at a time.
test_that("every kernel path gives the same fit at the maximum, to the bit", {
  for (case in kernelCases()) {
    threshold <- if (is.null(case$lumpThreshold)) 0 else case$lumpThreshold
    x <- case$x
    x[is.na(x)] <- 0L
    storage.mode(x) <- "integer"
    if (!is.null(case$lumpThreshold)) x <- ldAll(x, case$lumpThreshold)$genotypes
    reference <- NULL
    for (path in availableKernelPaths()) {
      label <- paste(case$label, path)
      scan <- withKernelPath(path, ldAll(case$x, threshold, threads = 1))
      fits <- withKernelPath(path, kernelCall("kernelMaximumFits", t(x), TRUE))
      if (is.null(reference)) {
        reference <- list(scan = scan, fits = fits)
        next
      }
      for (s in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
        expect_identical(scan[[s]], reference$scan[[s]], info = paste(label, s))
      }
      expect_identical(fits, reference$fits, info = label)
    }
  }
})

# Without the test the fit at the maximum leaves chiSq, pValue and lod NaN
# (for every pair, also those fitted outside the kernel) and the other
# statistics as they are with it.
test_that("the fit at the maximum without the test leaves the test out and nothing else", {
  for (case in kernelCases()) {
    x <- case$x
    x[is.na(x)] <- 0L
    storage.mode(x) <- "integer"
    if (!is.null(case$lumpThreshold)) x <- ldAll(x, case$lumpThreshold)$genotypes
    for (path in availableKernelPaths()) {
      label <- paste(case$label, path)
      with <- withKernelPath(path, kernelCall("kernelMaximumFits", t(x), TRUE))
      without <- withKernelPath(path, kernelCall("kernelMaximumFits", t(x), FALSE))
      fitted <- !is.na(with[, "nTyped"])
      testColumns <- c("chiSq", "pValue", "lod")
      expect_true(all(is.nan(without[fitted, testColumns])), info = label)
      expect_identical(without[, setdiff(colnames(with), testColumns)],
        with[, setdiff(colnames(with), testColumns)],
        info = label
      )
    }
  }
})

test_that("a stop the approximate log-likelihoods cannot settle is settled by the exact ones", {
  x <- tableGenotypes(exactStopTable)
  for (path in availableKernelPaths()) {
    pairs <- comparePairs(x, path)
    expect_identical(pairs$engineSteps, 24L, info = path)
    expect_identical(pairs$fastSteps, 24L, info = path)
    expect_gte(pairs$exactDecisions, 1L, label = paste(path, "exact decisions"))
    expect_identical(pairs$fast, pairs$engine, info = path)
  }
  # ordinary pairs rarely need them: fewer than one decision in a hundred
  set.seed(141)
  ordinary <- comparePairs(
    linkedBiallelic(500, stats::runif(30, 0.1, 0.5), linkage = 0.6),
    availableKernelPaths()[1]
  )
  expect_lt(ordinary$totals[3], ordinary$totals[2] / 100)
})

test_that("the report is the direct engine's, line for line, on every path", {
  set.seed(142)
  x <- cbind(
    linkedBiallelic(34, c(0.3, 0.1, 0.4, 0.05), linkage = 0.7, missing = 0.05),
    tableGenotypes(exactStopTable)
  )
  report <- function() {
    captureConsole({
      invisible(ldAll(x, verbose = TRUE, fit = "em"))
      invisible(ldDist(x, seq_len(ncol(x) / 2), 2, verbose = TRUE, fit = "em"))
    })
  }
  direct <- withDirectEngine(report())
  expect_identical(direct$status, 0L)
  expect_gt(length(direct$lines), 10L)
  for (path in availableKernelPaths()) {
    fast <- withKernelPath(path, report())
    expect_identical(fast$lines, direct$lines, info = path)
  }
})

test_that("the approximate logarithms stay within the error the stopping bounds assume", {
  # laneKernel.h: within 5e-15 * (|log x| + 1) of the C library's log, over
  # the frequencies the EM can produce (1e-30 to 1), near powers of two, near 1
  # and across the sixteen intervals of the table
  set.seed(143)
  x <- c(
    10^stats::runif(20000, -30, 0), 2^(-100:0), 2^(-100:0) * (1 - 2^-52),
    1 - 2^-(1:52), 1 + 2^-(1:52), 1 + (0:64) / 64, 0.5 + (0:64) / 128, 1e-30, 1
  )
  for (path in availableKernelPaths()) {
    approximate <- withKernelPath(path, kernelCall("kernelApproximateLogs", x))
    error <- abs(approximate - log(x)) / (abs(log(x)) + 1)
    expect_lt(max(error), 5e-15, label = paste(path, "largest scaled error"))
  }
})

test_that("the kernel path asked for is taken when the processor has it, else the best one", {
  available <- availableKernelPaths()
  best <- available[length(available)]
  expect_identical(
    withr::with_options(
      list(Tavilor.kernelPath = NULL),
      kernelCall("kernelRequestedPath")
    ),
    best
  )
  for (path in available) {
    expect_identical(withKernelPath(path, kernelCall("kernelRequestedPath")), path)
  }
  expect_identical(withKernelPath("sse9", kernelCall("kernelRequestedPath")), best)
  for (path in setdiff(kernelPathNames, available)) {
    expect_identical(withKernelPath(path, kernelCall("kernelRequestedPath")), best)
  }
})

test_that("a scan stops with a message naming the option when one for testing is set wrongly", {
  x <- tableGenotypes(exactStopTable)
  cases <- list(
    list(Tavilor.kernelPath = "sse9"),
    list(Tavilor.kernelPath = c("avx2", "portable")),
    list(Tavilor.kernelPath = NA_character_),
    list(Tavilor.fitEngine = "slow"),
    list(Tavilor.fitEngine = TRUE)
  )
  for (case in cases) {
    withr::with_options(case, {
      expect_error(ldAll(x), names(case), fixed = TRUE)
      expect_error(ldGenome(x, chromosome = c(1L, 1L), positions = 1:2, maxDistance = 10),
        names(case),
        fixed = TRUE
      )
    })
  }
  # the direct engine fits by the engine's own rule alone, and says which
  # option asked for it
  withDirectEngine(expect_error(ldAll(x, fit = "maximum"), "Tavilor.fitEngine", fixed = TRUE))
})
