# One benchmark case, run by bench/run.R in a child process of its own so that
# the peak resident memory it reports belongs to that case alone.
#
# Usage: Rscript bench/case.R CACHE_DIR CASE
#
# Prints one line "wall=<s> peakMB=<MB> baseMB=<MB> resultMB=<MB>": the wall
# time of the timed call, the process's peak resident memory after it, its
# peak before the call (R, packages and input), and the size of the result
# matrices of the call. With CASE "check-*" it prints the comparison of the
# fast scan against the direct engine instead.

args <- commandArgs(trailingOnly = TRUE)
cacheDir <- args[[1]]
case <- args[[2]]

peakMB <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("\\D*(\\d+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 1024
}

readInput <- function(name) readRDS(file.path(cacheDir, paste0(name, ".rds")))

# Markers of 4 to 12 alleles whose frequencies are those of the most common
# alleles of the HLA loci of haplo.stats' hla.demo, renormalised; alleles drawn
# independently for every copy.
simulateMultiAllelic <- function(nIndividuals, nMarker, seed = 7) {
  hla <- new.env()
  utils::data("hla.demo", package = "haplo.stats", envir = hla)
  loci <- hla$hla.demo[, 5:26]
  frequencies <- lapply(seq(1, ncol(loci), by = 2), function(j)
    sort(table(c(loci[[j]], loci[[j + 1]])), decreasing = TRUE) / (2 * nrow(loci)))
  set.seed(seed)
  x <- matrix(0L, nIndividuals, 2L * nMarker)
  for (m in seq_len(nMarker)) {
    k <- 4L + (m - 1L) %% 9L
    usable <- which(lengths(frequencies) >= k)
    p <- as.numeric(frequencies[[usable[(m - 1L) %% length(usable) + 1L]]][seq_len(k)])
    x[, 2L * m - 1:0] <- sample.int(k, 2L * nIndividuals, replace = TRUE, prob = p / sum(p))
  }
  x
}

# Individuals drawn with replacement from for.exercise's 1000.
resampleIndividuals <- function(x, nIndividuals, seed = 3) {
  set.seed(seed)
  x[sample.int(nrow(x), nIndividuals, replace = TRUE), , drop = FALSE]
}

# The result matrices of cells cells each: by default the scan's nine (seven
# of doubles, n and nTyped of integers), or 'doubles' matrices of doubles.
resultMB <- function(cells, doubles = NULL)
  cells * (if (is.null(doubles)) 7 * 8 + 2 * 4 else doubles * 8) / 2^20

timed <- function(expr, cells, doubles = NULL) {
  base <- peakMB()
  gc()
  wall <- system.time(expr)[["elapsed"]]
  cat(sprintf("wall=%.3f peakMB=%.1f baseMB=%.1f resultMB=%.1f\n", wall, peakMB(), base,
              resultMB(cells, doubles)))
}

# What PLINK's --r2 dprime writes: r-squared and D'.
plinkStatistics <- c("r2", "dPrime")

statistics <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")

# Cells of the fast scan against those of the direct engine (Varnel's
# SelectMarkers and TheWorks for every pair), scaled as in the tests:
# |fast - direct| / max(1, |direct|).
compareWithDirect <- function(run) {
  fast <- run()
  old <- options(Tavilor.fitEngine = "direct")
  direct <- run()
  options(old)
  worst <- 0
  exceptions <- character()
  for (s in statistics) {
    if (!identical(is.na(fast[[s]]), is.na(direct[[s]])))
      exceptions <- c(exceptions, sprintf("%s: different cells written", s))
    both <- !is.na(direct[[s]]) & !is.na(fast[[s]])
    gap <- abs(fast[[s]][both] - direct[[s]][both]) / pmax(1, abs(direct[[s]][both]))
    worst <- max(worst, gap)
    bad <- which(gap > 1e-9)
    if (length(bad))
      exceptions <- c(exceptions, sprintf("%s: %d cells beyond 1e-9 (largest %.3g)", s,
                                          length(bad), max(gap)))
  }
  if (!identical(fast$n, direct$n)) exceptions <- c(exceptions, "n: differs")
  cat(sprintf("cells=%d largest=%.3g exceptions=%s\n", sum(!is.na(direct$pValue)), worst,
              if (length(exceptions)) paste(exceptions, collapse = "; ") else "none"))
}

suppressPackageStartupMessages(library(Tavilor))
switch(case,
  # the default fit (the maximum), and -em the EM with its stopping rule
  "B1-tavilor" = , "B1-tavilor-em" = {
    input <- readInput("exercise-2000")
    fit <- if (case == "B1-tavilor-em") "em" else "maximum"
    timed(r <- ldAll(input$genotypes, threads = 1, fit = fit), 2000^2)
  },
  "B1-tavilor-r2" = {
    input <- readInput("exercise-2000")
    timed(r <- ldAll(input$genotypes, threads = 1, statistics = plinkStatistics), 2000^2,
          doubles = 2)
  },
  "B2-tavilor" = , "B2-tavilor-em" = {
    input <- readInput("exercise-all")
    fit <- if (case == "B2-tavilor-em") "em" else "maximum"
    # rows 1..50: the 50 markers to the left, row 51: the marker itself, rows
    # 52..101: the 50 to the right
    timed(r <- ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = 1,
                      fit = fit),
          101 * ncol(input$genotypes) / 2)
  },
  "B2-tavilor-r2" = {
    input <- readInput("exercise-all")
    timed(r <- ldBand(input$genotypes, bandWidth = 101, bandOffset = 52, threads = 1,
                      statistics = plinkStatistics),
          101 * ncol(input$genotypes) / 2, doubles = 2)
  },
  "B2-fixed-tavilor" = {
    # what B2 costs whatever the number of pairs: the same call with one
    # neighbour per marker (checks, layout, result objects)
    input <- readInput("exercise-all")
    timed(r <- ldBand(input$genotypes, bandWidth = 1, threads = 1),
          ncol(input$genotypes) / 2)
  },
  # the largest difference of the default fit from snpStats' ld() over every
  # pair of ceph.1mb, yri.1mb and the first 2,000 SNPs of for.exercise (pairs
  # with a SNP without variation, which snpStats leaves undefined, aside)
  "agreement-snpStats" = {
    invisible(loadNamespace("snpStats"))
    sets <- new.env()
    utils::data("ld.example", package = "snpStats", envir = sets)
    utils::data("for.exercise", package = "snpStats", envir = sets)
    for (name in c("ceph.1mb", "yri.1mb", "for.exercise")) {
      snps <- if (name == "for.exercise") sets$snps.10[, 1:2000] else sets[[name]]
      ours <- ldAll(snps)
      peer <- snpStats::ld(snps, snps, stats = c("R.squared", "D.prime"))
      upper <- upper.tri(ours$delta2)
      r2 <- as.matrix(peer$R.squared)[upper]
      defined <- !is.na(r2)
      r2Gap <- abs(ours$delta2[upper] - r2)[defined]
      dPrimeGap <- abs(ours$dPrime[upper] - abs(as.matrix(peer$D.prime)[upper]))[defined]
      atOne <- (abs(ours$dPrime[upper] - 1) < 1e-12)[defined]
      cat(sprintf(paste("%s pairs=%d largest_r2=%.3g largest_dPrime=%.3g",
                        "largest_dPrime_below_1=%.3g pairs_beyond_1e-8_in_dPrime=%d",
                        "of_them_at_dPrime_1=%d\n"),
                  name, sum(defined), max(r2Gap), max(dPrimeGap), max(dPrimeGap[!atOne]),
                  sum(dPrimeGap > 1e-8), sum(dPrimeGap > 1e-8 & atOne)))
    }
    cat("cells=0\n")
  },
  "B3-tavilor" = , "B3-tavilor-em" = {
    x <- simulateMultiAllelic(5000L, 200L)
    fit <- if (case == "B3-tavilor-em") "em" else "maximum"
    timed(r <- ldAll(x, threads = 1, fit = fit), 200^2)
  },
  "B1-snpStats" = , "B2-snpStats" = {
    invisible(loadNamespace("snpStats"))
    exercise <- new.env()
    utils::data("for.exercise", package = "snpStats", envir = exercise)
    if (case == "B1-snpStats") {
      snps <- exercise$snps.10[, 1:2000]
      timed(r <- snpStats::ld(snps, depth = 1999, stats = c("R.squared", "D.prime")),
            NA)
    } else {
      snps <- exercise$snps.10
      timed(r <- snpStats::ld(snps, depth = 50, stats = c("R.squared", "D.prime")),
            NA)
    }
  },
  {
    scaling <- regmatches(case, regexec("^scale-(ind|snp)-(\\d+)$", case))[[1]]
    if (length(scaling)) {
      input <- readInput("exercise-2000")
      size <- as.integer(scaling[3])
      if (scaling[2] == "ind") {
        x <- resampleIndividuals(input$genotypes[, 1:1000], size)  # 500 SNPs
        timed(r <- ldAll(x, threads = 1), 500^2)
      } else {
        x <- input$genotypes[, seq_len(2L * size)]
        timed(r <- ldAll(x, threads = 1), size^2)
      }
    } else if (case == "check-biallelic") {
      input <- readInput("exercise-2000")
      compareWithDirect(function() ldAll(input$genotypes[, 1:400], fit = "em"))  # 200 SNPs
    } else if (case == "check-band") {
      input <- readInput("exercise-all")
      x <- input$genotypes[, 1:1200]  # 600 SNPs
      compareWithDirect(function() ldBand(x, bandWidth = 101, bandOffset = 52, fit = "em"))
    } else if (case == "check-multiallelic") {
      x <- simulateMultiAllelic(1000L, 30L)
      compareWithDirect(function() ldAll(x, lumpThreshold = 0.02, fit = "em"))
    } else {
      stop("unknown case ", case)
    }
  }
)
