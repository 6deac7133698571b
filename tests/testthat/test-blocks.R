# Haplotype blocks: the rules on tables of pairs with given bounds, then on
# genotypes with known haplotype blocks in every input form, then PLINK.

test_that("blocks follow the classes of the pairs within them", {
  sevenInOne <- rep(1, 7)
  cases <- list(
    "runs apart, a lone marker in none" = list(
      table = boundsTable(c(1, 1, 1, 1, 2, 2, 2, 3, 4, 4)),
      blocks = c("1-4", "5-7", "9-10")),
    # 20 of 21 informative pairs are strong: more than 95%
    "one recombination pair in 21 is allowed" = list(
      table = boundsTable(sevenInOne, classes = list("2-5" = "recombination")),
      blocks = "1-7"),
    # 19 of 21 are not; of the runs left, those of four markers without a
    # recombination pair are 1-4 and 4-7, the leftmost is taken first, and
    # 5-7 is what remains
    "two recombination pairs in 21 split the run" = list(
      table = boundsTable(sevenInOne, classes = list("2-5" = "recombination",
                                                     "3-6" = "recombination")),
      blocks = c("1-4", "5-7")),
    # only the first and last markers are in strong LD, and no pair shows
    # recombination
    "non-informative pairs count neither way" = list(
      table = boundsTable(rep(1, 6), classes = stats::setNames(
        as.list(rep("neither", 14)),
        setdiff(combn(6, 2, paste, collapse = "-"), "1-6"))),
      blocks = "1-6"),
    # 50 kb apart: 1-5 spans exactly 200 kb and is the leftmost of the
    # widest runs
    "a block spans at most maxSpan" = list(
      table = boundsTable(rep(1, 6), positions = 50000 * (0:5)),
      blocks = c("1-5")),
    "two markers span at most 20 kb" = list(
      table = boundsTable(c(1, 1), positions = c(0, 20001)), blocks = character()),
    # and neither of its pairs of neighbours is within 20 kb
    "three markers span at most 30 kb" = list(
      table = boundsTable(c(1, 1, 1), positions = c(0, 21000, 42000)),
      blocks = character()),
    "no limits on small spans" = list(
      table = boundsTable(c(1, 1, 1), positions = c(0, 21000, 42000)),
      args = list(smallBlockSpans = NULL), blocks = "1-3"),
    "the pair of two markers must exceed 0.8" = list(
      table = boundsTable(c(1, 1, 2, 2), bounds = list("1-2" = c(0.8, 1),
                                                       "3-4" = c(0.81, 1))),
      blocks = "3-4"),
    # the pair 2-3 is non-informative, so 1-3 passes the share of strong
    # pairs, but its lower bound is not above 0.5
    "each pair of three markers must exceed 0.5" = list(
      table = boundsTable(c(1, 1, 1), bounds = list("2-3" = c(0.5, 1))),
      blocks = "1-2"),
    "small-block lower bounds as given" = list(
      table = boundsTable(c(1, 1, 1), bounds = list("2-3" = c(0.5, 1))),
      args = list(smallBlockLower = c(0.8, 0.4)), blocks = "1-3"),
    # 3-5 spans 8 kb, 1-3 2 kb: the wider is taken first, which leaves 1-2
    "the widest span first" = list(
      table = boundsTable(c(1, 1, 1, 2, 2), positions = c(0, 1000, 2000, 3000, 10000),
                          classes = list("3-4" = "strong", "3-5" = "strong")),
      blocks = c("1-2", "3-5")),
    # 1-3 and 2-4 are the widest runs left; the leftmost is taken
    "the first and last markers must be in strong LD" = list(
      table = boundsTable(c(1, 1, 1, 1), bounds = list("1-4" = c(0.6, 1))),
      blocks = "1-3"),
    "thresholds as given" = list(
      table = boundsTable(c(1, 1, 1, 1), bounds = list("1-4" = c(0.6, 1))),
      args = list(strongLower = 0.5), blocks = "1-4"),
    "a bound equal to a threshold reaches it" = list(
      table = boundsTable(rep(1, 4), bounds = list("1-4" = c(0.7, 0.98))),
      blocks = "1-4"),
    # a pair of markers whose upper bound is just below 0.9 shows
    # recombination; at 0.9 it shows nothing
    "recombination below recombinationUpper only" = list(
      table = boundsTable(rep(1, 4), bounds = list("2-3" = c(0.2, 0.9),
                                                   "1-2" = c(0.2, 0.9))),
      blocks = "1-4"),
    "recombination below recombinationUpper" = list(
      table = boundsTable(rep(1, 4), bounds = list("2-3" = c(0.2, 0.89),
                                                   "1-2" = c(0.2, 0.9))),
      blocks = "3-4")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    blocks <- do.call(ldBlocks, c(list(case$table), case$args))
    expect_identical(blockRanges(blocks), case$blocks, label = name)
  }
})

test_that("blocks are those of the rules read pair by pair, on random tables", {
  # runs of strong LD broken by recombination, with every class and bound
  # scattered in, at uneven distances that reach the span limits
  set.seed(21)
  for (trial in 1:6) {
    n <- 40L
    groups <- cumsum(stats::runif(n) < 0.2)
    positions <- cumsum(sample(c(500L, 4000L, 12000L, 60000L), n, replace = TRUE,
                               prob = c(4, 4, 2, 1)))
    table <- boundsTable(groups, positions)
    pick <- sample(nrow(table), nrow(table) %/% 5L)
    table$dPrimeLower[pick] <- round(stats::runif(length(pick), 0, 0.95), 2)
    table$dPrimeUpper[pick] <- pmax(table$dPrimeLower[pick],
                                    sample(c(0.85, 0.9, 0.95, 0.98, 1), length(pick),
                                           replace = TRUE))
    expect_identical(blockRanges(ldBlocks(table)), directBlocks(table, positions),
                     label = paste("trial", trial))
    expect_identical(blockRanges(ldBlocks(table, maxSpan = 50000, smallBlockSpans = NULL,
                                          informativeFraction = 0.8)),
                     directBlocks(table, positions, maxSpan = 50000, fraction = 0.8,
                                  smallSpans = c(Inf, Inf)),
                     label = paste("trial", trial, "other rules"))
  }
})

test_that("bounds of negative D and unsorted input give the same blocks", {
  groups <- c(1, 1, 1, 1, 2, 2, 2, 3, 4, 4)
  table <- boundsTable(groups)
  expected <- blockRanges(ldBlocks(table))
  negative <- transform(table, dPrimeLower = -dPrimeUpper, dPrimeUpper = -dPrimeLower)
  expect_identical(blockRanges(ldBlocks(negative)), expected)
  # the rows in any order, each pair either way round
  shuffled <- table[rev(seq_len(nrow(table))), ]
  swap <- seq_len(nrow(shuffled)) %% 2L == 0L
  shuffled[swap, c("index1", "index2", "position1", "position2")] <-
    shuffled[swap, c("index2", "index1", "position2", "position1")]
  expect_identical(blockRanges(ldBlocks(shuffled)), expected)
})

test_that("markers are taken in order of position, and those without bounds are skipped", {
  # marker 3 has no bounds (as a marker of three alleles); the others lie
  # in the order 2, 1, 4, 3, 5 along the chromosome
  table <- boundsTable(rep(1, 5), positions = c(2000, 1000, 4000, 3000, 5000))
  table[table$index1 == 3 | table$index2 == 3, c("dPrimeLower", "dPrimeUpper")] <- NA
  blocks <- ldBlocks(table, markerNames = paste0("m", 1:5))
  expect_identical(blocks$first, 2L)
  expect_identical(blocks$last, 5L)
  expect_identical(blocks$markers, list(c("m2", "m1", "m4", "m5")))
  expect_identical(blocks$nMarkers, 4L)
  expect_identical(blocks$span, 4000L)
  expect_identical(c(blocks$firstMarker, blocks$lastMarker), c("m2", "m5"))
  expect_identical(c(blocks$firstPosition, blocks$lastPosition), c(1000L, 5000L))
})

test_that("blocks stay within a chromosome", {
  table <- boundsTable(rep(1, 6))
  chromosome <- c("1", "1", "1", "2", "2", "2")
  within <- table[chromosome[table$index1] == chromosome[table$index2], ]
  blocks <- ldBlocks(within, chromosome = chromosome)
  expect_identical(blockRanges(blocks), c("1-3", "4-6"))
  expect_identical(blocks$chromosome, c("1", "2"))
  within$chromosome <- chromosome[within$index1]
  expect_identical(ldBlocks(within)$chromosome, c("1", "2"))
  expect_error(ldBlocks(table, chromosome = chromosome), "different chromosomes")
})

test_that("no block gives an empty table of the same columns", {
  blocks <- ldBlocks(boundsTable(c(1, 2, 3)))
  expect_identical(nrow(blocks), 0L)
  expect_identical(names(blocks), names(ldBlocks(boundsTable(c(1, 1)))))
})

test_that("known blocks are found in every input form", {
  set.seed(11)
  data <- threeBlocks()
  codes <- data$codes
  positions <- data$positions
  dir <- withr::local_tempdir()
  reader <- readPlinkText(writePedMap(codes, positions, file.path(dir, "blocks")))
  scan <- ldDist(codes, positions = positions, maxDistance = 200000, confidence = TRUE)
  inputs <- list(
    codes = function() ldBlocks(codes, positions = positions, threads = 2),
    reader = function() ldBlocks(reader),
    scan = function() ldBlocks(scan),
    table = function() ldBlocks(ldGenome(codes, chromosome = rep(1, length(positions)),
                                         positions = positions, maxDistance = 200000,
                                         statistics = c("dPrimeLower", "dPrimeUpper"),
                                         confidence = TRUE)))
  calls <- matrix(as.raw(1L + (codes[, c(TRUE, FALSE)] - 1L) + (codes[, c(FALSE, TRUE)] - 1L)),
                  nrow(codes), dimnames = list(seq_len(nrow(codes)), seq_along(positions)))
  bed <- Tavilor:::newGenotypes(reader$markers, reader$samples, Tavilor:::packBedCalls(calls))
  inputs$bed <- function() ldBlocks(bed)
  if (requireNamespace("snpStats", quietly = TRUE)) {
    snps <- methods::new("SnpMatrix", calls)
    inputs$SnpMatrix <- function() ldBlocks(snps, positions = positions)
  }
  for (input in names(inputs)) {
    blocks <- inputs[[input]]()
    expect_identical(blockRanges(blocks), data$blocks, label = input)
  }
  expect_identical(ldBlocks(reader)$markers[[2]], paste0("snp", 6:9))
  expect_identical(ldBlocks(reader)$chromosome, rep("1", 3))
})

test_that("rare and multi-allelic markers take no part", {
  set.seed(12)
  data <- threeBlocks()
  codes <- data$codes
  n <- nrow(codes)
  # marker 7, inside the second block, becomes rare (3 copies of allele 2
  # in 600), marker 12, inside the third, gets a third allele
  codes[, 13:14] <- 1L
  codes[1:3, 13] <- 2L
  codes[seq(1, n, by = 4), 24] <- 3L
  blocks <- ldBlocks(codes, positions = data$positions)
  expect_identical(blockRanges(blocks), data$blocks)
  expect_identical(blocks$nMarkers, c(5L, 3L, 5L))
  expect_false(any(c("7", "12") %in% unlist(blocks$markers)))
})

test_that("minor allele frequencies count the typed alleles", {
  # one marker per case: its two allele codes for four individuals, and its
  # frequency, counted by hand
  cases <- list(
    "two alleles" = list(codes = c(1, 1, 1, 2, 2, 2, 1, 1), frequency = 3 / 8),
    "missing genotypes are not counted" = list(codes = c(1, 2, 0, 0, 2, 2, 0, 0),
                                               frequency = 1 / 4),
    "a missing copy is not counted" = list(codes = c(1, 0, 2, 2, 2, 2, 1, 1),
                                           frequency = 3 / 7),
    "three alleles: all but the most common" = list(codes = c(1, 3, 3, 3, 2, 3, 3, 1),
                                                    frequency = 3 / 8),
    "one allele" = list(codes = c(2, 2, 2, 2, 0, 0, 2, 2), frequency = 0),
    "no typed allele" = list(codes = rep(0, 8), frequency = 0))
  codes <- sapply(cases, function(case) case$codes)
  codes <- matrix(as.integer(codes), nrow = 4L)
  expected <- vapply(cases, function(case) case$frequency, 1)
  frequency <- Tavilor:::minorAlleleFrequency(Tavilor:::codePanel(codes))
  expect_equal(frequency, unname(expected), tolerance = 1e-15)
  # the same from SnpMatrix calls (0 missing, 1 to 3 the genotypes), in
  # slices of markers
  calls <- matrix(as.raw(c(1, 2, 3, 1, 0, 3, 3, 3)), 4L)
  panel <- list(nMarker = 2L, nIndividuals = 4L, cellsPerMarker = 1,
                slice = function(markers) calls[, markers, drop = FALSE])
  expect_equal(Tavilor:::minorAlleleFrequency(panel), c(3 / 8, 0), tolerance = 1e-15)
  # and from .bed codes, of seven individuals (a byte of padding codes at
  # the end of each SNP)
  set.seed(16)
  calls <- matrix(as.raw(sample(0:3, 7 * 40, replace = TRUE)), 7L)
  bed <- Tavilor:::newGenotypes(data.frame(marker = paste0("s", 1:40)),
                                data.frame(individual = paste0("i", 1:7)),
                                Tavilor:::packBedCalls(calls))
  panel$nMarker <- 40L
  panel$nIndividuals <- 7L
  expect_equal(Tavilor:::bedMinorAlleleFrequency(bed), Tavilor:::minorAlleleFrequency(panel),
               tolerance = 1e-15)
})

test_that("blocks of a reader's object stay on each chromosome", {
  set.seed(13)
  # one run of SNPs in complete LD, cut by the chromosome boundary
  data <- blockGenotypes(list(rbind(rep(1, 6), rep(2, 6), c(1, 1, 2, 2, 1, 1))))
  dir <- withr::local_tempdir()
  reader <- readPlinkText(writePedMap(data$codes, data$positions, file.path(dir, "two"),
                                      chromosome = c(1, 1, 1, 2, 2, 2)))
  blocks <- ldBlocks(reader)
  expect_identical(blockRanges(blocks), c("1-3", "4-6"))
  expect_identical(blocks$chromosome, c("1", "2"))
})

test_that("the blocks outline the heatmap of the scan", {
  set.seed(14)
  data <- threeBlocks(100L)
  scan <- ldDist(data$codes, positions = data$positions, maxDistance = 200000,
                 confidence = TRUE)
  blocks <- ldBlocks(scan)
  file <- file.path(withr::local_tempdir(), "blocks.png")
  grDevices::png(file, width = 600, height = 400)
  plot(scan, statistic = "dPrime", triangle = TRUE, blocks = blocks)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
  expect_identical(Tavilor:::checkBlocks(blocks, length(data$positions)),
                   data.frame(first = blocks$first, last = blocks$last))
})

test_that("arguments are checked", {
  table <- boundsTable(c(1, 1, 1))
  codes <- threeBlocks(20L)$codes
  plain <- ldAll(codes)
  cases <- list(
    list(list(table[c("index1", "index2", "position1", "position2")]), "holds no bounds"),
    list(list(plain), "holds no bounds"),
    list(list(ldAll(codes, confidence = TRUE)), "'positions' must be given"),
    list(list(codes), "'positions' must be given"),
    list(list(codes, positions = 1:3), "'positions' must be a numeric vector of 15"),
    list(list(transform(table, index2 = index1)), "two different markers"),
    list(list(table[c("index1", "index2", "dPrimeLower", "dPrimeUpper")]),
         "'positions' must be given when"),
    list(list(table, maxSpan = -1), "'maxSpan' must be a single non-negative number"),
    # a span longer than any between 32-bit positions, refused before any scan
    list(list(codes, positions = seq_len(15), maxSpan = 1e12),
         "'maxSpan' must be a single non-negative number of at most 2^31 - 1"),
    list(list(table, minMaf = 0.6), "'minMaf' must be at most 0.5"),
    list(list(table, strongLower = 2), "'strongLower' must be a single number between 0 and 1"),
    list(list(table, informativeFraction = NA), "'informativeFraction' must be"),
    list(list(table, strongLower = 0.99), "'strongLower' must be at most 'strongUpper'"),
    list(list(table, recombinationUpper = 0.99), "'recombinationUpper' must be at most"),
    list(list(table, smallBlockSpans = 1), "'smallBlockSpans' must be NULL or two"),
    list(list(table, smallBlockLower = c(0.5, 2)), "'smallBlockLower' must be two numbers"),
    list(list(table, chromosome = c("1", NA, "1")), "'chromosome' must not contain NA"),
    list(list(codes, positions = seq_len(15), lumpThreshold = 2), "'lumpThreshold'")
  )
  for (case in cases) expect_error(do.call(ldBlocks, case[[1]]), case[[2]], fixed = TRUE)
})

test_that("PLINK 1.9 finds the same known blocks", {
  plink <- plinkBinary()
  skip_if(!nzchar(plink), "PLINK 1.9 is not installed")
  set.seed(15)
  data <- threeBlocks()
  dir <- withr::local_tempdir()
  base <- writePedMap(data$codes, data$positions, file.path(dir, "known"))
  system2(plink, c("--file", base, "--blocks", "no-pheno-req", "--out", base),
          stdout = FALSE, stderr = FALSE)
  details <- utils::read.table(paste0(base, ".blocks.det"), header = TRUE,
                               stringsAsFactors = FALSE)
  blocks <- ldBlocks(readPlinkText(base))
  expect_identical(vapply(blocks$markers, paste, "", collapse = "|"), details$SNPS)
  expect_identical(blocks$firstPosition, details$BP1)
  expect_identical(blocks$lastPosition, details$BP2)
})
