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
gridShares <- function(table, d) {
  n <- as.numeric(table)
  twoN <- 2 * sum(n)
  byFirst <- c(sum(n[c(1, 4, 7)]), sum(n[c(2, 5, 8)]), sum(n[c(3, 6, 9)]))
  bySecond <- c(sum(n[1:3]), sum(n[4:6]), sum(n[7:9]))
  p <- c(2 * byFirst[1] + byFirst[2], byFirst[2] + 2 * byFirst[3]) / twoN
  r <- c(2 * bySecond[1] + bySecond[2], bySecond[2] + 2 * bySecond[3]) / twoN
  equilibrium <- c(p[1] * r[1], p[2] * r[1], p[1] * r[2], p[2] * r[2])
  if (is.na(d)) return(NULL)
  dMax <- if (d >= 0) min(p[1] * r[2], p[2] * r[1]) else min(p[1] * r[1], p[2] * r[2])
  if (!isTRUE(dMax > 0)) return(NULL)
  logLikelihood <- vapply((0:100) / 100, function(x) {
    q <- equilibrium + c(1, -1, -1, 1) * (if (d >= 0) 1 else -1) * x * dMax
    probability <- c(q[1]^2, 2 * q[1] * q[2], q[2]^2,
                     2 * q[1] * q[3], 2 * q[1] * q[4] + 2 * q[2] * q[3], 2 * q[2] * q[4],
                     q[3]^2, 2 * q[3] * q[4], q[4]^2)
    sum(ifelse(n > 0, n * log(probability), 0))
  }, numeric(1))
  w <- exp(logLikelihood - max(logLikelihood))
  w / sum(w)
}

referenceBounds <- function(table, d) {
  w <- gridShares(table, d)
  if (is.null(w)) return(c(lower = NA_real_, upper = NA_real_))
  grid <- (0:100) / 100
  atOrBelow <- cumsum(w)
  below <- c(0, atOrBelow[-101])
  # both bounds from the share strictly below a point; no point of the grid
  # may have 95% strictly below it, and then the upper bound is 1
  upper <- which(below >= 0.95)
  c(lower = grid[max(which(below < 0.05))],
    upper = if (length(upper)) grid[min(upper)] else 1)
}

# The native bounds through the test entry, on the kernel path of the option
# Tavilor.kernelPath, NaN (undefined) as NA as the scans give it.
nativeBounds <- function(table, d) {
  bounds <- .Call("dPrimeBoundsOfTable", as.integer(table), as.double(d),
                  list(kernelPath = getOption("Tavilor.kernelPath")), PACKAGE = "Tavilor")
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
