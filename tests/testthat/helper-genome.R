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

# A PLINK .bed/.bim/.fam fileset of random calls (missing ones included) for
# SNPs at the given positions on chromosome 1; returns the path of the .bed.
writeRandomBed <- function(base, nIndividuals, positions) {
  nSnp <- length(positions)
  codes <- matrix(sample(c(0L, 2L, 3L, 1L), nIndividuals * nSnp, replace = TRUE,
                         prob = c(0.4, 0.3, 0.25, 0.05)), nIndividuals)
  # four individuals to a byte, the first in the lowest two bits
  bytesPerSnp <- ceiling(nIndividuals / 4)
  blocks <- unlist(lapply(seq_len(nSnp), function(s) {
    padded <- c(codes[, s], integer(4 * bytesPerSnp - nIndividuals))
    as.raw(colSums(matrix(padded, 4) * c(1L, 4L, 16L, 64L)))
  }))
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)), blocks), paste0(base, ".bed"))
  writeLines(sprintf("1\tsnp%d\t0\t%d\tA\tG", seq_len(nSnp), positions), paste0(base, ".bim"))
  writeLines(sprintf("f%d i%d 0 0 0 -9", seq_len(nIndividuals), seq_len(nIndividuals)),
             paste0(base, ".fam"))
  paste0(base, ".bed")
}
