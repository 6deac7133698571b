# Scans on 1, 2, 4, 8 and all threads against PLINK 1.9 on one thread and on
# all (its default), on the same genotypes, in one run:
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll; PLINK
#       --r2 dprime inter-chr --ld-window-r2 0),
#   B2: all 28,501 SNPs, 50 neighbours on each side (ldBand(bandWidth = 101,
#       bandOffset = 52); PLINK --ld-window 51 --ld-window-kb 1000000).
# Every run is a child process of its own; the figure of each is the median
# wall time of REPEATS runs (default 3), alternating between the tools: for
# Tavilor the scan call from R with its result, for PLINK the whole run with
# its .ld file. Prints the core count, each median, the ratio to PLINK on all
# cores and to PLINK on one thread, and the speed-up over one thread
# (section "threads").
#
# Then (section "forms") B2 on all cores from each form of the same genotypes:
# the allele-code matrix, a readPlink() object holding the two-bit .bed blocks
# and one left in the .bed (load = FALSE), read before the timed call,
# alternating, median of at least 5 runs; prints each and its ratio to the
# allele codes. And (section "process") the whole process on one thread: an
# Rscript that loads the package, reads the .bed with readPlink() and scans
# B1 or B2 (threads = 1), against PLINK's whole run with --threads 1 (which
# also writes its .ld text), alternating, median of at least 5 runs.
#
# Usage: Rscript bench/threads.R CACHE_DIR [REPEATS [SECTIONS]]
#   (after bench/prepare-data.R; SECTIONS a comma-separated subset of
#   threads,forms,process, default all)

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:3)
  stop("usage: Rscript bench/threads.R CACHE_DIR [REPEATS [SECTIONS]]", call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
repeats <- if (length(args) >= 2L) as.integer(args[[2]]) else 3L
sections <- if (length(args) == 3L) strsplit(args[[3]], ",", fixed = TRUE)[[1]] else
  c("threads", "forms", "process")
cores <- parallelly::availableCores()
threadCounts <- unique(c(c(1L, 2L, 4L, 8L)[c(1L, 2L, 4L, 8L) <= cores], cores))
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

# The child reads its input (the .rds of allele codes, or the .bed fileset
# through readPlink(), loaded or not: FORM codes, bed or bedFile) and prints
# the wall time of the scan call alone.
child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "threads <- as.integer(args[[3]]); fit <- args[[5]]",
  "input <- switch(args[[4]], codes = readRDS(paste0(args[[1]], '.rds'))$genotypes,",
  "  bed = readPlink(args[[1]]), bedFile = readPlink(args[[1]], load = FALSE))",
  "call <- switch(args[[2]],",
  "  B1 = quote(ldAll(input, threads = threads, fit = fit)),",
  "  B2 = quote(ldBand(input, bandWidth = 101, bandOffset = 52, threads = threads, fit = fit)))",
  "invisible(gc())",
  "cat(system.time(r <- eval(call))[['elapsed']], '\\n')"), child)

tavilor <- function(case, input, threads, form = "codes", fit = "maximum") {
  out <- system2(rscript, c("--vanilla", shQuote(child), shQuote(input), case, threads, form,
                            fit),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  as.numeric(tail(out, 1))
}

# The whole process: R starting, the package loading, readPlink() and the
# scan on one thread, as PLINK's whole run includes its own reading.
wholeProcess <- function(case, bfile) {
  scan <- switch(case, B1 = "r <- ldAll(x, threads = 1)",
                 B2 = "r <- ldBand(x, bandWidth = 101, bandOffset = 52, threads = 1)")
  code <- sprintf("suppressPackageStartupMessages(library(Tavilor)); x <- readPlink(%s); %s",
                  deparse(bfile), scan)
  started <- Sys.time()
  status <- system2(rscript, c("--vanilla", "-e", shQuote(code)),
                    env = paste0("R_LIBS=", shQuote(libs)))
  if (status != 0L) stop("the whole-process run of ", case, " failed")
  as.double(difftime(Sys.time(), started, units = "secs"))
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
if ("threads" %in% sections)
  cat(sprintf("%-4s %-26s %8s %11s %11s %9s\n", "case", "run", "wall_s", "vs_PLINK_all",
              "vs_PLINK_1", "speedup"))
for (name in if ("threads" %in% sections) names(cases)) {
  case <- cases[[name]]
  bfile <- file.path(cacheDir, case$input)
  walls <- list()
  for (k in seq_len(repeats)) {
    walls$plinkAll <- c(walls$plinkAll, plink(bfile, case$window, 0))
    walls$plinkOne <- c(walls$plinkOne, plink(bfile, case$window, 1))
    for (threads in threadCounts) {
      key <- paste0("threads", threads)
      walls[[key]] <- c(walls[[key]], tavilor(name, bfile, threads))
    }
    for (threads in unique(c(1L, cores))) {
      key <- paste0("em", threads)
      walls[[key]] <- c(walls[[key]], tavilor(name, bfile, threads, fit = "em"))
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
         medians[[paste0("em", threads)]], medians[["em1"]] / medians[[paste0("em", threads)]])
}

atLeastFive <- max(5L, repeats)
if ("forms" %in% sections) {
  bfile <- file.path(cacheDir, "exercise-all")
  forms <- c(codes = "allele codes", bed = "readPlink()", bedFile = "readPlink(load = FALSE)")
  walls <- list()
  for (k in seq_len(atLeastFive))
    for (form in names(forms))
      walls[[form]] <- c(walls[[form]], tavilor("B2", bfile, cores, form))
  medians <- vapply(walls, stats::median, numeric(1))
  cat(sprintf("\nB2 on %d threads by input form, median of %d runs\n", cores, atLeastFive))
  cat(sprintf("%-26s %8s %9s\n", "input", "wall_s", "vs_codes"))
  for (form in names(forms))
    cat(sprintf("%-26s %8.3f %9.2f\n", forms[[form]], medians[[form]],
                medians[[form]] / medians[["codes"]]))
}

if ("process" %in% sections) {
  cat(sprintf("\nWhole process on one thread, median of %d runs\n", atLeastFive))
  cat(sprintf("%-4s %14s %14s %9s\n", "case", "Rscript_s", "PLINK_s", "vs_PLINK"))
  for (name in names(cases)) {
    bfile <- file.path(cacheDir, cases[[name]]$input)
    walls <- list()
    for (k in seq_len(atLeastFive)) {
      walls$plink <- c(walls$plink, plink(bfile, cases[[name]]$window, 1))
      walls$tavilor <- c(walls$tavilor, wholeProcess(name, bfile))
    }
    medians <- vapply(walls, stats::median, numeric(1))
    cat(sprintf("%-4s %14.3f %14.3f %9.2f\n", name, medians[["tavilor"]], medians[["plink"]],
                medians[["tavilor"]] / medians[["plink"]]))
  }
}
