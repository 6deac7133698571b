# ldClump() and ldSnp(): index markers against their neighbours.

test_that("ldSnp gives each index marker's pairs with its neighbours as the scans fit them", {
  set.seed(31)
  x <- linkedBiallelic(200,
    p = c(0.3, 0.4, 0.2, 0.5, 0.35, 0.25), linkage = 0.7,
    missing = 0.02
  )
  colnames(x) <- paste0(rep(paste0("m", 1:6), each = 2), c(".1", ".2"))
  positions <- c(100L, 250L, 400L, 900L, 1000L, 5000L)
  all <- ldAll(x)
  near <- ldSnp(x, c("m2", "m5"), maxDistance = 600, positions = positions)
  i <- match(near$index, all$markerNames)
  j <- match(near$marker, all$markerNames)
  expect_identical(near$marker, c("m1", "m3", "m3", "m4"))
  expect_identical(near$distance, positions[j] - positions[i])
  cell <- cbind(pmin(i, j), pmax(i, j))
  # an index after its partner is fitted the other way round: the EM's
  # statistics then differ by rounding only, the genotype correlation not at all
  tolerances <- c(genotypeR = 0, genotypeR2 = 0, delta = 1e-9, delta2 = 1e-9, dPrime = 1e-9)
  for (statistic in names(tolerances)) {
    expect_equal(
      near[[switch(statistic,
        genotypeR = "r",
        genotypeR2 = "r2",
        statistic
      )]],
      all[[statistic]][cell],
      tolerance = tolerances[[statistic]], info = statistic
    )
  }
  expect_error(ldSnp(x, "m9", positions = positions), "'index'")
  expect_error(ldSnp(x, 1), "'positions'")
})

test_that("ldClump matches plink1.9 --clump on a simulated association", {
  skip_if(!nzchar(plinkBinary()), "PLINK 1.9 is not installed")
  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  base <- exerciseFileset(dir, 2000L)
  x <- readPlink(base)
  set.seed(32)
  copies <- alleleTwoCopies(asGenotypeMatrix(x))
  causal <- c(300, 900, 1500)
  dose <- copies[, causal]
  dose[is.na(dose)] <- 1
  trait <- drop(dose %*% c(0.5, 0.4, 0.6)) + stats::rnorm(nrow(dose))
  samples <- x$samples
  utils::write.table(data.frame(samples[[1]], samples[[2]], trait), file.path(dir, "trait"),
    quote = FALSE, row.names = FALSE, col.names = FALSE
  )
  runPlink(base, file.path(dir, "assoc"), "--pheno", file.path(dir, "trait"), "--assoc")
  assoc <- utils::read.table(file.path(dir, "assoc.qassoc"),
    header = TRUE,
    stringsAsFactors = FALSE
  )
  runPlink(
    base, file.path(dir, "clump"), "--clump", file.path(dir, "assoc.qassoc"),
    "--clump-p1", "1e-4", "--clump-p2", "0.01", "--clump-r2", "0.5",
    "--clump-kb", "250"
  )
  plink <- utils::read.table(file.path(dir, "clump.clumped"),
    header = TRUE,
    stringsAsFactors = FALSE
  )
  ours <- ldClump(data.frame(marker = assoc$SNP, p = assoc$P), x)
  expect_gt(nrow(plink), 10)
  for (column in c(
    "CHR", "F", "SNP", "BP", "TOTAL", "NSIG", "S05", "S01", "S001", "S0001",
    "SP2"
  )) {
    expect_identical(as.character(ours[[column]]), as.character(plink[[column]]),
      info = column
    )
  }
  # PLINK prints three significant digits
  expect_equal(ours$P, plink$P, tolerance = 5e-3)
})

test_that("ldClump refuses bad arguments with a message naming them", {
  x <- linkedBiallelic(20, p = c(0.3, 0.4))
  results <- data.frame(marker = c("1", "2"), p = c(1e-6, 1e-3))
  expect_error(ldClump(results, x, p1 = 2, positions = 1:2), "'p1'")
  expect_error(ldClump(results, x, kb = -1, positions = 1:2), "'kb'")
  expect_error(ldClump(data.frame(snp = 1), x, positions = 1:2), "'results'")
  expect_identical(ldClump(results, x, positions = 1:2)$SNP, "1")
})

test_that("ldClump's p-value classes include their lower limits, as PLINK's", {
  set.seed(33)
  x <- linkedBiallelic(300, p = rep(0.4, 5), linkage = 0.98)
  # members at the limits of the classes: 1e-4 is in S001, 0.001 in S01,
  # 0.01 in S05 and 0.05 in NSIG
  results <- data.frame(marker = as.character(1:5), p = c(1e-8, 1e-4, 0.001, 0.01, 0.05))
  clumps <- ldClump(results, x, positions = 1000L * (1:5))
  expect_identical(clumps$SNP, "1")
  expect_identical(
    unlist(clumps[, c("TOTAL", "NSIG", "S05", "S01", "S001", "S0001")]),
    c(TOTAL = 4L, NSIG = 1L, S05 = 1L, S01 = 1L, S001 = 1L, S0001 = 0L)
  )
  expect_identical(clumps$SP2, "2(1),3(1),4(1)")
})
