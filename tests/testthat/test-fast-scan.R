# The scans fit pairs from per-marker genotype planes and codes (PairFitter);
# the option Tavilor.fitEngine = "direct" makes them fit every pair with the
# engine's SelectMarkers and TheWorks instead. Both must give the same cells
# and the same report for every kind of marker pair.

withDirectEngine <- function(code) {
  withr::local_options(Tavilor.fitEngine = "direct")
  code
}

fastScanCases <- function() {
  set.seed(71)
  onlyTwos <- linkedBiallelic(90, c(0.3, 0.5, 0.2, 0.6), missing = 0.05)
  onlyTwos[, 3:4][onlyTwos[, 3:4] > 0L] <- 2L # codes 2 only: allele 1 has frequency 0
  onlyTwos[, 5:6][onlyTwos[, 5:6] > 0L] <- 1L # one class
  onlyTwos[, 7:8] <- 0L # no positive code
  fewTyped <- linkedBiallelic(30, c(0.4, 0.5, 0.3), missing = 0)
  fewTyped[4:30, 3:4] <- 0L # 3 typed: fewer than 4 haplotypes
  fewTyped[5:30, 5:6] <- c(0L, 1L) # half-typed individuals count as untyped
  # R's NA in some markers: those are laid out code by code, the others 16
  # individuals at a time; as doubles (NaN and NA) every marker is converted first
  withNA <- linkedBiallelic(81, c(0.3, 0.4, 0.2, 0.5), linkage = 0.6, missing = 0.05)
  withNA[c(3, 40, 81), 1] <- NA
  withNA[17, 6] <- NA
  asDoubles <- withNA + 0
  asDoubles[5, 3] <- NaN
  list(
    list(
      label = "three groups of 16 and no more, 48 individuals",
      x = linkedBiallelic(48, c(0.2, 0.5, 0.3), linkage = 0.7, missing = 0.1)
    ),
    list(label = "integer NA in some markers, 81 individuals", x = withNA),
    list(label = "doubles with NA and NaN, 81 individuals", x = asDoubles),
    list(
      label = "biallelic with missing codes, 130 individuals",
      x = linkedBiallelic(130, c(0.1, 0.5, 0.3, 0.05, 0.45, 0.25), linkage = 0.6, missing = 0.1)
    ),
    # two-allele tables come from plane margins less the individuals untyped
    # at the other marker: many such individuals, of every code, and some
    # untyped at both
    list(
      label = "two-allele markers with half of the codes missing, 200 individuals",
      x = linkedBiallelic(200, c(0.3, 0.5, 0.1, 0.4), linkage = 0.5, missing = 0.3)
    ),
    list(
      label = "strong LD and rare alleles, 700 individuals (several plane words)",
      x = linkedBiallelic(700, c(0.5, 0.02, 0.4, 0.01, 0.3), linkage = 0.95, missing = 0.02)
    ),
    list(
      label = "many random pairs, 64 individuals (one full word)",
      x = linkedBiallelic(64, stats::runif(30, 0.02, 0.6), linkage = 0.7, missing = 0.05)
    ),
    list(label = "codes 2 only, one class, no code", x = onlyTwos),
    list(
      label = "double heterozygotes only",
      x = genotypeMatrix(repeatGenotype(1, 2, 12), repeatGenotype(2, 1, 12), repeatGenotype(1, 2, 12))
    ),
    list(label = "too few typed", x = fewTyped),
    list(
      label = "multi-allelic, lumped, mixed with two-allele markers", lumpThreshold = 0.08,
      x = cbind(
        randomGenotypes(150, c(5, 3, 7), missing = 0.05),
        linkedBiallelic(150, c(0.3, 0.1), missing = 0.05)
      )
    )
  )
}

# Identical arithmetic is expected; 1e-12 (relative above 1) is the bound the
# scans promise.
expectSameCells <- function(fast, direct, label) {
  for (s in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
    expect_identical(is.na(fast[[s]]), is.na(direct[[s]]), info = paste(label, s))
    written <- !is.na(direct[[s]])
    gap <- abs(fast[[s]][written] - direct[[s]][written]) / pmax(1, abs(direct[[s]][written]))
    expect_lte(max(0, gap), 1e-12, label = paste(label, s, "largest scaled difference"))
  }
  expect_identical(fast$n, direct$n, info = label)
  expect_identical(fast$genotypes, direct$genotypes, info = label)
}

test_that("the fast scan fills the cells of the direct engine, in all three scans", {
  for (case in fastScanCases()) {
    threshold <- if (is.null(case$lumpThreshold)) 0 else case$lumpThreshold
    nMarker <- ncol(case$x) %/% 2L
    positions <- cumsum(rep(c(10L, 25L), length.out = nMarker))
    scans <- list(
      all = function() ldAll(case$x, threshold, fit = "em"),
      band = function() {
        ldBand(case$x,
          bandWidth = 5, bandOffset = 3, lumpThreshold = threshold,
          fit = "em"
        )
      },
      distance = function() ldDist(case$x, positions, 40, lumpThreshold = threshold, fit = "em")
    )
    for (scan in names(scans)) {
      expectSameCells(
        scans[[scan]](), withDirectEngine(scans[[scan]]()),
        paste(case$label, scan)
      )
    }
  }
})

test_that("the fast scan prints the direct engine's report", {
  for (case in fastScanCases()[c(1, 4, 6, 7)]) {
    threshold <- if (is.null(case$lumpThreshold)) 0 else case$lumpThreshold
    report <- function() {
      captureConsole({
        invisible(ldAll(case$x, threshold, verbose = TRUE, fit = "em"))
        invisible(ldDist(case$x, seq_len(ncol(case$x) / 2), 2, threshold,
          verbose = TRUE,
          fit = "em"
        ))
      })
    }
    fast <- report()
    direct <- withDirectEngine(report())
    expect_identical(fast$status, 0L, info = case$label)
    expect_gt(length(fast$lines), 2L)
    expect_identical(fast$lines, direct$lines, info = case$label)
  }
})

test_that("a banded scan over many markers skips distant pairs without testing them all", {
  # rows 1 and 2: the two markers to the right; the result must equal the
  # all-pairs cells whatever the shortcut
  set.seed(5)
  x <- linkedBiallelic(40, stats::runif(60, 0.1, 0.5), linkage = 0.5)
  band <- ldBand(x, bandWidth = 2, bandOffset = 1)
  all <- ldAll(x)
  expect_identical(band$chiSq[1, 1:59], all$chiSq[cbind(1:59, 2:60)])
  expect_identical(band$chiSq[2, 1:58], all$chiSq[cbind(1:58, 3:60)])
  expect_true(all(is.na(band$chiSq[2, 59:60])))
})

test_that("genotypes come back as the lumping pass left them, with the input's names", {
  set.seed(9)
  twoCodes <- linkedBiallelic(40, c(0.3, 0.4), missing = 0.1)
  twoCodes[3, 1] <- NA
  colnames(twoCodes) <- c("a.1", "a.2", "b.1", "b.2")
  mixed <- cbind(twoCodes, randomGenotypes(40, 4, missing = 0.1))
  colnames(mixed) <- c(colnames(twoCodes), "c.1", "c.2")
  for (x in list(twoCodes, mixed)) {
    result <- ldAll(x, lumpThreshold = 0.1, fit = "em")
    expected <- x
    expected[is.na(expected)] <- 0L
    expect_identical(result$genotypes[, 1:4], expected[, 1:4])
    expect_identical(dimnames(result$genotypes), dimnames(x))
    expect_identical(
      withDirectEngine(ldAll(x, lumpThreshold = 0.1, fit = "em"))$genotypes,
      result$genotypes
    )
  }
  # the multi-allelic marker is renumbered by frequency: its codes change
  expect_false(identical(
    ldAll(mixed, lumpThreshold = 0.1, fit = "em")$genotypes[, 5:6],
    mixed[, 5:6]
  ))
})
