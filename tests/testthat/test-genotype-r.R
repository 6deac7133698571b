# The genotype correlation statistic of the scans and alleleFrequencies().

test_that("genotypeR is the correlation of allele-2 copies over the individuals typed at both", {
  set.seed(11)
  x <- linkedBiallelic(300, p = c(0.3, 0.4, 0.2, 0.5, 0.35), linkage = 0.7, missing = 0.05)
  copies <- alleleTwoCopies(x)
  expected <- suppressWarnings(cor(copies, use = "pairwise.complete.obs"))
  upper <- upper.tri(expected)
  scans <- list(all = ldAll(x), distance = ldDist(x, positions = 1:5, maxDistance = 10))
  for (name in names(scans)) {
    result <- scans[[name]]
    # sums of whole counts; only the last divisions round
    expect_equal(result$genotypeR[upper], expected[upper], tolerance = 1e-12, info = name)
    expect_equal(result$genotypeR2[upper], expected[upper]^2, tolerance = 1e-12, info = name)
  }
  band <- ldBand(x, bandWidth = 2)
  expect_equal(band$genotypeR[1, 1:4], expected[cbind(1:4, 2:5)], tolerance = 1e-12)
  expect_equal(band$genotypeR[2, 1:3], expected[cbind(1:3, 3:5)], tolerance = 1e-12)
})

test_that("genotypeR is NA for multi-allelic and monomorphic markers, and in ldGenome's table", {
  set.seed(12)
  two <- linkedBiallelic(200, p = c(0.3, 0.4), linkage = 0.6)
  three <- randomGenotypes(200, 3L)
  monomorphic <- repeatGenotype(1L, 1L, 200)
  x <- cbind(two, three, monomorphic)
  result <- ldAll(x)
  expect_false(is.na(result$genotypeR[1, 2]))
  expect_true(all(is.na(result$genotypeR[1:3, 3])))
  expect_true(all(is.na(result$genotypeR2[1:4, 4])))
  expect_false(is.na(result$dPrime[1, 3]))
  genome <- ldGenome(x,
    chromosome = rep(1L, 4), positions = 1:4, maxDistance = 10,
    statistics = c("genotypeR", "genotypeR2")
  )
  expect_equal(genome$genotypeR, result$genotypeR[cbind(genome$index1, genome$index2)])
})

test_that("ldGenome of genotype statistics alone gives the full scan's pairs and values", {
  # without haplotype statistics the two-allele pairs skip the haplotype
  # fit: the same pairs must be kept and skipped, with the same numbers
  set.seed(31)
  positions <- cumsum(sample(1:20, 70, replace = TRUE))
  chromosome <- rep(1:2, c(40, 30))
  sparse <- genomePanel(positions, chromosome, nIndividuals = 30L, missing = 0.3)
  # a marker typed in three individuals only: its pairs have too few typed
  sparse$x[-(1:3), 9:10] <- NA
  # a marker of one allele: no correlation
  sparse$x[, 21:22] <- 1L
  mixed <- genomePanel(positions, chromosome, nAlleles = c(2L, 3L, 2L), missing = 0.05)
  cases <- list(
    list(
      name = "two alleles, missing calls", panel = sparse, statistics = "genotypeR2",
      minR2 = NULL
    ),
    list(
      name = "two alleles, every table statistic", panel = sparse,
      statistics = c("genotypeR", "n", "nTyped", "df", "genotypeR2"), minR2 = NULL
    ),
    list(
      name = "two and three alleles", panel = mixed, statistics = c("genotypeR2", "df"),
      minR2 = NULL
    ),
    list(
      name = "a filter on r-squared", panel = sparse, statistics = "genotypeR2",
      minR2 = 0.05
    )
  )
  for (case in cases) {
    scan <- function(statistics) {
      ldGenome(case$panel$x, chromosome, positions, 60,
        windowSize = 9, statistics = statistics,
        minR2 = case$minR2, threads = 2
      )
    }
    full <- scan(NULL)
    alone <- scan(case$statistics)
    expect_gt(nrow(alone), 0)
    expect_identical(alone, full[names(alone)], ignore_attr = "skipped", label = case$name)
    expect_identical(attr(alone, "skipped"), attr(full, "skipped"), label = case$name)
  }
  expect_gt(attr(ldGenome(sparse$x, chromosome, positions, 60), "skipped")[["fewTyped"]], 0)
})

test_that("genotype r matches PLINK's --r on for.exercise", {
  skip_if(!nzchar(plinkBinary()), "PLINK 1.9 is not installed")
  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  base <- exerciseFileset(dir, 200L)
  # PLINK's r refers to its A1, which it makes the minor allele unless told
  runPlink(
    base, file.path(dir, "r"), "--r", "--keep-allele-order", "--ld-window", "20",
    "--ld-window-r2", "0", "--ld-window-kb", "100000"
  )
  plink <- utils::read.table(file.path(dir, "r.ld"), header = TRUE, stringsAsFactors = FALSE)
  band <- ldBand(readPlink(base), bandWidth = 19)
  i <- match(plink$SNP_A, band$markerNames)
  j <- match(plink$SNP_B, band$markerNames)
  ours <- band$genotypeR[cbind(j - i, i)]
  defined <- !is.na(plink$R)
  expect_gt(sum(defined), 3000)
  # PLINK prints six significant digits
  expect_lt(max(abs(ours[defined] - plink$R[defined])), 1e-6)
  expect_true(all(is.na(ours[!defined])))
})

test_that("alleleFrequencies counts every typed allele, in every input form", {
  set.seed(13)
  x <- cbind(
    linkedBiallelic(50, p = c(0.1, 0.5), missing = 0.1), randomGenotypes(50, 3L),
    matrix(0L, 50, 2)
  )
  colnames(x) <- paste0(rep(c("a", "b", "c", "d"), each = 2), c(".1", ".2"))
  frequencies <- alleleFrequencies(x)
  for (m in 1:3) {
    codes <- x[, c(2 * m - 1, 2 * m)]
    typed <- codes[codes > 0]
    expect_equal(frequencies$copies[m], length(typed))
    expect_equal(frequencies$frequency2[m], mean(typed == 2))
    expect_equal(frequencies$maf[m], 1 - max(table(typed)) / length(typed))
  }
  expect_equal(frequencies$marker, c("a", "b", "c", "d"))
  expect_equal(frequencies$alleles, c(2L, 2L, 3L, 0L))
  expect_true(is.na(frequencies$maf[4]))

  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  set <- hapmapSets()$exercise
  writePlinkFiles(set, file.path(dir, "ex"))
  fromBed <- alleleFrequencies(readPlink(file.path(dir, "ex"), load = FALSE))
  fromCodes <- alleleFrequencies(snpAlleleCodes(set$snps))
  expect_equal(fromBed[, -2], fromCodes[, -2])
  expect_equal(fromBed$maf, pmin(snpStats::col.summary(set$snps)$MAF, 1), tolerance = 1e-12)
})

test_that("minMaf leaves the rare markers' pairs without values in every scan", {
  set.seed(14)
  x <- linkedBiallelic(300, p = c(0.3, 0.02, 0.4, 0.05, 0.5))
  maf <- alleleFrequencies(x)$maf
  rare <- which(maf < 0.1)
  common <- which(maf >= 0.1)
  expect_identical(rare, c(2L, 4L))
  full <- ldAll(x)
  scans <- list(
    all = ldAll(x, minMaf = 0.1),
    distance = ldDist(x, positions = 1:5, maxDistance = 10, minMaf = 0.1)
  )
  for (name in names(scans)) {
    result <- scans[[name]]
    expect_true(all(is.na(result$delta2[rare, ])), info = name)
    expect_true(all(is.na(result$genotypeR[, rare])), info = name)
    expect_identical(result$delta2[common, common], full$delta2[common, common], info = name)
  }
  band <- ldBand(x, bandWidth = 1, minMaf = 0.1)
  expect_true(all(is.na(band$delta2)))
  genome <- ldGenome(x,
    chromosome = rep(1, 5), positions = 1:5, maxDistance = 10,
    minMaf = 0.1, statistics = "delta2"
  )
  expect_identical(genome$index1, c(1L, 1L, 3L))
  expect_identical(genome$index2, c(3L, 5L, 5L))
  expect_error(ldAll(x, minMaf = 0.6), "'minMaf'")
})
