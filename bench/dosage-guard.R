# How often the dosage guard of the scans (Tavilor:::looksLikeDosages) stops
# a matrix, on real allele codes (where every stop is a false alarm) and on
# real dosages (where every pass is a miss):
#   - allele codes: the shipped example pedigree; HapMap genotypes of
#     snpStats (ceph.1mb of ld.example, 90 CEPH individuals; snps.10 of
#     for.exercise, 1000 individuals of three populations; Autosomes of
#     testdata, 400 individuals with missing calls) converted with
#     asGenotypeMatrix; the HLA loci of haplo.stats' hla.demo;
#   - dosages: the same HapMap genotypes as dosage matrices, counting allele
#     B (as(x, "numeric")), the minor allele and the major allele.
# Each set is cut into consecutive windows of 10, 50 and 200 SNPs (markers),
# up to 300 windows per size spread over the set, and the guard looks at each
# window as the scans would at a matrix of that many SNPs.
#
# Usage: R_LIBS=/tmp/lib Rscript bench/dosage-guard.R   (needs snpStats and
# haplo.stats; about a minute)

suppressPackageStartupMessages({
  library(Tavilor)
  invisible(loadNamespace("snpStats"))
})
guard <- Tavilor:::looksLikeDosages
options(width = 150)

snpData <- new.env()
utils::data("ld.example", "for.exercise", "testdata", package = "snpStats", envir = snpData)
hapmap <- list(ceph = snpData$ceph.1mb, exercise = snpData$snps.10,
               autosomes = snpData$Autosomes)

hla <- new.env()
utils::data("hla.demo", package = "haplo.stats", envir = hla)
hlaColumns <- hla$hla.demo[, grep("\\.a[12]$", names(hla$hla.demo))]
hlaCodes <- as.matrix(haplo.stats::setupGeno(hlaColumns))
hlaCodes <- matrix(as.integer(hlaCodes), nrow(hlaCodes))
hlaCodes[is.na(hlaCodes)] <- 0L

ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))

dosages <- function(snps) {
  counts <- methods::as(snps, "numeric")
  raf <- snpStats::col.summary(snps)$RAF
  minor <- counts
  flip <- which(raf > 0.5)
  minor[, flip] <- 2 - minor[, flip]
  list(B = counts, minor = minor, major = 2 - minor)
}

# the share of windows the guard stops; columnsPerSnp 2 for allele codes
stopShare <- function(x, snpsPerWindow, columnsPerSnp) {
  width <- snpsPerWindow * columnsPerSnp
  if (ncol(x) < width) return(c(windows = 0, stopped = NA))
  starts <- seq(1L, ncol(x) - width + 1L, by = width)
  if (length(starts) > 300L) starts <- starts[round(seq(1, length(starts), length.out = 300))]
  stopped <- vapply(starts, function(s) guard(x[, s:(s + width - 1L), drop = FALSE]),
                    logical(1))
  c(windows = length(starts), stopped = mean(stopped))
}

rows <- list()
add <- function(kind, name, x, columnsPerSnp) {
  for (size in c(10L, 50L, 200L)) {
    share <- stopShare(x, size, columnsPerSnp)
    rows[[length(rows) + 1L]] <<- data.frame(
      kind = kind, set = name, individuals = nrow(x), snpsPerWindow = size,
      windows = share[["windows"]], stoppedPercent = round(100 * share[["stopped"]], 2))
  }
}

add("allele codes", "example.ped", ped$genotypes, 2L)
add("allele codes", "hla.demo", hlaCodes, 2L)
for (name in names(hapmap)) add("allele codes", name, asGenotypeMatrix(hapmap[[name]]), 2L)
for (name in names(hapmap)) {
  forms <- dosages(hapmap[[name]])
  for (form in names(forms))
    add("dosages", paste0(name, " (", form, " count)"), forms[[form]], 1L)
}
table <- do.call(rbind, rows)
whole <- c(example.ped = guard(ped$genotypes), hla.demo = guard(hlaCodes))
print(table, row.names = FALSE)
cat("\nwhole matrices stopped:", paste(names(whole), whole, collapse = ", "), "\n")
