# Genotypes for the tests of the statistics argument: two-allele markers in a
# chain of LD (strong between neighbours, weak far apart), a marker of three
# alleles, and missing codes, so that some pairs have undefined r and bounds.
statisticsGenotypes <- function() {
  withr::with_seed(31, {
    x <- chainGenotypes(90, 9, keep = 0.8)
    multi <- randomGenotypes(90, 3L)
    x <- cbind(x[, 1:8], multi, x[, -(1:8)])
    x[sample(length(x), 40)] <- 0L
  })
  colnames(x) <- NULL
  x
}

# Positions 100 apart but for one gap, so that distance scans keep some pairs
# of neighbours and leave out others.
statisticsPositions <- function(x) {
  positions <- 100L * seq_len(ncol(x) %/% 2L)
  positions[-(1:5)] <- positions[-(1:5)] + 250L
  positions
}
