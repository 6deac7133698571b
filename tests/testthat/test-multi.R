# Multi-allelic pairs at the maximum of the likelihood, their degrees of
# freedom, and pairs without variation (a marker of a single class among the
# individuals typed at both), which have no LD statistics in the R results.

# The EM references stop once no frequency changes by 1e-9 in a step; the EM
# never lowers the likelihood, so a reference's chiSq is at most that of the
# fixed point it approaches. The maximum fit stops at changes of 1e-10 in the
# frequencies and 1e-9 in the log-likelihood, so 1e-6 in chiSq leaves room
# for its own last step and rounding, and none for a lower fixed point (the
# local maxima of these pairs differ by 1e-3 or more).
chiSqSlack <- 1e-6

test_that("multi-allelic maximum fits reach the best EM from the uniform and random starts", {
  skip_if_not_installed("haplo.stats")
  loci <- hlaLoci()
  withr::local_seed(11)
  for (lumpThreshold in c(0, 0.02)) {
    fit <- ldAll(loci, lumpThreshold = lumpThreshold)
    default <- ldAll(loci, lumpThreshold = lumpThreshold, fit = "em")
    cells <- which(upper.tri(fit$chiSq) & !is.na(fit$chiSq), arr.ind = TRUE)
    expect_gt(nrow(cells), 40)
    for (k in seq_len(nrow(cells))) {
      i <- cells[k, 1]
      j <- cells[k, 2]
      x <- fit$genotypes[, c(2 * i - 1:0, 2 * j - 1:0)]
      nHaplotypes <- max(x[, 1:2], na.rm = TRUE) * max(x[, 3:4], na.rm = TRUE)
      starts <- c(list(NULL), lapply(1:3, function(s) randomStart(nHaplotypes)))
      reached <- vapply(starts, function(start) {
        phasedEm(x, start, tolerance = 1e-9, maxSteps = 5000L)$chiSq
      }, numeric(1))
      label <- sprintf(
        "lumpThreshold %g, %s with %s", lumpThreshold, fit$markerNames[i],
        fit$markerNames[j]
      )
      expect_gte(fit$chiSq[i, j], max(reached) - chiSqSlack, label = label)
      # both fits share the equilibrium, so a larger chiSq is a more likely fit
      expect_gte(fit$chiSq[i, j], default$chiSq[i, j] - chiSqSlack, label = label)
    }
  }
})

test_that("DPB with DQB: the maximum is above the fixed point the uniform start reaches", {
  skip_if_not_installed("haplo.stats")
  loci <- hlaLoci()
  fit <- ldAll(loci, lumpThreshold = 0.02)
  i <- match("DPB", fit$markerNames)
  j <- match("DQB", fit$markerNames)
  x <- fit$genotypes[, c(2 * i - 1:0, 2 * j - 1:0)]
  nHaplotypes <- max(x[, 1:2], na.rm = TRUE) * max(x[, 3:4], na.rm = TRUE)
  uniform <- phasedEm(x, tolerance = 1e-10)
  withr::local_seed(5)
  runs <- lapply(1:8, function(s) phasedEm(x, randomStart(nHaplotypes), tolerance = 1e-10))
  best <- runs[[which.max(vapply(runs, `[[`, numeric(1), "chiSq"))]]
  # the fixture: the uniform start's fixed point is a local maximum well below
  # the best one (the issue's D' 0.2856 against 0.2947)
  expect_gt(best$chiSq - uniform$chiSq, 0.5)
  expect_gt(best$dPrime - uniform$dPrime, 0.005)
  # the fit is the best one, to the reference EM's distance from its fixed
  # point at this tolerance (measured: below 1e-8 relative)
  expect_equal(fit$chiSq[i, j], best$chiSq, tolerance = 1e-6)
  expect_equal(fit$dPrime[i, j], best$dPrime, tolerance = 1e-6)
  # the default stays with the uniform start
  expect_lt(ldAll(loci, lumpThreshold = 0.02, fit = "em")$dPrime[i, j], uniform$dPrime + 1e-6)
})

test_that("an individual with two alleles seen nowhere else takes one phase, not both halves", {
  # marker 1: alleles 1, 2 common, 3 and 4 only in the last individual;
  # marker 2: alleles 1 and 2; from the uniform start that individual's two
  # phases stay equally likely at every step
  withr::local_seed(8)
  common <- haplotypeGenotypes(60, rbind(c(0.5, 0.1), c(0.1, 0.3)))
  x <- rbind(common, c(3L, 4L, 1L, 2L))
  uniform <- phasedEm(x, tolerance = 1e-12)
  tie <- uniform$q[3, 1] * uniform$q[4, 2] - uniform$q[3, 2] * uniform$q[4, 1]
  expect_lt(abs(tie), 1e-12)
  # the same EM from the saddle with that individual in phase (3,1)/(4,2):
  # a haplotype at 0 stays there
  onePhase <- uniform$q
  onePhase[3, ] <- c(1, 0) / (2 * nrow(x))
  onePhase[4, ] <- c(0, 1) / (2 * nrow(x))
  phased <- phasedEm(x, as.vector(onePhase), tolerance = 1e-12)
  # 1/2N for two haplotypes against 1/4N for four: log 2 in the likelihood
  expect_equal(phased$chiSq - uniform$chiSq, 2 * log(2), tolerance = 1e-6)
  fit <- ldAll(x)
  expect_equal(fit$chiSq[1, 2], phased$chiSq, tolerance = 1e-7)
  expect_equal(fit$dPrime[1, 2], phased$dPrime, tolerance = 1e-7)
  expect_lt(ldAll(x, fit = "em")$chiSq[1, 2], fit$chiSq[1, 2] - 1)
})

test_that("degrees of freedom count the classes present under the maximum fit", {
  skip_if_not_installed("haplo.stats")
  loci <- hlaLoci()
  fit <- ldAll(loci)
  default <- ldAll(loci, fit = "em")
  codes <- fit$genotypes
  largest <- vapply(seq_len(ncol(codes) / 2), function(m) {
    max(codes[, 2 * m - 1:0], na.rm = TRUE)
  }, numeric(1))
  cells <- which(upper.tri(fit$chiSq) & !is.na(fit$chiSq), arr.ind = TRUE)
  fewer <- 0
  for (k in seq_len(nrow(cells))) {
    i <- cells[k, 1]
    j <- cells[k, 2]
    present <- presentClasses(codes, i, j)
    expect_identical(fit$df[i, j], as.integer(prod(present - 1)))
    expect_identical(default$df[i, j], as.integer((largest[i] - 1) * (largest[j] - 1)))
    expect_equal(fit$pValue[i, j], stats::pchisq(fit$chiSq[i, j], fit$df[i, j],
      lower.tail = FALSE
    ), tolerance = 1e-6)
    fewer <- fewer + (fit$df[i, j] < default$df[i, j])
  }
  expect_gt(fewer, 0)
  # TAP2 with B: an allele of B occurs only where TAP2 is missing
  i <- match("TAP2", fit$markerNames)
  j <- match("B", fit$markerNames)
  expect_identical(fit$df[i, j], as.integer(prod(presentClasses(codes, i, j) - 1)))
  expect_lt(fit$df[i, j], default$df[i, j])
  frame <- as.data.frame(fit)
  expect_identical(frame$df, fit$df[cbind(frame$index1, frame$index2)])
})

# Markers of which some pairs show no variation: m1 two alleles; m2 allele 1
# only (one class); m3 allele 2 only (two classes, allele 1 absent); m4
# allele 2 only in individuals not typed at m1; m5 three alleles; m6 three
# classes, of which only allele 3 among the individuals typed at m2.
variationPanel <- function() {
  withr::local_seed(21)
  n <- 40
  m1 <- matrix(sample(1:2, 2 * n, replace = TRUE), n)
  m2 <- matrix(1L, n, 2)
  m3 <- matrix(2L, n, 2)
  m4 <- matrix(1L, n, 2)
  m1[1:3, ] <- 0L
  m4[1:3, ] <- 2L
  m5 <- matrix(sample(1:3, 2 * n, replace = TRUE), n)
  m6 <- matrix(3L, n, 2)
  m6[1:4, ] <- c(1L, 2L, 1L, 2L)
  m2[1:4, ] <- 0L
  x <- cbind(m1, m2, m3, m4, m5, m6)
  colnames(x) <- paste0(rep(sprintf("m%d", 1:6), each = 2), c(".1", ".2"))
  x
}

test_that("pairs without variation have no LD statistics in every scan and fit", {
  x <- variationPanel()
  constant <- withoutVariation(x)
  upper <- upper.tri(constant)
  expect_true(any(constant[upper]) && !all(constant[upper]))
  classes <- vapply(1:6, function(m) max(x[, 2 * m - 1:0]), numeric(1))
  twoClasses <- outer(classes == 2, classes == 2, "&")
  measures <- c("dPrime", "d", "chiSq", "pValue", "lod", "df")
  for (exact in c(FALSE, TRUE)) {
    label <- function(what) sprintf("exact = %s, %s", exact, what)
    all <- ldAll(x, exact = exact, confidence = TRUE)
    for (statistic in c(measures, "dPrimeLower")) {
      # the bounds exist for pairs of two classes only
      missing <- if (statistic == "dPrimeLower") constant | !twoClasses else constant
      expect_identical(is.na(all[[statistic]][upper]), missing[upper], label = label(statistic))
    }
    for (statistic in c("delta", "delta2")) {
      expect_identical(is.na(all[[statistic]][upper]), (constant | !twoClasses)[upper],
        label = label(statistic)
      )
    }
    expect_false(anyNA(all$nTyped[upper]))
    expect_false(anyNA(all$n[upper]))
    # the band, the distance scan and the genome table and file agree
    band <- ldBand(x, bandWidth = 5, exact = exact)
    for (k in 1:5) {
      first <- seq_len(6 - k)
      expect_identical(unname(band$chiSq[k, first]), unname(all$chiSq[cbind(first, first + k)]),
        label = label(paste("band", k))
      )
    }
    near <- ldDist(x, 1:6, maxDistance = 6, exact = exact)
    expect_identical(is.na(near$dPrime[upper]), constant[upper], label = label("ldDist"))
    file <- file.path(withr::local_tempdir(), "pairs.tsv")
    genome <- ldGenome(x, rep(1L, 6), 1:6, 10,
      exact = exact,
      statistics = c("delta2", "dPrime", "chiSq", "pValue", "lod", "nTyped")
    )
    ldGenome(x, rep(1L, 6), 1:6, 10,
      exact = exact, file = file,
      statistics = c("delta2", "dPrime", "chiSq", "pValue", "lod", "nTyped")
    )
    written <- utils::read.delim(file)
    undefined <- constant[cbind(genome$index1, genome$index2)]
    for (statistic in c("dPrime", "chiSq", "pValue", "lod")) {
      expect_identical(is.na(genome[[statistic]]), undefined, label = label(statistic))
      expect_identical(is.na(written[[statistic]]), undefined, label = label(statistic))
    }
    expect_false(anyNA(genome$nTyped))
  }
  # the .C routines keep the engine's numbers: no LD, a p-value of 1
  for (pair in list(c(1, 2), c(1, 3), c(1, 4), c(2, 6))) {
    columns <- c(2 * pair[1] - 1:0, 2 * pair[2] - 1:0)
    expect_identical(enginePair(x[, columns], "dPrime"), 0, label = toString(pair))
    expect_identical(enginePair(x[, columns], "pValue"), 1, label = toString(pair))
  }
})

test_that("a .bed and the allele codes of the same genotypes give the same pairs", {
  skip_if(plinkBinary() == "", "PLINK 1.9 is not installed")
  # m1 two alleles; m2 one allele (PLINK writes it as its second, beside "0");
  # m3 its second allele only where m1 is missing, so among the individuals
  # typed at both only its first; m4 two alleles
  withr::local_seed(31)
  n <- 30
  letters1 <- matrix(sample(c("A", "C"), 2 * n, replace = TRUE), n)
  letters1[1:2, ] <- "0"
  letters2 <- matrix("G", n, 2)
  letters3 <- matrix("T", n, 2)
  letters3[1:2, ] <- "A"
  letters4 <- matrix(sample(c("C", "G"), 2 * n, replace = TRUE), n)
  alleles <- cbind(letters1, letters2, letters3, letters4)
  dir <- withr::local_tempdir()
  lead <- data.frame(
    family = paste0("F", 1:n), individual = paste0("I", 1:n), father = "0",
    mother = "0", sex = "0", phenotype = "-9"
  )
  map <- data.frame(
    chromosome = "1", marker = c("m1", "m2", "m3", "m4"), cM = "0",
    position = c(100, 200, 300, 400)
  )
  text <- writePlinkText(file.path(dir, "text"), lead, alleles, map)
  binary <- plinkMakeBed(text, file.path(dir, "binary"))
  textCodes <- asGenotypeMatrix(readPlinkText(text))
  bedCodes <- asGenotypeMatrix(readPlink(binary))
  # the readings differ: m2 is code 1 from the text and code 2 from the .bed
  expect_false(identical(unname(textCodes[, 3:4]), unname(bedCodes[, 3:4])))
  expect_identical(withoutVariation(textCodes), withoutVariation(bedCodes))
  expect_true(any(withoutVariation(textCodes)) && !all(withoutVariation(textCodes)[1, -1]))
  for (exact in c(FALSE, TRUE)) {
    fromText <- ldAll(textCodes, exact = exact)
    fromBed <- ldAll(bedCodes, exact = exact)
    expectSameLD(fromText, fromBed, info = paste("exact =", exact))
    expect_identical(unname(fromText$df), unname(fromBed$df))
    # and the scan of the .bed's two-bit blocks as they are
    fromBlocks <- ldAll(readPlink(binary), exact = exact)
    expectSameLD(fromText, fromBlocks, info = paste("blocks, exact =", exact))
    expect_identical(unname(fromText$df), unname(fromBlocks$df))
    upper <- upper.tri(fromText$chiSq)
    expect_identical(is.na(fromText$chiSq[upper]), withoutVariation(textCodes)[upper])
    expect_identical(is.na(fromBed$chiSq[upper]), withoutVariation(bedCodes)[upper])
  }
})
