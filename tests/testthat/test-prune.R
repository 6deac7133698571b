# ldPrune(): PLINK's pairwise pruning.

test_that("ldPrune keeps what the pair-by-pair rule keeps, for both statistics and any threads", {
  set.seed(21)
  n <- 60
  x <- linkedBiallelic(150, p = stats::runif(n, 0.05, 0.5), linkage = 0.8, missing = 0.03)
  # a monomorphic marker, and a copy of marker 10 (equal frequencies: a tie)
  x[, 9:10] <- 1L
  x[, 41:42] <- x[, 19:20]
  # each frequency one quotient of counts, so that equal fractions are equal
  table <- alleleFrequencies(x)
  frequencies <- ifelse(table$copies > 0, round(table$maf * table$copies) / table$copies, 0)
  cases <- list(
    list(window = 10, step = 3, statistic = "genotype", column = "genotypeR2"),
    list(window = 20, step = 1, statistic = "genotype", column = "genotypeR2"),
    list(window = 8, step = 5, statistic = "haplotype", column = "delta2")
  )
  all <- ldAll(x)
  for (case in cases) {
    r2 <- all[[case$column]]
    expected <- referencePrune(
      n, function(i, j) r2[i, j], frequencies, case$window,
      case$step, 0.2
    )
    for (threads in c(1L, 3L)) {
      pruned <- ldPrune(x, case$window, case$step, 0.2,
        statistic = case$statistic,
        threads = threads
      )
      expect_identical(pruned$isKept, expected, info = paste(case$statistic, case$window))
    }
  }
  expect_false(ldPrune(x)$isKept[5])
})

test_that("ldPrune prunes each chromosome on its own, by position, in markers or bases", {
  set.seed(22)
  x <- linkedBiallelic(200, p = rep(0.3, 12), linkage = 0.9)
  positions <- c(6:1, 1:6) * 1000L
  chromosome <- rep(c("b", "a"), each = 6)
  pruned <- ldPrune(x, window = 3, step = 1, chromosome = chromosome, positions = positions)
  apart <- c(
    ldPrune(x[, 1:12], window = 3, step = 1, positions = positions[1:6])$isKept,
    ldPrune(x[, 13:24], window = 3, step = 1, positions = positions[7:12])$isKept
  )
  expect_identical(pruned$isKept, apart)
  # a window of 2000 bases holds three markers 1000 bases apart
  expect_identical(ldPrune(x, 2000, 1,
    unit = "bases", chromosome = chromosome,
    positions = positions
  )$isKept, pruned$isKept)
  expect_identical(sort(c(pruned$kept, pruned$removed)), 1:12)
})

test_that("ldPrune of a .bed left on disk, read a run of markers at a time, keeps what the pair-by-pair rule keeps", {
  set.seed(23)
  # a chromosome longer than a run of markers laid out at once, and a short one
  sizes <- c(700L, 90L)
  codes <- linkedBiallelic(40,
    p = stats::runif(sum(sizes), 0.05, 0.5), linkage = 0.9,
    missing = 0.02
  )
  # markers without variation past the first run, at 600 and 651
  codes[, c(1199:1200, 1301:1302)] <- 1L
  chromosome <- rep(c("1", "2"), sizes)
  positions <- unlist(lapply(sizes, function(n) seq_len(n) * 100L))
  base <- writeCodesBed(file.path(withr::local_tempdir(), "runs"), codes, positions, chromosome)
  loaded <- readPlink(base)
  table <- alleleFrequencies(loaded)
  frequencies <- ifelse(table$copies > 0, round(table$maf * table$copies) / table$copies, 0)
  r2 <- ldAll(loaded)$genotypeR2
  # the second case's windows skip markers, the two without variation among them
  for (case in list(c(window = 150, step = 7), c(window = 40, step = 60))) {
    expected <- unlist(
      lapply(split(seq_along(chromosome), chromosome), function(markers) {
        referencePrune(
          length(markers), function(i, j) r2[markers[i], markers[j]],
          frequencies[markers], case[["window"]], case[["step"]], 0.2
        )
      }),
      use.names = FALSE
    )
    expect_false(any(expected[c(600L, 651L)]))
    for (threads in c(1L, 3L)) {
      info <- paste(case[["window"]], case[["step"]], threads)
      onDisk <- ldPrune(readPlink(base, load = FALSE), case[["window"]], case[["step"]],
        threads = threads
      )
      expect_identical(onDisk$isKept, expected, info = info)
      inMemory <- ldPrune(loaded, case[["window"]], case[["step"]], threads = threads)
      expect_identical(inMemory$isKept, expected, info = info)
    }
  }
})

test_that("ldPrune removes the marker of the smaller minor allele frequency however slight the difference", {
  # allele codes of one marker: 'homozygotes' of allele 1 first, then
  # 'hets' heterozygotes, then homozygotes of allele 2, the last 'missing'
  # individuals untyped; 'swap' exchanges the codes (the minor allele then 2)
  n <- 1500L
  marker <- function(homozygotes, hets, missing = 0L, swap = FALSE) {
    codes <- cbind(rep(2L, n), rep(2L, n))
    codes[seq_len(homozygotes + hets), 1L] <- 1L
    codes[seq_len(homozygotes), 2L] <- 1L
    if (swap) codes <- 3L - codes
    codes[seq_len(missing) + n - missing, ] <- 0L
    codes
  }
  markers <- list(
    a = marker(400L, 699L), b = marker(400L, 698L, 1L), # 1499/3000, 1498/2998
    c = marker(200L, 600L), d = marker(200L, 598L, 3L, swap = TRUE)
  ) # 1/3 both
  minor <- c(a = 1499, b = 1498, c = 1000, d = 998)
  typed <- c(a = 3000, b = 2998, c = 3000, d = 2994)
  # b's frequency is below a's by 4e-7 of it; c's and d's are equal fractions
  cases <- list(c("a", "b"), c("b", "a"), c("c", "d"), c("d", "c"))
  for (pair in cases) {
    x <- cbind(markers[[pair[1]]], markers[[pair[2]]])
    # the first goes if its frequency is the smaller (exact in integers),
    # the second otherwise, on a tie too
    firstGoes <- minor[pair[1]] * typed[pair[2]] < minor[pair[2]] * typed[pair[1]]
    expected <- if (firstGoes) c(FALSE, TRUE) else c(TRUE, FALSE)
    expect_identical(ldPrune(x, window = 2, step = 1)$isKept, expected,
      info = paste(pair, collapse = " ")
    )
  }
  skip_if(!nzchar(plinkBinary()), "PLINK 1.9 is not installed")
  dir <- withr::local_tempdir()
  x <- do.call(cbind, markers[c("b", "a", "d", "c")])
  base <- writePedMap(x, c(1L, 2L, 1000001L, 1000002L), file.path(dir, "pairs"))
  status <- system2(plinkBinary(), c("--file", base, "--make-bed", "--out", base),
    stdout = FALSE, stderr = FALSE
  )
  expect_identical(status, 0L)
  runPlink(base, file.path(dir, "prune"), "--indep-pairwise", c("500kb", "1", "0.2"))
  pruned <- ldPrune(readPlink(base, load = FALSE), window = 500000, step = 1, unit = "bases")
  expect_identical(pruned$kept, readLines(file.path(dir, "prune.prune.in")))
})

test_that("ldPrune matches plink1.9 --indep-pairwise on for.exercise", {
  skip_if(!nzchar(plinkBinary()), "PLINK 1.9 is not installed")
  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  base <- exerciseFileset(dir, 3000L)
  x <- readPlink(base, load = FALSE)
  cases <- list(
    list(plink = c("50", "5", "0.2"), window = 50, step = 5, unit = "markers"),
    list(plink = c("10", "3", "0.5"), window = 10, step = 3, unit = "markers"),
    list(plink = c("250kb", "1", "0.2"), window = 250000, step = 1, unit = "bases")
  )
  for (case in cases) {
    out <- file.path(dir, "prune")
    runPlink(base, out, "--indep-pairwise", case$plink)
    pruned <- ldPrune(x, case$window, case$step, as.double(case$plink[3]), unit = case$unit)
    expect_identical(pruned$kept, readLines(paste0(out, ".prune.in")),
      info = paste(case$plink, collapse = " ")
    )
    expect_identical(pruned$removed, readLines(paste0(out, ".prune.out")))
  }
  # the allele codes of the same genotypes prune alike
  codes <- asGenotypeMatrix(x)
  expect_identical(ldPrune(codes, positions = markerPositions(x))$isKept, ldPrune(x)$isKept)
})

test_that("ldPrune refuses bad arguments with a message naming them", {
  x <- linkedBiallelic(20, p = c(0.3, 0.4))
  expect_error(ldPrune(x, window = 1), "'window'")
  expect_error(ldPrune(x, step = 0), "'step'")
  expect_error(ldPrune(x, threshold = 2), "'threshold'")
  expect_error(ldPrune(x, unit = "bases"), "'positions'")
  expect_error(ldPrune(x, chromosome = 1), "'chromosome'")
  expect_error(ldPrune(x, statistic = "x"), "'arg'")
})
