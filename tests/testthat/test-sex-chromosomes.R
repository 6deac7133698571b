# Chromosomes that males carry once (X, Y) or everyone once (MT): the calls
# of haploid individuals are single known haplotypes, their heterozygous
# calls are set missing, and the fit maximises
# sum_diploid log P(genotype pair) + sum_haploid log p(haplotype).

sexOf <- function(n, seed = 11L) {
  set.seed(seed)
  sample(c(1L, 2L, 0L), n, replace = TRUE, prob = c(0.45, 0.45, 0.1))
}

# The upper triangle of a statistic's matrix, by pair name.
upperByName <- function(values, names) {
  cells <- which(upper.tri(values), arr.ind = TRUE)
  stats::setNames(values[cells], paste(names[cells[, 1]], names[cells[, 2]]))
}

test_that("X-chromosome pairs match PLINK 1.9's r2 and D', males carrying one haplotype", {
  plink <- plinkBinary()
  skip_if(!nzchar(plink), "PLINK 1.9 is not installed")
  dir <- withr::local_tempdir()
  sex <- sexOf(300L)
  calls <- haploidMaleCalls(sex, nMarker = 8L)
  base <- writeSexedBed(dir, calls, sex, "X")
  # PLINK's --r2 dprime fits haplotype frequencies with males haploid on X
  # (its default --ld-xchr 1), sets the heterozygous calls of males missing
  # and lists them in its .hh file
  out <- file.path(dir, "pairs")
  status <- system2(plink, c(
    "--bfile", base, "--r2", "dprime", "--ld-window", "99999",
    "--ld-window-kb", "1000000", "--ld-window-r2", "0",
    "--threads", "1", "--memory", "256", "--out", out
  ),
  stdout = FALSE, stderr = FALSE
  )
  expect_identical(status, 0L)
  peer <- utils::read.table(paste0(out, ".ld"), header = TRUE, stringsAsFactors = FALSE)
  nHeterozygous <- length(readLines(paste0(out, ".hh")))
  expect_identical(nHeterozygous, sum(calls == 2L & sex == 1L))
  x <- readPlink(base)
  expect_message(
    fit <- ldAll(x, statistics = c("r2", "dPrime")),
    sprintf(
      "ldAll: %d heterozygous haploid calls set missing \\(chromosome X\\)",
      nHeterozygous
    )
  )
  pairs <- paste(peer$SNP_A, peer$SNP_B)
  r2 <- upperByName(fit$delta2, x$markers$marker)[pairs]
  dPrime <- upperByName(fit$dPrime, x$markers$marker)[pairs]
  # PLINK prints 6 significant digits of numbers up to 1: 5e-7 of rounding,
  # and its own fit's convergence
  expect_lt(max(abs(r2 - peer$R2)), 2e-6)
  expect_lt(max(abs(abs(dPrime) - abs(peer$DP))), 2e-6)
  # read as an autosome, the same calls give other numbers: the comparison
  # tells the models apart
  autosome <- readPlink(writeSexedBed(dir, calls, sex, "1", name = "autosome"))
  diploid <- upperByName(ldAll(autosome, statistics = "r2")$delta2, x$markers$marker)[pairs]
  expect_gt(max(abs(diploid - peer$R2)), 1e-3)
})

test_that("the fit maximises the likelihood with haploid terms; its test and counts follow", {
  dir <- withr::local_tempdir()
  sex <- sexOf(120L, seed = 5L)
  calls <- haploidMaleCalls(sex, nMarker = 4L, seed = 8L)
  x <- readPlink(writeSexedBed(dir, calls, sex, "X"))
  haploid <- sex == 1L
  fits <- list(
    maximum = suppressMessages(ldAll(x, fit = "maximum")),
    em = suppressMessages(ldAll(x, fit = "em"))
  )
  for (pair in list(c(1L, 2L), c(1L, 4L), c(2L, 3L))) {
    a <- calls[, pair[1]]
    b <- calls[, pair[2]]
    best <- haploidPairMaximum(a, b, haploid)
    q <- best$q
    d <- q[1] * q[4] - q[2] * q[3]
    r2 <- d^2 / ((q[1] + q[3]) * (q[2] + q[4]) * (q[1] + q[2]) * (q[3] + q[4]))
    # under equilibrium the likelihood is that of each marker's alleles, a
    # diploid individual's two and a haploid one's one
    typed <- a > 0L & b > 0L & !(haploid & (a == 2L | b == 2L))
    copies <- ifelse(haploid[typed], 1, 2)
    alleleShare <- function(g) {
      sum(ifelse(haploid[typed], (g[typed] - 1) / 2, g[typed] - 1)) / sum(copies)
    }
    pA <- 1 - alleleShare(a)
    pB <- 1 - alleleShare(b)
    null <- haploidPairLogLikelihood(c(
      pA * pB, (1 - pA) * pB, pA * (1 - pB),
      (1 - pA) * (1 - pB)
    ), a, b, haploid)
    for (method in names(fits)) {
      fit <- fits[[method]]
      i <- pair[1]
      j <- pair[2]
      info <- paste(method, i, j)
      # the reference EM runs until its frequencies change by less than
      # 1e-13; the package's EM stops by its relative 1e-6 rule on the
      # log-likelihood, short of the maximum
      tolerance <- if (method == "maximum") 1e-6 else 1e-3
      expect_lt(abs(fit$delta2[i, j] - r2), tolerance, label = info)
      expect_lt(abs(fit$d[i, j] - d), tolerance, label = info)
      expect_lt(abs(fit$chiSq[i, j] - 2 * (best$logLikelihood - null)),
        if (method == "maximum") 1e-6 else 1e-2,
        label = info
      )
      expect_identical(fit$nTyped[i, j], sum(typed), info = info)
      expect_identical(fit$n[i, j], length(sex), info = info)
    }
  }
})

test_that("the bounds of D' of haploid pairs are those of the likelihood with haploid terms", {
  dir <- withr::local_tempdir()
  sex <- sexOf(90L, seed = 12L)
  calls <- haploidMaleCalls(sex, nMarker = 5L, seed = 13L)
  x <- readPlink(writeSexedBed(dir, calls, sex, "X"))
  fit <- suppressMessages(ldAll(x, confidence = TRUE))
  for (i in 1:4) {
    for (j in (i + 1):5) {
      expected <- haploidReferenceBounds(calls[, i], calls[, j], sex == 1L, fit$d[i, j])
      # both are grid values k / 100, compared exactly
      expect_identical(c(lower = fit$dPrimeLower[i, j], upper = fit$dPrimeUpper[i, j]), expected,
        info = paste(i, j)
      )
    }
  }
})

test_that("chromosome codes tell who is haploid: males on X and Y, everyone on MT, no one on XY", {
  # copies in males, females and individuals of unknown sex: 1 haploid, 2
  # diploid, 0 untyped
  cases <- data.frame(
    code = c("X", "23", "chrX", "Y", "24", "chrY", "MT", "26", "M", "chrM", "XY", "25", "1"),
    male = c(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2),
    female = c(2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2),
    unknown = c(2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2),
    stringsAsFactors = FALSE
  )
  dir <- withr::local_tempdir()
  sex <- rep(c(1L, 2L, 0L), c(20L, 20L, 10L))
  set.seed(4)
  # calls of every kind in every sex, heterozygous ones too
  calls <- matrix(
    sample(0:3, 2L * length(sex), replace = TRUE, prob = c(1, 4, 4, 4)),
    length(sex)
  )
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    copies <- unlist(case[c("male", "female", "unknown")])[match(sex, c(1L, 2L, 0L))]
    x <- readPlink(writeSexedBed(dir, calls, sex, case$code, name = paste0("c", k)))
    heterozygous <- sum(copies == 1 & calls == 2L)
    kept <- copies > 0 & !(copies == 1 & (calls[, 1] == 2L | calls[, 2] == 2L)) &
      calls[, 1] > 0L & calls[, 2] > 0L
    if (heterozygous > 0) {
      expect_message(fit <- ldAll(x, statistics = "nTyped"),
        sprintf(
          "%d heterozygous haploid calls set missing \\(chromosome %s\\)",
          heterozygous, case$code
        ),
        info = case$code
      )
    } else {
      expect_silent(fit <- ldAll(x, statistics = "nTyped"))
    }
    expect_identical(fit$nTyped[1, 2], sum(kept), info = case$code)
  }
})

test_that("a scan across X and an autosome fits X pairs as haploid, the others as diploid", {
  dir <- withr::local_tempdir()
  sex <- sexOf(200L, seed = 31L)
  xCalls <- haploidMaleCalls(sex, nMarker = 3L, seed = 32L)
  autosomeCalls <- haploidMaleCalls(rep(2L, length(sex)), nMarker = 3L, seed = 33L)
  base <- writeSexedBed(dir, cbind(xCalls, autosomeCalls), sex, "X", name = "mixed")
  bim <- readLines(paste0(base, ".bim"))
  writeLines(c(bim[1:3], sub("^X", "1", bim[4:6])), paste0(base, ".bim"))
  both <- readPlink(base)
  expect_message(
    fit <- ldAll(both),
    sprintf(
      "%d heterozygous haploid calls set missing \\(chromosome X\\)",
      sum(xCalls == 2L & sex == 1L)
    )
  )
  alone <- suppressMessages(ldAll(both[, 1:3]))
  # a pair of X with the autosome reads the males' X calls as diploid
  # homozygotes, their heterozygous calls missing
  xAsDiploid <- xCalls
  xAsDiploid[xCalls == 2L & sex == 1L] <- 0L
  diploid <- ldAll(readPlink(writeSexedBed(dir, cbind(xAsDiploid, autosomeCalls), sex, "1",
    name = "diploid"
  )))
  for (statistic in c("delta2", "dPrime", "chiSq", "nTyped")) {
    expect_identical(unname(fit[[statistic]][1:3, 1:3]), unname(alone[[statistic]]),
      info = statistic
    )
    expect_identical(unname(fit[[statistic]][1:3, 4:6]), unname(diploid[[statistic]][1:3, 4:6]),
      info = statistic
    )
    expect_identical(unname(fit[[statistic]][4:6, 4:6]), unname(diploid[[statistic]][4:6, 4:6]),
      info = statistic
    )
  }
})

test_that("haploid pairs give the same numbers on every kernel path and thread count", {
  dir <- withr::local_tempdir()
  sex <- sexOf(700L, seed = 2L)
  x <- readPlink(writeSexedBed(dir, haploidMaleCalls(sex, nMarker = 70L), sex, "X"))
  for (method in c("maximum", "em")) {
    reference <- NULL
    for (path in c("portable", "popcount", "avx2", "avx512")) {
      for (threads in c(1L, 4L)) {
        fit <- withr::with_options(
          list(Tavilor.kernelPath = path),
          suppressMessages(ldAll(x, fit = method, threads = threads))
        )
        fit$genotypes <- NULL
        if (is.null(reference)) reference <- fit
        expect_identical(fit, reference, info = paste(method, path, threads))
      }
    }
  }
})

test_that("a VCF of haploid male calls on X gives the results of the .bed with the sexes", {
  skip_if_not(hasVcfReader(), "Tavilor was built without htslib")
  dir <- withr::local_tempdir()
  sex <- sexOf(80L, seed = 9L)
  # unknown sex is diploid on X, as females are: the VCF has no unknown sex
  sex[sex == 0L] <- 2L
  calls <- haploidMaleCalls(sex, nMarker = 5L, seed = 6L)
  male <- sex == 1L
  # males' homozygous calls are haploid in the VCF, their heterozygous ones
  # diploid (set missing as the .bed's are)
  diploidText <- c("./.", "0/0", "0/1", "1/1")[calls + 1L]
  haploidText <- c(".", "0", "0/1", "1")[calls + 1L]
  gt <- ifelse(matrix(male, nrow(calls), ncol(calls)), haploidText, diploidText)
  sites <- lapply(seq_len(ncol(calls)), function(m) {
    list(
      chrom = "X", pos = 1000L * m, id = paste0("snp", m), ref = "A", alt = "G",
      gt = gt[, m]
    )
  })
  fromVcf <- readVcf(writeVcf(file.path(dir, "x.vcf"), sprintf("I%d", seq_along(sex)), sites))
  expect_identical(fromVcf$samples$sex, sex)
  expect_identical(fromVcf$calls[["haploid"]], as.numeric(sum(male & calls %in% c(1L, 3L))))
  fromBed <- readPlink(writeSexedBed(dir, calls, sex, "X"))
  message <- sprintf("%d heterozygous haploid calls set missing", sum(male & calls == 2L))
  expect_message(vcfFit <- ldAll(fromVcf), message)
  expect_message(bedFit <- ldAll(fromBed), message)
  for (statistic in c("delta2", "dPrime", "d", "chiSq", "nTyped")) {
    expect_identical(vcfFit[[statistic]], bedFit[[statistic]], info = statistic)
  }
})

test_that("pairs with a multi-allelic marker on X take the haploid likelihood too", {
  skip_if_not(hasVcfReader(), "Tavilor was built without htslib")
  dir <- withr::local_tempdir()
  sex <- sexOf(150L, seed = 21L)
  sex[sex == 0L] <- 2L
  male <- sex == 1L
  set.seed(22)
  # a site of three alleles and two of two, linked through a shared draw;
  # males' calls haploid, a few of them diploid heterozygotes
  n <- length(sex)
  draw <- function() {
    base <- sample(0:2, n, replace = TRUE, prob = c(0.5, 0.3, 0.2))
    second <- ifelse(stats::runif(n) < 0.7, pmin(base, 1L), stats::rbinom(n, 1L, 0.4))
    third <- ifelse(stats::runif(n) < 0.7, second, stats::rbinom(n, 1L, 0.5))
    cbind(base, second, third)
  }
  first <- draw()
  other <- draw()
  gt <- matrix(paste0(first, "/", other), n)
  gt[male, ] <- as.character(first[male, ])
  gt[which(male)[1:3], 1L] <- "0/2"
  gt[which(male)[4:5], 2L] <- "0/1"
  gt[sample(length(gt), 10L)] <- "."
  sites <- lapply(1:3, function(m) {
    list(
      chrom = "X", pos = 1000L * m, id = paste0("m", m), ref = "A",
      alt = if (m == 1L) "G,T" else "G", gt = gt[, m]
    )
  })
  x <- readVcf(writeVcf(file.path(dir, "multi.vcf"), sprintf("I%d", seq_len(n)), sites))
  expect_identical(x$samples$sex, sex)
  codes <- asGenotypeMatrix(x)
  for (method in c("maximum", "em")) {
    expect_message(
      fit <- ldAll(x, fit = method),
      "5 heterozygous haploid calls set missing \\(chromosome X\\)"
    )
    for (pair in list(c(1L, 2L), c(1L, 3L), c(2L, 3L))) {
      i <- pair[1]
      j <- pair[2]
      reference <- haploidCodesFit(
        codes[, c(2 * i - 1, 2 * i)], codes[, c(2 * j - 1, 2 * j)],
        male
      )
      info <- paste(method, i, j)
      expect_identical(fit$nTyped[i, j], reference$nTyped, info = info)
      # the reference EM runs to a change of 1e-12; the package's EM stops
      # by its relative 1e-6 rule on the log-likelihood, short of the maximum
      expect_lt(abs(fit$chiSq[i, j] - 2 * (reference$logLikelihood - reference$null)),
        if (method == "maximum") 1e-6 else 1e-2,
        label = info
      )
    }
  }
})
