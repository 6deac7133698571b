# D' bounds straight from their definition, for the tests of the native ones:
# the likelihood of a genotype table at D' = 0, 0.01, ..., 1, with the allele
# frequencies fixed at the table's and D of the sign of d, all nine genotype
# probabilities written out, normalised over the grid; lower is the largest
# grid value with less than 5% of the likelihood strictly below it, upper
# the smallest with at least 95% strictly below it (or 1). table[g] counts genotype
# g = code0 + 3 code1 + 1 (codes 0, 1, 2: first allele's homozygote,
# heterozygote, second allele's homozygote). gridShares gives the shares w,
# referenceBounds the bounds; NULL and NA where D' is not defined (d NA, no
# individual, a marker with one allele among them).
# gridSharesOfTables and referenceBoundsOfTables do it for many tables at
# once, one per row of `tables` with one d each: every step is written over
# the tables (vectors of one value per table), so that the tests can take the
# reference for tens of thousands of pairs.
gridShares <- function(table, d) {
  w <- gridSharesOfTables(matrix(table, 1L), d)
  if (anyNA(w)) NULL else w[1L, ]
}

referenceBounds <- function(table, d) referenceBoundsOfTables(matrix(table, 1L), d)[1L, ]

# The shares w: one row of the 101 grid points per table, NA where D' is not
# defined.
gridSharesOfTables <- function(tables, d) {
  n <- matrix(as.numeric(tables), ncol = 9L)
  twoN <- 2 * rowSums(n)
  byFirst <- cbind(n[, 1] + n[, 4] + n[, 7], n[, 2] + n[, 5] + n[, 8], n[, 3] + n[, 6] + n[, 9])
  bySecond <- cbind(n[, 1] + n[, 2] + n[, 3], n[, 4] + n[, 5] + n[, 6], n[, 7] + n[, 8] + n[, 9])
  p1 <- (2 * byFirst[, 1] + byFirst[, 2]) / twoN
  p2 <- (byFirst[, 2] + 2 * byFirst[, 3]) / twoN
  r1 <- (2 * bySecond[, 1] + bySecond[, 2]) / twoN
  r2 <- (bySecond[, 2] + 2 * bySecond[, 3]) / twoN
  positive <- !is.na(d) & d >= 0
  dMax <- ifelse(positive, pmin(p1 * r2, p2 * r1), pmin(p1 * r1, p2 * r2))
  defined <- !is.na(d) & !is.na(dMax) & dMax > 0
  shift <- ifelse(positive, 1, -1) * dMax
  logLikelihood <- matrix(NA_real_, nrow(n), 101L)
  absent <- n == 0 # genotypes no individual has add nothing, whatever their probability
  for (k in 0:100) {
    # the haplotype frequencies at D' = k / 100: (1,1), (2,1), (1,2), (2,2)
    x <- k / 100
    q1 <- p1 * r1 + x * shift
    q2 <- p2 * r1 - x * shift
    q3 <- p1 * r2 - x * shift
    q4 <- p2 * r2 + x * shift
    probability <- cbind(
      q1^2, 2 * q1 * q2, q2^2,
      2 * q1 * q3, 2 * q1 * q4 + 2 * q2 * q3, 2 * q2 * q4,
      q3^2, 2 * q3 * q4, q4^2
    )
    terms <- n * log(probability)
    terms[absent] <- 0
    logLikelihood[, k + 1L] <- rowSums(terms)
  }
  highest <- logLikelihood[cbind(seq_len(nrow(n)), max.col(logLikelihood, "first"))]
  w <- exp(logLikelihood - highest)
  w <- w / rowSums(w)
  w[!defined, ] <- NA_real_
  w
}

# The bounds: one row (lower, upper) per table, NA where D' is not defined.
referenceBoundsOfTables <- function(tables, d) {
  w <- gridSharesOfTables(tables, d)
  # below[, k]: the share strictly below grid point k (cumsum, which adds in
  # extended precision as sum and rowSums do), nondecreasing along a row, so
  # that the points with less than 5% below them are the first ones
  below <- cbind(0, matrix(t(apply(w, 1L, cumsum)), nrow(w))[, -101L, drop = FALSE])
  # both bounds from the share strictly below a point; no point of the grid
  # may have 95% strictly below it, and then the upper bound is 1
  lower <- (rowSums(below < 0.05) - 1) / 100
  atLeast <- rowSums(below >= 0.95)
  upper <- ifelse(atLeast > 0, (101 - atLeast) / 100, 1)
  bounds <- cbind(lower = lower, upper = upper)
  bounds[is.na(w[, 1L]), ] <- NA_real_
  bounds
}

# The native bounds through the kernel harness, NaN (undefined) as NA as the
# scans give it.
nativeBounds <- function(table, d) {
  bounds <- .Call(
    getNativeSymbolInfo("dPrimeBoundsOfTable", kernelHarness()),
    as.integer(table), as.double(d), getOption("Tavilor.kernelPath")
  )
  bounds[is.nan(bounds)] <- NA_real_
  c(lower = bounds[[1]], upper = bounds[[2]])
}

# The genotype table of two two-allele markers as the scans count it, from the
# genotype matrix (two columns per marker) of markers i and j.
genotypeTable <- function(x, i, j) {
  a <- x[, 2 * i - 1:0, drop = FALSE]
  b <- x[, 2 * j - 1:0, drop = FALSE]
  typed <- rowSums(a == 0L) == 0L & rowSums(b == 0L) == 0L
  tabulate(1L + rowSums(a[typed, , drop = FALSE] == 2L) +
    3L * rowSums(b[typed, , drop = FALSE] == 2L), 9L)
}

# The tables of the pairs (first[k], second[k]) at once, one per row: the count
# of genotype g = u + 3 v + 1 of a pair is the number of individuals typed at
# both with u copies of allele 2 at the first marker and v at the second, the
# cross product of the two markers' indicators.
genotypeTables <- function(x, first, second) {
  firstCodes <- x[, c(TRUE, FALSE), drop = FALSE]
  secondCodes <- x[, c(FALSE, TRUE), drop = FALSE]
  typed <- firstCodes != 0L & secondCodes != 0L
  copies <- (firstCodes == 2L) + (secondCodes == 2L)
  tables <- matrix(0L, length(first), 9L)
  for (u in 0:2) {
    for (v in 0:2) {
      counts <- crossprod(typed & copies == u, typed & copies == v)
      tables[, u + 3L * v + 1L] <- as.integer(counts[cbind(first, second)])
    }
  }
  tables
}
