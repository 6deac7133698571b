# Fixtures of chromosomes that males carry once.

# Genotype calls (0 missing, 1, 2, 3 for 1 1, 1 2, 2 2) of nMarker linked
# SNPs on a chromosome carried once by males: each individual draws two
# haplotypes, females (sex 2) and individuals of unknown sex (0) carry both,
# males (1) the first as a homozygous call; 3% of the males' calls are then
# made heterozygous (the calls a haploid individual cannot have) and 3% of
# all calls missing.
haploidMaleCalls <- function(sex, nMarker = 6L, seed = 3L) {
  set.seed(seed)
  n <- length(sex)
  draw <- function() {
    h <- matrix(0L, n, nMarker)
    h[, 1L] <- stats::rbinom(n, 1L, 0.4)
    for (m in seq_len(nMarker)[-1L]) {
      changed <- stats::runif(n) < 0.2
      h[, m] <- ifelse(changed, stats::rbinom(n, 1L, 0.3), h[, m - 1L])
    }
    h
  }
  first <- draw()
  second <- draw()
  calls <- 1L + first + second
  male <- sex == 1L
  calls[male, ] <- 1L + 2L * first[male, ]
  calls[male & matrix(stats::runif(n * nMarker) < 0.03, n)] <- 2L
  calls[stats::runif(n * nMarker) < 0.03] <- 0L
  calls
}

# A .bed/.bim/.fam of the calls with the individuals' sex in the .fam, SNPs
# 1 kb apart on the chromosome given by its code.
writeSexedBed <- function(dir, calls, sex, chromosome, name = "sexed") {
  base <- file.path(dir, name)
  writeBin(
    c(
      as.raw(c(0x6c, 0x1b, 0x01)),
      as.vector(packBedCalls(matrix(as.raw(calls), nrow(calls))))
    ),
    paste0(base, ".bed")
  )
  nMarker <- ncol(calls)
  writeLines(sprintf(
    "%s\tsnp%d\t0\t%d\tA\tG", chromosome, seq_len(nMarker),
    1000L * seq_len(nMarker)
  ), paste0(base, ".bim"))
  writeLines(
    sprintf("F%d I%d 0 0 %d -9", seq_along(sex), seq_along(sex), sex),
    paste0(base, ".fam")
  )
  base
}

# The log-likelihood of haplotype frequencies q (of (1,1), (2,1), (1,2),
# (2,2)) for two markers' calls a, b (1, 2, 3; 0 missing), where haploid[i]
# tells that individual i carries one haplotype: a diploid individual
# contributes the probability of its genotype pair, a haploid one the
# frequency of its haplotype. Individuals untyped at either marker, and
# haploid ones with a heterozygous call, add nothing.
haploidPairLogLikelihood <- function(q, a, b, haploid) {
  typed <- a > 0L & b > 0L & !(haploid & (a == 2L | b == 2L))
  a <- a[typed]
  b <- b[typed]
  haploid <- haploid[typed]
  # the probability of each single-marker genotype pair: the sum over the
  # pairs of haplotypes (h1, h2) that make it
  alleleA <- c(1L, 2L, 1L, 2L)
  alleleB <- c(1L, 1L, 2L, 2L)
  genotype <- matrix(0, 3L, 3L)
  for (h1 in 1:4) {
    for (h2 in 1:4) {
      genotype[alleleA[h1] + alleleA[h2] - 1L, alleleB[h1] + alleleB[h2] - 1L] <-
        genotype[alleleA[h1] + alleleA[h2] - 1L, alleleB[h1] + alleleB[h2] - 1L] + q[h1] * q[h2]
    }
  }
  haplotype <- (a[haploid] + 1L) %/% 2L + 2L * ((b[haploid] + 1L) %/% 2L - 1L)
  sum(log(genotype[cbind(a[!haploid], b[!haploid])])) + sum(log(q[haplotype]))
}

# The maximum of that log-likelihood by the EM of the model, written out
# here: each step counts the haplotypes of the haploid individuals and of the
# diploid ones of known phase, splits the double heterozygotes between their
# two phases by the current frequencies, and divides by the number of
# haplotypes, 2 per diploid individual and 1 per haploid one. From several
# starts, each run until no frequency changes by 1e-13; the frequencies and
# the largest maximum.
haploidPairMaximum <- function(a, b, haploid) {
  typed <- a > 0L & b > 0L & !(haploid & (a == 2L | b == 2L))
  a <- a[typed]
  b <- b[typed]
  haploid <- haploid[typed]
  # the haplotypes (1 = (1,1), 2 = (2,1), 3 = (1,2), 4 = (2,2)) of each
  # individual but the double heterozygotes: an allele-1 homozygote gives
  # allele 1 twice, a heterozygote one of each
  known <- numeric(4)
  doubleHet <- 0
  for (i in seq_along(a)) {
    if (haploid[i]) {
      h <- (a[i] + 1L) %/% 2L + 2L * ((b[i] + 1L) %/% 2L - 1L)
      known[h] <- known[h] + 1
    } else if (a[i] == 2L && b[i] == 2L) {
      doubleHet <- doubleHet + 1
    } else {
      allelesA <- list(c(1L, 1L), c(1L, 2L), c(2L, 2L))[[a[i]]]
      allelesB <- list(c(1L, 1L), c(1L, 2L), c(2L, 2L))[[b[i]]]
      # one marker is homozygous, so the pairing of the alleles is known
      for (k in 1:2) {
        h <- allelesA[k] + 2L * (allelesB[k] - 1L)
        known[h] <- known[h] + 1
      }
    }
  }
  total <- sum(known) + 2 * doubleHet
  best <- NULL
  for (start in list(rep(0.25, 4), c(0.7, 0.1, 0.1, 0.1), c(0.1, 0.4, 0.4, 0.1))) {
    q <- start
    repeat {
      coupling <- q[1] * q[4] / (q[1] * q[4] + q[2] * q[3])
      updated <- (known + doubleHet * c(coupling, 1 - coupling, 1 - coupling, coupling)) / total
      done <- max(abs(updated - q)) < 1e-13
      q <- updated
      if (done) break
    }
    logLikelihood <- haploidPairLogLikelihood(q, a, b, haploid)
    if (is.null(best) || logLikelihood > best$logLikelihood) {
      best <- list(q = q, logLikelihood = logLikelihood)
    }
  }
  best
}

# The bounds of D' straight from their definition with haploid individuals:
# the allele frequencies fixed at the sample's (two copies per diploid
# individual, one per haploid one), D of the sign of d, the likelihood of
# haploidPairLogLikelihood at D' = 0, 0.01, ..., 1 normalised over the grid;
# lower the largest grid value with less than 5% strictly below it, upper
# the smallest with at least 95% strictly below it (or 1).
haploidReferenceBounds <- function(a, b, haploid, d) {
  typed <- a > 0L & b > 0L & !(haploid & (a == 2L | b == 2L))
  copies <- ifelse(haploid[typed], 1, 2)
  share <- function(g) sum(ifelse(haploid[typed], (g[typed] - 1) / 2, g[typed] - 1)) / sum(copies)
  p <- c(1 - share(a), share(a))
  r <- c(1 - share(b), share(b))
  equilibrium <- c(p[1] * r[1], p[2] * r[1], p[1] * r[2], p[2] * r[2])
  dMax <- if (d >= 0) min(p[1] * r[2], p[2] * r[1]) else min(p[1] * r[1], p[2] * r[2])
  logLikelihood <- vapply((0:100) / 100, function(x) {
    q <- equilibrium + c(1, -1, -1, 1) * (if (d >= 0) 1 else -1) * x * dMax
    haploidPairLogLikelihood(q, a, b, haploid)
  }, numeric(1))
  w <- exp(logLikelihood - max(logLikelihood))
  below <- c(0, cumsum(w / sum(w)))[1:101]
  upper <- which(below >= 0.95)
  c(
    lower = (max(which(below < 0.05)) - 1) / 100,
    upper = if (length(upper)) (min(upper) - 1) / 100 else 1
  )
}

# The maximum of the likelihood with haploid terms for two markers of any
# number of alleles, given as allele codes (a matrix of two columns each, 0
# missing; a haploid individual's call a homozygote), by an EM written out
# here: a haploid individual adds its one haplotype, a diploid one its two
# phases (a1 b1 + a2 b2 and a1 b2 + a2 b1, one phase where a marker is
# homozygous) in proportion to their probabilities. From the uniform start
# and three random ones, each run until no frequency changes by 1e-12; the
# log-likelihood (up to the constant factors of the genotype probabilities)
# at the largest maximum and at equilibrium (allele frequencies counted over
# the same haplotypes), and the number of individuals fitted.
haploidCodesFit <- function(codesA, codesB, haploid) {
  homozygous <- function(codes) codes[, 1] == codes[, 2]
  typed <- rowSums(codesA > 0) == 2 & rowSums(codesB > 0) == 2 &
    !(haploid & !(homozygous(codesA) & homozygous(codesB)))
  kA <- max(codesA)
  kB <- max(codesB)
  a <- codesA[typed, , drop = FALSE]
  b <- codesB[typed, , drop = FALSE]
  haploid <- haploid[typed]
  h <- function(x, y) x + kA * (y - 1)
  coupling <- cbind(h(a[, 1], b[, 1]), h(a[, 2], b[, 2]))
  repulsion <- cbind(h(a[, 1], b[, 2]), h(a[, 2], b[, 1]))
  twoPhases <- !haploid & !homozygous(a) & !homozygous(b)
  total <- sum(ifelse(haploid, 1, 2))
  logLikelihood <- function(q) {
    one <- q[coupling[, 1]] * q[coupling[, 2]]
    other <- ifelse(twoPhases, q[repulsion[, 1]] * q[repulsion[, 2]], 0)
    sum(ifelse(haploid, log(q[coupling[, 1]]), log(one + other)))
  }
  set.seed(1)
  best <- -Inf
  for (run in 1:4) {
    q <- if (run == 1) rep(1 / (kA * kB), kA * kB) else prop.table(stats::runif(kA * kB))
    repeat {
      one <- q[coupling[, 1]] * q[coupling[, 2]]
      other <- ifelse(twoPhases, q[repulsion[, 1]] * q[repulsion[, 2]], 0)
      share <- ifelse(haploid, 1, one / (one + other))
      copies <- numeric(kA * kB)
      add <- function(index, weight) {
        sums <- tapply(weight, factor(index, levels = seq_len(kA * kB)), sum)
        copies <<- copies + ifelse(is.na(sums), 0, sums)
      }
      add(coupling[, 1], share)
      add(coupling[haploid == FALSE, 2], share[!haploid])
      add(repulsion[twoPhases, 1], 1 - share[twoPhases])
      add(repulsion[twoPhases, 2], 1 - share[twoPhases])
      updated <- copies / total
      done <- max(abs(updated - q)) < 1e-12
      q <- updated
      if (done) break
    }
    best <- max(best, logLikelihood(q))
  }
  alleleShares <- function(codes, k) {
    weight <- ifelse(haploid, 0.5, 1)
    vapply(seq_len(k), function(allele) {
      sum(weight * ((codes[, 1] == allele) + (codes[, 2] == allele)))
    }, numeric(1)) / total
  }
  null <- logLikelihood(as.vector(outer(alleleShares(a, kA), alleleShares(b, kB))))
  list(logLikelihood = best, null = null, nTyped = sum(typed))
}
