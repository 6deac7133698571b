# Drawing time of the LD heatmap on real genotypes: the first 5,000 SNPs of
# snpStats' for.exercise (chromosome 10, 1000 individuals), pairs within
# 100 kb (ldDist); all pairs of the first 2,000 (ldAll); a band of 50
# neighbours over all 28,501 SNPs (ldBand); each drawn into a 1200 x 800 PNG
# file in its views. Only the plot() calls are timed.
#
# Usage: Rscript bench/heatmap.R [OUT_DIR]   (needs r-bioc-snpstats; the PNG
# files stay in OUT_DIR, by default a temporary folder, for a look)

args <- commandArgs(trailingOnly = TRUE)
outDir <- if (length(args)) args[[1]] else file.path(tempdir(), "heatmap-bench")
dir.create(outDir, recursive = TRUE, showWarnings = FALSE)
suppressPackageStartupMessages({
  library(Tavilor)
  library(snpStats)
})
exercise <- new.env()
utils::data("for.exercise", package = "snpStats", envir = exercise)
snps <- exercise$snps.10
positions <- exercise$snp.support[colnames(snps), "position"]

first <- seq_len(5000L)
near <- ldDist(snps[, first], positions[first], maxDistance = 100000L)
everything <- ldAll(snps[, seq_len(2000L)])
band <- ldBand(snps, bandWidth = 50L)
# haplotype-block-like runs of markers and gene-like regions, only to load
# the outline and gene layers with realistic counts
runs <- seq(1L, 4900L, by = 25L)
blocks <- data.frame(first = runs, last = runs + 10L)
genes <- data.frame(start = positions[seq(1L, 4900L, by = 50L)],
                    end = positions[seq(1L, 4900L, by = 50L)] + 30000,
                    name = paste0("G", seq_along(seq(1L, 4900L, by = 50L))))

views <- list(
  "distance, square" = list(near),
  "distance, triangle by position, track" = list(near, triangle = TRUE, byPosition = TRUE),
  "distance, triangle in marker order, track" = list(near, triangle = TRUE),
  "distance, triangle, track, blocks, genes" = list(near, triangle = TRUE, blocks = blocks,
                                                    genes = genes),
  "distance, triangle by position, markers 1001-1400" = list(near, triangle = TRUE,
    byPosition = TRUE, markers = c(1001, 1400)),
  "all pairs of 2,000 SNPs, square" = list(everything),
  "all pairs of 2,000 SNPs, triangle" = list(everything, triangle = TRUE),
  "all pairs of 2,000 SNPs, triangle, resolution 2000" = list(everything, triangle = TRUE,
                                                              resolution = 2000L),
  "band of 50, all 28,501 SNPs, triangle" = list(band, triangle = TRUE),
  "band of 50, all 28,501 SNPs, square" = list(band))
timings <- vapply(seq_along(views), function(k) {
  file <- file.path(outDir, sprintf("view-%d.png", k))
  grDevices::png(file, width = 1200, height = 800)
  on.exit(grDevices::dev.off())
  system.time(do.call(plot, views[[k]]))[["elapsed"]]
}, numeric(1))
print(data.frame(view = names(views), seconds = timings, file = sprintf("view-%d.png",
                                                                         seq_along(views))),
      right = FALSE, row.names = FALSE)
cat("PNG files in", outDir, "\n")
