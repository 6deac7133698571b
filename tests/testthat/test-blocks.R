# Haplotype blocks: the classes of pairs from their grid likelihoods, the
# rules on tables of pairs with given bounds (PLINK 1.9's, then Gabriel's),
# then genotypes with known haplotype blocks in every input form, then
# PLINK itself.

test_that("the classes of pairs are read off the tails of the grid likelihood, ties included", {
  # Integer likelihoods of total 100, so that every tail and 5% and 95% of
  # the total are exact: each case puts a tail exactly at 5 or 95 (the
  # threshold not passed) or one past it, at every grid point the classes
  # read, with 10 at D' = 1 where the upper tail must not be settled.
  likelihood <- function(at) {
    w <- numeric(101)
    for (point in names(at)) {
      w[round(100 * as.numeric(point)) + 1] <-
        w[round(100 * as.numeric(point)) + 1] + at[[point]]
    }
    w
  }
  cases <- list(
    "S(0.89) exactly 5%" = c("0.89" = 5, "0.3" = 95),
    "S(0.89) past 5%" = c("0.89" = 6, "0.3" = 94),
    "S(0.97) exactly 5%" = c("0.97" = 5, "0.93" = 95),
    "S(0.97) past 5%" = c("0.97" = 6, "0.93" = 94),
    "S(0.98) past 5%, the rest below 0.5" = c("0.98" = 6, "0.4" = 94)
  )
  for (point in c(0.82, 0.72, 0.71, 0.52)) {
    cases[[sprintf("S(%.2f) exactly 95%%", point)]] <-
      stats::setNames(c(10, 85, 5), c("1", point, "0"))
    cases[[sprintf("S(%.2f) past 95%%", point)]] <-
      stats::setNames(c(10, 86, 4), c("1", point, "0"))
  }
  for (name in names(cases)) {
    w <- likelihood(cases[[name]])
    bounds <- shareBounds(w)
    found <- Tavilor:::plinkPairClasses(
      rep(bounds[["lower"]], 4), rep(bounds[["upper"]], 4),
      1:4, Tavilor:::checkBlockRules(
        200000, 0.05, 0.7, 0.98, 0.9, 0.95, c(20000, 30000),
        c(0.8, 0.5), "plink"
      )
    )
    expect_identical(found, vapply(1:4, function(d) gridClass(w, d), 1L), label = name)
  }
  # each pair of cases is one threshold either side, for some distance
  differs <- function(a, b) {
    any(vapply(1:4, function(d) {
      gridClass(likelihood(cases[[a]]), d) !=
        gridClass(likelihood(cases[[b]]), d)
    }, TRUE))
  }
  for (k in seq(1, length(cases) - 1L, by = 2L)) {
    if (k != 5L) {
      expect_true(differs(names(cases)[k], names(cases)[k + 1L]),
        label = names(cases)[k]
      )
    }
  }
})

test_that("the classes of genotype tables are those of their grid likelihood", {
  # the for.exercise pairs of test-bounds.R, with the sign of D at the
  # maximum of the likelihood, each classified as if its markers were 1 to 4
  # apart
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  x <- asGenotypeMatrix(exercise$snps.10[, 4101:4220])
  scan <- ldAll(x, exact = TRUE, confidence = TRUE, threads = 2L)
  rules <- Tavilor:::checkBlockRules(
    200000, 0.05, 0.7, 0.98, 0.9, 0.95, c(20000, 30000),
    c(0.8, 0.5), "plink"
  )
  pairs <- which(upper.tri(scan$d) & !is.na(scan$d), arr.ind = TRUE)
  found <- expected <- matrix(NA_integer_, nrow(pairs), 4L)
  # the grid likelihoods of all pairs at once (helper-bounds.R)
  shares <- gridSharesOfTables(genotypeTables(x, pairs[, 1L], pairs[, 2L]), scan$d[pairs])
  for (k in seq_len(nrow(pairs))) {
    i <- pairs[k, 1L]
    j <- pairs[k, 2L]
    bounds <- Tavilor:::absoluteBounds(scan$dPrimeLower[i, j], scan$dPrimeUpper[i, j])
    found[k, ] <- Tavilor:::plinkPairClasses(
      rep(bounds$lower, 4), rep(bounds$upper, 4), 1:4,
      rules
    )
    w <- if (anyNA(shares[k, ])) NULL else shares[k, ] # NULL: D' not defined
    expected[k, ] <- vapply(1:4, function(d) gridClass(w, d), 1L)
  }
  expect_identical(found, expected)
  # every class is there
  expect_setequal(unique(as.vector(found)), 0:6)
})

test_that("the scan of ldBlocks settles recombination cheaply without changing a class", {
  # pairs whose upper bound is shown at most 0.89 from a few grid points get
  # the bounds (0, 0.89); every other pair its exact bounds
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  x <- exercise$snps.10[, 4001:4300]
  positions <- exercise$snp.support$position[4001:4300]
  for (recombinationUpper in c(0.9, 0.8)) {
    rules <- Tavilor:::checkBlockRules(
      200000, 0.05, 0.7, 0.98, recombinationUpper, 0.95,
      c(20000, 30000), c(0.8, 0.5), "plink"
    )
    fast <- Tavilor:::blockPairs(x, positions, rules, 0, 100L, 2L, "maximum")
    exact <- ldGenome(x,
      chromosome = rep(1, ncol(x)), positions = positions,
      maxDistance = 200000, statistics = c("dPrimeLower", "dPrimeUpper"),
      exact = TRUE, confidence = TRUE
    )
    key <- function(p) paste(p$index1, p$index2)
    fast <- as.data.frame(fast)[match(key(exact), key(fast)), ]
    expect_identical(key(fast), key(exact))
    point <- recombinationUpper - 0.01
    settled <- !is.na(fast$dPrimeLower) & fast$dPrimeLower == 0 &
      abs(fast$dPrimeUpper - point) < 1e-12 & !(exact$dPrimeLower == 0 &
      abs(exact$dPrimeUpper - point) < 1e-12)
    # most pairs are settled so, and only those that are at most 'point'
    expect_gt(mean(settled), 0.5)
    expect_true(all(pmax(abs(exact$dPrimeLower), abs(exact$dPrimeUpper))[settled] <=
      point + 1e-12))
    expect_identical(fast[!settled, c("dPrimeLower", "dPrimeUpper")],
      exact[!settled, c("dPrimeLower", "dPrimeUpper")],
      ignore_attr = TRUE
    )
    classes <- function(p) {
      b <- Tavilor:::absoluteBounds(p$dPrimeLower, p$dPrimeUpper)
      sapply(1:4, function(d) Tavilor:::plinkPairClasses(b$lower, b$upper, d, rules))
    }
    expect_identical(classes(fast), classes(exact), label = paste(recombinationUpper))
  }
})

test_that("PLINK's blocks follow the classes of the pairs within them", {
  # 21 markers: 10 recombination pairs, 4 of neither class and six strong
  # pairs whose lower bound is 0.71 (class 4, not strong) take the run of
  # all 21 below its share of strong pairs (190 of 200), which it passes
  # when these six count as strong, as by Gabriel's rule (196 of 206); 2-21
  # starts with a recombination pair, 1-20 passes (178 of 186)
  recombinations <- c(
    "1-15", "1-16", "2-16", "2-17", "3-17", "3-18", "4-18", "4-19",
    "2-21", "3-21"
  )
  atLowerBound <- stats::setNames(rep(list(c(0.71, 1)), 6), paste0(10:15, "-21"))
  twentyOne <- boundsTable(rep(1, 21),
    classes = c(
      stats::setNames(as.list(rep("recombination", 10)), recombinations),
      stats::setNames(as.list(rep("neither", 4)), c("5-19", "5-20", "6-19", "6-20"))
    ),
    bounds = atLowerBound
  )
  sevenInOne <- rep(1, 7)
  strongPairs <- function(n, pairs) {
    all <- combn(n, 2, paste, collapse = "-")
    boundsTable(rep(1, n), classes = stats::setNames(
      as.list(ifelse(all %in% pairs, "strong", "weak")), all
    ))
  }
  cases <- list(
    "runs apart, a lone marker in none" = list(
      table = boundsTable(c(1, 1, 1, 1, 2, 2, 2, 3, 4, 4)),
      blocks = c("1-4", "5-7", "9-10")
    ),
    "six pairs at the lower bound 0.71" = list(table = twentyOne, blocks = "1-20"),
    "the same by Gabriel's rule" = list(
      table = twentyOne, args = list(rule = "gabriel"),
      blocks = "1-21"
    ),
    # 20 of 21 informative pairs are strong: more than 95%
    "one recombination pair in 21 is allowed" = list(
      table = boundsTable(sevenInOne, classes = list("2-5" = "recombination")),
      blocks = "1-7"
    ),
    # 19 of 21 are not, nor are those of the runs of 5 and 6; of the runs of
    # four, 1-4 and 4-7 pass, 4-7 starts later and is taken first, which
    # leaves 1-4 with an end taken, and 1-3
    "two recombination pairs in 21 split the run" = list(
      table = boundsTable(sevenInOne, classes = list(
        "2-5" = "recombination",
        "3-6" = "recombination"
      )),
      blocks = c("1-3", "4-7")
    ),
    # and one fewer strong pair: 19 of 20
    "pairs at 0.71 do not count as strong" = list(
      table = boundsTable(sevenInOne,
        classes = list("2-5" = "recombination"),
        bounds = list("3-6" = c(0.71, 1))
      ),
      blocks = c("1-2", "3-7")
    ),
    "pairs at 0.72 count as strong" = list(
      table = boundsTable(sevenInOne,
        classes = list("2-5" = "recombination"),
        bounds = list("3-6" = c(0.72, 1))
      ),
      blocks = "1-7"
    ),
    # five markers: with five informative pairs the run is not a block (the
    # pairs of neighbours are, of equal spans: the one that starts later
    # first), with six it is
    "five informative pairs are too few" = list(
      table = strongPairs(5, c("1-5", "1-2", "2-3", "3-4", "4-5")),
      blocks = c("2-3", "4-5")
    ),
    "six informative pairs are enough" = list(
      table = strongPairs(5, c("1-5", "1-2", "2-3", "3-4", "4-5", "2-4")),
      blocks = "1-5"
    ),
    # only the first and last markers are in strong LD: one informative pair
    "non-informative pairs count neither way" = list(
      table = boundsTable(rep(1, 6), classes = stats::setNames(
        as.list(rep("neither", 14)),
        setdiff(combn(6, 2, paste, collapse = "-"), "1-6")
      )),
      blocks = character()
    ),
    # 50 kb apart: 1-5 and 2-6 span exactly 200 kb; the later is taken
    "a block spans at most maxSpan, ties go to the later start" = list(
      table = boundsTable(rep(1, 6), positions = 50000 * (0:5)),
      blocks = "2-6"
    ),
    "two markers span at most 20 kb" = list(
      table = boundsTable(c(1, 1, 2, 2), positions = c(0, 20000, 40001, 60002)),
      blocks = "1-2"
    ),
    "three markers span at most 30 kb" = list(
      table = boundsTable(c(1, 1, 1, 2, 2, 2), positions = c(
        0, 15000, 30000,
        60001, 75001, 90002
      )),
      blocks = c("1-3", "5-6")
    ),
    "no limits on small spans" = list(
      table = boundsTable(c(1, 1, 1), positions = c(0, 21000, 42000)),
      args = list(smallBlockSpans = NULL), blocks = "1-3"
    ),
    "four markers have no limit of their own" = list(
      table = boundsTable(rep(1, 4), positions = c(0, 21000, 42000, 63000)),
      blocks = "1-4"
    ),
    # two markers need a lower bound of 0.82, the other pairs of three and
    # four markers 0.52, the end pair of runs of three or more 0.71
    "the pair of two markers must reach 0.82" = list(
      table = boundsTable(c(1, 1, 2, 2), bounds = list(
        "1-2" = c(0.81, 1),
        "3-4" = c(0.82, 1)
      )),
      blocks = "3-4"
    ),
    "each other pair of three markers must reach 0.52" = list(
      table = boundsTable(c(1, 1, 1, 2, 2, 2), bounds = list(
        "2-3" = c(0.51, 1),
        "5-6" = c(0.52, 1)
      )),
      blocks = c("1-2", "4-6")
    ),
    "each other pair of four markers must reach 0.52" = list(
      table = boundsTable(rep(1, 4), bounds = list("1-3" = c(0.51, 1))),
      blocks = "2-4"
    ),
    "the end pair must reach 0.71" = list(
      table = boundsTable(c(1, 1, 1, 1, 2, 2, 2, 2),
        bounds = list("1-4" = c(0.70, 1), "5-8" = c(0.71, 1))
      ),
      blocks = c("2-4", "5-8")
    ),
    "an upper bound of 0.97 is not strong" = list(
      table = boundsTable(c(1, 1, 2, 2), bounds = list("1-2" = c(0.85, 0.97))),
      blocks = "3-4"
    ),
    "thresholds as given" = list(
      table = boundsTable(c(1, 1, 1, 1), bounds = list("1-4" = c(0.61, 1))),
      args = list(strongLower = 0.6), blocks = "1-4"
    ),
    # a recombination pair is an upper bound below 0.9: two in a run of seven
    # with 19 strong pairs split it, two at 0.9 do not
    "recombination below recombinationUpper only" = list(
      table = boundsTable(sevenInOne, bounds = list("2-5" = c(0.2, 0.9), "3-6" = c(0.2, 0.9))),
      blocks = "1-7"
    ),
    "recombination below recombinationUpper" = list(
      table = boundsTable(sevenInOne, bounds = list("2-5" = c(0.2, 0.89), "3-6" = c(0.2, 0.89))),
      blocks = c("1-3", "4-7")
    )
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    blocks <- do.call(ldBlocks, c(list(case$table), case$args))
    expect_identical(blockRanges(blocks), case$blocks, label = name)
  }
})

test_that("PLINK's blocks are those of its rules read run by run, on random tables", {
  # runs of strong LD broken by recombination, with bounds at and next to
  # every threshold scattered in, at uneven distances that reach the span
  # limits and tie
  set.seed(22)
  for (trial in 1:6) {
    n <- 40L
    groups <- cumsum(stats::runif(n) < 0.2)
    positions <- cumsum(sample(c(500L, 4000L, 10000L, 15000L, 60000L), n,
      replace = TRUE,
      prob = c(4, 4, 2, 2, 1)
    ))
    table <- boundsTable(groups, positions)
    pick <- sample(nrow(table), nrow(table) %/% 4L)
    table$dPrimeLower[pick] <- sample(c(
      0.2, 0.5, 0.51, 0.52, 0.53, 0.7, 0.71, 0.72, 0.73,
      0.81, 0.82, 0.83
    ), length(pick), replace = TRUE)
    table$dPrimeUpper[pick] <- pmax(
      table$dPrimeLower[pick],
      sample(c(0.85, 0.89, 0.9, 0.97, 0.98, 1), length(pick),
        replace = TRUE
      )
    )
    expect_identical(blockRanges(ldBlocks(table)), directPlinkBlocks(table, positions),
      label = paste("trial", trial)
    )
    expect_identical(
      blockRanges(ldBlocks(table,
        maxSpan = 50000, smallBlockSpans = NULL,
        informativeFraction = 0.8
      )),
      directPlinkBlocks(table, positions,
        maxSpan = 50000, fraction = 0.8,
        smallSpans = c(Inf, Inf)
      ),
      label = paste("trial", trial, "other rules")
    )
  }
})

test_that("Gabriel's blocks follow the classes of the pairs within them", {
  sevenInOne <- rep(1, 7)
  cases <- list(
    "runs apart, a lone marker in none" = list(
      table = boundsTable(c(1, 1, 1, 1, 2, 2, 2, 3, 4, 4)),
      blocks = c("1-4", "5-7", "9-10")
    ),
    # 20 of 21 informative pairs are strong: more than 95%
    "one recombination pair in 21 is allowed" = list(
      table = boundsTable(sevenInOne, classes = list("2-5" = "recombination")),
      blocks = "1-7"
    ),
    # 19 of 21 are not; of the runs left, those of four markers without a
    # recombination pair are 1-4 and 4-7, the leftmost is taken first, and
    # 5-7 is what remains
    "two recombination pairs in 21 split the run" = list(
      table = boundsTable(sevenInOne, classes = list(
        "2-5" = "recombination",
        "3-6" = "recombination"
      )),
      blocks = c("1-4", "5-7")
    ),
    # only the first and last markers are in strong LD, and no pair shows
    # recombination
    "non-informative pairs count neither way" = list(
      table = boundsTable(rep(1, 6), classes = stats::setNames(
        as.list(rep("neither", 14)),
        setdiff(combn(6, 2, paste, collapse = "-"), "1-6")
      )),
      blocks = "1-6"
    ),
    # 50 kb apart: 1-5 spans exactly 200 kb and is the leftmost of the
    # widest runs
    "a block spans at most maxSpan" = list(
      table = boundsTable(rep(1, 6), positions = 50000 * (0:5)),
      blocks = c("1-5")
    ),
    "two markers span at most 20 kb" = list(
      table = boundsTable(c(1, 1), positions = c(0, 20001)), blocks = character()
    ),
    # and neither of its pairs of neighbours is within 20 kb
    "three markers span at most 30 kb" = list(
      table = boundsTable(c(1, 1, 1), positions = c(0, 21000, 42000)),
      blocks = character()
    ),
    "no limits on small spans" = list(
      table = boundsTable(c(1, 1, 1), positions = c(0, 21000, 42000)),
      args = list(smallBlockSpans = NULL), blocks = "1-3"
    ),
    "the pair of two markers must exceed 0.8" = list(
      table = boundsTable(c(1, 1, 2, 2), bounds = list(
        "1-2" = c(0.8, 1),
        "3-4" = c(0.81, 1)
      )),
      blocks = "3-4"
    ),
    # the pair 2-3 is non-informative, so 1-3 passes the share of strong
    # pairs, but its lower bound is not above 0.5
    "each pair of three markers must exceed 0.5" = list(
      table = boundsTable(c(1, 1, 1), bounds = list("2-3" = c(0.5, 1))),
      blocks = "1-2"
    ),
    "small-block lower bounds as given" = list(
      table = boundsTable(c(1, 1, 1), bounds = list("2-3" = c(0.5, 1))),
      args = list(smallBlockLower = c(0.8, 0.4)), blocks = "1-3"
    ),
    # 3-5 spans 8 kb, 1-3 2 kb: the wider is taken first, which leaves 1-2
    "the widest span first" = list(
      table = boundsTable(c(1, 1, 1, 2, 2),
        positions = c(0, 1000, 2000, 3000, 10000),
        classes = list("3-4" = "strong", "3-5" = "strong")
      ),
      blocks = c("1-2", "3-5")
    ),
    # 1-3 and 2-4 are the widest runs left; the leftmost is taken
    "the first and last markers must be in strong LD" = list(
      table = boundsTable(c(1, 1, 1, 1), bounds = list("1-4" = c(0.6, 1))),
      blocks = "1-3"
    ),
    "thresholds as given" = list(
      table = boundsTable(c(1, 1, 1, 1), bounds = list("1-4" = c(0.6, 1))),
      args = list(strongLower = 0.5), blocks = "1-4"
    ),
    "a bound equal to a threshold reaches it" = list(
      table = boundsTable(rep(1, 4), bounds = list("1-4" = c(0.7, 0.98))),
      blocks = "1-4"
    ),
    # a pair of markers whose upper bound is just below 0.9 shows
    # recombination; at 0.9 it shows nothing
    "recombination below recombinationUpper only" = list(
      table = boundsTable(rep(1, 4), bounds = list(
        "2-3" = c(0.2, 0.9),
        "1-2" = c(0.2, 0.9)
      )),
      blocks = "1-4"
    ),
    "recombination below recombinationUpper" = list(
      table = boundsTable(rep(1, 4), bounds = list(
        "2-3" = c(0.2, 0.89),
        "1-2" = c(0.2, 0.9)
      )),
      blocks = "3-4"
    )
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    blocks <- do.call(ldBlocks, c(list(case$table, rule = "gabriel"), case$args))
    expect_identical(blockRanges(blocks), case$blocks, label = name)
  }
})

test_that("Gabriel's blocks are those of the rules read pair by pair, on random tables", {
  # runs of strong LD broken by recombination, with every class and bound
  # scattered in, at uneven distances that reach the span limits
  set.seed(21)
  for (trial in 1:6) {
    n <- 40L
    groups <- cumsum(stats::runif(n) < 0.2)
    positions <- cumsum(sample(c(500L, 4000L, 12000L, 60000L), n,
      replace = TRUE,
      prob = c(4, 4, 2, 1)
    ))
    table <- boundsTable(groups, positions)
    pick <- sample(nrow(table), nrow(table) %/% 5L)
    table$dPrimeLower[pick] <- round(stats::runif(length(pick), 0, 0.95), 2)
    table$dPrimeUpper[pick] <- pmax(
      table$dPrimeLower[pick],
      sample(c(0.85, 0.9, 0.95, 0.98, 1), length(pick),
        replace = TRUE
      )
    )
    expect_identical(blockRanges(ldBlocks(table, rule = "gabriel")),
      directBlocks(table, positions),
      label = paste("trial", trial)
    )
    expect_identical(
      blockRanges(ldBlocks(table,
        maxSpan = 50000, smallBlockSpans = NULL,
        informativeFraction = 0.8, rule = "gabriel"
      )),
      directBlocks(table, positions,
        maxSpan = 50000, fraction = 0.8,
        smallSpans = c(Inf, Inf)
      ),
      label = paste("trial", trial, "other rules")
    )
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
    table = function() {
      ldBlocks(ldGenome(codes,
        chromosome = rep(1, length(positions)),
        positions = positions, maxDistance = 200000,
        statistics = c("dPrimeLower", "dPrimeUpper"),
        confidence = TRUE
      ))
    }
  )
  calls <- matrix(as.raw(1L + (codes[, c(TRUE, FALSE)] - 1L) + (codes[, c(FALSE, TRUE)] - 1L)),
    nrow(codes),
    dimnames = list(seq_len(nrow(codes)), seq_along(positions))
  )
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
    "missing genotypes are not counted" = list(
      codes = c(1, 2, 0, 0, 2, 2, 0, 0),
      frequency = 1 / 4
    ),
    "a missing copy is not counted" = list(
      codes = c(1, 0, 2, 2, 2, 2, 1, 1),
      frequency = 3 / 7
    ),
    "three alleles: all but the most common" = list(
      codes = c(1, 3, 3, 3, 2, 3, 3, 1),
      frequency = 3 / 8
    ),
    "one allele" = list(codes = c(2, 2, 2, 2, 0, 0, 2, 2), frequency = 0),
    "no typed allele" = list(codes = rep(0, 8), frequency = 0)
  )
  codes <- sapply(cases, function(case) case$codes)
  codes <- matrix(as.integer(codes), nrow = 4L)
  expected <- vapply(cases, function(case) case$frequency, 1)
  frequency <- Tavilor:::minorAlleleFrequency(Tavilor:::codePanel(codes))
  expect_equal(frequency, unname(expected), tolerance = 1e-15)
  # the same from SnpMatrix calls (0 missing, 1 to 3 the genotypes), in
  # slices of markers
  calls <- matrix(as.raw(c(1, 2, 3, 1, 0, 3, 3, 3)), 4L)
  panel <- list(
    nMarker = 2L, nIndividuals = 4L, cellsPerMarker = 1,
    slice = function(markers) calls[, markers, drop = FALSE]
  )
  expect_equal(Tavilor:::minorAlleleFrequency(panel), c(3 / 8, 0), tolerance = 1e-15)
  # and from .bed codes, of seven individuals (a byte of padding codes at
  # the end of each SNP)
  set.seed(16)
  calls <- matrix(as.raw(sample(0:3, 7 * 40, replace = TRUE)), 7L)
  bed <- Tavilor:::newGenotypes(
    data.frame(marker = paste0("s", 1:40)),
    data.frame(individual = paste0("i", 1:7)),
    Tavilor:::packBedCalls(calls)
  )
  panel$nMarker <- 40L
  panel$nIndividuals <- 7L
  expect_equal(Tavilor:::bedMinorAlleleFrequency(bed), Tavilor:::minorAlleleFrequency(panel),
    tolerance = 1e-15
  )
})

test_that("blocks of a reader's object stay on each chromosome", {
  set.seed(13)
  # one run of SNPs in complete LD, cut by the chromosome boundary
  data <- blockGenotypes(list(rbind(rep(1, 6), rep(2, 6), c(1, 1, 2, 2, 1, 1))))
  dir <- withr::local_tempdir()
  reader <- readPlinkText(writePedMap(data$codes, data$positions, file.path(dir, "two"),
    chromosome = c(1, 1, 1, 2, 2, 2)
  ))
  blocks <- ldBlocks(reader)
  expect_identical(blockRanges(blocks), c("1-3", "4-6"))
  expect_identical(blocks$chromosome, c("1", "2"))
})

test_that("the blocks outline the heatmap of the scan", {
  set.seed(14)
  data <- threeBlocks(100L)
  scan <- ldDist(data$codes,
    positions = data$positions, maxDistance = 200000,
    confidence = TRUE
  )
  blocks <- ldBlocks(scan)
  file <- file.path(withr::local_tempdir(), "blocks.png")
  grDevices::png(file, width = 600, height = 400)
  plot(scan, statistic = "dPrime", triangle = TRUE, blocks = blocks)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
  expect_identical(
    Tavilor:::checkBlocks(blocks, length(data$positions)),
    data.frame(first = blocks$first, last = blocks$last)
  )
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
    list(
      list(table[c("index1", "index2", "dPrimeLower", "dPrimeUpper")]),
      "'positions' must be given when"
    ),
    list(list(table, maxSpan = -1), "'maxSpan' must be a single non-negative number"),
    # a span longer than any between 32-bit positions, refused before any scan
    list(
      list(codes, positions = seq_len(15), maxSpan = 1e12),
      "'maxSpan' must be a single non-negative number of at most 2^31 - 1"
    ),
    list(list(table, minMaf = 0.6), "'minMaf' must be at most 0.5"),
    list(list(table, strongLower = 2), "'strongLower' must be a single number between 0 and 1"),
    list(list(table, informativeFraction = NA), "'informativeFraction' must be"),
    list(list(table, strongLower = 0.99), "'strongLower' must be at most 'strongUpper'"),
    list(list(table, recombinationUpper = 0.99), "'recombinationUpper' must be at most"),
    list(list(table, smallBlockSpans = 1), "'smallBlockSpans' must be NULL or two"),
    list(list(table, smallBlockLower = c(0.5, 2)), "'smallBlockLower' must be two numbers"),
    list(list(table, chromosome = c("1", NA, "1")), "'chromosome' must not contain NA"),
    list(list(codes, positions = seq_len(15), lumpThreshold = 2), "'lumpThreshold'"),
    list(list(table, rule = "haploview"), "'rule' must be \"plink\" or \"gabriel\""),
    list(list(table, founders = NA), "'founders'"),
    list(list(table, strongLower = 0.5), "'strongLower' must be above 0.5 and below 0.81"),
    list(
      list(table, strongUpper = 0.83, recombinationUpper = 0.8),
      "'strongUpper' must be above 0.83"
    )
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
    stdout = FALSE, stderr = FALSE
  )
  details <- utils::read.table(paste0(base, ".blocks.det"),
    header = TRUE,
    stringsAsFactors = FALSE
  )
  blocks <- ldBlocks(readPlinkText(base))
  expect_identical(vapply(blocks$markers, paste, "", collapse = "|"), details$SNPS)
  expect_identical(blocks$firstPosition, details$BP1)
  expect_identical(blocks$lastPosition, details$BP2)
})

test_that("only founders count where the sample table gives parents", {
  # 300 founders with three known blocks and 300 children whose alleles are
  # drawn at random: with them the LD of the blocks is gone
  set.seed(17)
  data <- threeBlocks()
  children <- matrix(sample(1:2, length(data$codes), replace = TRUE), nrow(data$codes))
  codes <- rbind(data$codes, children)
  fathers <- c(rep("0", nrow(data$codes)), rep("I1", nrow(children)))
  dir <- withr::local_tempdir()
  reader <- readPlinkText(writePedMap(codes, data$positions, file.path(dir, "family"),
    fathers = fathers
  ))
  expect_identical(blockRanges(ldBlocks(reader)), data$blocks)
  everyone <- ldBlocks(reader, founders = FALSE)
  expect_false(identical(blockRanges(everyone), data$blocks))
  # the genotypes alone give no pedigree: all count
  expect_identical(
    blockRanges(ldBlocks(codes, positions = data$positions)),
    blockRanges(everyone)
  )
})

test_that("four for.exercise SNPs make PLINK's block of two, not one of four", {
  # rs6602814 to rs1326207: by Gabriel's reading of the bounds three pairs
  # are strong and none shows recombination; by PLINK's, the block of four
  # fails (two of its other pairs are of class 1) and rs6602814-rs7918717
  # is a block of two (lower bound 0.95)
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  snps <- match(
    c("rs6602814", "rs7918717", "rs7895451", "rs1326207"),
    colnames(exercise$snps.10)
  )
  expect_identical(snps, 4131:4134)
  x <- exercise$snps.10[, snps]
  positions <- exercise$snp.support$position[snps]
  expect_identical(
    ldBlocks(x, positions = positions)$markers,
    list(c("rs6602814", "rs7918717"))
  )
  expect_identical(
    ldBlocks(x, positions = positions, rule = "gabriel")$markers,
    list(colnames(x))
  )
})

test_that("PLINK 1.9 makes the same blocks of a region of for.exercise, founders only", {
  plink <- plinkBinary()
  skip_if(!nzchar(plink), "PLINK 1.9 is not installed")
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  snps <- 3901:4400
  x <- exercise$snps.10[, snps]
  support <- exercise$snp.support[snps, ]
  # every fifth individual the child of the first
  fathers <- ifelse(seq_len(nrow(x)) %% 5L == 0L, rownames(x)[1L], "0")
  base <- file.path(withr::local_tempdir(), "region")
  utils::capture.output(snpStats::write.plink(
    base,
    snps = x, pedigree = rep("F", nrow(x)), id = rownames(x), father = fathers,
    mother = rep("0", nrow(x)), sex = rep(1L, nrow(x)), phenotype = rep(-9, nrow(x)),
    chromosome = rep(10L, ncol(x)), position = support$position,
    allele.1 = as.character(support$A1), allele.2 = as.character(support$A2)
  ))
  runs <- list(
    default = list(plink = character(), ours = list()),
    options = list(
      plink = c(
        "--blocks-max-kb", "60", "--blocks-strong-lowci",
        "0.6", "--blocks-recomb-highci", "0.85",
        "--blocks-inform-frac", "0.9"
      ),
      ours = list(
        maxSpan = 60000, strongLower = 0.6,
        recombinationUpper = 0.85,
        informativeFraction = 0.9
      )
    ),
    spans = list(plink = "no-small-max-span", ours = list(smallBlockSpans = NULL))
  )
  genotypes <- readPlink(base)
  for (name in names(runs)) {
    run <- runs[[name]]
    modifiers <- c("no-pheno-req", grep("^no-small", run$plink, value = TRUE))
    status <- system2(plink, c(
      "--bfile", base, "--blocks", modifiers,
      grep("^no-small", run$plink, value = TRUE, invert = TRUE),
      "--out", base
    ), stdout = FALSE, stderr = FALSE)
    expect_identical(status, 0L)
    details <- utils::read.table(paste0(base, ".blocks.det"),
      header = TRUE,
      colClasses = "character"
    )
    blocks <- do.call(ldBlocks, c(list(genotypes), run$ours))
    expect_gt(nrow(blocks), 20L)
    expect_identical(vapply(blocks$markers, paste, "", collapse = "|"), details$SNPS,
      label = name
    )
    # and the same file, byte for byte
    ours <- paste0(base, "-ours.blocks.det")
    writeBlocks(blocks, ours)
    expect_identical(readLines(ours), readLines(paste0(base, ".blocks.det")), label = name)
  }
})

test_that("blocks of a .bed left on disk are those of the one in memory", {
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  snps <- c(4001:4150, 9001:9150)
  support <- exercise$snp.support[snps, ]
  x <- exercise$snps.10[1:400, snps]
  base <- file.path(withr::local_tempdir(), "two")
  # two chromosomes, and a few children, who take no part
  utils::capture.output(snpStats::write.plink(
    base,
    snps = x, pedigree = rep("F", nrow(x)), id = rownames(x),
    father = ifelse(seq_len(nrow(x)) %% 7L == 0L, rownames(x)[1L], "0"),
    mother = rep("0", nrow(x)), sex = rep(1L, nrow(x)), phenotype = rep(-9, nrow(x)),
    chromosome = rep(c(3L, 10L), each = 150L), position = support$position,
    allele.1 = as.character(support$A1), allele.2 = as.character(support$A2)
  ))
  inMemory <- ldBlocks(readPlink(base))
  onDisk <- ldBlocks(readPlink(base, load = FALSE), threads = 2)
  expect_identical(onDisk, inMemory)
  expect_setequal(inMemory$chromosome, c("3", "10"))
})

test_that("writeBlocks writes the columns of PLINK's .blocks.det", {
  table <- boundsTable(c(1, 1, 1, 2, 2, 3), positions = c(
    1000, 2500, 4000, 31000, 31001,
    50000
  ))
  blocks <- ldBlocks(table, chromosome = rep("7", 6), markerNames = paste0("rs", 1:6))
  file <- file.path(withr::local_tempdir(), "out.blocks.det")
  writeLines("an older file", file)
  expect_identical(writeBlocks(blocks, file), normalizePath(file))
  lines <- readLines(file)
  # fields right-aligned in 4, 13, 13, 13 and 7 characters, then the names
  expect_identical(lines, c(
    " CHR          BP1          BP2           KB  NSNPS SNPS",
    "   7         1000         4000        3.001      3 rs1|rs2|rs3",
    "   7        31000        31001        0.002      2 rs4|rs5"
  ))
  read <- utils::read.table(file, header = TRUE, colClasses = "character")
  expect_identical(as.numeric(read$KB), (blocks$span + 1) / 1000)
  # gzip by the name, as the same lines
  compressed <- file.path(dirname(file), "out.blocks.det.gz")
  writeBlocks(blocks, compressed)
  connection <- gzfile(compressed, "r")
  expect_identical(readLines(connection), lines)
  close(connection)
  expect_identical(system2("gzip", c("-cd", shQuote(compressed)), stdout = TRUE), lines)
  writeBlocks(blocks[0, ], file)
  expect_identical(readLines(file), lines[1])
  expect_error(writeBlocks(table, file), "'blocks' must be a result of ldBlocks()")
  expect_error(writeBlocks(blocks, file.path(file, "no", "such")), "does not exist")
  spaced <- blocks
  spaced$markers[[1]][1] <- "rs 1"
  expect_error(writeBlocks(spaced, file), "must not contain spaces")
})

test_that("the native block scan makes the blocks of the plain-R rule", {
  # referencePlinkBlocks (helper-blocks.R) reads the bounds of the package's
  # exact scan with findBlocks; ldBlocks classifies the pairs from their
  # genotype tables and takes the blocks natively. Blocks must be the same
  # markers exactly: no tolerance.
  skip_if_not_installed("snpStats")
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  rules <- list(
    default = list(),
    options = list(
      maxSpan = 60000, strongLower = 0.6, recombinationUpper = 0.85,
      informativeFraction = 0.9
    ),
    spans = list(smallBlockSpans = NULL, smallBlockLower = c(0.75, 0.6)),
    strict = list(strongUpper = 0.99, minMaf = 0.2, informativeFraction = 1)
  )
  regions <- list(3901:4400, 9001:9400)
  dir <- withr::local_tempdir()
  for (snps in regions) {
    calls <- exercise$snps.10[, snps]
    support <- exercise$snp.support[snps, ]
    positions <- support$position
    # and in their two-bit form, whose rare markers (a few in each region)
    # the native scan finds itself
    base <- file.path(dir, snps[1L])
    utils::capture.output(snpStats::write.plink(
      base,
      snps = calls, chromosome = rep(10L, ncol(calls)), position = positions,
      allele.1 = as.character(support$A1), allele.2 = as.character(support$A2)
    ))
    inputs <- list(SnpMatrix = calls, bed = readPlink(base))
    for (name in names(rules)) {
      for (input in names(inputs)) {
        x <- inputs[[input]]
        ours <- do.call(ldBlocks, c(list(x, positions = positions, threads = 3), rules[[name]]))
        reference <- do.call(referencePlinkBlocks, c(list(x, positions), rules[[name]]))
        label <- sprintf("SNPs %d.. (%s) with rules %s", snps[1L], input, name)
        if (name == "default") expect_gt(length(reference), 10L, label = label)
        expect_identical(blockRanges(ours), reference, label = label)
        oneThread <- do.call(ldBlocks, c(
          list(x, positions = positions, threads = 1),
          rules[[name]]
        ))
        expect_identical(oneThread, ours, label = label)
      }
    }
  }
})

test_that("markers without bounds, missing codes and unsorted positions natively", {
  set.seed(31)
  data <- threeBlocks(200L)
  codes <- data$codes
  # missing codes throughout, a marker without a second allele among those
  # typed (no pair has bounds with minMaf = 0: it must take no part), and
  # the markers given out of position order
  codes[sample(length(codes), 400L)] <- 0L
  codes[, 7:8] <- 1L
  shuffle <- sample(ncol(codes) %/% 2L)
  shuffled <- codes[, as.vector(rbind(2L * shuffle - 1L, 2L * shuffle))]
  positions <- data$positions[shuffle]
  for (minMaf in c(0, 0.05)) {
    ours <- ldBlocks(shuffled, positions = positions, minMaf = minMaf)
    reference <- referencePlinkBlocks(shuffled, positions, minMaf = minMaf)
    expect_identical(blockRanges(ours), reference, label = paste("minMaf", minMaf))
    expect_false(any(ours$markers %in% "4"))
  }
})
