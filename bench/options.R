# The cost of the fit options: B1 and B2 (see threads.R) with exact = TRUE
# (every pair at the maximum of its likelihood, the default fit) and with
# confidence = TRUE (the bounds of D'), each against the plain scan by the EM
# (exact = FALSE, that is fit = "em") on the same genotypes:
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll),
#   B2: all 28,501 SNPs, 50 neighbours on each side (ldBand(bandWidth = 101,
#       bandOffset = 52)),
# on one thread and on all. Every run is a child process of its own; the
# figure of each is the median wall time of REPEATS runs (default 3) of the
# scan call from R with its result, the runs of a case alternating between
# the plain scan and the option. Prints each median and the ratio of the
# option to the plain scan (the target for confidence is at most 2).
#
# Usage: Rscript bench/options.R CACHE_DIR [OPTIONS] [REPEATS]
#   OPTIONS: exact, confidence or exact,confidence (the default);
#   after bench/prepare-data.R.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:3)
  stop("usage: Rscript bench/options.R CACHE_DIR [OPTIONS] [REPEATS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
options <- if (length(args) >= 2L) strsplit(args[[2]], ",")[[1]] else c("exact", "confidence")
if (!all(options %in% c("exact", "confidence")))
  stop("OPTIONS must name exact and/or confidence", call. = FALSE)
repeats <- if (length(args) == 3L) as.integer(args[[3]]) else 3L
cores <- parallelly::availableCores()
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "input <- readRDS(args[[1]]); threads <- as.integer(args[[3]])",
  "option <- list(exact = FALSE, confidence = FALSE)",
  "if (args[[4]] != 'plain') option[[args[[4]]]] <- TRUE",
  "call <- switch(args[[2]],",
  "  B1 = quote(ldAll(input$genotypes, threads = threads, exact = option$exact,",
  "                   confidence = option$confidence)),",
  "  B2 = quote(ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = threads,",
  "                    exact = option$exact, confidence = option$confidence)))",
  "invisible(gc())",
  "cat(system.time(r <- eval(call))[['elapsed']], '\\n')"), child)

run <- function(case, input, threads, option) {
  out <- system2(rscript, c("--vanilla", shQuote(child), shQuote(input), case, threads, option),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  as.numeric(tail(out, 1))
}

cases <- c(B1 = "exercise-2000", B2 = "exercise-all")
cat(sprintf("%d cores; median of %d runs\n\n", cores, repeats))
cat(sprintf("%-11s %-4s %8s %10s %10s %7s\n", "option", "case", "threads", "plain_s",
            "option_s", "ratio"))
for (option in options) {
  for (name in names(cases)) {
    input <- file.path(cacheDir, paste0(cases[[name]], ".rds"))
    for (threads in unique(c(1L, cores))) {
      plain <- with <- numeric(0)
      for (k in seq_len(repeats)) {
        plain <- c(plain, run(name, input, threads, "plain"))
        with <- c(with, run(name, input, threads, option))
      }
      cat(sprintf("%-11s %-4s %8d %10.3f %10.3f %7.2f\n", option, name, threads,
                  stats::median(plain), stats::median(with),
                  stats::median(with) / stats::median(plain)))
    }
  }
}
