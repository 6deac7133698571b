# Biobank-sized benchmark: a simulated panel of up to 100,000 individuals x
# 50,000 SNPs on 5 chromosomes (the .bed of 1.25 GB; blocks of LD, 1%
# missing calls; bench/biobank-panel.cpp, compiled here, writes it to
# CACHE_DIR/biobank-N in about a minute), and the same panel's first 10,000
# and 30,000 individuals. For each size, every case runs as a whole process
# under /usr/bin/time -v (R's start, loading the package and readPlink(load =
# FALSE) included, as PLINK's reading of its fileset is), alternating with
# PLINK 1.9 on as many threads (--threads), REPEATS rounds; the figures are
# the medians, and the ratio is ours over PLINK's:
#   - every pair within 500 kb, r-squared and D' to a text file:
#     ldGenome(statistics = c("r2", "dPrime"), file =) against
#     --r2 dprime --ld-window 99999 --ld-window-kb 500 --ld-window-r2 0;
#   - the same pairs' genotype correlation: ldGenome(statistics = "genotypeR2")
#     against --r2 with the same window;
#   - pruning within 500 kb: ldPrune(window = 500000, step = 1, threshold =
#     0.2, unit = "bases") against --indep-pairwise 500kb 1 0.2.
# The tables have the same number of pairs and the pruning keeps the same
# markers (both checked); the text files are removed after each run.
#
# Usage, from the repository root:
#   R_LIBS=/tmp/lib Rscript bench/biobank.R CACHE_DIR [SIZES] [THREADS] [REPEATS] [CASES]
# SIZES: individuals, comma-separated (default 10000,30000,100000); THREADS
# defaults to all cores, REPEATS to 2; CASES, comma-separated, some of pairs
# (r2 and D'), genotype (genotype r2) and prune (default all three). The 100,000 panel writes two text
# files of about 1.3 GB at a time.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:5)
  stop("usage: Rscript bench/biobank.R CACHE_DIR [SIZES] [THREADS] [REPEATS] [CASES]",
       call. = FALSE)
cacheDir <- normalizePath(args[[1]])
sizes <- if (length(args) >= 2L) as.integer(strsplit(args[[2]], ",")[[1]]) else
  c(10000L, 30000L, 100000L)
threads <- if (length(args) >= 3L) as.integer(args[[3]]) else parallelly::availableCores()
repeats <- if (length(args) >= 4L) as.integer(args[[4]]) else 2L
caseNames <- if (length(args) >= 5L) strsplit(args[[5]], ",")[[1]] else
  c("pairs", "genotype", "prune")
nSnp <- 50000L
benchDir <- if (file.exists("bench/biobank-panel.cpp")) "bench" else
  stop("run from the repository root", call. = FALSE)

# --- the panels
writer <- file.path(tempdir(), "biobank-panel")
panelOf <- function(n) file.path(cacheDir, sprintf("biobank-%d", n))
bedSize <- function(n) 3 + nSnp * ceiling(n / 4)
for (n in sizes) {
  # a panel whose writing was cut short is written again
  if (isTRUE(file.size(paste0(panelOf(n), ".bed")) == bedSize(n)) &&
      file.exists(paste0(panelOf(n), ".bim")) && file.exists(paste0(panelOf(n), ".fam")))
    next
  if (!file.exists(writer) &&
      system2("g++", c("-O2", "-o", shQuote(writer), file.path(benchDir, "biobank-panel.cpp"))))
    stop("cannot compile bench/biobank-panel.cpp", call. = FALSE)
  if (system2(writer, c(shQuote(panelOf(n)), n, nSnp, 5L, 1L)) != 0L)
    stop("cannot write the panel of ", n, " individuals", call. = FALSE)
}

# Runs a command under /usr/bin/time -v: wall seconds and peak resident MB.
measure <- function(command) {
  report <- tempfile()
  system2("sync")
  status <- system2("/usr/bin/time", c("-v", "-o", shQuote(report), "bash", "-c",
                                       shQuote(command)), stdout = FALSE)
  if (status != 0L) stop("benchmark run failed: ", command, call. = FALSE)
  lines <- readLines(report)
  field <- function(name) sub(".*: ", "", grep(name, lines, value = TRUE, fixed = TRUE))
  clock <- as.numeric(strsplit(field("Elapsed (wall clock)"), ":")[[1]])
  list(wall = sum(clock * 60^(rev(seq_along(clock)) - 1)),
       peakMB = as.numeric(field("Maximum resident set size")) / 1024)
}
rscript <- file.path(R.home("bin"), "Rscript")
child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "panel <- readPlink(args[[1]], load = FALSE)",
  "threads <- as.integer(args[[2]])",
  "if (args[[3]] == 'prune') {",
  "  kept <- ldPrune(panel, window = 500000L, step = 1L, threshold = 0.2, unit = 'bases',",
  "                  threads = threads)$kept",
  "  writeLines(kept, args[[4]])",
  "} else {",
  "  ldGenome(panel, maxDistance = 500000L, statistics = strsplit(args[[3]], ',')[[1]],",
  "           threads = threads, file = args[[4]])",
  "}"), child)
lineCount <- function(file) as.double(system2("wc", c("-l", "<", shQuote(file)), stdout = TRUE))
plinkWindow <- "--ld-window 99999 --ld-window-kb 500 --ld-window-r2 0"
cases <- list(
  list(name = "pairs within 500 kb, r2 and D'", ours = "r2,dPrime",
       plink = paste("--r2 dprime", plinkWindow), plinkOut = ".ld"),
  list(name = "genotype r2 within 500 kb", ours = "genotypeR2",
       plink = paste("--r2", plinkWindow), plinkOut = ".ld"),
  list(name = "prune 500kb 1 0.2", ours = "prune",
       plink = "--indep-pairwise 500kb 1 0.2", plinkOut = ".prune.in"))
cases <- cases[c("pairs", "genotype", "prune") %in% caseNames]

results <- list()
for (n in sizes) {
  panel <- panelOf(n)
  for (case in cases) {
    ours <- file.path(cacheDir, "biobank-ours.out")
    plinkPrefix <- file.path(cacheDir, "biobank-plink")
    rounds <- lapply(seq_len(repeats), function(round) {
      runOurs <- function() measure(paste(shQuote(rscript), shQuote(child), shQuote(panel),
                                          threads, case$ours, shQuote(ours)))
      runPlink <- function() measure(sprintf("plink1.9 --bfile %s %s --threads %d --out %s > /dev/null",
                                             shQuote(panel), case$plink, threads,
                                             shQuote(plinkPrefix)))
      # alternate which goes first
      if (round %% 2L) list(ours = runOurs(), plink = runPlink())
      else list(plink = runPlink(), ours = runOurs())[c("ours", "plink")]
    })
    plinkFile <- paste0(plinkPrefix, case$plinkOut)
    # the same kept markers (or how many differ), the same number of pairs
    agreement <- if (case$ours == "prune") {
      kept <- readLines(ours)
      plinkKept <- readLines(plinkFile)
      if (identical(kept, plinkKept)) "same" else
        sprintf("%d differ", length(union(setdiff(kept, plinkKept), setdiff(plinkKept, kept))))
    } else {
      if (lineCount(ours) == lineCount(plinkFile)) "same" else "NOT the same"
    }
    unlink(c(ours, list.files(cacheDir, "^biobank-plink", full.names = TRUE)))
    median <- function(tool, what) stats::median(vapply(rounds, function(r) r[[tool]][[what]], 1))
    results[[length(results) + 1L]] <- data.frame(
      individuals = n, case = case$name, ours_s = median("ours", "wall"),
      plink_s = median("plink", "wall"),
      ratio = stats::median(vapply(rounds, function(r) r$ours$wall / r$plink$wall, 1)),
      ours_MB = median("ours", "peakMB"), plink_MB = median("plink", "peakMB"),
      agree = agreement)
    print(results[[length(results)]], row.names = FALSE)
  }
}
cat(sprintf("\n%d SNPs on 5 chromosomes; %d threads; %d rounds; %d cores\n", nSnp, threads,
            repeats, parallel::detectCores()))
print(do.call(rbind, results), row.names = FALSE, digits = 3)
