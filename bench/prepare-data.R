# Builds the inputs of the LD benchmarks from snpStats' for.exercise (1000
# individuals of three HapMap populations, 28,501 SNPs of chromosome 10) in a
# cache folder, so that the benchmarks time the scans and not the loading:
#
#   exercise-2000.rds, exercise-all.rds
#       list(genotypes = allele-code matrix as ldAll takes it (one row per
#            individual, two columns per SNP, codes 1/2, 0 for missing),
#            position = base-pair position of each SNP)
#       for the first 2,000 SNPs and for all of them;
#   exercise-2000.{bed,bim,fam}, exercise-all.{bed,bim,fam}
#       the same calls for PLINK 1.9.
#
# Usage: Rscript bench/prepare-data.R CACHE_DIR   (from any folder; needs
# the Debian package r-bioc-snpstats)

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) {
  stop("usage: Rscript bench/prepare-data.R CACHE_DIR", call. = FALSE)
}
cacheDir <- args[[1]]
dir.create(cacheDir, recursive = TRUE, showWarnings = FALSE)

# The conversion and the PLINK writer are the ones the agreement tests use.
scriptFile <- sub("^--file=", "",
                  grep("^--file=", commandArgs(FALSE), value = TRUE))
repoDir <- normalizePath(file.path(dirname(scriptFile), ".."))
source(file.path(repoDir, "tests", "testthat", "helper-peers.R"))

invisible(loadNamespace("snpStats"))
exercise <- new.env()
utils::data("for.exercise", package = "snpStats", envir = exercise)
allSnps <- exercise$snps.10
positions <- exercise$snp.support[colnames(allSnps), "position"]

subsets <- list("exercise-2000" = seq_len(2000L),
                "exercise-all" = seq_len(ncol(allSnps)))
for (name in names(subsets)) {
  columns <- subsets[[name]]
  set <- list(snps = allSnps[, columns], chromosome = 10L,
              position = positions[columns])
  genotypes <- snpAlleleCodes(set$snps)
  saveRDS(list(genotypes = genotypes, position = set$position),
          file.path(cacheDir, paste0(name, ".rds")))
  writePlinkFiles(set, file.path(cacheDir, name))
  cat(sprintf("%s: %d individuals, %d SNPs\n", name, nrow(genotypes),
              ncol(genotypes) / 2L))
}
