# Genome-scale benchmark of ldGenome: the 28,501 SNPs of for.exercise
# (1,000 individuals) repeated as CHROMOSOMES chromosomes (22 make a panel of
# 627,022 SNPs), every pair within 500 kb, against PLINK 1.9
#   --r2 dprime --ld-window 99999 --ld-window-kb 500 --ld-window-r2 0
# with its default threads on the same panel (a .bed/.bim/.fam written here).
# Tavilor runs sequentially and on WORKERS multisession workers (default: all
# cores); the parallel table must be identical to the sequential one, and
# both are compared with PLINK's pairs and r-squared.
#
# Each run is a child process in a session of its own; peak memory is the
# largest sum of resident memory over the session's processes (the R process
# and its workers), sampled every 0.2 s.
#
# Usage, from the repository root, after bench/prepare-data.R has filled
# CACHE_DIR:
#   R_LIBS=/tmp/lib Rscript bench/genome.R CACHE_DIR [CHROMOSOMES] [WORKERS]
# CHROMOSOMES defaults to 1. The full panel (22) needs about 8 GB for the
# 75 million rows of the table and 5 GB for the allele codes.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:3)
  stop("usage: Rscript bench/genome.R CACHE_DIR [CHROMOSOMES] [WORKERS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]])
nChromosome <- if (length(args) >= 2L) as.integer(args[[2]]) else 1L
workers <- if (length(args) >= 3L) as.integer(args[[3]]) else parallelly::availableCores()
maxDistance <- 500000L
panel <- file.path(cacheDir, sprintf("genome-%d", nChromosome))

# --- the panel for PLINK: the SNP-major .bed body of one chromosome repeated,
# SNP names made unique per chromosome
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
# peak of the session's summed resident memory.
measure <- function(command) {
  peakFile <- tempfile()
  script <- sprintf(paste(
    "setsid bash -c %s & pid=$!; peak=0",
    "while kill -0 $pid 2>/dev/null; do",
    "  rss=$(ps -o rss= -s $pid | awk '{s += $1} END {print s + 0}')",
    "  if [ \"$rss\" -gt \"$peak\" ]; then peak=$rss; fi; sleep 0.2",
    "done; wait $pid; status=$?; echo $peak > %s; exit $status", sep = "\n"),
    shQuote(command), shQuote(peakFile))
  started <- Sys.time()
  status <- system2("bash", c("-c", shQuote(script)))
  wall <- as.double(difftime(Sys.time(), started, units = "secs"))
  if (status != 0L) stop("benchmark run failed: ", command, call. = FALSE)
  list(wall = wall, peakMB = as.double(readLines(peakFile)) / 1024)
}

# --- PLINK with its default threads
plinkOut <- file.path(cacheDir, sprintf("genome-%d-plink", nChromosome))
plink <- measure(sprintf(
  "plink1.9 --bfile %s --r2 dprime --ld-window 99999 --ld-window-kb 500 --ld-window-r2 0 --out %s > /dev/null",
  shQuote(panel), shQuote(plinkOut)))

# --- Tavilor: the child builds the allele codes of the panel, sets the plan,
# times ldGenome alone and saves the table
child <- tempfile(fileext = ".R")
writeLines(c(
  "args <- commandArgs(trailingOnly = TRUE)",
  "suppressPackageStartupMessages(library(Tavilor))",
  "exercise <- readRDS(file.path(args[[1]], 'exercise-all.rds'))",
  "nChromosome <- as.integer(args[[2]]); workers <- as.integer(args[[3]])",
  "nSnp <- length(exercise$position)",
  "x <- do.call(cbind, rep(list(unname(exercise$genotypes)), nChromosome))",
  "snps <- sub('[.]1$', '', colnames(exercise$genotypes)[c(TRUE, FALSE)])",
  "markerNames <- paste0(rep(snps, nChromosome), '_', rep(seq_len(nChromosome), each = nSnp))",
  "chromosome <- rep(seq_len(nChromosome), each = nSnp)",
  "positions <- rep(exercise$position, nChromosome)",
  "rm(exercise)",
  "if (workers > 1L) future::plan(future::multisession, workers = workers)",
  "elapsed <- system.time(pairs <- ldGenome(x, chromosome, positions, 500000L,",
  "                                         markerNames = markerNames))[['elapsed']]",
  "cat(elapsed, nrow(pairs), '\\n', file = args[[4]])",
  "saveRDS(pairs, args[[5]], compress = FALSE)"), child)
rscript <- file.path(R.home("bin"), "Rscript")
runTavilor <- function(workers) {
  timing <- tempfile()
  table <- file.path(tempdir(), sprintf("genome-%d-%d.rds", nChromosome, workers))
  run <- measure(paste(shQuote(rscript), shQuote(child), shQuote(cacheDir), nChromosome,
                       workers, shQuote(timing), shQuote(table)))
  call <- scan(timing, quiet = TRUE)
  c(run, list(call = call[[1]], pairs = call[[2]], table = table))
}
sequential <- runTavilor(1L)
parallel <- runTavilor(workers)

pairsSequential <- readRDS(sequential$table)
pairsParallel <- readRDS(parallel$table)
identicalRuns <- identical(pairsSequential, pairsParallel)
rm(pairsParallel)

# --- agreement with PLINK: the same pairs, and r-squared up to PLINK's rounding
plinkPairs <- utils::read.table(paste0(plinkOut, ".ld"), header = TRUE,
                                colClasses = c("integer", "integer", "character",
                                               "integer", "integer", "character",
                                               "double", "double"))
key <- function(a, b) paste(pmin(a, b), pmax(a, b))
tavilorKey <- key(pairsSequential$marker1, pairsSequential$marker2)
plinkKey <- key(plinkPairs$SNP_A, plinkPairs$SNP_B)
matched <- match(plinkKey, tavilorKey)
r2Difference <- abs(plinkPairs$R2 - pairsSequential$delta2[matched])

cat(sprintf("panel: %d chromosome%s, %d SNPs, 1000 individuals, maxDistance %d\n",
            nChromosome, if (nChromosome == 1L) "" else "s", nChromosome * 28501L,
            maxDistance))
cat(sprintf("%-26s %9s %9s %9s %12s %10s\n", "run", "wall_s", "call_s", "peak_MB",
            "pairs", "vs_PLINK"))
cat(sprintf("%-26s %9.2f %9s %9.0f %12d %10s\n", "PLINK 1.9, default threads",
            plink$wall, "-", plink$peakMB, nrow(plinkPairs), "1.00"))
for (run in list(list("ldGenome sequential", sequential),
                 list(sprintf("ldGenome %d workers", workers), parallel)))
  cat(sprintf("%-26s %9.2f %9.2f %9.0f %12d %10.2f\n", run[[1]], run[[2]]$wall,
              run[[2]]$call, run[[2]]$peakMB, as.integer(run[[2]]$pairs),
              run[[2]]$call / plink$wall))
cat(sprintf("sequential rate: %.0f pairs/s; parallel: %.0f pairs/s\n",
            sequential$pairs / sequential$call, parallel$pairs / parallel$call))
cat(sprintf("parallel table identical to the sequential one: %s\n", identicalRuns))
cat(sprintf("PLINK pairs found by ldGenome: %d of %d (ldGenome has %d); ",
            sum(!is.na(matched)), length(matched), nrow(pairsSequential)),
    sprintf("largest |r2 difference|: %.2g\n", max(r2Difference, na.rm = TRUE)))
unlink(c(sequential$table, parallel$table))
