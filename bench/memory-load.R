# Resident memory under load: a band scan of 20,000 pairs repeated, and many small calls of
# every exported function in a loop. Memory that the package failed to free would show as
# growth from round to round; the first round may grow while R's heap settles. The bit-vector
# handle prints its lines on standard output, hence the filter:
#   R_LIBS=<library with Tavilor> Rscript bench/memory-load.R | grep -Ev '^(bv|size = |nbits = |length = )'
suppressPackageStartupMessages(library(Tavilor))
set.seed(20)

residentMB <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS", status, value = TRUE))) / 1024
}

report <- function(title, rss) {
  cat(sprintf("%s\n  resident MB per round: %s\n  growth after round 2: %+.1f MB\n", title,
              paste(sprintf("%.1f", rss), collapse = " "), rss[length(rss)] - rss[2]))
}

# 2001 markers and a band of 10 neighbours: 2000 * 10 - 45 = 19955 pairs, with a
# multi-allelic marker every tenth so that lumping and larger tables take part.
individuals <- 200
nMarker <- 2001
x <- matrix(sample(1:2, individuals * 2 * nMarker, TRUE), individuals)
multi <- seq(1, nMarker, by = 10)
for (m in multi) x[, 2 * m - c(1, 0)] <- sample(1:5, 2 * individuals, TRUE)
rss <- numeric()
for (round in 1:6) {
  timing <- system.time(band <- ldBand(x, bandWidth = 10, lumpThreshold = 0.05))
  rm(band)
  invisible(gc())
  rss <- c(rss, residentMB())
}
cat(sprintf("band scan: %d pairs per round, %.1f s per round\n",
            sum(pmin(10, nMarker - seq_len(nMarker))), timing[["elapsed"]]))
report("band scan of 20,000 pairs, 6 rounds", rss)

small <- matrix(sample(1:3, 40 * 6, TRUE), 40)
dir <- tempfile("memory-load")
dir.create(dir)
ped <- file.path(dir, "small.ped")
writeLines(c("m1 m2", "1 1 0 0 1 2 1 2 2 2", "2 1 0 0 2 1 1 1 2 1"), ped)
rss <- numeric()
for (round in 1:6) {
  for (call in 1:2000) {
    ldAll(small)
    ldBand(small, 2)
    ldDist(small, c(1, 5, 9), 4)
    convertGenotypes(c("ACGT", "GG"), c("A", "C", "G", "T"))
    readPed(ped)
    length(bitVector(3, 100))
  }
  invisible(gc())
  rss <- c(rss, residentMB())
}
report("2000 rounds of ldAll, ldBand, ldDist, convertGenotypes, readPed and bitVector, 6 times",
       rss)
