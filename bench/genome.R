# Genome-scale benchmark of ldGenome: the 28,501 SNPs of for.exercise
# (1,000 individuals) repeated as CHROMOSOMES chromosomes (22 make a panel of
# 627,022 SNPs), every pair within 500 kb, against PLINK 1.9
#   --r2 dprime --ld-window 99999 --ld-window-kb 500 --ld-window-r2 0
# with its default threads on the same panel (a .bed/.bim/.fam written here).
#
# Both tools write their pairs to a text file in the cache directory. Both
# read the .bed: ldGenome through readPlink(load = FALSE), so that each
# window reads its SNPs from the file (a last run reads the same genotypes as
# a snpStats SnpMatrix, read from the .bed once with snpStats::read.plink,
# about 15 s, not timed, and saved as .rds, which the run loads). It runs on
# the sequential plan, in one process
#   - on each of THREADS threads (a comma-separated list; default 1, 2, 4, 8
#     and all cores), writing what PLINK writes (r-squared and D'): every
#     file must be identical to the first byte for byte;
#   - on the most threads with all nine statistics.
# Chromosome 1 of the first file is compared with PLINK's pairs and
# r-squared; the files are compared as files, so no table of the whole
# panel is ever held in memory.
#
# Each run is a child process in a session of its own. Peak memory is the
# largest sum over the session's processes (R and its workers), sampled every
# 0.2 s, of resident memory (RSS) and of proportional memory (PSS, which
# counts a page shared by k processes as 1/k in each).
#
# Usage, from the repository root, after bench/prepare-data.R has filled
# CACHE_DIR:
#   R_LIBS=/tmp/lib Rscript bench/genome.R CACHE_DIR [CHROMOSOMES] [THREADS]
# CHROMOSOMES defaults to 1. The full panel writes about 7 GB (PLINK), 8 GB
# per thread count and 16 GB (ldGenome, all statistics) of text to CACHE_DIR,
# at most 31 GB at a time; the files are removed as soon as compared.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:3)
  stop("usage: Rscript bench/genome.R CACHE_DIR [CHROMOSOMES] [THREADS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]])
nChromosome <- if (length(args) >= 2L) as.integer(args[[2]]) else 1L
cores <- parallelly::availableCores()
threadCounts <- if (length(args) >= 3L) {
  as.integer(strsplit(args[[3]], ",")[[1]])
} else {
  unique(c(1L, 2L, 4L, 8L, cores)[c(1L, 2L, 4L, 8L, cores) <= cores])
}
maxDistance <- 500000L
panel <- file.path(cacheDir, sprintf("genome-%d", nChromosome))

# --- the panel: the SNP-major .bed body of one chromosome repeated, SNP
# names made unique per chromosome
if (!file.exists(paste0(panel, ".bed"))) {
  source <- file.path(cacheDir, "exercise-all")
  bed <- readBin(paste0(source, ".bed"), "raw", file.size(paste0(source, ".bed")))
  body <- bed[-(1:3)]
  connection <- file(paste0(panel, ".bed"), "wb")
  writeBin(bed[1:3], connection)
  for (chromosome in seq_len(nChromosome)) writeBin(body, connection)
  close(connection)
  bim <- utils::read.table(paste0(source, ".bim"), colClasses = "character")
  genomeBim <- do.call(rbind, lapply(seq_len(nChromosome), function(chromosome) {
    within(bim, { V1 <- as.character(chromosome); V2 <- paste0(V2, "_", chromosome) })
  }))
  utils::write.table(genomeBim, paste0(panel, ".bim"), quote = FALSE, sep = "\t",
                     row.names = FALSE, col.names = FALSE)
  invisible(file.copy(paste0(source, ".fam"), paste0(panel, ".fam"), overwrite = TRUE))
}

# Runs a shell command in a session of its own; returns its wall time and the
# peaks of the session's summed RSS and PSS, in MB.
measure <- function(command) {
  peakFile <- tempfile()
  script <- sprintf(paste(
    "setsid bash -c %s & pid=$!; rssPeak=0; pssPeak=0",
    "while kill -0 $pid 2>/dev/null; do",
    "  rss=0; pss=0",
    "  for p in $(ps -o pid= -s $pid); do",
    "    set -- $(awk '/^Rss:/ {r = $2} /^Pss:/ {s = $2} END {print r + 0, s + 0}' /proc/$p/smaps_rollup 2>/dev/null) 0 0",
    "    rss=$((rss + $1)); pss=$((pss + $2))",
    "  done",
    "  [ $rss -gt $rssPeak ] && rssPeak=$rss; [ $pss -gt $pssPeak ] && pssPeak=$pss; sleep 0.2",
    "done; wait $pid; status=$?; echo $rssPeak $pssPeak > %s; exit $status", sep = "\n"),
    shQuote(command), shQuote(peakFile))
  # no run pays for writing out the files of the one before
  system2("sync")
  started <- Sys.time()
  status <- system2("bash", c("-c", shQuote(script)))
  wall <- as.double(difftime(Sys.time(), started, units = "secs"))
  if (status != 0L) stop("benchmark run failed: ", command, call. = FALSE)
  peaks <- scan(peakFile, quiet = TRUE) / 1024
  list(wall = wall, rssMB = peaks[[1]], pssMB = peaks[[2]])
}

# --- PLINK with its default threads
plinkOut <- file.path(cacheDir, sprintf("genome-%d-plink", nChromosome))
plink <- measure(sprintf(
  "plink1.9 --bfile %s --r2 dprime --ld-window 99999 --ld-window-kb 500 --ld-window-r2 0 --out %s > /dev/null",
  shQuote(panel), shQuote(plinkOut)))
plink$file <- paste0(plinkOut, ".ld")

# --- the SnpMatrix of the panel, with its chromosomes and positions
snpFile <- paste0(panel, "-snps.rds")
if (!file.exists(snpFile)) {
  genome <- snpStats::read.plink(panel)
  saveRDS(list(genotypes = genome$genotypes, chromosome = genome$map$chromosome,
               position = genome$map$position), snpFile, compress = FALSE)
  rm(genome)
}

# --- Tavilor: the child reads the panel, from the .bed (readPlink(load =
# FALSE): each window reads its SNPs from the file) or as the SnpMatrix, and
# times ldGenome alone, on the sequential plan with the threads given
child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "threads <- as.integer(args[[2]]); statistics <- strsplit(args[[3]], ',')[[1]]",
  "if (args[[6]] == 'bed') {",
  "  panel <- readPlink(args[[1]], load = FALSE)",
  "  genome <- list(genotypes = panel, chromosome = markerChromosomes(panel),",
  "                 position = markerPositions(panel))",
  "} else {",
  "  genome <- suppressPackageStartupMessages(readRDS(args[[1]]))",
  "}",
  "elapsed <- system.time(ldGenome(genome$genotypes, genome$chromosome,",
  "                                genome$position, 500000L, threads = threads,",
  "                                statistics = statistics, file = args[[4]]))[['elapsed']]",
  "cat(elapsed, '\\n', file = args[[5]])"), child)
rscript <- file.path(R.home("bin"), "Rscript")
runTavilor <- function(threads, statistics, name, input = "bed") {
  timing <- tempfile()
  out <- file.path(cacheDir, sprintf("genome-%d-%s.tsv", nChromosome, name))
  source <- if (input == "bed") panel else snpFile
  run <- measure(paste(shQuote(rscript), shQuote(child), shQuote(source), threads,
                       paste(statistics, collapse = ","), shQuote(out), shQuote(timing),
                       input))
  c(run, list(call = scan(timing, quiet = TRUE), file = out, pairs = lineCount(out) - 1,
              size = file.size(out)))
}
lineCount <- function(file) as.double(system2("wc", c("-l", "<", shQuote(file)), stdout = TRUE))
plinkColumns <- c("delta2", "dPrime")
# the first run's file is kept for the comparisons; every other one is
# compared with it byte for byte and removed
runs <- list()
identicalFiles <- logical()
for (threads in threadCounts) {
  run <- runTavilor(threads, plinkColumns, sprintf("threads-%d", threads))
  if (length(runs)) {
    identicalFiles[[as.character(threads)]] <-
      system2("cmp", c("-s", shQuote(runs[[1]]$file), shQuote(run$file))) == 0L
    unlink(run$file)
  }
  runs[[sprintf("ldGenome, %d thread%s, r2 and D'", threads, if (threads == 1) "" else "s")]] <- run
}
reference <- runs[[1]]
everything <- runTavilor(max(threadCounts), c("delta", "delta2", "dPrime", "d", "chiSq",
                                              "pValue", "n", "lod", "nTyped"), "all")
unlink(everything$file)
runs[[sprintf("ldGenome, %d threads, all nine", max(threadCounts))]] <- everything
fromSnpMatrix <- runTavilor(max(threadCounts), plinkColumns, "snpmatrix", input = "snpmatrix")
identicalFiles[["SnpMatrix"]] <-
  system2("cmp", c("-s", shQuote(reference$file), shQuote(fromSnpMatrix$file))) == 0L
unlink(fromSnpMatrix$file)
runs[[sprintf("ldGenome, %d threads, from a SnpMatrix", max(threadCounts))]] <- fromSnpMatrix


# --- agreement with PLINK on chromosome 1: the same pairs, and r-squared up to
# PLINK's rounding
firstChromosome <- function(file, header) {
  part <- tempfile()
  system2("awk", c(shQuote(sprintf("NR == 1 && %s || $1 == \"1\"", header)), shQuote(file)),
          stdout = part)
  utils::read.table(part, header = TRUE, colClasses = c(SNP_A = "character",
                                                        SNP_B = "character",
                                                        marker1 = "character",
                                                        marker2 = "character"))
}
plinkPairs <- suppressWarnings(firstChromosome(plink$file, "1"))
tavilorPairs <- suppressWarnings(firstChromosome(reference$file, "1"))
key <- function(a, b) paste(pmin(a, b), pmax(a, b))
matched <- match(key(plinkPairs$SNP_A, plinkPairs$SNP_B),
                 key(tavilorPairs$marker1, tavilorPairs$marker2))
r2Difference <- abs(plinkPairs$R2 - tavilorPairs$delta2[matched])

cat(sprintf("panel: %d chromosome%s, %d SNPs, 1000 individuals, maxDistance %d; %d cores\n",
            nChromosome, if (nChromosome == 1L) "" else "s", nChromosome * 28501L,
            maxDistance, parallel::detectCores()))
cat(sprintf("%-38s %8s %8s %8s %8s %12s %8s %9s\n", "run", "wall_s", "call_s", "RSS_MB",
            "PSS_MB", "pairs", "file_GB", "vs_PLINK"))
plink$pairs <- lineCount(plink$file) - 1
plink$size <- file.size(plink$file)
for (name in c("PLINK 1.9, default threads", names(runs))) {
  run <- if (name == "PLINK 1.9, default threads") plink else runs[[name]]
  cat(sprintf("%-38s %8.2f %8s %8.0f %8.0f %12.0f %8.2f %9.2f\n", name, run$wall,
              if (is.null(run$call)) "-" else sprintf("%.2f", run$call),
              run$rssMB, run$pssMB, run$pairs, run$size / 1e9, run$wall / plink$wall))
}
cat(sprintf("file of %s identical to that of %d thread%s: %s\n",
            ifelse(names(identicalFiles) == "SnpMatrix", "the SnpMatrix run",
                   paste(names(identicalFiles), "threads")),
            threadCounts[1], if (threadCounts[1] == 1) "" else "s", identicalFiles), sep = "")
cat(sprintf("chromosome 1: PLINK pairs found by ldGenome: %d of %d (ldGenome has %d); ",
            sum(!is.na(matched)), length(matched), nrow(tavilorPairs)),
    sprintf("|r2 difference|: median %.2g, 99.9%% below %.2g, largest %.2g\n",
            stats::median(r2Difference, na.rm = TRUE),
            stats::quantile(r2Difference, 0.999, na.rm = TRUE),
            max(r2Difference, na.rm = TRUE)))
unlink(c(plink$file, reference$file))
