# Plain-R references for multi-allelic fits and for pairs without variation.

# The allele classes present among the individuals typed at both markers i
# and j of a genotype matrix (two columns per marker, 0 or NA missing).
presentClasses <- function(genotypes, i, j) {
  columns <- c(2L * i - 1:0, 2L * j - 1:0)
  codes <- genotypes[, columns, drop = FALSE]
  typed <- rowSums(is.na(codes) | codes == 0L) == 0L
  c(length(unique(as.vector(codes[typed, 1:2]))), length(unique(as.vector(codes[typed, 3:4]))))
}

# TRUE for the pairs (i, j), i < j, where a marker shows a single class among
# the individuals typed at both (and neither is all missing there).
withoutVariation <- function(genotypes) {
  nMarker <- ncol(genotypes) / 2L
  out <- matrix(FALSE, nMarker, nMarker)
  for (j in seq_len(nMarker)) {
    for (i in seq_len(j - 1L)) {
      out[i, j] <- any(presentClasses(genotypes, i, j) == 1L)
    }
  }
  out
}

# The EM of two markers of any number of alleles (x: their four code columns,
# 0 or NA missing) from the haplotype frequencies `start` (allele a of the
# first marker with allele b of the second at a + k1 (b - 1); NULL for the
# uniform start), until no frequency changes by `tolerance` in a step. The
# log-likelihood of the typed genotypes at the end and at equilibrium give
# chiSq as the package defines it.
phasedEm <- function(x, start = NULL, tolerance = 1e-12, maxSteps = 20000L) {
  x[is.na(x)] <- 0L
  typed <- rowSums(x[, 1:4] == 0L) == 0L
  a <- x[typed, 1:2, drop = FALSE]
  b <- x[typed, 3:4, drop = FALSE]
  k1 <- max(x[, 1:2])
  k2 <- max(x[, 3:4])
  nHaplotypes <- k1 * k2
  one <- cbind(a[, 1] + k1 * (b[, 1] - 1L), a[, 2] + k1 * (b[, 2] - 1L))
  two <- cbind(a[, 1] + k1 * (b[, 2] - 1L), a[, 2] + k1 * (b[, 1] - 1L))
  distinct <- a[, 1] != a[, 2] & b[, 1] != b[, 2]
  # each step adds the phases' weights up by haplotype: in the order of the
  # haplotypes, one running sum (cumsum adds in extended precision) read at
  # the last place of each haplotype that occurs; the others get 0
  haplotypes <- c(one, two)
  byHaplotype <- order(haplotypes)
  occurring <- unique(haplotypes[byHaplotype])
  last <- cumsum(tabulate(haplotypes, nHaplotypes)[occurring])
  logLikelihood <- function(f) {
    p1 <- f[one[, 1]] * f[one[, 2]] * ifelse(one[, 1] == one[, 2], 1, 2)
    p2 <- ifelse(distinct, 2 * f[two[, 1]] * f[two[, 2]], 0)
    sum(log(p1 + p2))
  }
  # the columns of the phases, taken out once for the steps
  one1 <- one[, 1]
  one2 <- one[, 2]
  two1 <- two[, 1]
  two2 <- two[, 2]
  copies <- 2 * sum(typed)
  q <- if (is.null(start)) rep(1 / nHaplotypes, nHaplotypes) else start
  for (step in seq_len(maxSteps)) {
    p1 <- q[one1] * q[one2]
    p2 <- q[two1] * q[two2] * distinct
    w <- p1 / (p1 + p2)
    following <- numeric(nHaplotypes)
    running <- cumsum(c(w, w, 1 - w, 1 - w)[byHaplotype])[last]
    following[occurring] <- (running - c(0, running[-length(running)])) / copies
    change <- max(abs(following - q))
    q <- following
    if (change < tolerance) break
  }
  q <- matrix(q, k1, k2)
  pA <- rowSums(q)
  pB <- colSums(q)
  diff <- q - outer(pA, pB)
  dMax <- ifelse(diff >= 0, pmin(outer(pA, 1 - pB), outer(1 - pA, pB)),
    pmin(outer(pA, pB), outer(1 - pA, 1 - pB))
  )
  share <- ifelse(abs(diff) > 1e-7, outer(pA, pB) * abs(diff / dMax), 0)
  list(
    q = q, steps = step, logLikelihood = logLikelihood(q), dPrime = sum(share),
    chiSq = 2 * (logLikelihood(q) - logLikelihood(outer(pA, pB)))
  )
}

# Random haplotype frequencies of k1 * k2 haplotypes (a flat Dirichlet draw).
randomStart <- function(nHaplotypes) {
  v <- stats::rexp(nHaplotypes)
  v / sum(v)
}

# hla.demo's 11 loci as allele codes 1, 2, ... (haplo.stats' setupGeno; NA
# missing), named by locus.
hlaLoci <- function() {
  hla <- new.env()
  utils::data("hla.demo", package = "haplo.stats", envir = hla)
  columns <- hla$hla.demo[, grep("\\.a[12]$", names(hla$hla.demo))]
  codes <- as.matrix(haplo.stats::setupGeno(columns))
  codes <- matrix(as.integer(codes), nrow(codes))
  colnames(codes) <- names(columns)
  codes
}

# Genotypes of two multi-allelic markers from haplotype frequencies
# (frequencies[a, b] for allele a of the first marker with allele b of the
# second), two haplotypes drawn for each individual.
haplotypeGenotypes <- function(nIndividuals, frequencies) {
  drawn <- sample(length(frequencies), 2 * nIndividuals,
    replace = TRUE,
    prob = as.vector(frequencies)
  )
  first <- (drawn - 1L) %% nrow(frequencies) + 1L
  second <- (drawn - 1L) %/% nrow(frequencies) + 1L
  genotypeMatrix(matrix(first, ncol = 2), matrix(second, ncol = 2))
}
