# Read times and peak memory of the file readers against the peers:
#   R1-R4  the 22-chromosome panel of bench/genome.R (627,022 SNPs, 1,000
#          individuals, a 157 MB .bed): readPlink() loading the two-bit
#          genotypes, readPlink(load = FALSE) (tables only, the .bed
#          checked), snpStats::read.plink(), and PLINK 1.9 reading it
#          (--freq, its default threads);
#   R5-R6  the .ped/.map of for.exercise (28,501 SNPs, 1,000 individuals,
#          written by PLINK's --recode): readPlinkText() against PLINK turning
#          it into a .bed (--file --make-bed); after the table, the two again,
#          alternating, three runs each: medians and their ratio, and the peak
#          over the .ped's size;
#   R7-R12 a simulated VCF of 100,000 sites (100 samples, one site in ten
#          with 2 to 4 alternative alleles, 2% missing calls), bgzipped and as
#          BCF: readVcf() against htslib's own reading of every record
#          (bcftools view -Ou to /dev/null; on BCF this leaves the genotypes
#          packed) and of every GT call (bcftools query -f '[%GT\t]\n').
# Then the interrupt latencies of the readers: the calls of
# tests/testthat/helper-child.R's readerInterruptScript() (files of 200,000
# individuals and of a million markers, pipes nobody writes to), each sent
# SIGINT while it reads, three rounds. Last, readVcf() against
# gaston::read.vcf() on for.exercise's chromosome 10 as a bgzipped VCF, and
# how soon readVcf() stops on Ctrl-C (vcfAgainstGaston,
# vcfInterruptLatencies, at the end).
# Every case runs in a process of its own under /usr/bin/time: wall is the
# whole process, call_s the reading call alone (R cases), peak_MB the
# process's peak resident memory and above_R_MB the peak over that of an R
# with the reader's package loaded (Tavilor; snpStats and Tavilor for R3)
# but nothing read.
#
# Usage, from the repository root, after bench/prepare-data.R has filled
# CACHE_DIR (the panel and the VCF are written there once, about 200 MB):
#   R_LIBS=/tmp/lib Rscript bench/readers.R CACHE_DIR
# Needs plink1.9, bcftools, tabix (bgzip), snpStats, processx and gaston
# (whose case is skipped without it); about six minutes.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript bench/readers.R CACHE_DIR", call. = FALSE)
cacheDir <- normalizePath(args[[1]])
rscript <- file.path(R.home("bin"), "Rscript")

# --- the 22-chromosome panel, built as bench/genome.R builds it (the SNP-major
# body of for.exercise repeated, SNP names made unique per chromosome), so
# that both scripts share it
panel <- file.path(cacheDir, "genome-22")
if (!file.exists(paste0(panel, ".bed"))) {
  source <- file.path(cacheDir, "exercise-all")
  bed <- readBin(paste0(source, ".bed"), "raw", file.size(paste0(source, ".bed")))
  connection <- file(paste0(panel, ".bed"), "wb")
  writeBin(bed[1:3], connection)
  for (chromosome in 1:22) writeBin(bed[-(1:3)], connection)
  close(connection)
  bim <- utils::read.table(paste0(source, ".bim"), colClasses = "character")
  genomeBim <- do.call(rbind, lapply(1:22, function(chromosome)
    within(bim, { V1 <- as.character(chromosome); V2 <- paste0(V2, "_", chromosome) })))
  utils::write.table(genomeBim, paste0(panel, ".bim"), quote = FALSE, sep = "\t",
                     row.names = FALSE, col.names = FALSE)
  invisible(file.copy(paste0(source, ".fam"), paste0(panel, ".fam"), overwrite = TRUE))
}

# --- the text fileset of for.exercise, written by PLINK
text <- file.path(cacheDir, "exercise-all-text")
if (!file.exists(paste0(text, ".ped"))) {
  status <- system2("plink1.9", c("--bfile", file.path(cacheDir, "exercise-all"), "--recode",
                                  "--allow-no-sex", "--out", text), stdout = FALSE)
  if (status != 0L) stop("PLINK --recode failed")
}

# --- the simulated VCF: bgzipped with its index, and as BCF
vcf <- file.path(cacheDir, "simulated-100k.vcf")
if (!file.exists(paste0(vcf, ".gz"))) {
  set.seed(11)
  nSite <- 100000L
  nSample <- 100L
  nAlt <- ifelse(stats::runif(nSite) < 0.1, sample(2:4, nSite, replace = TRUE), 1L)
  bases <- c("A", "C", "G", "T")
  ref <- sample(bases, nSite, replace = TRUE)
  alt <- vapply(seq_len(nSite), function(s)
    paste(c(setdiff(bases, ref[s]), "AC")[seq_len(nAlt[s])], collapse = ","), "")
  first <- matrix(0L, nSite, nSample)
  second <- matrix(0L, nSite, nSample)
  frequency <- stats::runif(nSite, 0.02, 0.5)
  for (j in seq_len(nSample)) {
    first[, j] <- ifelse(stats::runif(nSite) < frequency,
                         1L + (stats::runif(nSite) * nAlt) %/% 1, 0L)
    second[, j] <- ifelse(stats::runif(nSite) < frequency,
                          1L + (stats::runif(nSite) * nAlt) %/% 1, 0L)
  }
  calls <- matrix(paste0(first, ifelse(stats::runif(length(first)) < 0.5, "/", "|"), second),
                  nSite)
  calls[stats::runif(length(calls)) < 0.02] <- "./."
  header <- c("##fileformat=VCFv4.2", "##contig=<ID=1,length=250000000>",
              '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
              paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
                      sprintf("sample%03d", seq_len(nSample))), collapse = "\t"))
  fixed <- paste("1", seq_len(nSite) * 100L, sprintf("site%06d", seq_len(nSite)), ref, alt,
                 ".", "PASS", ".", "GT", sep = "\t")
  lines <- paste(fixed, do.call(paste, c(as.data.frame(calls), sep = "\t")), sep = "\t")
  writeLines(c(header, lines), vcf)
  system2("bgzip", c("-f", shQuote(vcf)))
  system2("tabix", c("-p", "vcf", shQuote(paste0(vcf, ".gz"))))
  system2("bcftools", c("view", "-Ob", "-o", shQuote(sub("vcf$", "bcf", vcf)),
                        shQuote(paste0(vcf, ".gz"))))
}
vcfGz <- paste0(vcf, ".gz")
bcf <- sub("vcf$", "bcf", vcf)

# --- the cases
measure <- function(program, arguments) {
  timing <- tempfile()
  status <- system2("/usr/bin/time", c("-f", "'wall=%e peakKB=%M'", "-o", timing, program,
                                       arguments), stdout = FALSE, stderr = FALSE)
  if (status != 0L) stop("benchmark run failed: ", program, " ", paste(arguments, collapse = " "))
  line <- grep("^wall=", readLines(timing), value = TRUE)
  c(wall = as.numeric(sub(".*wall=([0-9.]+).*", "\\1", line)),
    peakMB = as.numeric(sub(".*peakKB=([0-9]+).*", "\\1", line)) / 1024)
}

# An R case: the child loads the package of the reader (Tavilor, or snpStats
# for its read.plink), then times `call`.
runR <- function(call, package = "Tavilor") {
  script <- tempfile(fileext = ".R")
  callTime <- tempfile()
  writeLines(c(sprintf("suppressPackageStartupMessages(loadNamespace('%s'))", package),
               "library(Tavilor)",
               sprintf("elapsed <- system.time(x <- %s)[['elapsed']]", call),
               sprintf("cat(elapsed, file = %s)", deparse(callTime))), script)
  c(measure(rscript, script), call_s = scan(callTime, quiet = TRUE))
}

baselines <- list(Tavilor = runR("NULL"), snpStats = runR("NULL", "snpStats"))
cases <- list(
  R1 = list(what = "readPlink, genome-22", r = sprintf("readPlink(%s)", deparse(panel))),
  R2 = list(what = "readPlink(load = FALSE), genome-22",
            r = sprintf("readPlink(%s, load = FALSE)", deparse(panel))),
  R3 = list(what = "snpStats::read.plink, genome-22", package = "snpStats",
            r = sprintf("snpStats::read.plink(%s)", deparse(panel))),
  R4 = list(what = "PLINK 1.9 --freq, genome-22",
            program = "plink1.9", arguments = c("--bfile", panel, "--freq", "--out",
                                                file.path(tempdir(), "freq22"))),
  R5 = list(what = "readPlinkText, for.exercise .ped",
            r = sprintf("readPlinkText(%s)", deparse(text))),
  R6 = list(what = "PLINK 1.9 --file --make-bed, for.exercise .ped",
            program = "plink1.9", arguments = c("--file", text, "--make-bed", "--allow-no-sex",
                                                "--out", file.path(tempdir(), "bedText"))),
  R7 = list(what = "readVcf, 100k sites .vcf.gz", r = sprintf("readVcf(%s)", deparse(vcfGz))),
  R8 = list(what = "readVcf, 100k sites .bcf", r = sprintf("readVcf(%s)", deparse(bcf))),
  R9 = list(what = "bcftools view -Ou, .vcf.gz",
            program = "bash", arguments = c("-c", shQuote(sprintf("bcftools view -Ou %s > /dev/null", vcfGz)))),
  R10 = list(what = "bcftools view -Ou, .bcf",
             program = "bash", arguments = c("-c", shQuote(sprintf("bcftools view -Ou %s > /dev/null", bcf)))),
  R11 = list(what = "bcftools query GT, .vcf.gz",
             program = "bash", arguments = c("-c", shQuote(sprintf(
               "bcftools query -f '[%%GT\\t]\\n' %s > /dev/null", vcfGz)))),
  R12 = list(what = "bcftools query GT, .bcf",
             program = "bash", arguments = c("-c", shQuote(sprintf(
               "bcftools query -f '[%%GT\\t]\\n' %s > /dev/null", bcf)))))

rows <- lapply(names(cases), function(id) {
  case <- cases[[id]]
  package <- if (is.null(case$package)) "Tavilor" else case$package
  run <- if (!is.null(case$r)) runR(case$r, package) else
    c(measure(case$program, case$arguments), call_s = NA)
  data.frame(case = id, what = case$what, wall_s = run[["wall"]], call_s = run[["call_s"]],
             peak_MB = round(run[["peakMB"]]),
             above_R_MB = if (!is.null(case$r))
               round(run[["peakMB"]] - baselines[[package]][["peakMB"]]) else NA)
})
table <- do.call(rbind, rows)
sites <- 100000
table$sites_per_s <- ifelse(grepl("100k|\\.vcf\\.gz|\\.bcf", table$what),
                            round(sites / ifelse(is.na(table$call_s), table$wall_s, table$call_s)),
                            NA)
options(width = 150)
cat(sprintf("R with Tavilor loaded: %.0f MB peak; with snpStats too: %.0f MB\n",
            baselines$Tavilor[["peakMB"]], baselines$snpStats[["peakMB"]]))
print(table, row.names = FALSE)

# --- readPlinkText against PLINK, alternating
pedSize <- file.size(paste0(text, ".ped")) / 2^20
runs <- lapply(1:3, function(k) list(
  ours = runR(cases$R5$r),
  plink = c(measure(cases$R6$program, cases$R6$arguments), call_s = NA)))
median3 <- function(who, what) stats::median(vapply(runs, function(run) run[[who]][[what]], 0))
cat(sprintf(paste0("\nreadPlinkText vs PLINK --file --make-bed, median of 3 alternating runs:\n",
                   "  wall %.2f s vs %.2f s: %.2fx (target <= 2x)\n",
                   "  peak %.0f MB vs %.0f MB; the .ped is %.0f MB: peak %.2fx its size ",
                   "(target <= 3x)\n"),
            median3("ours", "wall"), median3("plink", "wall"),
            median3("ours", "wall") / median3("plink", "wall"),
            median3("ours", "peakMB"), median3("plink", "peakMB"), pedSize,
            median3("ours", "peakMB") / pedSize))

# --- interrupt latencies
source(file.path("tests", "testthat", "helper-child.R"))
latencies <- do.call(rbind, lapply(1:3, function(round) {
  directory <- tempfile("interrupts")
  dataDir <- tempfile("interrupt-data")
  dir.create(directory)
  dir.create(dataDir)
  on.exit(unlink(c(directory, dataDir), recursive = TRUE))
  logFile <- file.path(directory, "log")
  run <- runInterrupted(readerInterruptScript(logFile, dataDir), logFile,
                        wait = function(line) if (grepl("pipe", line)) 0.5 else 0.3)
  cbind(interruptOutcomes(run), round = round,
        againOk = sum(grepl("^again TRUE", run$lines)) == 7L)
}))
cat("\nInterrupt latency of the readers (seconds from SIGINT to R's interrupt), 3 rounds:\n")
summary <- do.call(rbind, lapply(split(latencies, factor(latencies$step, unique(latencies$step))),
  function(rows) data.frame(call = rows$step[1],
                            interrupted = sum(rows$outcome == "interrupted"),
                            median_s = round(stats::median(rows$latency), 3),
                            max_s = round(max(rows$latency), 3))))
print(summary, row.names = FALSE)
cat(sprintf("every later call read as before: %s\n", all(latencies$againOk)))

# --- readVcf against gaston's read.vcf -----------------------------------------
# The markers of for.exercise (chromosome 10: 28,501 SNPs, 1,000 samples) as
# a bgzipped VCF written by PLINK 1.9 (--recode vcf bgz), read by readVcf()
# and by gaston::read.vcf(), each in a process of its own, alternating, five
# times each: the medians of the whole process's wall time and peak resident
# memory, and their ratios (Tavilor over gaston).
vcfAgainstGaston <- function(cacheDir, repeats = 5L) {
  if (!requireNamespace("gaston", quietly = TRUE)) {
    cat("gaston is not installed: readVcf against read.vcf skipped\n")
    return(invisible(NULL))
  }
  vcf <- file.path(cacheDir, "exercise-all-vcf")
  if (!file.exists(paste0(vcf, ".vcf.gz"))) {
    status <- system2("plink1.9", c("--bfile", file.path(cacheDir, "exercise-all"), "--recode",
                                    "vcf", "bgz", "--out", vcf), stdout = FALSE, stderr = FALSE)
    if (status != 0L) stop("PLINK --recode vcf bgz failed")
  }
  path <- deparse(paste0(vcf, ".vcf.gz"))
  readers <- c(Tavilor = sprintf("Tavilor::readVcf(%s)", path),
               gaston = sprintf("gaston::read.vcf(%s, verbose = FALSE)", path))
  runs <- list()
  for (k in seq_len(repeats))
    for (tool in names(readers)) {
      script <- tempfile(fileext = ".R")
      writeLines(sprintf("invisible(%s)", readers[[tool]]), script)
      runs[[length(runs) + 1L]] <- data.frame(tool = tool, t(measure(rscript, script)))
    }
  runs <- do.call(rbind, runs)
  medians <- aggregate(cbind(wall, peakMB) ~ tool, runs, stats::median)
  rownames(medians) <- medians$tool
  cat(sprintf("\nreadVcf vs gaston::read.vcf, for.exercise chromosome 10 (.vcf.gz), median of %d\n",
              repeats))
  print(medians, row.names = FALSE)
  cat(sprintf("ratios Tavilor / gaston: time %.2f, peak memory %.2f\n",
              medians["Tavilor", "wall"] / medians["gaston", "wall"],
              medians["Tavilor", "peakMB"] / medians["gaston", "peakMB"]))
  invisible(medians)
}

# --- how soon readVcf stops on Ctrl-C ------------------------------------------
# A child R (as tests/testthat/test-interrupt.R runs it) reads a bgzipped
# VCF of 200,000 samples (2,000 records) and one of 10 samples and 3 million
# records, and gets SIGINT 0.3 s into each read, `repeats` times; prints the
# seconds from each signal to the end of the read.
vcfInterruptLatencies <- function(repeats = 5L) {
  source(file.path("tests", "testthat", "helper-readers.R"), local = TRUE)
  directory <- tempfile("vcf-interrupt")
  dir.create(directory)
  on.exit(unlink(directory, recursive = TRUE))
  files <- c(wide = repeatedVcf(file.path(directory, "wide.vcf.gz"), 200000L, 20L, 100L),
             long = repeatedVcf(file.path(directory, "long.vcf.gz"), 10L, 100000L, 30L))
  logFile <- file.path(directory, "log")
  steps <- as.vector(outer(names(files), seq_len(repeats), paste))
  script <- c("suppressPackageStartupMessages(library(Tavilor))", childNotes(logFile),
              sprintf("files <- %s", paste(deparse(files), collapse = "")),
              sprintf("for (step in %s) {", paste(deparse(steps), collapse = "")),
              "  note('start', step)",
              "  outcome <- tryCatch({ readVcf(files[[sub(' .*', '', step)]]); 'finished' },",
              "                      interrupt = function(e) 'interrupted')",
              "  note(outcome, step)",
              "}",
              "q('no')")
  outcomes <- interruptOutcomes(runInterrupted(script, logFile, wait = function(line) 0.3))
  outcomes$file <- sub(" .*", "", outcomes$step)
  cat("\nreadVcf: seconds from SIGINT to the end of the read (signalled 0.3 s into it)\n")
  for (file in names(files)) {
    rows <- outcomes[outcomes$file == file, ]
    cat(sprintf("  %-5s %s; %s\n", file,
                paste(sprintf("%.3f", rows$latency), collapse = " "),
                paste(unique(rows$outcome), collapse = ", ")))
  }
  invisible(outcomes)
}

vcfAgainstGaston(cacheDir)
vcfInterruptLatencies()
