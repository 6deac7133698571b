# The statistics argument of the scans: a scan computes and returns the
# statistics asked for and no others, each with the values of the scan of all
# statistics.

statisticNames <- Tavilor:::statisticNames()
boundsNames <- c("dPrimeLower", "dPrimeUpper")

# Choices by names and aliases, and what each returns, in that order; the
# bounds of D' asked for bring the other bound along.
statisticChoices <- list(
  list(asked = c("r2", "dPrime"), returned = c("delta2", "dPrime")),
  list(asked = c("pValue", "r"), returned = c("pValue", "delta")),
  list(asked = c("n", "lod", "nTyped"), returned = c("n", "lod", "nTyped")),
  list(asked = "chiSq", returned = "chiSq"),
  list(asked = c("d", "dPrimeUpper"), returned = c("d", "dPrimeUpper", "dPrimeLower")),
  list(asked = NULL, returned = setdiff(statisticNames, boundsNames))
)

genomeFixedColumns <- c(
  "chromosome", "marker1", "marker2", "index1", "index2", "position1",
  "position2", "distance"
)

# Columns of an ldGenome table, which keeps its count of pairs skipped.
tableColumns <- function(table, columns) {
  kept <- table[columns]
  attr(kept, "skipped") <- attr(table, "skipped")
  kept
}

# The statistics of a matrix scan's result, in the order it holds them.
heldStatistics <- function(result) intersect(names(result), statisticNames)

test_that("matrix scans return the statistics asked for, with the values of the full scan", {
  x <- statisticsGenotypes()
  positions <- statisticsPositions(x)
  scans <- list(
    ldAll = function(...) ldAll(x, ...),
    ldBand = function(...) ldBand(x, bandWidth = 4L, bandOffset = 2L, ...),
    ldDist = function(...) ldDist(x, positions, maxDistance = 400L, ...)
  )
  for (scan in names(scans)) {
    # the bounds are computed along with the rest, which they leave as it is
    everything <- scans[[scan]](confidence = TRUE)
    expect_identical(heldStatistics(everything), statisticNames, info = scan)
    for (choice in statisticChoices) {
      info <- paste(scan, paste(choice$asked, collapse = ", "))
      chosen <- scans[[scan]](statistics = choice$asked)
      expect_identical(heldStatistics(chosen), choice$returned, info = info)
      expect_identical(chosen[choice$returned], everything[choice$returned], info = info)
      others <- setdiff(names(everything), statisticNames)
      expect_identical(chosen[setdiff(others, "confidence")],
        everything[setdiff(others, "confidence")],
        info = info
      )
      expect_identical(chosen$confidence, any(choice$returned %in% boundsNames), info = info)
    }
  }
})

test_that("confidence = TRUE adds the bounds to the statistics asked for", {
  x <- statisticsGenotypes()
  scan <- ldAll(x, statistics = c("r2", "dPrime"), confidence = TRUE)
  expect_identical(heldStatistics(scan), c("delta2", "dPrime", boundsNames))
  table <- ldGenome(x, rep(1L, ncol(x) / 2), statisticsPositions(x),
    maxDistance = 400L,
    statistics = "lod", confidence = TRUE
  )
  expect_identical(setdiff(names(table), genomeFixedColumns), c("lod", boundsNames))
})

test_that("ldGenome's table and file hold the statistics asked for and no others", {
  x <- statisticsGenotypes()
  positions <- statisticsPositions(x)
  # two chromosomes, so that the rows come from several windows of each
  chromosome <- rep(1:2, c(6, ncol(x) / 2 - 6))
  dir <- withr::local_tempdir()
  genome <- function(...) {
    ldGenome(x, chromosome, positions,
      maxDistance = 400L,
      windowSize = 3L, ...
    )
  }
  everything <- genome(confidence = TRUE)
  expect_identical(names(everything), c(genomeFixedColumns, statisticNames))
  readTable <- function(file) utils::read.delim(file, colClasses = "character")
  allFile <- genome(confidence = TRUE, file = file.path(dir, "all.tsv"))
  for (choice in statisticChoices) {
    info <- paste(choice$asked, collapse = ", ")
    columns <- c(genomeFixedColumns, choice$returned)
    table <- genome(statistics = choice$asked)
    expect_identical(names(table), columns, info = info)
    expect_identical(table, tableColumns(everything, columns), info = info)
    # the file: the same columns, each as the file of all statistics writes it
    file <- genome(statistics = choice$asked, file = file.path(dir, "chosen.tsv"))
    expect_identical(strsplit(readLines(file, n = 1L), "\t")[[1]], columns, info = info)
    expect_identical(readTable(file), readTable(allFile)[columns], info = info)
  }
})

test_that("unknown, repeated or missing statistics are refused with the valid names", {
  x <- statisticsGenotypes()
  positions <- statisticsPositions(x)
  scans <- list(
    ldAll = function(statistics) ldAll(x, statistics = statistics),
    ldBand = function(statistics) ldBand(x, bandWidth = 2L, statistics = statistics),
    ldDist = function(statistics) ldDist(x, positions, 400L, statistics = statistics),
    ldGenome = function(statistics) {
      ldGenome(x, rep(1L, ncol(x) / 2), positions, 400L,
        statistics = statistics
      )
    }
  )
  bad <- list(
    "rsquared", c("r2", "delta2"), c("n", "n"), character(), NA_character_, 2,
    c("dPrime", NA)
  )
  for (scan in names(scans)) {
    for (statistics in bad) {
      info <- paste(scan, deparse(statistics))
      message <- tryCatch(
        {
          scans[[scan]](statistics)
          "no error"
        },
        error = conditionMessage
      )
      expect_match(message, "'statistics' must be NULL or name some of \"delta\" (or \"r\"), ",
        fixed = TRUE, info = info
      )
      for (name in statisticNames) {
        expect_match(message, sprintf("\"%s\"", name), fixed = TRUE, info = info)
      }
    }
  }
})

test_that("the p-value filter works on statistics that leave the p-value out", {
  x <- statisticsGenotypes()
  positions <- statisticsPositions(x)
  filter <- list(maxPValue = 1e-3, minR2 = 0.01)
  everything <- do.call(ldDist, c(list(x, positions, 400L), filter))
  # the filter must keep some pairs in scope and leave out others
  expect_gt(everything$skipped[["filteredOut"]], 0)
  expect_gt(sum(!is.na(everything$n)), 0)
  chosen <- do.call(ldDist, c(list(x, positions, 400L, statistics = "dPrime"), filter))
  expect_identical(heldStatistics(chosen), "dPrime")
  expect_identical(chosen$dPrime, everything$dPrime)
  expect_identical(chosen$skipped, everything$skipped)

  genome <- function(...) {
    do.call(ldGenome, c(list(x, rep(1L, ncol(x) / 2), positions, 400L,
      windowSize = 4L, ...
    ), filter))
  }
  table <- genome(statistics = "r2")
  full <- genome()
  expect_identical(table, tableColumns(full, c(genomeFixedColumns, "delta2")))
  expect_true(all(full$pValue <= filter$maxPValue))
})

test_that("scans of some statistics are the same on one thread and on several", {
  x <- statisticsGenotypes()
  positions <- statisticsPositions(x)
  for (statistics in list(c("r2", "dPrime"), c("lod", "dPrimeLower"))) {
    info <- paste(statistics, collapse = ", ")
    expect_identical(ldAll(x, statistics = statistics, threads = 1L),
      ldAll(x, statistics = statistics, threads = 3L),
      info = info
    )
    expect_identical(ldBand(x, 5L, statistics = statistics, threads = 1L),
      ldBand(x, 5L, statistics = statistics, threads = 3L),
      info = info
    )
    expect_identical(
      ldGenome(x, rep(1L, ncol(x) / 2), positions, 400L,
        windowSize = 2L,
        statistics = statistics, threads = 1L
      ),
      ldGenome(x, rep(1L, ncol(x) / 2), positions, 400L,
        windowSize = 2L,
        statistics = statistics, threads = 3L
      ),
      info = info
    )
  }
})

test_that("every kernel path gives the full scan's values without the test", {
  # two-allele pairs enough to fill the kernel's batches, fitted in the vector
  # lanes of each path (a path the processor lacks runs as the best it has),
  # at the EM's estimates and at the maximum of the likelihood
  set.seed(23)
  x <- chainGenotypes(150, 16, keep = 0.7)
  measures <- c("delta2", "delta", "dPrime", "d")
  for (path in c("portable", "popcount", "avx2", "avx512")) {
    for (exact in c(FALSE, TRUE)) {
      withr::with_options(list(Tavilor.kernelPath = path), {
        everything <- ldAll(x, exact = exact, confidence = TRUE)
        chosen <- ldAll(x, exact = exact, statistics = c("r2", "r", "dPrime", "d"))
        expect_identical(chosen[measures], everything[measures], info = paste(path, exact))
        bounds <- ldAll(x, exact = exact, statistics = "dPrimeLower")
        expect_identical(bounds[boundsNames], everything[boundsNames], info = paste(path, exact))
      })
    }
  }
})

test_that("the methods show the statistics a result holds and refuse absent ones", {
  x <- statisticsGenotypes()
  everything <- ldAll(x)
  chosen <- ldAll(x, statistics = c("r2", "dPrime"))
  frame <- as.data.frame(chosen)
  expect_identical(names(frame), c(
    "marker1", "marker2", "index1", "index2", "delta2",
    "dPrime"
  ))
  expect_identical(frame, as.data.frame(everything)[names(frame)])

  printed <- capture.output(print(chosen))
  expect_true(any(grepl("strongest pairs by r-squared", printed, fixed = TRUE)))
  header <- grep("marker1", printed, value = TRUE)
  expect_identical(strsplit(trimws(header), " +")[[1]], c("marker1", "marker2", "r2", "D'"))
  summarised <- summary(chosen)
  expect_identical(rownames(summarised$distribution), c("r2", "D'"))
  expect_identical(summarised$distribution, summary(everything)$distribution[c("r2", "D'"), ])
  expect_false(any(grepl("p < 0.05", capture.output(print(summarised)), fixed = TRUE)))

  expect_error(print(chosen, by = "pValue"), "'by': the scan returned no \"pValue\"",
    fixed = TRUE
  )
  expect_error(summary(chosen, by = "lod"), "'by': the scan returned no \"lod\"", fixed = TRUE)
  expect_error(plot(chosen, statistic = "lod"), "'statistic': the scan returned no \"lod\"",
    fixed = TRUE
  )

  # a result of none of the statistics ranked or drawn still lists its pairs
  counts <- ldBand(x, 3L, statistics = "nTyped")
  expect_identical(nrow(as.data.frame(counts)), nrow(as.data.frame(ldBand(x, 3L))))
  printed <- capture.output(print(counts))
  expect_false(any(grepl("strongest", printed)))
  expect_error(plot(counts), "'x' holds none of the statistics drawn", fixed = TRUE)
})

test_that("a heatmap draws the statistic the scan returned, by default the first it has", {
  x <- statisticsGenotypes()
  # the same picture drawn twice is the same file, byte for byte
  drawn <- function(result, ...) {
    file <- drawPng(plot(result, ...), width = 200, height = 200)
    readBin(file, "raw", file.size(file))
  }
  expect_identical(
    drawn(ldAll(x, statistics = "dPrime")),
    drawn(ldAll(x), statistic = "dPrime")
  )
  expect_identical(
    drawn(ldAll(x, statistics = c("lod", "r2")), statistic = "lod"),
    drawn(ldAll(x), statistic = "lod")
  )
  expect_false(identical(drawn(ldAll(x), statistic = "lod"), drawn(ldAll(x))))
})

test_that("scans of readPlink() objects return the statistics asked for", {
  dir <- withr::local_tempdir()
  base <- writeBedFileset(dir, linkedCalls(70L), "chosen")
  for (form in c("loaded", "onDisk")) {
    x <- readPlink(base, load = form == "loaded")
    scans <- list(
      ldAll = function(...) ldAll(x, ...),
      ldBand = function(...) ldBand(x, bandWidth = 3L, ...),
      ldDist = function(...) ldDist(x, maxDistance = 3500L, ...)
    )
    for (scan in names(scans)) {
      everything <- scans[[scan]]()
      for (statistics in list(c("r2", "dPrime"), c("lod", "nTyped"))) {
        info <- paste(form, scan, paste(statistics, collapse = ", "))
        chosen <- scans[[scan]](statistics = statistics)
        returned <- heldStatistics(chosen)
        expect_length(returned, 2L)
        expect_identical(chosen[returned], everything[returned], info = info)
        # a pair without variation has none of these statistics, and so no
        # row without a count among them
        rows <- as.data.frame(everything)[names(as.data.frame(chosen))]
        shown <- Reduce(`|`, lapply(rows[returned], Negate(is.na)))
        rows <- rows[shown, , drop = FALSE]
        rownames(rows) <- NULL
        expect_identical(as.data.frame(chosen), rows, info = info)
      }
    }
    expect_identical(ldGenome(x, maxDistance = 3500L, windowSize = 4L, statistics = "r2"),
      # the object's table has the alleles of both markers
      tableColumns(
        ldGenome(x, maxDistance = 3500L, windowSize = 4L),
        c(genomeFixedColumns, "alleles1", "alleles2", "delta2")
      ),
      info = form
    )
  }
})
