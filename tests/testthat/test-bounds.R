# The bounds of D' (confidence = TRUE): the 5th and 95th percentiles of the
# likelihood of D' on the grid 0, 0.01, ..., 1 (helper-bounds.R computes them
# from the definition), for pairs of two two-allele markers; NA where D' is
# not defined and for pairs with a multi-allelic marker.

# Genotype tables, g = code0 + 3 code1 + 1 (codes 0 = first allele's
# homozygote, 1 = heterozygote, 2 = second allele's homozygote), with the d
# whose sign picks the side of the grid.
boundCases <- list(
  # haplotype (2,1) absent, no double heterozygote: D' = 1 at the estimate
  "D' = 1, D > 0" = list(table = c(30, 0, 0, 20, 0, 0, 10, 15, 25), d = 0.1),
  "D' = 1, D < 0" = list(table = c(0, 0, 12, 0, 0, 20, 18, 15, 0), d = -0.1),
  # genotype counts the products of their marginals: D near 0
  "D' = 0" = list(table = c(16, 32, 16, 24, 48, 24, 9, 18, 9), d = 1e-12),
  "D' = 0 on the negative side" = list(table = c(16, 32, 16, 24, 48, 24, 9, 18, 9), d = -1e-12),
  "moderate negative D" = list(table = c(10, 25, 30, 20, 30, 15, 25, 10, 5), d = -0.05),
  "no double heterozygote" = list(table = c(40, 12, 3, 15, 0, 9, 2, 11, 30), d = 0.08),
  "only double heterozygotes" = list(table = c(0, 0, 0, 0, 25, 0, 0, 0, 0), d = 1e-9),
  "mostly double heterozygotes" = list(table = c(2, 0, 1, 0, 40, 1, 1, 0, 3), d = 0.01),
  "four individuals" = list(table = c(1, 1, 0, 0, 1, 0, 0, 0, 1), d = 0.1),
  "one copy of an allele" = list(table = c(200, 1, 0, 30, 0, 0, 2, 0, 0), d = -0.001),
  "sharp likelihood" = list(table = c(900, 10, 0, 12, 800, 8, 0, 9, 850), d = 0.24),
  "rare alleles at both" = list(table = c(950, 20, 0, 25, 2, 0, 0, 0, 1), d = 0.0008),
  # the likelihood rises by hundreds of its logarithm from D' = 0 to its peak
  "many double heterozygotes, peak near 1" =
    list(table = c(592, 15, 13, 0, 375, 0, 0, 5, 0), d = 0.047)
)

kernelPaths <- c("portable", "popcount", "avx2", "avx512")

test_that("the bounds are the grid percentiles of the likelihood computed directly", {
  for (name in names(boundCases)) {
    case <- boundCases[[name]]
    # the likelihoods are computed in the vector lanes of the kernel's path
    # (a path the processor lacks runs as the best one it has)
    for (path in kernelPaths) {
      withr::with_options(
        list(Tavilor.kernelPath = path),
        expect_identical(nativeBounds(case$table, case$d),
          referenceBounds(case$table, case$d),
          info = paste(name, "on", path)
        )
      )
    }
    # only the sign of d counts: the walk over the grid starts at |d| / Dmax,
    # and its tail bounds must give the full grid's bounds from any start
    for (d in sign(case$d) * c(1e-12, 0.5, 10)) {
      expect_identical(nativeBounds(case$table, d), referenceBounds(case$table, case$d),
        info = paste(name, "from", d)
      )
    }
  }
})

test_that("the bounds follow the rule: less than 5% strictly below the lower, at least 95% strictly below the upper", {
  for (name in names(boundCases)) {
    case <- boundCases[[name]]
    w <- gridShares(case$table, case$d)
    bounds <- nativeBounds(case$table, case$d)
    lowerIndex <- round(100 * bounds[["lower"]]) + 1
    upperIndex <- round(100 * bounds[["upper"]]) + 1
    below <- c(0, cumsum(w)) # below[k] = share strictly below grid point k
    expect_lt(below[lowerIndex], 0.05)
    if (lowerIndex < 101) expect_gte(below[lowerIndex + 1], 0.05, label = name)
    # the upper bound is the first point with 95% strictly below it, or 1
    expect_true(below[upperIndex] >= 0.95 || upperIndex == 101, label = name)
    if (upperIndex > 1) expect_lt(below[upperIndex - 1], 0.95, label = name)
    expect_lte(bounds[["lower"]], bounds[["upper"]])
  }
  # D' = 1 with much information: all the likelihood at or next to 1
  expect_identical(nativeBounds(c(300, 0, 0, 200, 0, 0, 100, 150, 250), 1)[["upper"]], 1)
})

test_that("the bounds are NA where D' is not defined", {
  cases <- list(
    "first marker of one allele" = list(table = c(10, 0, 0, 20, 0, 0, 5, 0, 0), d = 0),
    "second marker of one allele" = list(table = c(0, 0, 0, 0, 0, 0, 10, 20, 5), d = 0),
    "no individual" = list(table = integer(9), d = 0),
    "d not defined" = list(table = c(16, 32, 16, 24, 48, 24, 9, 18, 9), d = NaN)
  )
  for (name in names(cases)) {
    expect_identical(nativeBounds(cases[[name]]$table, cases[[name]]$d),
      c(lower = NA_real_, upper = NA_real_),
      info = name
    )
  }
})

exerciseGenotypes <- function(nSnp) {
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  asGenotypeMatrix(exercise$snps.10[, seq_len(nSnp)])
}

test_that("the scans give the bounds of every pair of for.exercise SNPs", {
  x <- exerciseGenotypes(300)
  scan <- ldAll(x, confidence = TRUE, threads = 1L)
  nSnp <- ncol(x) / 2
  # all 44,850 pairs, the reference taken for all of them at once (NA where d
  # is NA)
  pairs <- which(upper.tri(scan$d), arr.ind = TRUE)
  expected <- referenceBoundsOfTables(
    genotypeTables(x, pairs[, 1L], pairs[, 2L]),
    scan$d[pairs]
  )
  found <- cbind(lower = scan$dPrimeLower[pairs], upper = scan$dPrimeUpper[pairs])
  expect_identical(found, expected)
  expect_gt(sum(!is.na(scan$dPrimeLower)), nSnp * (nSnp - 1) / 2 * 0.9)
  # the same on several threads and on every instruction-set path
  expect_identical(
    ldAll(x, confidence = TRUE, threads = 3L)[c("dPrimeLower", "dPrimeUpper")],
    scan[c("dPrimeLower", "dPrimeUpper")]
  )
  for (path in kernelPaths) {
    withr::with_options(list(Tavilor.kernelPath = path), {
      fit <- ldAll(x[, 1:120], confidence = TRUE, threads = 1L)
      expect_identical(fit$dPrimeLower, scan$dPrimeLower[1:60, 1:60],
        ignore_attr = TRUE,
        info = path
      )
      expect_identical(fit$dPrimeUpper, scan$dPrimeUpper[1:60, 1:60],
        ignore_attr = TRUE,
        info = path
      )
    })
  }
})

test_that("band, distance and genome scans give the bounds of the same pairs", {
  x <- exerciseGenotypes(80)
  nSnp <- ncol(x) / 2
  all <- ldAll(x, confidence = TRUE, threads = 1L)
  positions <- seq_len(nSnp) * 1000L
  scans <- list(
    band = ldBand(x, bandWidth = 10, confidence = TRUE, threads = 2L),
    distance = ldDist(x, positions, maxDistance = 10000, confidence = TRUE, threads = 2L)
  )
  for (name in names(scans)) {
    pairs <- as.data.frame(scans[[name]])
    expect_identical(nrow(pairs), as.integer(sum(pmin(10, nSnp - seq_len(nSnp)))), info = name)
    cells <- cbind(pairs$index1, pairs$index2)
    expect_identical(pairs$dPrimeLower, all$dPrimeLower[cells], info = name)
    expect_identical(pairs$dPrimeUpper, all$dPrimeUpper[cells], info = name)
  }
  genome <- ldGenome(x, rep("10", nSnp), positions,
    maxDistance = 10000, windowSize = 25,
    confidence = TRUE, threads = 2L
  )
  cells <- cbind(
    match(genome$marker1, colnames(all$dPrimeLower)),
    match(genome$marker2, colnames(all$dPrimeLower))
  )
  expect_identical(nrow(cells), as.integer(sum(pmin(10, nSnp - seq_len(nSnp)))))
  expect_identical(genome$dPrimeLower, all$dPrimeLower[cells])
  expect_identical(genome$dPrimeUpper, all$dPrimeUpper[cells])
  # the file holds the same columns (bounds are multiples of 0.01: the text
  # reads back as the same doubles)
  path <- file.path(withr::local_tempdir(), "pairs.tsv")
  ldGenome(x, rep("10", nSnp), positions,
    maxDistance = 10000, windowSize = 25,
    confidence = TRUE, threads = 2L, file = path
  )
  written <- utils::read.delim(path)
  expect_identical(written$dPrimeLower, genome$dPrimeLower)
  expect_identical(written$dPrimeUpper, genome$dPrimeUpper)
})

test_that("pairs with a marker of more than two alleles have NA bounds", {
  set.seed(17)
  x <- cbind(linkedBiallelic(60, c(0.3, 0.4), linkage = 0.6), randomGenotypes(60, 3))
  scan <- ldAll(x, confidence = TRUE, threads = 1L)
  expect_false(is.na(scan$dPrimeLower[1, 2]))
  expect_true(all(is.na(c(scan$dPrimeLower[1:2, 3], scan$dPrimeUpper[1:2, 3]))))
  expect_false(is.na(scan$dPrime[1, 3]))
})
