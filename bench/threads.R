# Scans on 1, 2, 4, 8 and all threads against PLINK 1.9 on one thread and on
# all (its default), on the same genotypes, in one run:
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll; PLINK
#       --r2 dprime inter-chr --ld-window-r2 0),
#   B2: all 28,501 SNPs, 50 neighbours on each side (ldBand(bandWidth = 101,
#       bandOffset = 52); PLINK --ld-window 51 --ld-window-kb 1000000).
# Tavilor runs its default fit (the maximum) on each thread count, and
# fit = "em" on one thread and on all. Every run is a child process of its
# own; the figure of each is the median wall time of REPEATS runs (default 3), alternating between the tools: for
# Tavilor the scan call from R with its result, for PLINK the whole run with
# its .ld file. Prints the core count, each median, the ratio to PLINK on all
# cores and to PLINK on one thread, and the speed-up over one thread.
#
# Usage: Rscript bench/threads.R CACHE_DIR [REPEATS]   (after bench/prepare-data.R)

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:2) stop("usage: Rscript bench/threads.R CACHE_DIR [REPEATS]",
                                 call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
repeats <- if (length(args) == 2L) as.integer(args[[2]]) else 3L
cores <- parallelly::availableCores()
threadCounts <- unique(c(c(1L, 2L, 4L, 8L)[c(1L, 2L, 4L, 8L) <= cores], cores))
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "input <- readRDS(args[[1]]); threads <- as.integer(args[[3]]); fit <- args[[4]]",
  "call <- switch(args[[2]],",
  "  B1 = quote(ldAll(input$genotypes, threads = threads, fit = fit)),",
  "  B2 = quote(ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = threads,",
  "                    fit = fit)))",
  "invisible(gc())",
  "cat(system.time(r <- eval(call))[['elapsed']], '\\n')"), child)

tavilor <- function(case, input, threads, fit = "maximum") {
  out <- system2(rscript, c("--vanilla", shQuote(child), shQuote(input), case, threads, fit),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  as.numeric(tail(out, 1))
}

plink <- function(bfile, window, threads) {
  out <- tempfile("plink")
  started <- Sys.time()
  status <- system2("plink1.9", c("--bfile", bfile, "--r2", "dprime", window, "--ld-window-r2",
                                  "0", "--allow-no-sex", if (threads > 0) c("--threads", threads),
                                  "--out", out), stdout = FALSE, stderr = FALSE)
  wall <- as.double(difftime(Sys.time(), started, units = "secs"))
  unlink(list.files(dirname(out), basename(out), full.names = TRUE))
  if (status != 0L) stop("PLINK failed on ", bfile)
  wall
}

cases <- list(
  B1 = list(input = "exercise-2000", window = "inter-chr"),
  B2 = list(input = "exercise-all", window = c("--ld-window", "51", "--ld-window-kb", "1000000")))
cat(sprintf("%d cores; median of %d runs\n\n", cores, repeats))
cat(sprintf("%-4s %-26s %8s %11s %11s %9s\n", "case", "run", "wall_s", "vs_PLINK_all",
            "vs_PLINK_1", "speedup"))
for (name in names(cases)) {
  case <- cases[[name]]
  bfile <- file.path(cacheDir, case$input)
  input <- file.path(cacheDir, paste0(case$input, ".rds"))
  walls <- list()
  for (k in seq_len(repeats)) {
    walls$plinkAll <- c(walls$plinkAll, plink(bfile, case$window, 0))
    walls$plinkOne <- c(walls$plinkOne, plink(bfile, case$window, 1))
    for (threads in threadCounts) {
      key <- paste0("threads", threads)
      walls[[key]] <- c(walls[[key]], tavilor(name, input, threads))
    }
    for (threads in unique(c(1L, cores))) {
      key <- paste0("em", threads)
      walls[[key]] <- c(walls[[key]], tavilor(name, input, threads, "em"))
    }
  }
  medians <- vapply(walls, stats::median, numeric(1))
  one <- medians[["threads1"]]
  show <- function(label, wall, speedup = NA)
    cat(sprintf("%-4s %-26s %8.3f %11.2f %11.2f %9s\n", name, label, wall,
                wall / medians[["plinkAll"]], wall / medians[["plinkOne"]],
                if (is.na(speedup)) "-" else sprintf("%.1f", speedup)))
  show("PLINK 1.9, all threads", medians[["plinkAll"]])
  show("PLINK 1.9, 1 thread", medians[["plinkOne"]])
  for (threads in threadCounts)
    show(sprintf("Tavilor, %d thread%s", threads, if (threads == 1) "" else "s"),
         medians[[paste0("threads", threads)]], one / medians[[paste0("threads", threads)]])
  for (threads in unique(c(1L, cores)))
    show(sprintf("Tavilor em, %d thread%s", threads, if (threads == 1) "" else "s"),
         medians[[paste0("em", threads)]], medians[[paste0("em", 1L)]] /
           medians[[paste0("em", threads)]])
}
