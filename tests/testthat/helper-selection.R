# Fixtures of pruning, clumping and the genotype correlation.

# Copies of allele 2 per individual and marker (NA when untyped), from an
# allele-code matrix of two-allele markers.
alleleTwoCopies <- function(x) {
  first <- x[, c(TRUE, FALSE), drop = FALSE]
  second <- x[, c(FALSE, TRUE), drop = FALSE]
  copies <- (first == 2L) + (second == 2L)
  copies[first == 0L | second == 0L] <- NA
  copies
}

# The first nSnp SNPs of for.exercise as a PLINK fileset in dir, with the
# set (SnpMatrix, chromosome, positions); 1000 individuals, missing calls.
exerciseFileset <- function(dir, nSnp) {
  loadNamespace("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  snps <- exercise$snps.10[, seq_len(nSnp)]
  set <- list(
    snps = snps, chromosome = 10L,
    position = exercise$snp.support[colnames(snps), "position"]
  )
  writePlinkFiles(set, file.path(dir, "exercise"))
  file.path(dir, "exercise")
}

# PLINK 1.9 run on a fileset; stops with its log when it fails.
runPlink <- function(base, out, ...) {
  status <- system2(plinkBinary(), c(
    "--bfile", base, "--allow-no-sex", "--threads", "1",
    "--out", out, ...
  ), stdout = FALSE, stderr = FALSE)
  if (status != 0L) stop("PLINK failed:\n", paste(readLines(paste0(out, ".log")), collapse = "\n"))
  invisible(out)
}

# PLINK's pairwise pruning written plainly, pair by pair, for the markers of
# one chromosome in order: r2(i, j) gives a pair's r2 and maf the minor allele
# frequencies. Windows of 'window' markers start every 'step' markers; each
# window is passed over until a pass removes nothing, each kept i resuming
# with the partner after the last it was compared with and stopping at the
# first pair above the threshold, whose marker of smaller maf goes (the later
# one on a tie).
referencePrune <- function(n, r2, maf, window, step, threshold) {
  kept <- maf > 0
  nextPartner <- seq_len(n) + 1L
  for (start in seq(1L, n, by = step)) {
    end <- min(n, start + window - 1L)
    repeat {
      removed <- FALSE
      for (i in start:end) {
        if (!kept[i]) next
        while (nextPartner[i] <= end) {
          j <- nextPartner[i]
          nextPartner[i] <- j + 1L
          value <- r2(i, j)
          if (!kept[j] || is.na(value) || value <= threshold) next
          if (maf[i] < maf[j]) kept[i] <- FALSE else kept[j] <- FALSE
          removed <- TRUE
          break
        }
      }
      if (!removed) break
    }
    if (end == n) break
  }
  kept
}
