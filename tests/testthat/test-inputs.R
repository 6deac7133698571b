test_that("a pedigree object scans as its genotype matrix, with its marker names", {
  ped <- examplePed()
  positions <- seq(1000, 8000, by = 1000)
  scans <- list(
    all = function(x) ldAll(x),
    band = function(x) ldBand(x, bandWidth = 3, bandOffset = 2),
    distance = function(x) ldDist(x, positions, maxDistance = 2500)
  )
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
  mixed = c("1 2", "2|2", "N/N", "1/1", "12", "21")
)
characterCodes <- list(
  slash = c(1, 2, 2, 2, 1, 1, 0, 0, 2, 1, 1, 2),
  bare = c(1, 2, 2, 2, 1, 1, 1, 2, 0, 0, 2, 1),
  mixed = c(1, 2, 2, 2, 0, 0, 1, 1, 1, 2, 2, 1)
)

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

test_that("dosages come in through dosage = TRUE as the allele codes they count", {
  skip_if_not_installed("snpStats")
  snps <- hapmapSets()$ceph60$snps[, 1:30]
  # snpStats counts allele B, code 2 of asGenotypeMatrix(snps), with NA missing
  dosages <- methods::as(snps, "numeric")
  codes <- asGenotypeMatrix(dosages, dosage = TRUE)
  expect_identical(codes, asGenotypeMatrix(snps))
  expectSameLD(ldAll(codes), ldAll(snps))
  expect_identical(asGenotypeMatrix(as.data.frame(dosages), dosage = TRUE), codes)
  # fractional dosages are rounded to the nearest call
  fractional <- matrix(c(0.1, 0.9, 1.2, 1.8, NA, 2), 3, 2)
  expect_identical(
    unname(asGenotypeMatrix(fractional, dosage = TRUE)),
    matrix(c(1L, 1L, 1L, 1L, 2L, 2L, 2L, 0L, 2L, 2L, 0L, 2L), 3, 4)
  )
  expect_error(
    asGenotypeMatrix(cbind(dosages[, 1:2], bad = 3), dosage = TRUE),
    "dosages must lie between 0 and 2 .* holds 3 in row 1, column 3"
  )
  expect_error(asGenotypeMatrix(dosages, dosage = NA), "'dosage' must be TRUE or FALSE")
})

test_that("every scan and toolkit function takes dosages through its own 'dosage' argument", {
  set.seed(21)
  # an odd number of SNPs, so that the guard knows them for dosages at once
  codes <- chainGenotypes(40, 7)
  # the copies of allele 2, one column per SNP, NA where untyped
  dosages <- (codes[, c(TRUE, FALSE)] == 2L) + (codes[, c(FALSE, TRUE)] == 2L) + 0
  dosages[c(3, 50, 97)] <- NA
  colnames(dosages) <- sprintf("snp%d", 1:7)
  converted <- asGenotypeMatrix(dosages, dosage = TRUE)
  positions <- 1000 * (1:7)
  chromosome <- rep(1L, 7)
  results <- data.frame(marker = colnames(dosages), p = 10^-(7:1))
  calls <- list(
    ldAll = function(x, ...) ldAll(x, ...),
    ldBand = function(x, ...) ldBand(x, bandWidth = 3, ...),
    ldDist = function(x, ...) ldDist(x, positions, maxDistance = 2500, ...),
    ldGenome = function(x, ...) ldGenome(x, chromosome, positions, maxDistance = 2500, ...),
    ldPrune = function(x, ...) ldPrune(x, window = 4, step = 1, threshold = 0.3, ...),
    ldClump = function(x, ...) {
      ldClump(results, x,
        chromosome = chromosome,
        positions = positions, p1 = 1e-3, r2 = 0.1, ...
      )
    },
    ldSnp = function(x, ...) ldSnp(x, c("snp2", "snp6"), 3000, chromosome, positions, ...),
    ldMatrix = function(x, ...) ldMatrix(x, ...),
    alleleFrequencies = function(x, ...) alleleFrequencies(x, ...)
  )
  for (name in names(calls)) {
    call <- calls[[name]]
    expect_identical(call(dosages, dosage = TRUE), call(converted), info = name)
    # without it, the dosages are refused by the guard
    expect_error(call(dosages), "dosage = TRUE", info = name)
    for (bad in list(NA, "yes", c(TRUE, FALSE))) {
      expect_error(call(dosages, dosage = bad), "'dosage' must be TRUE, FALSE or NULL",
        fixed = TRUE, info = name
      )
    }
    # a reader's object holds allele codes: dosage = TRUE is refused with what to do
    expect_error(call(examplePed(), dosage = TRUE),
      "'dosage = TRUE' reads a numeric matrix or data frame of dosages",
      fixed = TRUE, info = name
    )
  }
  # the dosages are the counts of allele 2 of the genotypes they came from
  typed <- ldAll(codes)
  fromDosages <- ldAll(dosages, dosage = TRUE)
  untouched <- setdiff(1:7, col(dosages)[is.na(dosages)])
  expect_identical(fromDosages$delta2[untouched, untouched], typed$delta2[untouched, untouched])
  # dosage = FALSE takes the values as allele codes, past the guard
  even <- dosages[, 1:6]
  expect_identical(ldAll(even, dosage = FALSE), ldAll(asGenotypeMatrix(even, dosage = FALSE)))
})

test_that("the scans stop dosages given as allele codes and say what to call", {
  skip_if_not_installed("snpStats")
  snps <- hapmapSets()$exercise$snps[, 1:30]
  dosages <- methods::as(snps, "numeric")
  # every scan, whatever the count the dosages hold, and however many SNPs
  forms <- list(alleleB = dosages, minor = 2 - dosages, odd = dosages[, 1:29])
  for (form in names(forms)) {
    x <- forms[[form]]
    expect_error(ldAll(x), "looks? like (a matrix of )?dosages .*asGenotypeMatrix\\(x, dosage = TRUE\\)",
      info = form
    )
    expect_error(ldBand(x, 2), "dosage = TRUE", info = form)
    expect_error(ldGenome(x, rep(1, 15), seq_len(15), 10), "dosage = TRUE", info = form)
  }
  expect_error(ldAll(dosages[, 1:29]), "odd number of columns \\(29\\), and its values 0, 1 and 2")
  expect_error(ldAll(dosages * 0.9), "must be whole numbers, and its values between 0 and 2")
  # real allele codes pass, and so do allele codes that only look like dosages
  # once they are marked as allele codes
  expect_false(looksLikeDosages(asGenotypeMatrix(snps)))
  expect_false(looksLikeDosages(examplePed()$genotypes))
  marked <- asGenotypeMatrix(dosages, dosage = FALSE)
  expect_identical(attr(marked, "alleleCodes"), TRUE)
  expect_identical(dim(ldAll(marked)$delta2), c(15L, 15L))
})

test_that("the dosage guard counts zeros and NA per column and per marker", {
  set.seed(12)
  codes <- matrix(sample(c(0L, 1L, 2L, NA), 7 * 12, replace = TRUE), 7, 12)
  doubles <- codes + 0
  doubles[c(3, 20, 41)] <- NaN
  for (x in list(codes, doubles)) {
    for (columns in c(0L, 2L, 8L, 12L)) {
      zero <- is.na(x[, seq_len(columns), drop = FALSE]) | x[, seq_len(columns), drop = FALSE] == 0
      odd <- 2L * seq_len(columns / 2) - 1L
      counts <- .Call(Tavilor:::C_codeZeros, x, columns)
      expect_identical(counts$zeros, as.double(colSums(zero)), info = paste(typeof(x), columns))
      expect_identical(counts$both, as.double(colSums(zero[, odd, drop = FALSE] &
        zero[, odd + 1L, drop = FALSE])),
      info = paste(typeof(x), columns)
      )
    }
  }
  expect_error(.Call(Tavilor:::C_codeZeros, codes, 3L), "even number of columns")
  expect_error(.Call(Tavilor:::C_codeZeros, codes, 14L), "even number of columns")
})

test_that("a SnpMatrix subset taken without snpStats loaded scans as its allele codes", {
  skip_if_not_installed("snpStats")
  # data() alone leaves snpStats unloaded, and the first `[` then gives a raw
  # matrix (it loads snpStats only on the way)
  out <- tempfile(fileext = ".rds")
  child <- runInChild(c(
    "data('ld.example', package = 'snpStats')",
    "calls <- ceph.1mb[, 1:20]",
    "r <- ldAll(calls)",
    sprintf("saveRDS(list(type = typeof(calls), delta2 = r$delta2), %s)", deparse(out))
  ))
  expect_identical(child$status, 0L)
  fromChild <- readRDS(out)
  expect_identical(fromChild$type, "raw")
  snps <- hapmapSets()$ceph60$snps[, 1:20]
  expect_identical(fromChild$delta2, ldAll(snps)$delta2)
  calls <- snps@.Data
  calls[1, 1] <- as.raw(7)
  expect_error(ldAll(calls), "values above 3.*attach snpStats \\(library\\(snpStats\\)\\)")
})
