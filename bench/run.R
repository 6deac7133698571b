# The LD benchmarks: the package's scans against PLINK 1.9 and snpStats on
# for.exercise, the multi-allelic case, memory and scaling, the fit alone
# (time and instructions per pair on each instruction-set path), and a check
# of the fast scan's cells against the direct engine. See bench/README.md.
#
# Usage: Rscript bench/run.R CACHE_DIR   (after bench/prepare-data.R CACHE_DIR)
#
# Every case runs in a child process of its own (bench/case.R, PLINK), so
# that its peak resident memory is its own.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript bench/run.R CACHE_DIR", call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
scriptFile <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
benchDir <- normalizePath(dirname(scriptFile))
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

field <- function(line, name) {
  value <- regmatches(line, regexec(paste0(name, "=([^ ]+)"), line))[[1]]
  if (length(value)) suppressWarnings(as.numeric(value[2])) else NA_real_
}

runCase <- function(case) {
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(file.path(benchDir, "case.R")),
                                             shQuote(cacheDir), case),
                                  stdout = TRUE, stderr = TRUE,
                                  env = paste0("R_LIBS=", shQuote(libs))))
  line <- tail(grep("^(wall|cells)=", out, value = TRUE), 1)
  if (!length(line)) stop("case ", case, " failed:\n", paste(out, collapse = "\n"))
  line
}

plinkBinary <- Sys.which("plink1.9")

# PLINK's own wall time and peak memory, from /usr/bin/time.
runPlink <- function(input, window) {
  out <- tempfile("plink")
  timing <- tempfile()
  status <- system2("/usr/bin/time", c("-f", "'wall=%e peakKB=%M'", "-o", timing, plinkBinary,
                                       "--bfile", file.path(cacheDir, input), "--r2", "dprime",
                                       window, "--ld-window-r2", "0", "--allow-no-sex",
                                       "--threads", "1", "--out", out),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0L) stop("PLINK failed on ", input)
  line <- tail(readLines(timing), 1)
  unlink(c(timing, list.files(dirname(out), basename(out), full.names = TRUE)))
  sprintf("wall=%s peakMB=%.1f", field(line, "wall"), field(line, "peakKB") / 1024)
}

rows <- list()
addRow <- function(case, tool, line, plinkWall = NA_real_) {
  wall <- field(line, "wall")
  rows[[length(rows) + 1L]] <<- data.frame(
    case = case, tool = tool, wall_s = wall, peak_MB = field(line, "peakMB"),
    base_MB = field(line, "baseMB"), result_MB = field(line, "resultMB"),
    vs_PLINK = round(wall / plinkWall, 2))
}

# Five runs of each, PLINK, the package's default fit (the maximum) and its
# fit = "em" alternating; the run of median wall time stands for each (one
# thread each).
medianRun <- function(lines) {
  walls <- vapply(lines, field, numeric(1), name = "wall")
  lines[[order(walls)[(length(walls) + 1L) %/% 2L]]]
}
alternating <- function(runs, repeats = 5L) {
  results <- lapply(seq_len(repeats), function(r) lapply(runs, function(run) run()))
  lapply(stats::setNames(names(runs), names(runs)),
         function(tool) medianRun(lapply(results, `[[`, tool)))
}
ratios <- list()

cat("B1: all pairs of the first 2,000 SNPs\n")
b1 <- alternating(list(plink = function() runPlink("exercise-2000", "inter-chr"),
                       maximum = function() runCase("B1-tavilor"),
                       em = function() runCase("B1-tavilor-em"),
                       r2 = function() runCase("B1-tavilor-r2")))
addRow("B1", "PLINK 1.9", b1$plink, field(b1$plink, "wall"))
addRow("B1", "Tavilor ldAll", b1$maximum, field(b1$plink, "wall"))
addRow("B1", "Tavilor ldAll, fit = \"em\"", b1$em, field(b1$plink, "wall"))
addRow("B1", "Tavilor ldAll r2, dPrime", b1$r2, field(b1$plink, "wall"))
addRow("B1", "snpStats ld", runCase("B1-snpStats"), field(b1$plink, "wall"))
ratios$B1 <- c(field(b1$maximum, "wall") / field(b1$plink, "wall"),
               field(b1$maximum, "wall") / field(b1$em, "wall"),
               field(b1$r2, "wall") / field(b1$plink, "wall"))

cat("B2: 28,501 SNPs, 50 neighbours on each side\n")
b2 <- alternating(list(plink = function() runPlink("exercise-all",
                                                   c("--ld-window", "51", "--ld-window-kb",
                                                     "1000000")),
                       maximum = function() runCase("B2-tavilor"),
                       em = function() runCase("B2-tavilor-em"),
                       r2 = function() runCase("B2-tavilor-r2")))
addRow("B2", "PLINK 1.9", b2$plink, field(b2$plink, "wall"))
addRow("B2", "Tavilor ldBand", b2$maximum, field(b2$plink, "wall"))
addRow("B2", "Tavilor ldBand, fit = \"em\"", b2$em, field(b2$plink, "wall"))
addRow("B2", "Tavilor ldBand r2, dPrime", b2$r2, field(b2$plink, "wall"))
addRow("B2", "snpStats ld", runCase("B2-snpStats"), field(b2$plink, "wall"))
ratios$B2 <- c(field(b2$maximum, "wall") / field(b2$plink, "wall"),
               field(b2$maximum, "wall") / field(b2$em, "wall"),
               field(b2$r2, "wall") / field(b2$plink, "wall"))

cat("B3: 200 markers of 4-12 alleles, 5,000 individuals, the EM and the maximum fit\n")
b3 <- lapply(1:3, function(r) c(maximum = runCase("B3-tavilor"), em = runCase("B3-tavilor-em")))
b3maximum <- medianRun(lapply(b3, `[[`, "maximum"))
b3em <- medianRun(lapply(b3, `[[`, "em"))
addRow("B3", "Tavilor ldAll", b3maximum)
addRow("B3", "Tavilor ldAll, fit = \"em\"", b3em)

cat("Scaling: 500 SNPs, 1,000-8,000 individuals; 250-2,000 SNPs, 1,000 individuals\n")
for (n in c(1000, 2000, 4000, 8000))
  addRow(sprintf("individuals %d", n), "Tavilor ldAll", runCase(sprintf("scale-ind-%d", n)))
for (n in c(250, 500, 1000, 2000))
  addRow(sprintf("pairs %d", n * (n - 1) / 2), "Tavilor ldAll", runCase(sprintf("scale-snp-%d", n)))

table <- do.call(rbind, rows)
cat("\nwall_s: the timed call from R, results included (PLINK: the whole run);\n",
    "peak_MB: peak resident memory of the case's process; base_MB: its peak before the call;\n",
    "result_MB: the result matrices of the call (B4: peak_MB - base_MB against it);\n",
    "r2, dPrime: statistics = c(\"r2\", \"dPrime\"), what PLINK's --r2 dprime writes\n\n",
    sep = "")
print(table, row.names = FALSE)
cat("\nOne thread, medians of 5 alternating runs:\n")
for (case in names(ratios))
  cat(sprintf(paste("  %s: default (maximum) / PLINK %.2f (target <= 0.7);",
                    "default / fit = \"em\" %.2f (target <= 1.0);",
                    "r2, dPrime / PLINK %.2f (target <= 0.5)\n"),
              case, ratios[[case]][1], ratios[[case]][2], ratios[[case]][3]))
cat(sprintf("\nB3: the default fit (the maximum) takes %.2f times the wall time of fit = \"em\"\n",
            field(b3maximum, "wall") / field(b3em, "wall")))

cat("\nThe default fit against snpStats ld() on every pair",
    "(target: <= 1e-9 in r-squared, 1e-8 in D')\n")
agreement <- suppressWarnings(system2(rscript,
                                      c("--vanilla", shQuote(file.path(benchDir, "case.R")),
                                        shQuote(cacheDir), "agreement-snpStats"),
                                      stdout = TRUE, stderr = TRUE,
                                      env = paste0("R_LIBS=", shQuote(libs))))
writeLines(paste(" ", grep("largest_r2=", agreement, value = TRUE)))

# The fit alone, without R: bench/fit-bench.cpp with the package's fast fit
# (the maximum, and the EM), built with R's compiler and flags, on the pairs of
# B1 and of B2, on each
# instruction-set path this processor has (median of 3 runs); instructions
# per pair under callgrind (which does not run AVX-512) for the fit of the
# first 400 SNPs' pairs, when valgrind is installed.
cat("\nThe fit alone (bench/fit-bench.cpp, one thread)\n")
fitBench <- file.path(tempdir(), "fit-bench")
built <- system2(file.path(benchDir, "fit-bench.sh"), shQuote(fitBench), stdout = FALSE,
                 stderr = FALSE)
if (built == 0L) {
  fitRun <- function(path, args, valgrind = character(), fit = "maximum") {
    command <- if (length(valgrind)) "valgrind" else fitBench
    suppressWarnings(system2(command, c(valgrind, if (length(valgrind)) fitBench, args),
                             stdout = TRUE, stderr = TRUE,
                             env = c(paste0("KERNEL_PATH=", path),
                                     paste0("FIT=", fit))))
  }
  perPair <- function(out, name) field(grep("^pairs=", out, value = TRUE), name)
  callgrind <- nzchar(Sys.which("valgrind"))
  fitRows <- list()
  for (path in c("avx512", "avx2", "popcount", "portable")) {
    instructions <- NA_real_
    if (callgrind && path != "avx512") {
      profile <- tempfile("callgrind")
      out <- fitRun(path, c(file.path(cacheDir, "exercise-2000"), "all", "1", "400"),
                    c("--tool=callgrind", "--toggle-collect=PairFitter::fitRow*",
                      paste0("--callgrind-out-file=", profile)))
      collected <- grep("Collected", out, value = TRUE)
      if (length(collected))
        instructions <- round(as.numeric(sub(".*Collected : *([0-9]+).*", "\\1", collected)) /
                                perPair(out, "pairs"))
      unlink(profile)
    }
    fitRows[[path]] <- data.frame(
      path = path,
      B1_ns_per_pair = perPair(fitRun(path, c(file.path(cacheDir, "exercise-2000"), "all", "3")),
                               "ns_per_pair"),
      B2_ns_per_pair = perPair(fitRun(path, c(file.path(cacheDir, "exercise-all"), "band50", "3")),
                               "ns_per_pair"),
      B1_em_ns_per_pair = perPair(fitRun(path, c(file.path(cacheDir, "exercise-2000"), "all", "3"),
                                         fit = "em"), "ns_per_pair"),
      B2_em_ns_per_pair = perPair(fitRun(path, c(file.path(cacheDir, "exercise-all"), "band50",
                                                 "3"), fit = "em"), "ns_per_pair"),
      callgrind_instructions_per_pair = instructions)
  }
  print(do.call(rbind, fitRows), row.names = FALSE)
  cat("(a path this processor lacks runs as the best path it has; instructions: callgrind on the\n",
      " fit of the 79,800 pairs of the first 400 SNPs, not for AVX-512, which valgrind cannot run)\n",
      sep = "")
} else {
  cat("  could not build bench/fit-bench.cpp\n")
}

cat("\nFast scan against the direct engine (every cell, |fast - direct| / max(1, |direct|)):\n")
for (case in c("check-biallelic", "check-band", "check-multiallelic"))
  cat(sprintf("  %-20s %s\n", case, runCase(case)))
