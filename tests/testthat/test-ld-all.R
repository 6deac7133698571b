# ldAll and the all-pairs scan behind it: lumping, selection, EM statistics,
# result cells and the printed LD report.

recode <- function(x, lumpThreshold) ldAll(x, lumpThreshold = lumpThreshold)$genotypes

test_that("rare alleles are renumbered by frequency and lumped", {
  lumpingExample <- markerFromCounts(c(5, 40, 3, 40)) # 88 copies
  cases <- list(
    list(x = lumpingExample, threshold = 0.05, map = c(3, 1, 4, 2)), # cutoff 4
    list(x = lumpingExample, threshold = 0.1, map = c(3, 1, 3, 2)), # cutoff 8
    list(x = lumpingExample, threshold = 0, map = c(3, 1, 4, 2)),
    list(x = lumpingExample, threshold = 1, map = c(1, 1, 1, 1)),
    # equal counts rank the smaller code first
    list(x = markerFromCounts(c(6, 6, 6)), threshold = 0, map = c(1, 2, 3)),
    list(x = markerFromCounts(c(2, 6, 6)), threshold = 0, map = c(3, 1, 2)),
    # two codes are never recoded, however rare one of them is
    list(x = markerFromCounts(c(1, 99)), threshold = 0.5, map = c(1, 2)),
    # a code nobody carries counts as rare and joins the lumped class
    list(x = markerFromCounts(c(10, 0, 10, 2)), threshold = 0.05, map = c(1, 3, 2, 3))
  )
  for (case in cases) {
    x <- genotypeMatrix(case$x)
    expected <- x
    expected[x > 0] <- as.integer(case$map)[x[x > 0]]
    expect_identical(recode(x, case$threshold), expected,
      info = paste(deparse(case$map), case$threshold)
    )
  }
})

test_that("missing codes stay missing and still count in lumping", {
  x <- genotypeMatrix(rbind(markerFromCounts(c(2, 8, 8)), c(1, 0), c(0, 0), c(NA, 1)))
  recoded <- recode(x, 0)
  expect_identical(recoded[x %in% 0 | is.na(x)], rep(0L, 4))
  # code 1 has 2 + 2 copies with the half-typed individuals, fewer than 8
  expect_identical(recoded[which(x == 1)], rep(3L, 4))
})

test_that("two-allele statistics for complete disequilibrium", {
  # five 1-1 haplotype homozygotes and five 2-2: the estimates are
  # (0.5, 0, 0, 0.5) with sample allele frequencies 0.5
  x <- genotypeMatrix(
    rbind(repeatGenotype(1, 1, 5), repeatGenotype(2, 2, 5)),
    rbind(repeatGenotype(1, 1, 5), repeatGenotype(2, 2, 5))
  )
  r <- ldAll(x)
  chiSq <- 2 * 10 * log(4) # 2 (10 ln 1/4 - 10 ln 1/16)
  expected <- c(
    delta = 1, delta2 = 1, dPrime = 1, d = 0.25, chiSq = chiSq,
    lod = chiSq / (2 * log(10))
  )
  got <- vapply(names(expected), function(s) r[[s]][1, 2], numeric(1))
  # the 1e-30 floor of the genotype frequencies is far below double precision
  # at these values
  expect_equal(got, expected, tolerance = 1e-12)
  # one degree of freedom; the incomplete gamma functions are accurate to a
  # relative 3e-7
  expect_equal(r$pValue[1, 2], pchisq(chiSq, 1, lower.tail = FALSE), tolerance = 1e-6)
})

test_that("double heterozygotes are explained by both phases", {
  # Only double heterozygotes: both phases stay equally likely, so the EM
  # stays at the uniform start, which is also the equilibrium fit (at the
  # maximum, either phase explains them all: test-exact.R).
  x <- genotypeMatrix(repeatGenotype(1, 2, 12), repeatGenotype(2, 1, 12))
  r <- ldAll(x, fit = "em")
  expect_equal(c(r$delta[1, 2], r$dPrime[1, 2], r$chiSq[1, 2], r$d[1, 2]), c(0, 0, 0, 0))
  expect_identical(r$pValue[1, 2], 1)
  # Adding 1-1/1-1 homozygotes makes the coupling phase the likelier one.
  y <- rbind(
    x, genotypeMatrix(repeatGenotype(1, 1, 6), repeatGenotype(1, 1, 6)),
    genotypeMatrix(repeatGenotype(2, 2, 6), repeatGenotype(2, 2, 6))
  )
  s <- ldAll(y)
  expect_gt(s$delta[1, 2], 0.9)
  expect_gt(s$dPrime[1, 2], 0.9)
})

test_that("a pair needs at least as many typed individuals as haplotypes", {
  three <- function(n) {
    matrix(c(1, 2, 3, 1, 2, 3, 2, 3, 1)[seq_len(2 * n) %% 9 + 1],
      ncol = 2
    )
  }
  for (n in c(8, 9)) {
    x <- genotypeMatrix(three(n), three(n)[rev(seq_len(n)), ])
    expect_identical(max(x), 3L)
    r <- ldAll(x)
    expect_identical(is.na(r$pValue[1, 2]), n < 9, info = n)
  }
  # untyped individuals do not count: nine rows, one of them half missing
  x <- genotypeMatrix(three(9), three(9))
  x[9, 2] <- 0L
  expect_true(is.na(ldAll(x)$pValue[1, 2]))
})

test_that("a monomorphic marker shows no disequilibrium", {
  set.seed(3)
  x <- genotypeMatrix(
    repeatGenotype(1, 1, 30),
    matrix(sample(1:3, 60, replace = TRUE), ncol = 2)
  )
  r <- ldAll(x)
  # a single class leaves every LD statistic undefined: NA in R, the
  # engine's 0 and p-value 1 in the .C routines
  for (statistic in c("delta", "dPrime", "chiSq", "pValue")) {
    expect_identical(r[[statistic]][1, 2], NA_real_, label = statistic)
  }
  expect_identical(r$nTyped[1, 2], 30L)
  expect_identical(enginePair(x, "delta"), 0)
  expect_identical(enginePair(x, "dPrime"), 0)
  expect_identical(enginePair(x, "pValue"), 1)
})

test_that("more than two classes leave the correlation undefined", {
  set.seed(4)
  x <- randomGenotypes(80, c(3, 4))
  x[1, ] <- c(3L, 3L, 4L, 4L) # make sure the largest codes occur
  r <- ldAll(x)
  expect_identical(c(r$delta[1, 2], r$delta2[1, 2]), c(NA_real_, NA_real_))
  expect_identical(c(enginePair(x, "delta"), enginePair(x, "delta2")), c(0, 0))
  # df0 - df1 = (3 - 1)(4 - 1)
  expect_equal(r$pValue[1, 2], pchisq(max(r$chiSq[1, 2], 0), 6, lower.tail = FALSE),
    tolerance = 1e-6
  )
  expect_equal(r$lod[1, 2], r$chiSq[1, 2] / (2 * log(10)), tolerance = 1e-12)
})

test_that("p-values follow the chi-square upper tail", {
  # For 1 and 2 degrees of freedom (2x2 and 3x2 classes) over many pairs with
  # statistics from 0 up; 2 df has the closed form exp(-x / 2). The series and
  # continued fraction stop at a relative 3e-7.
  set.seed(5)
  for (k in c(2, 3)) {
    base <- randomGenotypes(60, rep(2, 12))
    x <- base
    x[, 1:2] <- pmin(x[, 1:2] + (k == 3) * (seq_len(60) %% 3 == 0), k)
    r <- ldAll(x)
    first <- !is.na(r$chiSq[1, ])
    chi <- pmax(r$chiSq[1, first], 0)
    expect_equal(r$pValue[1, first], pchisq(chi, k - 1, lower.tail = FALSE),
      tolerance = 1e-6
    )
    if (k == 3) expect_equal(r$pValue[1, first], exp(-chi / 2), tolerance = 1e-6)
  }
})

callGetLD <- function(x, fill, verbose = 0L, lumpThreshold = 0) {
  nMarker <- ncol(x) %/% 2L
  cells <- matrix(fill, nMarker, nMarker)
  .C("getLD",
    genotypes = t(x), nrow(x), ncol(x), nMarker, lumpThreshold, verbose,
    delta = cells, delta2 = cells, dPrime = cells, d = cells, chiSq = cells,
    pValue = cells, n = matrix(as.integer(fill), nMarker, nMarker), lod = cells,
    NAOK = TRUE, PACKAGE = "Tavilor"
  )
}

test_that("each pair fills its own upper-triangle cell and nothing else", {
  set.seed(6)
  for (nMarker in 2:3) {
    x <- randomGenotypes(40, rep(2, nMarker))
    out <- callGetLD(x, fill = -7)
    written <- which(out$pValue != -7)
    expect_identical(written, if (nMarker == 2) 3L else c(4L, 7L, 8L))
    for (s in c("delta", "delta2", "dPrime", "d", "chiSq", "lod", "n")) {
      expect_identical(which(out[[s]] != -7), written, info = s)
    }
    expect_true(all(out$n[written] == 40L))
  }
  # a pair whose second marker is untyped keeps the caller's values
  x[, 5:6] <- 0L
  out <- callGetLD(x, fill = -7)
  expect_identical(which(out$pValue != -7), 4L)
})

test_that("the cells of n hold the number of individuals, not the typed count", {
  set.seed(7)
  x <- randomGenotypes(50, c(2, 2))
  x[1:5, 1] <- 0L
  r <- ldAll(x)
  expect_identical(r$n[1, 2], 50L)
  child <- captureConsole(invisible(ldAll(x, verbose = TRUE)))
  expect_identical(substr(child$lines[2], 20, 24), "   45")
})

test_that("the LD report is printed exactly", {
  one <- matrix(c(1, 1), 5, 2, byrow = TRUE)
  two <- one + 1
  x <- cbind(rbind(one, two), rbind(one, two), rbind(two, one))
  report <- captureConsole({
    invisible(ldAll(x, verbose = TRUE))
    invisible(ldAll(x[, 1:2], verbose = TRUE))
    invisible(ldAll(x))
  })
  expect_identical(report$status, 0L)
  expect_identical(report$lines, c(
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D",
    "    1    2   2   2    10     8     7   27.73 0.00000  1.000 1.000 1.000 0.250 6.021",
    "    1    3   2   2    10     8     7   27.73 0.00000  -1.000 1.000 1.000 -0.250 6.021",
    "    2    3   2   2    10     8     7   27.73 0.00000  -1.000 1.000 1.000 -0.250 6.021",
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D"
  ))
})

test_that("marker names label the result matrices", {
  x <- genotypeMatrix(repeatGenotype(1, 2, 4), repeatGenotype(1, 1, 4))
  colnames(x) <- c("rs1.1", "rs1.2", "rs2.1", "rs2.2")
  expect_identical(dimnames(ldAll(x)$lod), list(c("rs1", "rs2"), c("rs1", "rs2")))
  expect_identical(ldAll(x, markerNames = c("a", "b"))$markerNames, c("a", "b"))
  expect_null(ldAll(unname(x))$markerNames)
})

test_that("marker names come from column names without their allele suffix", {
  x <- genotypeMatrix(repeatGenotype(1, 2, 4), repeatGenotype(1, 1, 4))
  cases <- list(
    list(columns = c("rs1.1", "rs1.2", "rs2_1", "rs2_2"), names = c("rs1", "rs2")),
    list(columns = c("rs1.1", "rs1_2", "a.b.1", "a.b.2"), names = c("rs1", "a.b")),
    list(columns = c("DQB.a1", "DQB.a2", "B_a1", "B_a2"), names = c("DQB", "B")),
    list(columns = c("m.A", "m.B", "n_A", "n_B"), names = c("m", "n")),
    list(columns = c(".1", ".2", "x.1", "x.2"), names = c("", "x")),
    # stems that differ, a suffix missing or not the same for every marker, or
    # an NA name: the first columns' names
    list(columns = c("m.a", "m.b", "n.A", "n.B"), names = c("m.a", "n.A")),
    list(columns = c("rs1.1", "rs9.2", "rs2.1", "rs2.2"), names = c("rs1.1", "rs2.1")),
    list(columns = c("rs1.1", "rs1.2", "rs2", "rs2.2"), names = c("rs1.1", "rs2")),
    list(columns = c("rs1-1", "rs1-2", "rs2.1", "rs2.2"), names = c("rs1-1", "rs2.1")),
    list(columns = c("rs1.1", "rs1.2", NA, "rs2.2"), names = c("rs1.1", NA))
  )
  for (case in cases) {
    colnames(x) <- case$columns
    expect_identical(ldAll(x)$markerNames, case$names, info = paste(case$columns, collapse = " "))
  }
})

test_that("bad arguments are refused before the native scan runs", {
  good <- genotypeMatrix(repeatGenotype(1, 2, 4), repeatGenotype(1, 1, 4))
  cases <- list(
    list(args = list(x = 1:4), error = "'x' must be an integer matrix"),
    list(args = list(x = matrix("1", 2, 2)), error = "'x' must be an integer matrix"),
    list(args = list(x = good[, 1:3]), error = "odd number of columns"),
    list(args = list(x = good - 2L), error = "must not be negative"),
    list(args = list(x = good + 0.5), error = "whole numbers"),
    list(args = list(x = good * Inf), error = "whole numbers"),
    list(args = list(x = good, lumpThreshold = NA), error = "'lumpThreshold'"),
    list(args = list(x = good, lumpThreshold = 1.5), error = "'lumpThreshold'"),
    list(args = list(x = good, lumpThreshold = -0.1), error = "'lumpThreshold'"),
    list(args = list(x = good, lumpThreshold = c(0, 0)), error = "'lumpThreshold'"),
    list(args = list(x = good, verbose = NA), error = "'verbose' must be TRUE or FALSE"),
    list(args = list(x = good, verbose = 1), error = "'verbose' must be TRUE or FALSE"),
    list(args = list(x = good, markerNames = "a"), error = "'markerNames'"),
    list(args = list(x = matrix(1:100, 100, 4)), error = "too many allele classes")
  )
  for (case in cases) {
    expect_error(do.call(ldAll, case$args), case$error, info = case$error)
  }
})

test_that("degenerate shapes scan nothing", {
  expect_identical(ldAll(matrix(integer(), 0, 4))$pValue, matrix(NA_real_, 2, 2))
  expect_identical(dim(ldAll(matrix(integer(), 5, 0))$lod), c(0L, 0L))
  report <- captureConsole(invisible(ldAll(matrix(integer(), 3, 0), verbose = TRUE)))
  expect_identical(
    report$lines,
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D"
  )
})
