# The cost of the bounds of D' (confidence = TRUE) against the plain scan, on
# the same genotypes:
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll),
#   B2: all 28,501 SNPs, 50 neighbours on each side (ldBand(bandWidth = 101,
#       bandOffset = 52)),
# each with confidence = FALSE and TRUE, on one thread and on all. Every run
# is a child process of its own; the figure of each is the median wall time of
# REPEATS runs (default 3) of the scan call from R with its result, the runs
# of a case alternating between confidence = FALSE and TRUE. Prints each
# median and the ratio of TRUE to FALSE (the target is at most 2).
#
# Usage: Rscript bench/bounds.R CACHE_DIR [REPEATS]   (after bench/prepare-data.R)

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:2) stop("usage: Rscript bench/bounds.R CACHE_DIR [REPEATS]",
                                 call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
repeats <- if (length(args) == 2L) as.integer(args[[2]]) else 3L
cores <- parallelly::availableCores()
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "input <- readRDS(args[[1]]); threads <- as.integer(args[[3]])",
  "confidence <- as.logical(args[[4]])",
  "call <- switch(args[[2]],",
  "  B1 = quote(ldAll(input$genotypes, threads = threads, confidence = confidence)),",
  "  B2 = quote(ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = threads,",
  "                    confidence = confidence)))",
  "invisible(gc())",
  "cat(system.time(r <- eval(call))[['elapsed']], '\\n')"), child)

run <- function(case, input, threads, confidence) {
  out <- system2(rscript, c("--vanilla", shQuote(child), shQuote(input), case, threads,
                            confidence),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  as.numeric(tail(out, 1))
}

cases <- c(B1 = "exercise-2000", B2 = "exercise-all")
cat(sprintf("%d cores; median of %d runs\n\n", cores, repeats))
cat(sprintf("%-4s %8s %14s %14s %7s\n", "case", "threads", "plain_s", "confidence_s", "ratio"))
for (name in names(cases)) {
  input <- file.path(cacheDir, paste0(cases[[name]], ".rds"))
  for (threads in unique(c(1L, cores))) {
    plain <- bounded <- numeric(0)
    for (k in seq_len(repeats)) {
      plain <- c(plain, run(name, input, threads, FALSE))
      bounded <- c(bounded, run(name, input, threads, TRUE))
    }
    cat(sprintf("%-4s %8d %14.3f %14.3f %7.2f\n", name, threads, stats::median(plain),
                stats::median(bounded), stats::median(bounded) / stats::median(plain)))
  }
}
