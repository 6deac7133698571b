# Draws man/figures/heatmap.png, the heatmap of the README: D' of the first
# 120 HapMap SNPs of snpStats' ld.example (CEPH, chromosome 22) with the
# position track and the haplotype blocks PLINK 1.9 finds in them
# (--blocks no-pheno-req, its defaults otherwise) outlined.
#
# Usage, from the repository root with the package installed:
#   Rscript tools/readme-figure.R      (needs r-bioc-snpstats and plink1.9)

suppressPackageStartupMessages({
  library(Tavilor)
  library(snpStats)
})
data("ld.example", package = "snpStats")
snps <- ceph.1mb[, 1:120]
positions <- support.ld[colnames(snps), "Position"]

base <- file.path(tempdir(), "readme")
n <- nrow(snps)
invisible(capture.output(snpStats::write.plink(
  base, snps = snps, pedigree = rownames(snps), id = rownames(snps),
  father = rep(0L, n), mother = rep(0L, n), sex = rep(0L, n),
  phenotype = rep(-9L, n), chromosome = rep(22L, ncol(snps)),
  genetic.distance = rep(0, ncol(snps)), position = positions,
  allele.1 = rep("A", ncol(snps)), allele.2 = rep("B", ncol(snps)))))
status <- system2("plink1.9", c("--bfile", base, "--blocks", "no-pheno-req",
                                "--allow-no-sex", "--threads", "1", "--out", base),
                  stdout = FALSE, stderr = FALSE)
if (status != 0L) stop("PLINK 1.9 failed: see ", base, ".log", call. = FALSE)
found <- utils::read.table(paste0(base, ".blocks.det"), header = TRUE,
                           stringsAsFactors = FALSE)
members <- strsplit(found$SNPS, "|", fixed = TRUE)
blocks <- data.frame(first = match(vapply(members, `[`, "", 1L), colnames(snps)),
                     last = match(vapply(members, function(m) m[length(m)], ""),
                                  colnames(snps)))

grDevices::png("man/figures/heatmap.png", width = 700, height = 440)
plot(ldAll(snps), statistic = "dPrime", triangle = TRUE, positions = positions,
     blocks = blocks, cex.main = 0.95,
     main = "D' of 120 HapMap SNPs (snpStats ld.example), PLINK 1.9 blocks outlined")
invisible(grDevices::dev.off())
cat(nrow(blocks), "blocks drawn into man/figures/heatmap.png\n")
