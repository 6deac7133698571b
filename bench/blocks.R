# Haplotype blocks against PLINK 1.9's --blocks no-pheno-req: agreement on
# HapMap's ceph.1mb and yri.1mb (snpStats' ld.example), chromosome 10 of
# for.exercise and a simulated set with known blocks (2,000 individuals,
# 10,000 SNPs); the time and peak memory of whole processes on chromosome 10
# (all threads and one), and on a 22-chromosome panel read from a .bed left on
# disk. See bench/README.md.
#
# Usage: Rscript bench/blocks.R CACHE_DIR [THREADS]
#   (after bench/prepare-data.R CACHE_DIR; THREADS defaults to all cores)
#
# Agreement: a marker agrees when it is in no block in both calls, or in
# blocks of the same markers in both; a block is identical when both calls
# make it. Every block that differs is listed. Timing: whole processes (R
# starting, loading the package, reading the fileset and writing the
# .blocks.det file included, as PLINK's run includes its own), three runs
# each, ldBlocks and PLINK alternating; the run of median wall time stands
# for each, and the ratios are to PLINK's run in the same round.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) || length(args) > 2L)
  stop("usage: Rscript bench/blocks.R CACHE_DIR [THREADS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
threads <- if (length(args) == 2L) as.integer(args[[2]]) else parallelly::availableCores()
plink <- Sys.which("plink1.9")
if (!nzchar(plink)) stop("plink1.9 is not installed", call. = FALSE)
suppressPackageStartupMessages(library(Tavilor))
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)
work <- tempfile("blocks")
dir.create(work)

runPlinkBlocks <- function(bfile, out, extra = character()) {
  status <- system2(plink, c("--bfile", bfile, "--blocks", "no-pheno-req", "--allow-no-sex",
                             "--blocks-max-kb", "200", "--threads", threads, extra,
                             "--out", out),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0L) stop("PLINK failed on ", bfile)
  details <- utils::read.table(paste0(out, ".blocks.det"), header = TRUE,
                               colClasses = "character")
  strsplit(details$SNPS, "|", fixed = TRUE)
}

# The block of each marker, as the names of its markers ("" for none).
blockOfMarker <- function(blocks, names) {
  label <- rep("", length(names))
  for (block in blocks) label[match(block, names)] <- paste(block, collapse = "|")
  label
}

agreement <- function(ours, theirs, names) {
  mean(blockOfMarker(ours, names) == blockOfMarker(theirs, names))
}

# A .bed fileset of genotype calls (a raw matrix, one row per individual: 1,
# 2, 3 for the allele codes 1 1, 1 2, 2 2), every individual a founder.
writeBed <- function(calls, chromosome, positions, names, base) {
  packed <- Tavilor:::packBedCalls(calls)
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)), as.vector(packed)), paste0(base, ".bed"))
  utils::write.table(data.frame(chromosome, names, 0, positions, "A", "G"),
                     paste0(base, ".bim"), quote = FALSE, row.names = FALSE,
                     col.names = FALSE, sep = "\t")
  n <- nrow(calls)
  utils::write.table(data.frame(paste0("F", seq_len(n)), paste0("I", seq_len(n)), 0, 0, 0, -9),
                     paste0(base, ".fam"), quote = FALSE, row.names = FALSE,
                     col.names = FALSE, sep = " ")
  base
}

# Simulated blocks: runs of 2 to 30 SNPs, each run's SNPs on three
# haplotypes (frequencies 0.5, 0.3, 0.2; every SNP's minor allele on one or
# two of them, so that every pair of a run has D' = 1), drawn afresh for each
# run; SNPs 1 to 5 kb apart within a run, runs 10 to 40 kb apart.
simulateBlocks <- function(nIndividuals, nSnps, base) {
  set.seed(2024)
  sizes <- integer()
  while (sum(sizes) < nSnps) sizes <- c(sizes, sample(2:30, 1L))
  sizes[length(sizes)] <- sizes[length(sizes)] - (sum(sizes) - nSnps)
  sizes <- sizes[sizes > 0L]
  patterns <- rbind(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, 1, 0), c(1, 0, 1), c(0, 1, 1))
  copies <- do.call(cbind, lapply(sizes, function(size) {
    minor <- patterns[sample(nrow(patterns), size, replace = TRUE), , drop = FALSE]
    haplotype <- sample(3L, 2L * nIndividuals, replace = TRUE, prob = c(0.5, 0.3, 0.2))
    t(minor)[haplotype, , drop = FALSE]
  }))
  calls <- matrix(as.raw(1L + copies[c(TRUE, FALSE), ] + copies[c(FALSE, TRUE), ]),
                  nIndividuals)
  run <- rep(seq_along(sizes), sizes)
  steps <- ifelse(c(TRUE, diff(run) != 0L), sample(10000:40000, nSnps, replace = TRUE),
                  sample(1000:5000, nSnps, replace = TRUE))
  positions <- 1000000L + cumsum(steps)
  names <- paste0("sim", seq_len(nSnps))
  writeBed(calls, rep(1L, nSnps), positions, names, base)
  list(base = base, truth = unname(split(names, run)))
}

# --- agreement ---------------------------------------------------------------------

cat("Agreement with PLINK 1.9 --blocks no-pheno-req --blocks-max-kb 200",
    "(targets: markers >= 99.5%, blocks identical >= 98%)\n")
suppressPackageStartupMessages(invisible(loadNamespace("snpStats")))
ldExample <- new.env()
utils::data("ld.example", package = "snpStats", envir = ldExample)
sets <- list()
for (set in c("ceph.1mb", "yri.1mb")) {
  snps <- ldExample[[set]]
  support <- ldExample$support.ld[colnames(snps), ]
  base <- file.path(work, sub(".1mb", "", set, fixed = TRUE))
  utils::capture.output(snpStats::write.plink(
    base, snps = snps, chromosome = rep(22L, ncol(snps)), position = support$Position,
    allele.1 = substr(support$Assignment, 1, 1), allele.2 = substr(support$Assignment, 3, 3)))
  sets[[set]] <- base
}
sets[["for.exercise chr 10"]] <- file.path(cacheDir, "exercise-all")
simulated <- simulateBlocks(2000L, 10000L, file.path(work, "simulated"))
sets[["simulated 2000 x 10000"]] <- simulated$base
for (set in names(sets)) {
  base <- sets[[set]]
  theirs <- runPlinkBlocks(base, paste0(base, "-plink"))
  genotypes <- readPlink(base)
  names <- genotypes$markers$marker
  ours <- ldBlocks(genotypes, threads = threads)$markers
  ourLabels <- vapply(ours, paste, "", collapse = "|")
  theirLabels <- vapply(theirs, paste, "", collapse = "|")
  cat(sprintf(paste("  %s: %d SNPs, %d blocks here, %d by PLINK, %.2f%% of PLINK's",
                    "identical; markers in the same block: %.2f%%\n"),
              set, length(names), length(ours), length(theirs),
              100 * mean(theirLabels %in% ourLabels), 100 * agreement(ours, theirs, names)))
  for (label in setdiff(ourLabels, theirLabels)) cat("    here only:  ", label, "\n")
  for (label in setdiff(theirLabels, ourLabels)) cat("    PLINK only: ", label, "\n")
  if (identical(base, simulated$base))
    cat(sprintf("    markers in their known block: here %.2f%%, PLINK %.2f%%\n",
                100 * agreement(ours, simulated$truth, names),
                100 * agreement(theirs, simulated$truth, names)))
}

# --- time and memory ----------------------------------------------------------------

field <- function(line, name) {
  value <- regmatches(line, regexec(paste0(name, "=([^ ]+)"), line))[[1]]
  if (length(value)) suppressWarnings(as.numeric(value[2])) else NA_real_
}
timed <- function(command, arguments, env = character()) {
  timing <- tempfile()
  status <- system2("/usr/bin/time", c("-f", "'wall=%e peakKB=%M'", "-o", timing, command,
                                       arguments), stdout = FALSE, stderr = FALSE, env = env)
  if (status != 0L) stop(command, " failed")
  line <- tail(readLines(timing), 1L)
  c(wall = field(line, "wall"), peakMB = field(line, "peakKB") / 1024)
}
# R alone: the memory that "above R" is measured from
baseline <- timed(rscript, c("--vanilla", "-e", shQuote(
  "suppressPackageStartupMessages(library(Tavilor))")), env = paste0("R_LIBS=", shQuote(libs)))

compare <- function(label, bfile, nThreads, load = TRUE) {
  out <- file.path(work, "timed")
  script <- sprintf(paste0("suppressPackageStartupMessages(library(Tavilor)); ",
                           "writeBlocks(ldBlocks(readPlink('%s', load = %s), threads = %d), ",
                           "'%s-ours.blocks.det')"), bfile, load, nThreads, out)
  runs <- lapply(1:3, function(r) list(
    plink = timed(plink, c("--bfile", bfile, "--blocks", "no-pheno-req", "--blocks-max-kb",
                           "200", "--allow-no-sex", "--threads", nThreads, "--out", out)),
    tavilor = timed(rscript, c("--vanilla", "-e", shQuote(script)),
                    env = paste0("R_LIBS=", shQuote(libs)))))
  ratios <- vapply(runs, function(run) run$tavilor[["wall"]] / run$plink[["wall"]], 1)
  median <- order(ratios)[2L]
  run <- runs[[median]]
  same <- identical(readLines(paste0(out, "-ours.blocks.det")),
                    readLines(paste0(out, ".blocks.det")))
  data.frame(case = label, threads = nThreads, plink_s = run$plink[["wall"]],
             tavilor_s = run$tavilor[["wall"]], vs_PLINK = round(ratios[median], 2),
             plink_MB = round(run$plink[["peakMB"]]), tavilor_MB = round(run$tavilor[["peakMB"]]),
             above_R_MB = round(run$tavilor[["peakMB"]] - baseline[["peakMB"]]),
             same_file = same)
}

# 22 chromosomes: the SNPs of for.exercise dealt out in 22 runs of
# consecutive SNPs, each its own chromosome
exercise <- readPlink(file.path(cacheDir, "exercise-all"))
nSnp <- nrow(exercise$markers)
chromosomes <- as.integer(ceiling(seq_len(nSnp) / ceiling(nSnp / 22)))
panel <- writeBed(Tavilor:::genotypeCalls(exercise, seq_len(nSnp)), chromosomes,
                  exercise$markers$position, exercise$markers$marker, file.path(work, "panel"))
bfile <- file.path(cacheDir, "exercise-all")
timings <- rbind(compare("chromosome 10", bfile, threads),
                 compare("chromosome 10", bfile, 1L),
                 compare("22 chromosomes, .bed on disk", panel, threads, load = FALSE))
cat(sprintf(paste("\nWhole processes: for.exercise (%d SNPs, %d individuals), 200 kb;",
                  "R with the package alone peaks at %.0f MB\n"),
            nSnp, nrow(exercise$samples), baseline[["peakMB"]]))
cat("(targets: all threads <= 0.5x PLINK, one thread <= 1.0x; the panel <= 0.5x and",
    "<= 500 MB above R)\n")
print(timings, row.names = FALSE)
unlink(work, recursive = TRUE)
