# Each input form must give the LD of the genotype matrix it stands for.
expectSameLD <- function(fromForm, fromMatrix, info = NULL) {
  for (statistic in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod"))
    expect_identical(unname(fromForm[[statistic]]), unname(fromMatrix[[statistic]]),
                     info = paste(info, statistic))
}

test_that("a pedigree object scans as its genotype matrix, with its marker names", {
  ped <- examplePed()
  positions <- seq(1000, 8000, by = 1000)
  scans <- list(
    all = function(x) ldAll(x),
    band = function(x) ldBand(x, bandWidth = 3, bandOffset = 2),
    distance = function(x) ldDist(x, positions, maxDistance = 2500))
  for (kind in names(scans)) {
    fromPed <- scans[[kind]](ped)
    expectSameLD(fromPed, scans[[kind]](ped$genotypes), kind)
    expect_identical(fromPed$markerNames, ped$markerNames)
  }
  expect_error(ldDist(ped, 1:3, 10), "8 positions")
})

# Character genotypes of three markers and the allele codes they stand for
# (alleles numbered in sorted order per marker).
characterCases <- list(
  slash = c("A/G", "G/G", "A/A", NA, "G/A", "A/G"),
  bare = c("CT", "TT", "CC", "CT", "00", "TC"),
  mixed = c("1 2", "2|2", "N/N", "1/1", "12", "21"))
characterCodes <- list(
  slash = c(1, 2, 2, 2, 1, 1, 0, 0, 2, 1, 1, 2),
  bare = c(1, 2, 2, 2, 1, 1, 1, 2, 0, 0, 2, 1),
  mixed = c(1, 2, 2, 2, 0, 0, 1, 1, 1, 2, 2, 1))

test_that("character genotypes give the LD of their allele codes", {
  strings <- do.call(cbind, characterCases)
  codes <- do.call(cbind, lapply(characterCodes, matrix, ncol = 2, byrow = TRUE))
  storage.mode(codes) <- "integer"
  converted <- asGenotypeMatrix(strings)
  expect_identical(unname(converted), codes)
  expect_identical(colnames(converted)[c(1, 3)], c("slash.1", "bare.1"))
  set.seed(5)
  rows <- sample(nrow(strings), 60, replace = TRUE)
  expectSameLD(ldAll(strings[rows, ]), ldAll(codes[rows, ]), "matrix")
  expect_identical(ldAll(strings[rows, ])$markerNames, names(characterCases))
  frame <- as.data.frame(strings[rows, ], stringsAsFactors = TRUE)
  expectSameLD(ldBand(frame, 1), ldBand(codes[rows, ], 1), "data frame of factors")
  expect_error(ldAll(cbind(strings, "A/G/T")), "\"A/G/T\" is neither")
  expect_error(ldAll(data.frame(a = "A/G", b = 1)), "not of both")
})

test_that("a SnpMatrix gives the LD of its allele codes", {
  skip_if_not_installed("snpStats")
  loadNamespace("snpStats")
  data <- new.env()
  utils::data("ld.example", package = "snpStats", envir = data)
  snps <- data$ceph.1mb[, 1:25]
  calls <- as.integer(snps@.Data)
  codes <- matrix(0L, nrow(snps), 50)
  codes[, c(TRUE, FALSE)] <- c(0L, 1L, 1L, 2L)[calls + 1L]
  codes[, c(FALSE, TRUE)] <- c(0L, 1L, 2L, 2L)[calls + 1L]
  fromSnps <- ldAll(snps)
  expectSameLD(fromSnps, ldAll(codes))
  expect_identical(fromSnps$markerNames, colnames(snps))
  positions <- data$support.ld[colnames(snps), "Position"]
  expectSameLD(ldDist(snps, positions, 20000), ldDist(codes, positions, 20000), "distance")
})
