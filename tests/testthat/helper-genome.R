# Panels for the windowed genome scan: random genotypes for markers at given
# positions on given chromosomes, and the pairs a scan must return for them.

# Polymorphic markers (nAlleles alleles each, drawn for every copy), so that
# with enough individuals the engine evaluates every pair it is handed.
genomePanel <- function(positions, chromosome, nIndividuals = 40L, nAlleles = 2L,
                        missing = 0) {
  nMarker <- length(positions)
  x <- randomGenotypes(nIndividuals, rep_len(nAlleles, nMarker), missing)
  markerNames <- sprintf("m%03d", seq_len(nMarker))
  colnames(x) <- paste0(rep(markerNames, each = 2L), c(".1", ".2"))
  list(x = x, positions = positions, chromosome = chromosome, markerNames = markerNames)
}

# Every pair i < j (input order) on one chromosome at most maxDistance apart,
# found by looking at all pairs: the set a windowed scan must cover once.
pairsWithin <- function(chromosome, positions, maxDistance) {
  pairs <- which(upper.tri(diag(length(positions))), arr.ind = TRUE)
  pairs <- pairs[order(pairs[, "row"], pairs[, "col"]), , drop = FALSE]
  within <- chromosome[pairs[, "row"]] == chromosome[pairs[, "col"]] &
    abs(positions[pairs[, "row"]] - positions[pairs[, "col"]]) <= maxDistance
  data.frame(index1 = pairs[within, "row"], index2 = pairs[within, "col"])
}
