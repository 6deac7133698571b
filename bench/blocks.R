# Haplotype blocks against PLINK 1.9's --blocks: agreement on HapMap's
# ceph.1mb and yri.1mb (snpStats' ld.example) and the time of ldBlocks on
# chromosome 10 of for.exercise within 200 kb. See bench/README.md.
#
# Usage: Rscript bench/blocks.R CACHE_DIR [THREADS]
#   (after bench/prepare-data.R CACHE_DIR; THREADS defaults to all cores)
#
# Agreement: a marker agrees when it is in no block in both calls, or in
# blocks of the same markers in both. Timing: whole processes (R starting,
# loading the package and reading the fileset included, as PLINK's run
# includes its own), three runs each, ldBlocks and PLINK alternating; the
# median stands for each.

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
                             "--threads", threads, extra, "--out", out),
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

# --- agreement on HapMap -------------------------------------------------------

cat("Agreement with PLINK 1.9 --blocks no-pheno-req (--blocks-max-kb 200)\n")
suppressPackageStartupMessages(invisible(loadNamespace("snpStats")))
ldExample <- new.env()
utils::data("ld.example", package = "snpStats", envir = ldExample)
for (set in c("ceph.1mb", "yri.1mb")) {
  snps <- ldExample[[set]]
  support <- ldExample$support.ld[colnames(snps), ]
  base <- file.path(work, sub(".1mb", "", set, fixed = TRUE))
  utils::capture.output(snpStats::write.plink(
    base, snps = snps, chromosome = rep(22L, ncol(snps)), position = support$Position,
    allele.1 = substr(support$Assignment, 1, 1), allele.2 = substr(support$Assignment, 3, 3)))
  theirs <- runPlinkBlocks(base, paste0(base, "-plink"))
  genotypes <- readPlink(base)
  names <- genotypes$markers$marker
  table <- ldGenome(genotypes, maxDistance = 200000,
                    statistics = c("dPrimeLower", "dPrimeUpper"), confidence = TRUE)
  ours <- ldBlocks(genotypes, threads = threads)
  share <- agreement(ours$markers, theirs, names)
  # PLINK's blocks that our rules do not make candidates: ldBlocks on the
  # pairs within such a block alone does not return the whole block
  inBlock <- function(block) {
    index <- match(block, names)
    pairs <- table[table$index1 %in% index & table$index2 %in% index, ]
    found <- ldBlocks(pairs, positions = genotypes$markers$position, markerNames = names)
    any(vapply(found$markers, identical, TRUE, block))
  }
  ourLabels <- vapply(ours$markers, paste, "", collapse = "|")
  missed <- theirs[!vapply(theirs, paste, "", collapse = "|") %in% ourLabels]
  candidate <- vapply(missed, inBlock, TRUE)
  cat(sprintf(paste("  %s: %d SNPs, %d blocks here, %d by PLINK, %d identical;",
                    "markers in the same block: %.1f%%\n"),
              set, length(names), nrow(ours), length(theirs),
              sum(ourLabels %in% vapply(theirs, paste, "", collapse = "|")), 100 * share))
  cat(sprintf(paste("    PLINK blocks not found here: %d, of which %d pass these rules",
                    "but overlap a wider block chosen here, %d do not pass them\n"),
              length(missed), sum(candidate), sum(!candidate)))
}

# --- time on chromosome 10 ------------------------------------------------------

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
bfile <- file.path(cacheDir, "exercise-all")
blocksFile <- file.path(work, "exercise-blocks.rds")
script <- sprintf(paste0("suppressPackageStartupMessages(library(Tavilor)); ",
                         "saveRDS(ldBlocks(readPlink('%s'), maxSpan = 200000, threads = %d), '%s')"),
                  bfile, threads, blocksFile)
runs <- lapply(1:3, function(r) list(
  plink = timed(plink, c("--bfile", bfile, "--blocks", "no-pheno-req", "--blocks-max-kb", "200",
                         "--allow-no-sex", "--threads", threads, "--out",
                         file.path(work, "exercise"))),
  tavilor = timed(rscript, c("--vanilla", "-e", shQuote(script)),
                  env = paste0("R_LIBS=", shQuote(libs)))))
median3 <- function(tool) {
  walls <- vapply(runs, function(run) run[[tool]][["wall"]], 1)
  runs[[order(walls)[2L]]][[tool]]
}
plinkRun <- median3("plink")
tavilorRun <- median3("tavilor")
exercise <- readPlink(bfile)
details <- utils::read.table(file.path(work, "exercise.blocks.det"), header = TRUE,
                             colClasses = "character")
ours <- readRDS(blocksFile)
cat(sprintf("\nChromosome 10 of for.exercise (%d SNPs, %d individuals), 200 kb, %d threads\n",
            nrow(exercise$markers), nrow(exercise$samples), threads))
print(data.frame(tool = c("PLINK 1.9 --blocks", "Tavilor ldBlocks"),
                 wall_s = c(plinkRun[["wall"]], tavilorRun[["wall"]]),
                 peak_MB = round(c(plinkRun[["peakMB"]], tavilorRun[["peakMB"]])),
                 blocks = c(nrow(details), nrow(ours)),
                 vs_PLINK = round(c(1, tavilorRun[["wall"]] / plinkRun[["wall"]]), 2)),
      row.names = FALSE)
cat(sprintf("markers in the same block: %.1f%%\n",
            100 * agreement(ours$markers, strsplit(details$SNPS, "|", fixed = TRUE),
                            exercise$markers$marker)))
unlink(work, recursive = TRUE)
