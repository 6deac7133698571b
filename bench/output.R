# Benchmark of ldGenome's output files: the same scan (every pair within
# 500 kb, r-squared and D', as PLINK's --r2 dprime) written as plain text,
# as gzip text (file = "*.gz") and as binary records (file = "*.ldbin"), on
# the .bed of a panel of the cache (default: genome-1, the 28,501 SNPs of
# for.exercise, 1,000 individuals; bench/genome.R writes genome-N), read
# through readPlink(load = FALSE). Each run is a child process; the three
# outputs alternate, REPEATS rounds of them, and the figures are the medians
# of the rounds, the gzip and binary runs as ratios to the plain text run of
# the same round. The gzip file must read back (zcat) to exactly the bytes of
# the plain one, and the binary file (readLdBinary) to the same table.
#
# Usage, from the repository root, after bench/prepare-data.R (and, for
# genome-N, bench/genome.R N) has filled CACHE_DIR:
#   R_LIBS=/tmp/lib Rscript bench/output.R CACHE_DIR [PANEL] [THREADS] [REPEATS]
# THREADS defaults to all cores, REPEATS to 3.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:4)
  stop("usage: Rscript bench/output.R CACHE_DIR [PANEL] [THREADS] [REPEATS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]])
panel <- file.path(cacheDir, if (length(args) >= 2L) args[[2]] else "genome-1")
threads <- if (length(args) >= 3L) as.integer(args[[3]]) else parallelly::availableCores()
repeats <- if (length(args) >= 4L) as.integer(args[[4]]) else 3L
if (!file.exists(paste0(panel, ".bed")) && basename(panel) == "genome-1") {
  # for.exercise as one chromosome: the panel bench/genome.R 1 would write
  source <- file.path(cacheDir, "exercise-all")
  for (extension in c(".bed", ".fam")) file.copy(paste0(source, extension), paste0(panel, extension))
  bim <- utils::read.table(paste0(source, ".bim"), colClasses = "character")
  bim$V1 <- "1"
  bim$V2 <- paste0(bim$V2, "_1")
  utils::write.table(bim, paste0(panel, ".bim"), quote = FALSE, sep = "\t", row.names = FALSE,
                     col.names = FALSE)
}
if (!file.exists(paste0(panel, ".bed"))) stop("no panel ", panel, ".bed", call. = FALSE)

child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "panel <- readPlink(args[[1]], load = FALSE)",
  "elapsed <- system.time(ldGenome(panel, maxDistance = 500000L, threads = as.integer(args[[2]]),",
  "                                statistics = c('r2', 'dPrime'), file = args[[3]]))",
  "cat(elapsed[['elapsed']], '\\n', file = args[[4]])"), child)
rscript <- file.path(R.home("bin"), "Rscript")
runScan <- function(file) {
  timing <- tempfile()
  status <- system2(rscript, c(shQuote(child), shQuote(panel), threads, shQuote(file),
                               shQuote(timing)))
  if (status != 0L) stop("the run writing ", file, " failed", call. = FALSE)
  list(seconds = scan(timing, quiet = TRUE), size = file.size(file))
}

outputs <- c(text = "tsv", gzip = "tsv.gz", binary = "ldbin")
files <- file.path(cacheDir, paste0(basename(panel), "-output.", outputs))
names(files) <- names(outputs)
rounds <- lapply(seq_len(repeats), function(round) {
  # each round starts from another output, so none is always the first
  order <- names(outputs)[(seq_along(outputs) + round - 2L) %% length(outputs) + 1L]
  runs <- lapply(stats::setNames(order, order), function(output) {
    system2("sync")
    runScan(files[[output]])
  })
  runs[names(outputs)]
})

# the outputs hold the same table
sameText <- system2("bash", c("-c", shQuote(sprintf("zcat %s | cmp -s - %s",
                                                    shQuote(files[["gzip"]]),
                                                    shQuote(files[["text"]]))))) == 0L
suppressPackageStartupMessages(library(Tavilor))
fromBinary <- readLdBinary(files[["binary"]])
fromText <- utils::read.delim(files[["text"]],
                              colClasses = vapply(fromBinary, class, character(1)))
sameTable <- isTRUE(all.equal(fromText[order(fromText$index1, fromText$index2), ], fromBinary,
                              check.attributes = FALSE, tolerance = 0))
nPairs <- nrow(fromBinary)
rm(fromText, fromBinary)
unlink(files)

figure <- function(output, what) stats::median(vapply(rounds, function(r) r[[output]][[what]], 1))
ratio <- function(output, what)
  stats::median(vapply(rounds, function(r) r[[output]][[what]] / r$text[[what]], 1))
cat(sprintf("panel %s: %.0f pairs within 500 kb, r2 and D'; %d threads, %d rounds\n",
            basename(panel), nPairs, threads, repeats))
cat(sprintf("%-8s %10s %10s %12s %10s %12s\n", "output", "seconds", "vs_text", "MB",
            "vs_text", "bytes/pair"))
for (output in names(outputs))
  cat(sprintf("%-8s %10.2f %10.3f %12.1f %10.3f %12.2f\n", output, figure(output, "seconds"),
              ratio(output, "seconds"), figure(output, "size") / 1e6, ratio(output, "size"),
              figure(output, "size") / nPairs))
cat(sprintf("gzip reads back to the text byte for byte: %s; binary reads back to its table: %s\n",
            sameText, sameTable))
