# Plain-R references for the fits at the maximum of the likelihood (the default fit).

# Two two-allele markers from a 3 x 3 table of genotype counts: table[g] for
# g = (code1 - 1) + 3 (code2 - 1) + 1, code 1 = 1/1, 2 = 1/2, 3 = 2/2 (the
# first marker's code varies fastest).
tableGenotypes <- function(table) {
  codes <- rep(0:8, table)
  copies <- rbind(c(1L, 1L), c(1L, 2L), c(2L, 2L))
  genotypeMatrix(
    copies[codes %% 3L + 1L, , drop = FALSE],
    copies[codes %/% 3L + 1L, , drop = FALSE]
  )
}

# The same individuals as a SnpMatrix (raw 1 = AA, 2 = AB, 3 = BB).
tableSnpMatrix <- function(table) {
  codes <- rep(0:8, table)
  calls <- matrix(as.raw(c(codes %% 3L + 1L, codes %/% 3L + 1L)),
    ncol = 2,
    dimnames = list(paste0("i", seq_along(codes)), c("m1", "m2"))
  )
  methods::new("SnpMatrix", calls)
}

# The log-likelihood of a table along the segment on which every fixed point
# of the EM lies: u is the share of the double heterozygotes in phase
# (1,1)/(2,2), q the haplotype frequencies (1,1), (2,1), (1,2), (2,2).
phaseFrequencies <- function(table, u) {
  t <- table
  known <- c(
    2 * t[1] + t[2] + t[4], 2 * t[3] + t[2] + t[6],
    2 * t[7] + t[4] + t[8], 2 * t[9] + t[6] + t[8]
  )
  h <- t[5]
  (known + h * c(u, 1 - u, 1 - u, u)) / (2 * sum(t))
}

twoAlleleLogLikelihood <- function(table, q) {
  genotype <- c(
    q[1]^2, 2 * q[1] * q[2], q[2]^2, 2 * q[1] * q[3],
    2 * (q[1] * q[4] + q[2] * q[3]), 2 * q[2] * q[4], q[3]^2,
    2 * q[3] * q[4], q[4]^2
  )
  sum(ifelse(table > 0, table * log(genotype), 0))
}

# r-squared and |D'| of two two-allele markers from haplotype frequencies.
twoAlleleMeasures <- function(q) {
  pA <- q[1] + q[3]
  pB <- q[1] + q[2]
  d <- q[1] * q[4] - q[2] * q[3]
  dMax <- if (d >= 0) min(pA * (1 - pB), pB * (1 - pA)) else min(pA * pB, (1 - pA) * (1 - pB))
  c(r2 = d^2 / (pA * (1 - pA) * pB * (1 - pB)), dPrime = abs(d) / dMax)
}

# The maximum of the likelihood by brute force: the phase share on a grid of
# 2,001 points, refined by optimize() around the best of them, and the local
# maxima of the grid (to tell that a fixture has two).
gridMaximum <- function(table) {
  ll <- function(u) twoAlleleLogLikelihood(table, phaseFrequencies(table, u))
  grid <- seq(0, 1, length.out = 2001)
  values <- vapply(grid, ll, numeric(1))
  best <- which.max(values)
  around <- grid[c(max(1L, best - 1L), min(length(grid), best + 1L))]
  refined <- stats::optimize(ll, around, maximum = TRUE, tol = 1e-12)
  u <- if (refined$objective >= values[best]) refined$maximum else grid[best]
  interior <- which(diff(sign(diff(values))) == -2) + 1L
  peaks <- c(
    if (values[1] > values[2]) 1L, interior,
    if (values[length(grid)] > values[length(grid) - 1L]) length(grid)
  )
  q <- phaseFrequencies(table, u)
  list(
    u = u, q = q, logLikelihood = ll(u), peaks = grid[peaks], peakValues = values[peaks],
    measures = twoAlleleMeasures(q)
  )
}

# The EM of two markers of any number of alleles, from uniform haplotype
# frequencies, run until no frequency changes by 1e-14 in a step: q[a, b] is
# the frequency of allele a of the first marker with allele b of the second.
# Typed individuals only (both codes of both markers non-zero).
convergedEm <- function(x) {
  typed <- rowSums(x[, 1:4] == 0L) == 0L
  a <- x[typed, 1:2, drop = FALSE]
  b <- x[typed, 3:4, drop = FALSE]
  k1 <- max(x[, 1:2])
  k2 <- max(x[, 3:4])
  q <- matrix(1 / (k1 * k2), k1, k2)
  # phase 1: (a1, b1) + (a2, b2); phase 2: (a1, b2) + (a2, b1), the same
  # pair of haplotypes when either marker is homozygous
  one <- cbind(a[, 1] + k1 * (b[, 1] - 1), a[, 2] + k1 * (b[, 2] - 1))
  two <- cbind(a[, 1] + k1 * (b[, 2] - 1), a[, 2] + k1 * (b[, 1] - 1))
  distinct <- a[, 1] != a[, 2] & b[, 1] != b[, 2]
  haplotypeSum <- function(index, weight) {
    as.vector(tapply(weight, factor(index, levels = seq_len(k1 * k2)), sum, default = 0))
  }
  for (step in 1:100000) {
    p1 <- q[one[, 1]] * q[one[, 2]]
    p2 <- ifelse(distinct, q[two[, 1]] * q[two[, 2]], 0)
    w <- p1 / (p1 + p2)
    updated <- haplotypeSum(c(one, two), c(w, w, 1 - w, 1 - w))
    updated <- matrix(updated / (2 * sum(typed)), k1, k2)
    change <- max(abs(updated - q))
    q <- updated
    if (change < 1e-14) break
  }
  pA <- rowSums(q)
  pB <- colSums(q)
  # the log-likelihood of the typed genotypes at q and at equilibrium
  logLikelihood <- function(f) {
    p1 <- f[one[, 1]] * f[one[, 2]] * ifelse(one[, 1] == one[, 2], 1, 2)
    p2 <- ifelse(distinct, f[two[, 1]] * f[two[, 2]] * 2, 0)
    sum(log(p1 + p2))
  }
  diff <- q - outer(pA, pB)
  dMax <- ifelse(diff >= 0, pmin(outer(pA, 1 - pB), outer(1 - pA, pB)),
    pmin(outer(pA, pB), outer(1 - pA, 1 - pB))
  )
  share <- ifelse(abs(diff) > 1e-7, outer(pA, pB) * abs(diff / dMax), 0)
  list(
    q = q, steps = step, dPrime = sum(share),
    chiSq = 2 * (logLikelihood(q) - logLikelihood(outer(pA, pB)))
  )
}

# The maximum of the likelihood by its score: the derivative of the
# log-likelihood of the nine genotype counts along the segment of phase
# shares u (chain rule through the genotype frequencies), its sign changes
# found on a grid of 1,001 points and each falling one refined by uniroot()
# to the machine precision; an end of the range is a candidate where the
# score leads out of the range there. Of the candidates the most likely is
# taken. Returns the haplotype frequencies, r-squared, |D'|, D and chiSq
# against equilibrium (the sample allele frequencies).
scoreMaximum <- function(table) {
  t <- table
  h <- t[5]
  twoN <- 2 * sum(t)
  ll <- function(u) twoAlleleLogLikelihood(t, phaseFrequencies(t, u))
  score <- function(u) {
    q <- phaseFrequencies(t, u)
    # d q / d u = h / 2N (1, -1, -1, 1); d genotype frequency / d q
    dq <- h / twoN * c(1, -1, -1, 1)
    genotype <- c(
      q[1]^2, 2 * q[1] * q[2], q[2]^2, 2 * q[1] * q[3],
      2 * (q[1] * q[4] + q[2] * q[3]), 2 * q[2] * q[4], q[3]^2,
      2 * q[3] * q[4], q[4]^2
    )
    slope <- c(
      2 * q[1] * dq[1], 2 * (dq[1] * q[2] + q[1] * dq[2]), 2 * q[2] * dq[2],
      2 * (dq[1] * q[3] + q[1] * dq[3]),
      2 * (dq[1] * q[4] + q[1] * dq[4] + dq[2] * q[3] + q[2] * dq[3]),
      2 * (dq[2] * q[4] + q[2] * dq[4]), 2 * q[3] * dq[3],
      2 * (dq[3] * q[4] + q[3] * dq[4]), 2 * q[4] * dq[4]
    )
    sum(ifelse(t > 0, t * slope / genotype, 0))
  }
  candidates <- c(0, 1)
  if (h > 0) {
    grid <- seq(0, 1, length.out = 1001)
    values <- vapply(grid, score, numeric(1))
    falls <- which(values[-length(grid)] > 0 & values[-1] <= 0)
    for (k in falls) {
      candidates <- c(
        candidates,
        stats::uniroot(score, grid[c(k, k + 1L)],
          tol = .Machine$double.eps,
          maxiter = 1000
        )$root
      )
    }
  }
  u <- candidates[which.max(vapply(candidates, ll, numeric(1)))]
  q <- phaseFrequencies(t, u)
  pA <- q[1] + q[3]
  pB <- q[1] + q[2]
  equilibrium <- c(pA * pB, (1 - pA) * pB, pA * (1 - pB), (1 - pA) * (1 - pB))
  list(
    u = u, q = q, measures = twoAlleleMeasures(q), d = q[4] - equilibrium[4],
    logLikelihood = ll(u),
    chiSq = 2 * (ll(u) - twoAlleleLogLikelihood(t, equilibrium))
  )
}
