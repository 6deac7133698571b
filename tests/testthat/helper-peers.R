# Real HapMap genotypes that ship with snpStats, laid out for ldAll and for
# its peers (snpStats ld() and PLINK 1.9), and the pair tables that compare them.
# bench/prepare-data.R sources this file for the same conversion.

# A SnpMatrix holds one raw code per call: 0 missing, 1 AA, 2 AB, 3 BB. ldAll
# wants two allele codes per SNP, A = 1 and B = 2, and 0 for both copies of a
# missing call. Columns are named "<snp>.1" and "<snp>.2" so that ldAll
# derives the SNP names from them.
snpAlleleCodes <- function(snps) {
  calls <- as.integer(snps@.Data)
  if (any(calls > 3L)) {
    stop("'snps' holds uncertain calls, which have no allele codes")
  }
  firstCopy <- c(0L, 1L, 1L, 2L)[calls + 1L]
  secondCopy <- c(0L, 1L, 2L, 2L)[calls + 1L]
  nSnp <- ncol(snps)
  codes <- matrix(0L, nrow(snps), 2L * nSnp,
    dimnames = list(
      rownames(snps),
      paste0(
        rep(colnames(snps), each = 2L),
        c(".1", ".2")
      )
    )
  )
  codes[, 2L * seq_len(nSnp) - 1L] <- firstCopy
  codes[, 2L * seq_len(nSnp)] <- secondCopy
  codes
}

# TRUE for every SNP of an allele-code matrix that shows fewer than two
# alleles among its typed individuals.
isMonomorphic <- function(codes) {
  vapply(seq_len(ncol(codes) / 2L), function(m) {
    alleles <- codes[, c(2L * m - 1L, 2L * m)]
    length(unique(alleles[alleles != 0L])) < 2L
  }, logical(1))
}

# The HapMap sets of the comparison, each with the SnpMatrix, the positions of
# its SNPs and the chromosome they lie on:
# - ceph60: the first 60 SNPs of ceph.1mb (90 CEPH individuals, chromosome
#   22), a 1 Mb region with strong LD and many D' near 1.
# - exercise: the first 30 SNPs of for.exercise (1000 individuals of three
#   populations, chromosome 10) and the SNPs that are monomorphic there, one
#   with every call AA and one with every call BB.
# Built once per test run: loading the data takes a few seconds.
hapmapCache <- new.env()

hapmapSets <- function() {
  if (is.null(hapmapCache$sets)) hapmapCache$sets <- readHapmapSets()
  hapmapCache$sets
}

readHapmapSets <- function() {
  # the data sets are SnpMatrix objects only once their class is defined
  loadNamespace("snpStats")
  ldExample <- new.env()
  utils::data("ld.example", package = "snpStats", envir = ldExample)
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)

  ceph <- ldExample$ceph.1mb[, 1:60]
  allCalls <- exercise$snps.10
  raf <- snpStats::col.summary(allCalls)$RAF
  exerciseColumns <- c(1:30, which(raf == 0)[1], which(raf == 1)[1])
  snps10 <- allCalls[, exerciseColumns]
  list(
    ceph60 = list(
      snps = ceph, chromosome = 22L,
      position = ldExample$support.ld[colnames(ceph), "Position"]
    ),
    exercise = list(
      snps = snps10, chromosome = 10L,
      position = exercise$snp.support[
        colnames(snps10),
        "position"
      ]
    )
  )
}

# One row per pair of SNPs (snpA before snpB in the set's order) with
# r-squared and |D'|: the layout in which the engine and its peers are
# compared.
pairFrame <- function(snpA, snpB, r2, dPrime) {
  data.frame(pair = paste(snpA, snpB), r2 = r2, dPrime = abs(dPrime))
}

upperPairs <- function(r2, dPrime) {
  cells <- which(upper.tri(r2), arr.ind = TRUE)
  pairFrame(
    rownames(r2)[cells[, 1]], colnames(r2)[cells[, 2]],
    r2[cells], dPrime[cells]
  )
}

enginePairs <- function(result) upperPairs(result$delta2, result$dPrime)

snpStatsPairs <- function(snps) {
  peer <- snpStats::ld(snps, snps, stats = c("R.squared", "D.prime"))
  upperPairs(as.matrix(peer$R.squared), as.matrix(peer$D.prime))
}

# PLINK 1.9 under the name Debian gives it, or a "plink" that says it is 1.9
# (on Debian /usr/bin/plink may be PuTTY's).
plinkBinary <- function() {
  for (name in c("plink1.9", "plink")) {
    path <- Sys.which(name)
    if (nzchar(path)) {
      version <- suppressWarnings(system2(path, "--version",
        stdout = TRUE,
        stderr = FALSE
      ))
      if (any(grepl("^PLINK v1\\.9", version))) {
        return(unname(path))
      }
    }
  }
  ""
}

# Writes <base>.bed/.bim/.fam: every individual a founder of its own family
# with unknown sex and phenotype, so that PLINK uses them all.
writePlinkFiles <- function(set, base) {
  snps <- set$snps
  nIndividuals <- nrow(snps)
  nSnp <- ncol(snps)
  utils::capture.output(snpStats::write.plink(
    base,
    snps = snps, pedigree = rownames(snps), id = rownames(snps),
    father = rep(0L, nIndividuals), mother = rep(0L, nIndividuals),
    sex = rep(0L, nIndividuals), phenotype = rep(-9L, nIndividuals),
    chromosome = rep(set$chromosome, nSnp), genetic.distance = rep(0, nSnp),
    position = set$position, allele.1 = rep("A", nSnp),
    allele.2 = rep("B", nSnp)
  ))
  invisible(base)
}

# PLINK's r-squared and D' for every pair of SNPs on one chromosome: the
# window options lift its defaults (10 SNPs, 1 Mb, r-squared of 0.2 at least).
plinkPairs <- function(set, dir) {
  base <- writePlinkFiles(set, file.path(dir, "genotypes"))
  out <- file.path(dir, "pairs")
  status <- system2(plinkBinary(),
    c(
      "--bfile", base, "--r2", "dprime",
      "--ld-window", "99999", "--ld-window-kb", "1000000",
      "--ld-window-r2", "0", "--allow-no-sex",
      "--threads", "1", "--memory", "256", "--out", out
    ),
    stdout = FALSE, stderr = FALSE
  )
  if (status != 0L) {
    stop(
      "PLINK failed:\n",
      paste(readLines(paste0(out, ".log")), collapse = "\n")
    )
  }
  peer <- utils::read.table(paste0(out, ".ld"),
    header = TRUE,
    stringsAsFactors = FALSE
  )
  pairFrame(peer$SNP_A, peer$SNP_B, peer$R2, peer$DP)
}

# The engine's pairs next to a peer's, matched by name; pairs that hold a
# SNP listed in 'exclude' are left out.
pairDifferences <- function(engine, peer, exclude = character()) {
  both <- merge(engine, peer, by = "pair", suffixes = c("", ".peer"))
  snpsOfPair <- strsplit(both$pair, " ", fixed = TRUE)
  keep <- !vapply(snpsOfPair, function(s) any(s %in% exclude), logical(1))
  both <- both[keep, ]
  data.frame(
    pair = both$pair,
    r2 = abs(both$r2 - both$r2.peer),
    dPrime = abs(both$dPrime - both$dPrime.peer)
  )
}
