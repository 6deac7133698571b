# The banded and distance-bounded scans: which pairs they evaluate, where the
# values land, and that every value equals the all-pairs scan's.

callScan <- function(routine, x, selection, fill = -7, rows = ncol(x) %/% 2L) {
  nMarker <- ncol(x) %/% 2L
  cells <- matrix(fill, rows, nMarker)
  do.call(.C, c(
    list(routine, genotypes = t(x), nrow(x), ncol(x), nMarker), selection,
    list(0, 0L,
      delta = cells, delta2 = cells, dPrime = cells, d = cells,
      chiSq = cells, pValue = cells, n = matrix(as.integer(fill), rows, nMarker),
      lod = cells, NAOK = TRUE, PACKAGE = "Tavilor"
    )
  ))
}

.statisticNames <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")

set.seed(11)
scanGenotypes <- randomGenotypes(60, c(2, 3, 2, 2, 4, 2, 2), missing = 0.05)
allPairs <- ldAll(scanGenotypes, fit = "em") # the .C routines fit by the EM
# the engine's own cells of every pair, as the .C band routine writes them
engineAllPairs <- lapply(
  callScan("getLD", scanGenotypes, list(), fill = NA_real_)[.statisticNames],
  matrix, 7, 7
)

test_that("band cells hold the pairs of their rows' neighbours", {
  nMarker <- 7L
  cases <- list(
    list(width = 5L, offset = 4L, partner = c(-2L, -1L, NA, 1L, 2L)),
    list(width = 1L, offset = 1L, partner = 1L),
    list(width = 3L, offset = 1L, partner = 1:3),
    # an offset above the width keeps left-hand neighbours only
    list(width = 3L, offset = 6L, partner = -4:-2),
    list(width = 0L, offset = 1L, partner = integer())
  )
  for (case in cases) {
    out <- callScan("getLDband", scanGenotypes, list(case$width, case$offset),
      rows = case$width
    )
    label <- sprintf("width %d offset %d", case$width, case$offset)
    expected <- matrix(-7, case$width, nMarker)
    for (R in seq_len(case$width)) {
      for (m in seq_len(nMarker)) {
        partner <- m + case$partner[R]
        if (!is.na(partner) && partner >= 1L && partner <= nMarker) {
          expected[R, m] <- allPairs$pValue[min(m, partner), max(m, partner)]
        }
      }
    }
    expect_equal(matrix(out$pValue, case$width, nMarker), expected, tolerance = 0, info = label)
    # every statistic lands in the same cells with the all-pairs values
    for (s in .statisticNames) {
      written <- which(matrix(out$pValue, case$width, nMarker) != -7, arr.ind = TRUE)
      partner <- written[, "col"] + case$partner[written[, "row"]]
      pairCells <- cbind(pmin(written[, "col"], partner), pmax(written[, "col"], partner))
      expect_identical(matrix(out[[s]], case$width, nMarker)[written],
        engineAllPairs[[s]][pairCells],
        info = paste(label, s)
      )
    }
  }
})

test_that("ldBand labels rows by neighbour and prints one row per pair", {
  r <- ldBand(scanGenotypes, bandWidth = 5, bandOffset = 4)
  expect_identical(r$neighbour, c(-2L, -1L, 0L, 1L, 2L))
  expect_identical(rownames(r$lod), c("-2", "-1", "0", "+1", "+2"))
  expect_true(all(is.na(r$lod[3, ])))
  expect_identical(r$lod[4, 1:6], r$lod[2, 2:7])
  expect_identical(r$n[4, 1:6], rep(60L, 6))
  child <- captureConsole(invisible(ldBand(scanGenotypes,
    bandWidth = 5, bandOffset = 4,
    verbose = TRUE
  )))
  pairs <- do.call(rbind, lapply(
    strsplit(trimws(child$lines[-1]), " +"),
    function(f) as.integer(f[1:2])
  ))
  expect_identical(pairs, as.matrix(unname(subset(
    expand.grid(j = 1:7, i = 1:7)[, 2:1], j > i & j - i <= 2
  ))), ignore_attr = TRUE)
})

test_that("the distance scan evaluates pairs at most maxDistance apart", {
  x <- scanGenotypes[, 1:6]
  cases <- list(
    list(positions = c(10, 20, 35), maxDistance = 15, cells = c(4L, 8L)),
    list(positions = c(10, 20, 35), maxDistance = 10, cells = 4L), # exactly 10 apart
    list(positions = c(10, 20, 35), maxDistance = 9, cells = integer()),
    list(positions = c(5, 5, 6), maxDistance = 0, cells = 4L),
    list(positions = c(35, 10, 20), maxDistance = 15, cells = c(7L, 8L)), # unsorted
    list(positions = c(-2e9, 0, 2e9), maxDistance = 2e9, cells = c(4L, 8L)),
    list(positions = c(1, 1, 1), maxDistance = -1, cells = integer())
  )
  for (case in cases) {
    label <- paste(deparse(case$positions), case$maxDistance)
    out <- callScan("getLDdist", x, list(
      as.integer(case$positions),
      as.integer(case$maxDistance)
    ))
    expect_identical(which(out$pValue != -7), case$cells, info = label)
    r <- ldDist(x, case$positions, case$maxDistance)
    for (s in .statisticNames) {
      expect_identical(r[[s]][case$cells], ldAll(x)[[s]][case$cells], info = paste(label, s))
    }
  }
})

test_that("the distance report titles the LOD column and prints two decimals", {
  one <- matrix(c(1, 1), 5, 2, byrow = TRUE)
  two <- one + 1
  x <- cbind(rbind(one, two), rbind(one, two))
  report <- captureConsole({
    invisible(ldDist(x, c(1, 2), 5, verbose = TRUE))
    invisible(ldBand(x, 1, verbose = TRUE))
  })
  expect_identical(report$lines, c(
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D     LOD",
    "    1    2   2   2    10     8     7   27.73 0.00000  1.000 1.000 1.000 0.250  6.02",
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D",
    "    1    2   2   2    10     8     7   27.73 0.00000  1.000 1.000 1.000 0.250 6.021"
  ))
})

test_that("band and distance arguments are checked", {
  x <- scanGenotypes
  cases <- list(
    quote(ldBand(x, NA)), quote(ldBand(x, 2.5)), quote(ldBand(x, -1)),
    quote(ldBand(x, 3e9)), quote(ldBand(x, 2, NA_integer_)), quote(ldBand(x, 2, 1.5)),
    quote(ldBand(x, 2, -3e9)), quote(ldDist(x, 1:6, 5)), quote(ldDist(x, c(1:6, NA), 5)),
    quote(ldDist(x, c(1:6, 7.5), 5)), quote(ldDist(x, c(1:6, 3e9), 5)),
    quote(ldDist(x, 1:7, NA)), quote(ldDist(x, 1:7, 0.5)), quote(ldDist(x, 1:7, 1e10)),
    quote(ldDist(x, letters[1:7], 1))
  )
  names <- c(
    rep("'bandWidth'", 4), rep("'bandOffset'", 3), rep("'positions'", 4),
    rep("'maxDistance'", 3), "'positions'"
  )
  for (k in seq_along(cases)) {
    expect_error(eval(cases[[k]]), names[k], fixed = TRUE, info = deparse(cases[[k]]))
  }
  # a band wider than the matrix could hold
  expect_error(ldBand(x, .Machine$integer.max), "2^31 - 1 cells", fixed = TRUE)
})

test_that("lumping can bring markers of many rare alleles within the engine's reach", {
  # 100 individuals: codes 1 and 2 common, 150 more codes once each
  set.seed(13)
  marker <- function() {
    copies <- c(sample(1:2, 50, replace = TRUE), 3:152)
    matrix(sample(copies), ncol = 2)
  }
  x <- cbind(marker(), marker())
  expect_error(ldAll(x), "have too many allele classes", fixed = TRUE)
  lumped <- ldAll(x, lumpThreshold = 0.01)
  # two common classes and one of the lumped rare ones
  expect_identical(max(lumped$genotypes), 3L)
  expect_false(is.na(lumped$pValue[1, 2]))
})

# Two-allele markers in LD with missing codes, a marker of four classes and a
# marker of one class: r and r-squared are defined for the two-allele pairs
# alone.
undefinedPanel <- function() {
  set.seed(41)
  x <- cbind(chainGenotypes(80, 4), randomGenotypes(80, 4), matrix(1L, 80, 2))
  x[stats::runif(length(x)) < 0.05] <- 0L
  colnames(x) <- paste0(rep(sprintf("m%d", 1:6), each = 2), c(".1", ".2"))
  x
}

test_that("r and r-squared are NA where they are not defined, in every result form", {
  x <- undefinedPanel()
  classes <- c(2, 2, 2, 2, 4, 1)
  all <- ldAll(x)
  for (statistic in c("delta", "delta2")) {
    cells <- all[[statistic]][upper.tri(all[[statistic]])]
    expect_identical(is.na(cells), outer(classes != 2, classes != 2, "|")[upper.tri(diag(6))],
      label = statistic
    )
  }
  # D' is undefined for the pairs of the marker of one class only
  constant <- outer(classes == 1, classes == 1, "|")[upper.tri(diag(6))]
  expect_identical(is.na(all$dPrime[upper.tri(all$dPrime)]), constant)
  # the tables list the pairs row by row
  frame <- as.data.frame(all)
  undefined <- classes[frame$index1] != 2 | classes[frame$index2] != 2
  expect_identical(is.na(frame$delta2), undefined)
  df <- as.integer((classes[frame$index1] - 1) * (classes[frame$index2] - 1))
  df[classes[frame$index1] == 1 | classes[frame$index2] == 1] <- NA
  expect_identical(frame$df, df)
  # the summary's r-squared quartiles are those of the two-allele pairs
  expect_identical(
    unname(summary(all)$distribution["r2", ]),
    unname(stats::quantile(frame$delta2[!undefined], c(0, 0.25, 0.5, 0.75, 1)))
  )
  # the genome table and its file
  genome <- ldGenome(x, rep(1L, 6), 1:6, 10)
  expect_identical(is.na(genome$delta2), undefined)
  file <- file.path(withr::local_tempdir(), "pairs.tsv")
  ldGenome(x, rep(1L, 6), 1:6, 10, file = file)
  expect_identical(is.na(utils::read.delim(file)$delta2), undefined)
})

test_that("nTyped is the number of individuals typed at both markers", {
  x <- undefinedPanel()
  typed <- function(m) x[, 2 * m - 1] > 0 & x[, 2 * m] > 0
  all <- ldAll(x)
  for (i in 1:5) {
    for (j in (i + 1):6) {
      expect_identical(all$nTyped[i, j], sum(typed(i) & typed(j)), label = paste(i, j))
    }
  }
  expect_true(all(all$n[upper.tri(all$n)] == 80L))
  expect_identical(ldGenome(x, rep(1L, 6), 1:6, 10)$nTyped, as.data.frame(all)$nTyped)
})

test_that("the filters keep exactly what filtering the full results keeps", {
  set.seed(42)
  x <- cbind(chainGenotypes(120, 30, keep = 0.7), randomGenotypes(120, 3))
  positions <- cumsum(rep(c(10L, 30L), length.out = 31))
  directory <- withr::local_tempdir()
  full <- ldDist(x, positions, 200)
  table <- ldGenome(x, rep(1L, 31), positions, 200, windowSize = 5)
  cases <- list(
    list(minR2 = 0.2, maxPValue = NULL), list(minR2 = NULL, maxPValue = 1e-3),
    list(minR2 = 0.1, maxPValue = 0.01), list(minR2 = 0, maxPValue = 1)
  )
  # r-squared at least minR2 (so never a pair without r-squared), p-value at
  # most maxPValue; NULL keeps every pair
  passes <- function(r2, p, case) {
    (if (is.null(case$minR2)) TRUE else !is.na(r2) & r2 >= case$minR2) &
      (if (is.null(case$maxPValue)) TRUE else p <= case$maxPValue)
  }
  for (case in cases) {
    label <- paste("minR2", format(case$minR2), "maxPValue", format(case$maxPValue))
    keep <- !is.na(full$n) & passes(full$delta2, full$pValue, case)
    filtered <- ldDist(x, positions, 200, minR2 = case$minR2, maxPValue = case$maxPValue)
    for (statistic in c("delta2", "pValue", "n", "chiSq")) {
      expect_identical(filtered[[statistic]], ifelse(keep, full[[statistic]], NA),
        label = paste(label, statistic)
      )
    }
    expect_equal(unname(filtered$skipped[["filteredOut"]]), sum(!is.na(full$n)) - sum(keep),
      label = label
    )
    rows <- passes(table$delta2, table$pValue, case)
    expected <- table[rows, ]
    rownames(expected) <- NULL
    genome <- ldGenome(x, rep(1L, 31), positions, 200,
      windowSize = 5, minR2 = case$minR2,
      maxPValue = case$maxPValue
    )
    expect_identical(genome, expected, ignore_attr = "skipped", label = label)
    file <- file.path(directory, "filtered.tsv")
    ldGenome(x, rep(1L, 31), positions, 200,
      windowSize = 5, minR2 = case$minR2,
      maxPValue = case$maxPValue, file = file
    )
    expect_identical(nrow(utils::read.delim(file)), sum(rows), label = label)
    # a table without the test's statistics is filtered as the full one
    chosen <- c("index1", "index2", "dPrime", "genotypeR2")
    untested <- ldGenome(x, rep(1L, 31), positions, 200,
      windowSize = 5,
      minR2 = case$minR2, maxPValue = case$maxPValue,
      statistics = c("dPrime", "genotypeR2")
    )
    expect_identical(untested[chosen], expected[chosen],
      ignore_attr = "skipped",
      label = paste(label, "without the test's statistics")
    )
  }
  expect_error(ldDist(x, positions, 200, minR2 = 2), "'minR2' must be NULL or a single number")
  expect_error(
    ldGenome(x, rep(1L, 31), positions, 200, maxPValue = -1),
    "'maxPValue' must be NULL or a single number"
  )
})
