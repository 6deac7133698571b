# ldAll() against the plain-R model in helper-reference.R. The model is checked first on
# results worked out by hand, so that agreement with it means something.

test_that("the reference lumps the worked example, ties and edge thresholds", {
  # copies of codes 1..4: 5, 40, 3, 40 (88 in all), one marker
  x <- matrix(c(rep(1L, 5), rep(2L, 40), rep(3L, 3), rep(4L, 40)), ncol = 2)
  cases <- list(
    list(threshold = 0.05, map = c(3L, 1L, 4L, 2L)), # cutoff trunc(4.4) = 4
    list(threshold = 0.1, map = c(3L, 1L, 3L, 2L)), # cutoff trunc(8.8) = 8
    list(threshold = 0, map = c(3L, 1L, 4L, 2L)),
    list(threshold = 1, map = c(1L, 1L, 1L, 1L))
  )
  for (case in cases) {
    expect_identical(referenceLumpAlleles(x, 1L, case$threshold), matrix(case$map[x], ncol = 2),
      info = paste("threshold", case$threshold)
    )
  }

  # copies 2, 3, 2 of codes 1..3: code 2 leads, then the tie of 1 and 3 in code order;
  # missing copies stay 0 and do not count
  tied <- cbind(c(3L, 2L, 1L, 2L), c(3L, 2L, 1L, 0L))
  expect_identical(referenceLumpAlleles(tied, 1L, 0), cbind(c(3L, 1L, 2L, 1L), c(3L, 1L, 2L, 0L)))

  # two codes are never touched, however rare one of them is
  twoCodes <- matrix(c(rep(2L, 19), 1L), ncol = 2)
  expect_identical(referenceLumpAlleles(twoCodes, 1L, 0.3), twoCodes)
})

test_that("the reference builds the pair lists and skips unanalysable pairs", {
  x <- matrix(c(1L, 2L, 1L, 2L), nrow = 1)
  selection <- referenceSelectMarkers(x[rep(1, 4), ], 1:2)
  expect_identical(selection$haplotypeList1[[5]], c(0L, 1L)) # the double heterozygote
  expect_identical(selection$haplotypeList2[[5]], c(3L, 2L))
  expect_identical(lengths(selection$haplotypeList1), c(1L, 1L, 1L, 1L, 2L, 1L, 1L, 1L, 1L))

  # 3 x 3 classes need 9 typed individuals; an individual with one missing code is untyped
  codes <- function(n) cbind(rep(1:3, length.out = n), 3L, rep(3:1, length.out = n), 1L)
  expect_null(referenceSelectMarkers(codes(8), 1:2))
  expect_false(is.null(referenceSelectMarkers(codes(9), 1:2)))
  expect_null(referenceSelectMarkers(rbind(codes(8), c(1L, 0L, 2L, 2L)), 1:2))
  expect_null(referenceSelectMarkers(cbind(codes(9)[, 1:2], 0L, 0L), 1:2))
})

test_that("the reference's statistics match fits worked out by hand", {
  # perfect LD: the EM reaches q = (0.5, 0, 0, 0.5) from sample frequencies 0.5
  perfect <- referenceTheWorks(referenceSelectMarkers(rbind(matrix(1L, 5, 4), matrix(2L, 5, 4)), 1:2))
  expect_equal(perfect$mleHaplotypeFrequencies, c(0.5, 0, 0, 0.5))
  expect_equal(
    perfect[c("d", "delta", "delta2", "dPrime")],
    list(d = 0.25, delta = 1, delta2 = 1, dPrime = 1)
  )
  # genotype probabilities 1/4 each against 1/16 under equilibrium, 10 individuals
  expect_equal(perfect$chiSq, 2 * 10 * log(4))
  expect_equal(perfect$lod, perfect$chiSq / (2 * log(10)))
  expect_identical(c(perfect$df0, perfect$df1), c(8L, 7L))
  expect_equal(perfect$pValue, stats::pchisq(perfect$chiSq, 1, lower.tail = FALSE), tolerance = 3e-7)

  # a monomorphic first marker leaves the test no degree of freedom
  x <- cbind(1L, 1L, rep(c(1L, 2L, 3L), 4), rep(c(2L, 3L, 3L), 4))
  mono <- referenceTheWorks(referenceSelectMarkers(x, 1:2))
  expect_identical(c(mono$df0, mono$df1), c(10L, 10L))
  expect_identical(mono$pValue, 1)
  expect_identical(mono$dPrime, 0)
  expect_identical(c(mono$delta, mono$delta2), c(0, 0))
  expect_equal(mono$chiSq, 0, tolerance = 1e-9)
})

test_that("the reference's chi-square tail agrees with pchisq", {
  expect_identical(referenceChidist(0, 1), 1)
  expect_identical(referenceChidist(0, 7), 1)
  expect_equal(referenceChidist(stats::qchisq(0.95, 1), 1), 0.05, tolerance = 1e-6)
  expect_equal(c(referenceGammln(1), referenceGammln(2)), c(0, 0), tolerance = 1e-10)
  expect_equal(referenceGammln(0.5), log(sqrt(pi)), tolerance = 1e-10)

  # Both the series and the continued fraction stop once a term changes the result by less
  # than EPS = 3e-7 of itself, which bounds the relative error (2.1e-7 measured on this grid).
  grid <- expand.grid(df = 1:30, x = c(0.01, 0.5, 1, 2, 3, 5, 8, 12, 20, 30, 45, 60, 80))
  ours <- mapply(referenceChidist, grid$x, grid$df)
  theirs <- stats::pchisq(grid$x, grid$df, lower.tail = FALSE)
  expect_lte(max(abs(ours - theirs) / theirs), 3e-7)
  expect_equal(mapply(referenceChidist, grid$x, 2), exp(-grid$x / 2), tolerance = 3e-7)

  expect_error(referenceGammq(1, -1), "Invalid arguments in routine gammq", fixed = TRUE)
  expect_error(referenceGammq(0, 1), "Invalid arguments in routine gammq", fixed = TRUE)
  expect_error(referenceChidist(1e4, 1e4), "ITMAX too small in gamma series routine (gser)", fixed = TRUE)
  expect_error(referenceGammq(1e4, 1e4 + 1), "ITMAX too small in gamma countinued fraction (gcf)",
    fixed = TRUE
  )
})

plantCode <- function(marker, from, to) {
  function(x) {
    columns <- referenceMarkerColumns(marker)
    codes <- x[, columns]
    codes[!is.na(codes) & codes == from] <- to
    x[, columns] <- codes
    x
  }
}
blankMarker <- function(marker, missing = 0L) {
  function(x) {
    x[, referenceMarkerColumns(marker)] <- missing
    x
  }
}
# A marker of one typed individual per two copies, with `counts` copies of codes 1, 2, ...
# dealt out at random (nrow(x) must be half their sum).
dealMarker <- function(marker, counts) {
  function(x) {
    x[, referenceMarkerColumns(marker)] <- sample(rep(seq_along(counts), counts))
    x
  }
}

faithfulnessCases <- list(
  referenceCase("two biallelic, 10 individuals", 101, 10, c(2, 2), 0),
  referenceCase("2-3-2 alleles", 102, 40, c(2, 3, 2), 0.05),
  referenceCase("five markers, NA missing", 103, 60, c(5, 4, 3, 2, 5), 0.1, missingAsNA = TRUE),
  referenceCase("3 x 3, heavy lumping", 104, 25, c(3, 3), 0.3),
  referenceCase("no lumping threshold", 105, 60, c(4, 5, 2, 3), 0),
  referenceCase("5 x 5 with too few typed", 106, 30, c(5, 5, 2), 0.05),
  referenceCase("weak linkage, NA missing", 107, 50, c(3, 2, 4, 2, 2), 0.3,
    linkage = 0.2, missingAsNA = TRUE
  ),
  referenceCase("small sample, many classes", 108, 15, c(4, 4, 3), 0.1),
  referenceCase("allele code gaps", 109, 40, c(4, 3, 2), 0,
    edit = function(x) plantCode(3, 1L, 2L)(plantCode(1, 2L, 4L)(x))
  ),
  referenceCase("monomorphic marker", 110, 30, c(3, 1, 2, 4), 0.05),
  referenceCase("all-missing markers", 111, 20, c(2, 3, 2, 2), 0.1,
    edit = function(x) blankMarker(4, NA_integer_)(blankMarker(2)(x))
  ),
  referenceCase("heavy missing, half-missing genotypes", 112, 60, c(2, 2, 2, 2, 2), 0.05,
    missingRate = 0.2, halfMissingRate = 0.15
  ),
  referenceCase("5 x 3", 113, 45, c(5, 3), 0.1),
  # 88 copies at threshold 0.1: cutoff 8.8 truncates to 8, so a count of 9 stays and a count
  # of 8 is lumped; codes 1 and 3 tie at 9. Marker 3 carries only code 2 of its two classes,
  # so the 2 x 2 pair (3, 4) has a zero marginal and must take the prod > 1e-7 guard.
  referenceCase("lumping boundaries, zero marginal", 114, 44, c(5, 4, 2, 2), 0.1,
    edit = function(x) {
      x <- dealMarker(1, c(9, 36, 3, 32, 8))(dealMarker(2, c(9, 30, 9, 40))(x))
      plantCode(3, 1L, 2L)(x)
    }
  )
)

# The model performs the engine's arithmetic in the engine's order, so agreement should be
# exact up to the last bits of log/exp/sqrt; 1e-9 (relative above 1, for chi-square and LOD)
# leaves room for those while catching any change in the number of EM steps, which shifts
# estimates by far more.
expectCellsAgree <- function(actual, expected, info) {
  expect_identical(dim(actual), dim(expected), info = info)
  expect_identical(dimnames(actual), dimnames(expected), info = info)
  expect_identical(is.na(actual), is.na(expected), info = info)
  written <- !is.na(expected)
  gap <- abs(actual[written] - expected[written]) / pmax(1, abs(expected[written]))
  expect_lte(max(0, gap), 1e-9, label = paste(info, "largest scaled difference"))
}

test_that("ldAll agrees with the reference on every cell and on the recoded genotypes", {
  for (case in faithfulnessCases) {
    expected <- referenceLdAll(case$x, case$lumpThreshold, case$markerNames)$ld
    actual <- ldAll(case$x, case$lumpThreshold, markerNames = case$markerNames, fit = "em")
    expect_s3_class(actual, "tavilorLD")
    # the engine's r and r-squared are 0 where they are not defined (a marker
    # of other than two classes), and so are all its measures of a pair
    # without variation (a marker of one class among the individuals typed
    # at both); the R result says NA there
    classes <- vapply(seq_len(ncol(expected$genotypes) / 2), function(m) {
      max(0L, expected$genotypes[, 2 * m - 1:0])
    }, integer(1))
    fitted <- !is.na(expected$delta)
    undefined <- outer(classes != 2L, classes != 2L, "|") & fitted
    constant <- withoutVariation(expected$genotypes) & fitted
    constant <- constant | t(constant)
    for (field in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
      cells <- if (field %in% c("delta", "delta2")) undefined | constant else constant
      expect_true(all(is.na(actual[[field]][cells])), info = paste(case$label, field))
      expected[[field]][cells] <- NA
    }
    for (field in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
      expectCellsAgree(actual[[field]], expected[[field]], info = paste(case$label, field))
    }
    expect_identical(actual$n, expected$n, info = case$label)
    expect_identical(actual$genotypes, expected$genotypes, info = case$label)
    expect_identical(actual$markerNames, case$markerNames, info = case$label)
    expect_identical(actual$scan, "all", info = case$label)
  }
})

test_that("ldAll's report matches the reference line for line", {
  for (case in faithfulnessCases) {
    expected <- referenceLdAll(case$x, case$lumpThreshold, case$markerNames)$report
    printed <- referenceNativeReport(case)
    expect_identical(printed$status, 0L, info = case$label)
    expect_identical(printed$lines, expected, info = case$label)
  }
})
