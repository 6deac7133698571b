# The cost of exact = TRUE: B1 and B2 (see threads.R) with exact = FALSE and
# exact = TRUE, on one thread and on all, each run a child process of its
# own, alternating between the two settings:
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll),
#   B2: all 28,501 SNPs, 50 neighbours on each side
#       (ldBand(bandWidth = 101, bandOffset = 52)).
# The figure of each is the median wall time of REPEATS runs (default 3) of
# the scan call from R with its result. Prints the core count, each median
# and the ratio of exact = TRUE to exact = FALSE.
#
# Usage: Rscript bench/exact.R CACHE_DIR [REPEATS]   (after bench/prepare-data.R)

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:2) stop("usage: Rscript bench/exact.R CACHE_DIR [REPEATS]",
                                 call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
repeats <- if (length(args) == 2L) as.integer(args[[2]]) else 3L
cores <- parallelly::availableCores()
threadCounts <- unique(c(1L, cores))
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "input <- readRDS(args[[1]]); threads <- as.integer(args[[3]]); exact <- as.logical(args[[4]])",
  "call <- switch(args[[2]],",
  "  B1 = quote(ldAll(input$genotypes, threads = threads, exact = exact)),",
  "  B2 = quote(ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = threads,",
  "                    exact = exact)))",
  "invisible(gc())",
  "cat(system.time(r <- eval(call))[['elapsed']], '\\n')"), child)

tavilor <- function(case, input, threads, exact) {
  out <- system2(rscript, c("--vanilla", shQuote(child), shQuote(input), case, threads, exact),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  as.numeric(tail(out, 1))
}

cases <- c(B1 = "exercise-2000", B2 = "exercise-all")
cat(sprintf("%d cores; median of %d runs\n\n", cores, repeats))
cat(sprintf("%-4s %-8s %12s %12s %7s\n", "case", "threads", "default_s", "exact_s", "ratio"))
for (name in names(cases)) {
  input <- file.path(cacheDir, paste0(cases[[name]], ".rds"))
  for (threads in threadCounts) {
    walls <- list(default = numeric(), exact = numeric())
    for (k in seq_len(repeats)) {
      walls$default <- c(walls$default, tavilor(name, input, threads, FALSE))
      walls$exact <- c(walls$exact, tavilor(name, input, threads, TRUE))
    }
    medians <- vapply(walls, stats::median, numeric(1))
    cat(sprintf("%-4s %-8d %12.3f %12.3f %7.2f\n", name, threads, medians[["default"]],
                medians[["exact"]], medians[["exact"]] / medians[["default"]]))
  }
}
