# Builds a genotype matrix (one row per individual, two columns per marker)
# from a list of two-column code matrices, one per marker.
genotypeMatrix <- function(...) {
  markers <- list(...)
  x <- do.call(cbind, markers)
  storage.mode(x) <- "integer"
  x
}

# n individuals with the same genotype at a marker.
repeatGenotype <- function(a, b, n) matrix(c(a, b), nrow = n, ncol = 2, byrow = TRUE)

# A marker whose allele copies follow `counts` (copies of code 1, 2, ...),
# laid out two copies per individual in code order.
markerFromCounts <- function(counts) {
  copies <- rep(seq_along(counts), counts)
  if (length(copies) %% 2L) copies <- c(copies, 0L)
  matrix(copies, ncol = 2, byrow = TRUE)
}

# Random genotypes: nMarker markers with the given numbers of alleles and a
# share of missing codes.
randomGenotypes <- function(nIndividuals, nAlleles, missing = 0) {
  cols <- lapply(nAlleles, function(k) {
    m <- matrix(sample.int(k, 2L * nIndividuals, replace = TRUE), ncol = 2)
    m[stats::runif(length(m)) < missing] <- 0L
    m
  })
  do.call(genotypeMatrix, cols)
}

# Markers of two alleles with frequency p of allele 2 and, for linked pairs,
# the second marker copying the first's alleles with probability `linkage`.
linkedBiallelic <- function(nIndividuals, p, linkage = 0, missing = 0) {
  copies <- matrix(0L, 2L * nIndividuals, length(p))
  for (m in seq_along(p)) {
    fresh <- 1L + (stats::runif(2L * nIndividuals) < p[m])
    copies[, m] <- if (m > 1L && linkage > 0) {
      ifelse(stats::runif(2L * nIndividuals) < linkage, copies[, m - 1L], fresh)
    } else {
      fresh
    }
  }
  x <- matrix(0L, nIndividuals, 2L * length(p))
  x[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
  x[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
  x[stats::runif(length(x)) < missing] <- 0L
  x
}
