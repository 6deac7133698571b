# ldGenome through a batch back end (future.batchtools' batchtools_local,
# jobs of the local machine run one after the other) against the one-process
# run (the sequential plan), every pair within 100 kb, all statistics:
#   - chromosome 10 of for.exercise (28,501 SNPs, 1,000 individuals), the
#     rows returned: the same table, and the time of the jobs against that
#     of the one process (target: at most 1.2 times it plus 3 s of job start);
#   - the 22-chromosome panel of bench/genome.R (627,022 SNPs), written to a
#     file: the same bytes, the time (target: at most 1.1 times), the number
#     of jobs and the time per job.
# Both read the .bed through readPlink(load = FALSE): the jobs read their own
# SNPs. The runs alternate, ROUNDS times each (default 3), and the medians
# and the ratio of the medians are printed; the machine's cores are those
# both runs use (parallelly::availableCores()).
#
# Usage, from the repository root, after bench/prepare-data.R has filled
# CACHE_DIR (and bench/genome.R CACHE_DIR 22, or bench/readers.R, has written
# the 22-chromosome panel genome-22):
#   R_LIBS=/tmp/lib Rscript bench/genome-batch.R CACHE_DIR [ROUNDS]
# The panel's file is about 1.6 GB, written twice to CACHE_DIR at a time.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:2)
  stop("usage: Rscript bench/genome-batch.R CACHE_DIR [ROUNDS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]])
rounds <- if (length(args) == 2L) as.integer(args[[2]]) else 3L
suppressPackageStartupMessages({
  library(Tavilor)
  library(future)
})
if (!requireNamespace("future.batchtools", quietly = TRUE))
  stop("the benchmark needs future.batchtools", call. = FALSE)
chromosome10 <- readPlink(file.path(cacheDir, "exercise-all"), load = FALSE)
panelPrefix <- file.path(cacheDir, "genome-22")
if (!file.exists(paste0(panelPrefix, ".bed")))
  stop("no genome-22 panel in CACHE_DIR: run bench/genome.R CACHE_DIR 22 first", call. = FALSE)
genome <- readPlink(panelPrefix, load = FALSE)
maxDistance <- 100000
cat(sprintf("cores: %d\n", parallelly::availableCores()))

# the registry of the jobs goes to a directory of this run's own
registry <- tempfile("genome-batch-")
dir.create(registry)
setwd(registry)
usePlan <- function(name) {
  if (name == "one process") plan(sequential) else plan(future.batchtools::batchtools_local)
}
jobCount <- function(x) {
  usePlan("batchtools_local")
  chromosomes <- factor(x$markers$chromosome, levels = unique(x$markers$chromosome))
  positions <- x$markers$position
  windows <- unlist(lapply(split(seq_len(nrow(x$markers)), chromosomes), function(markers)
    Tavilor:::chromosomeWindows(markers[order(positions[markers])], positions, maxDistance,
                                500L)),
    recursive = FALSE, use.names = FALSE)
  work <- Tavilor:::windowWork(windows, x$markers$position, maxDistance, 1000)
  length(Tavilor:::genomeJobs(work, jobMinutes = 5, windowsPerFuture = NULL))
}

alternate <- function(run) {
  times <- list(`one process` = numeric(), batchtools_local = numeric())
  for (round in seq_len(rounds)) {
    order <- if (round %% 2L) names(times) else rev(names(times))
    for (name in order) {
      usePlan(name)
      gc()
      times[[name]] <- c(times[[name]], system.time(run(name, round))[["elapsed"]])
    }
  }
  plan(sequential)
  vapply(times, stats::median, numeric(1))
}

report <- function(what, medians, jobs, target) {
  ratio <- medians[["batchtools_local"]] / medians[["one process"]]
  cat(sprintf(paste("%s: one process %.2f s, batchtools_local %.2f s (median of %d),",
                    "ratio %.2f; %d job%s, %.2f s per job; %s\n"),
              what, medians[["one process"]], medians[["batchtools_local"]], rounds, ratio,
              jobs, if (jobs == 1L) "" else "s", medians[["batchtools_local"]] / jobs, target))
}

# --- chromosome 10, rows returned
results <- list()
medians <- alternate(function(name, round) {
  pairs <- ldGenome(chromosome10, maxDistance = maxDistance)
  if (round == 1L) results[[name]] <<- pairs
})
stopifnot(identical(results[[1]], results[[2]]))
cat(sprintf("chromosome 10: %d rows, identical\n", nrow(results[[1]])))
rm(results)
report("chromosome 10 within 100 kb", medians, jobCount(chromosome10),
       sprintf("target <= 1.2 x + 3 s = %.2f s: %s", 1.2 * medians[["one process"]] + 3,
               if (medians[["batchtools_local"]] <= 1.2 * medians[["one process"]] + 3)
                 "met" else "not met"))

# --- 22 chromosomes, to a file
files <- c(`one process` = file.path(cacheDir, "genome-batch-one.tsv"),
           batchtools_local = file.path(cacheDir, "genome-batch-jobs.tsv"))
medians <- alternate(function(name, round)
  ldGenome(genome, maxDistance = maxDistance, file = files[[name]]))
checksums <- unname(tools::md5sum(files))
stopifnot(identical(checksums[1], checksums[2]))
cat(sprintf("22 chromosomes: files of %.2f GB, identical\n", file.size(files[[1]]) / 1e9))
unlink(files)
ratio <- medians[["batchtools_local"]] / medians[["one process"]]
report("22 chromosomes within 100 kb, to a file", medians, jobCount(genome),
       sprintf("target <= 1.1 x: %s", if (ratio <= 1.1) "met" else "not met"))
