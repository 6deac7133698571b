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
  codes <- matrix(sample(c(0L, 2L, 3L, 1L), nIndividuals * nSnp,
    replace = TRUE,
    prob = c(0.4, 0.3, 0.25, 0.05)
  ), nIndividuals)
  # four individuals to a byte, the first in the lowest two bits
  bytesPerSnp <- ceiling(nIndividuals / 4)
  blocks <- unlist(lapply(seq_len(nSnp), function(s) {
    padded <- c(codes[, s], integer(4 * bytesPerSnp - nIndividuals))
    as.raw(colSums(matrix(padded, 4) * c(1L, 4L, 16L, 64L)))
  }))
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)), blocks), paste0(base, ".bed"))
  writeLines(sprintf("1\tsnp%d\t0\t%d\tA\tG", seq_len(nSnp), positions), paste0(base, ".bim"))
  writeLines(
    sprintf("f%d i%d 0 0 0 -9", seq_len(nIndividuals), seq_len(nIndividuals)),
    paste0(base, ".fam")
  )
  paste0(base, ".bed")
}

# A PLINK .bed/.bim/.fam fileset of allele codes 1 and 2 (one row per
# individual, two columns per marker, 0 missing) for markers at the given
# positions on the given chromosomes; returns the prefix of the fileset.
writeCodesBed <- function(base, codes, positions, chromosome) {
  nIndividuals <- nrow(codes)
  first <- codes[, c(TRUE, FALSE), drop = FALSE]
  second <- codes[, c(FALSE, TRUE), drop = FALSE]
  # .bed two-bit codes: 00 for 1 1, 10 for 1 2, 11 for 2 2, 01 missing
  bits <- matrix(1L, nIndividuals, ncol(first))
  typed <- first > 0L & second > 0L
  bits[typed] <- c(0L, 2L, 3L)[first[typed] + second[typed] - 1L]
  bytesPerSnp <- ceiling(nIndividuals / 4)
  blocks <- unlist(lapply(seq_len(ncol(bits)), function(s) {
    padded <- c(bits[, s], integer(4 * bytesPerSnp - nIndividuals))
    as.raw(colSums(matrix(padded, 4) * c(1L, 4L, 16L, 64L)))
  }))
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)), blocks), paste0(base, ".bed"))
  writeLines(
    sprintf("%s\tsnp%d\t0\t%d\tA\tG", chromosome, seq_along(positions), positions),
    paste0(base, ".bim")
  )
  writeLines(
    sprintf("f%d i%d 0 0 0 -9", seq_len(nIndividuals), seq_len(nIndividuals)),
    paste0(base, ".fam")
  )
  base
}

# Three chromosomes (named 2, 1 and 3, in that order in the file) of the
# blocks of threeBlocks(), each with a few missing codes: small genotypes
# with haplotype blocks, written as a .bed fileset under 'directory'. Gives
# the prefix, the codes, positions and chromosomes.
## The forms of threeChromosomeBed()'s genotypes a scan takes: its .bed left
## on disk and read into memory, its allele codes, and (with snpStats) a
## SnpMatrix.
panelForms <- function(panel) {
  forms <- list(
    bedOnDisk = readPlink(panel$prefix, load = FALSE),
    bedInMemory = readPlink(panel$prefix), codes = panel$codes
  )
  if (requireNamespace("snpStats", quietly = TRUE)) {
    forms$snpMatrix <- snpStats::read.plink(panel$prefix)$genotypes
  }
  forms
}

threeChromosomeBed <- function(directory, nIndividuals = 120L) {
  parts <- lapply(1:3, function(k) threeBlocks(nIndividuals))
  codes <- do.call(cbind, lapply(parts, `[[`, "codes"))
  # a few genotypes missing (both codes, as a .bed has them)
  missing <- sample(length(codes) / 2, length(codes) %/% 100)
  cells <- cbind(row(codes[, c(TRUE, FALSE)])[missing], 2L * col(codes[, c(TRUE, FALSE)])[missing])
  codes[rbind(cells, cbind(cells[, 1L], cells[, 2L] - 1L))] <- 0L
  colnames(codes) <- paste0(
    rep(sprintf("snp%d", seq_len(ncol(codes) / 2)), each = 2L),
    c(".1", ".2")
  )
  positions <- unlist(lapply(parts, `[[`, "positions"))
  chromosome <- rep(c("2", "1", "3"), vapply(parts, function(p) length(p$positions), 1L))
  prefix <- writeCodesBed(file.path(directory, "three"), codes, positions, chromosome)
  list(prefix = prefix, codes = codes, positions = positions, chromosome = chromosome)
}

# Sets a plan whose futures are jobs for the rest of the calling test: R
# processes of future.callr or jobs of future.batchtools' local scheduler,
# whose registry goes to a directory of the test's own. The jobs find
# Tavilor through R_LIBS.
localJobPlan <- function(name, envir = parent.frame()) {
  withr::local_envvar(
    R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep),
    .local_envir = envir
  )
  withr::local_dir(withr::local_tempdir(.local_envir = envir), .local_envir = envir)
  oldPlan <- future::plan(future::sequential)
  withr::defer(future::plan(oldPlan), envir = envir)
  switch(name,
    callr = future::plan(future.callr::callr, workers = 2L),
    batchtools = future::plan(future.batchtools::batchtools_local)
  )
  invisible()
}
