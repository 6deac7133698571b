# Genotypes of n individuals at m two-allele markers in a chain of LD: each
# haplotype copies its allele from the previous marker with probability
# `keep`, so neighbouring markers are correlated and far ones much less.
chainGenotypes <- function(n, m, keep = 0.85) {
  haplotypes <- matrix(0L, 2L * n, m)
  haplotypes[, 1] <- sample(1:2, 2L * n, replace = TRUE)
  for (k in seq_len(m)[-1]) {
    fresh <- sample(1:2, 2L * n, replace = TRUE)
    haplotypes[, k] <- ifelse(stats::runif(2L * n) < keep, haplotypes[, k - 1L], fresh)
  }
  x <- matrix(0L, n, 2L * m)
  x[, c(TRUE, FALSE)] <- haplotypes[c(TRUE, FALSE), ]
  x[, c(FALSE, TRUE)] <- haplotypes[c(FALSE, TRUE), ]
  colnames(x) <- paste0(rep(sprintf("snp%d", seq_len(m)), each = 2L), c(".1", ".2"))
  x
}

examplePed <- function() readPed(system.file("extdata", "example.ped", package = "Tavilor"))

# Each input form must give the LD of the genotype matrix it stands for.
expectSameLD <- function(fromForm, fromMatrix, info = NULL) {
  for (statistic in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")) {
    expect_identical(unname(fromForm[[statistic]]), unname(fromMatrix[[statistic]]),
      info = paste(info, statistic)
    )
  }
}

# A statistic of the pair of markers 1 and 2 as the engine writes it: through
# the .C routine getLD, whose cells are the engine's own numbers (0 where the
# R results say NA).
enginePair <- function(x, statistic) {
  cells <- matrix(NA_real_, 2, 2)
  out <- .C("getLD", t(x), nrow(x), ncol(x), 2L, 0, 0L,
    delta = cells, delta2 = cells,
    dPrime = cells, d = cells, chiSq = cells, pValue = cells,
    n = matrix(NA_integer_, 2, 2), lod = cells, NAOK = TRUE, PACKAGE = "Tavilor"
  )
  out[[statistic]][1, 2]
}
