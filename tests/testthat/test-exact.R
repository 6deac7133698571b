# The maximum of the likelihood, the R functions' default (fit = "maximum";
# exact = TRUE in earlier releases): for two two-allele markers the most
# likely root of the likelihood equation in the phase of the double
# heterozygotes, solved directly; for the others the EM run until its
# frequencies settle. The statistics follow from the maximum as they follow
# from the EM's estimates with fit = "em".

# snpStats' ld() solves the same likelihood equation by its own iterations:
# the default agrees within 1e-9 in r-squared and 1e-8 in D' (measured by
# bench/case.R agreement-snpStats: 9e-14 and 8e-12 on ceph.1mb, 1.1e-11 and
# 3.7e-9 on the 2,000 SNPs of for.exercise). Where the maximum lies at D' = 1
# (a haplotype count of 0 at the maximum) snpStats stops up to 3e-8 short of
# it (two pairs of yri.1mb, 3.3e-8 in D' and 2.5e-9 in r-squared; the
# likelihood still rises up to D' = 1), so yri.1mb is compared with that
# allowance on those pairs only.
r2Tolerance <- 1e-9
dPrimeTolerance <- 1e-8

# r-squared and |D'| of every pair of a SnpMatrix, from ldAll() and from
# snpStats, with the pairs snpStats leaves undefined (a SNP without variation)
# set aside and counted.
exactAgainstSnpStats <- function(snps) {
  ours <- ldAll(snps)
  # every pair i < j once: snpStats' band of full depth (its square matrix
  # would fit every pair twice)
  peer <- snpStats::ld(snps, depth = ncol(snps) - 1L, stats = c("R.squared", "D.prime"))
  upper <- upper.tri(ours$delta2)
  r2 <- as.matrix(peer$R.squared)[upper]
  dPrime <- abs(as.matrix(peer$D.prime)[upper])
  defined <- !is.na(r2)
  list(
    r2 = abs(ours$delta2[upper] - r2)[defined],
    dPrime = abs(ours$dPrime[upper] - dPrime)[defined],
    atOne = (abs(ours$dPrime[upper] - 1) < 1e-12)[defined],
    compared = sum(defined), undefined = sum(!defined)
  )
}

test_that("the default r-squared and D' equal snpStats ld() on every pair of HapMap data", {
  skip_if_not_installed("snpStats")
  loadNamespace("snpStats")
  ldExample <- new.env()
  utils::data("ld.example", package = "snpStats", envir = ldExample)
  exercise <- new.env()
  utils::data("for.exercise", package = "snpStats", envir = exercise)
  sets <- list(
    ceph.1mb = ldExample$ceph.1mb, yri.1mb = ldExample$yri.1mb,
    for.exercise = exercise$snps.10[, 1:2000]
  )
  for (name in names(sets)) {
    snps <- sets[[name]]
    # snpStats has no value for the pairs of a SNP without variation
    fixed <- sum(snpStats::col.summary(snps)$MAF == 0, na.rm = TRUE)
    nSnp <- ncol(snps)
    expected <- choose(nSnp - fixed, 2)
    found <- exactAgainstSnpStats(snps)
    expect_equal(found$compared, expected, label = paste(name, "pairs compared"))
    expect_lt(max(found$r2[!found$atOne]), r2Tolerance,
      label = paste(name, "largest |dr2| below D' = 1")
    )
    expect_lt(max(found$r2), if (name == "yri.1mb") 5e-9 else r2Tolerance,
      label = paste(name, "largest |dr2|")
    )
    expect_lt(max(found$dPrime[!found$atOne]), dPrimeTolerance,
      label = paste(name, "largest |dD'| below D' = 1")
    )
    expect_lt(max(found$dPrime), if (name == "yri.1mb") 5e-8 else dPrimeTolerance,
      label = paste(name, "largest |dD'|")
    )
  }
})

test_that("on rs7291429 with rs7289964 the EM stops far from the maximum, the default reaches it", {
  skip_if_not_installed("snpStats")
  loadNamespace("snpStats")
  ldExample <- new.env()
  utils::data("ld.example", package = "snpStats", envir = ldExample)
  snps <- ldExample$ceph.1mb[, c("rs7291429", "rs7289964")]
  peer <- snpStats::ld(snps[, 1], snps[, 2], stats = c("R.squared", "D.prime"))
  peerR2 <- as.numeric(as.matrix(peer$R.squared))
  peerDPrime <- abs(as.numeric(as.matrix(peer$D.prime)))
  default <- ldAll(snps, fit = "em")
  exact <- ldAll(snps)
  # the EM's stopping rule is met one step from the uniform start
  expect_gt(abs(default$dPrime[1, 2] - peerDPrime), 0.5)
  expect_gt(abs(default$delta2[1, 2] - peerR2), 0.01)
  expect_lt(abs(exact$dPrime[1, 2] - peerDPrime), dPrimeTolerance)
  expect_lt(abs(exact$delta2[1, 2] - peerR2), r2Tolerance)
  expect_identical(exact$fit, "maximum")
  expect_identical(default$fit, "em")
  # both fits share the equilibrium fit, so the larger chiSq is the more
  # likely estimate
  expect_gt(exact$chiSq[1, 2], default$chiSq[1, 2])
  expect_equal(exact$lod[1, 2], exact$chiSq[1, 2] / (2 * log(10)), tolerance = 1e-12)
  expect_equal(exact$pValue[1, 2], stats::pchisq(exact$chiSq[1, 2], 1, lower.tail = FALSE),
    tolerance = 1e-6
  )
  expect_identical(exact$nTyped, default$nTyped)
})

# Constructed tables (counts of genotypes 1/1-1/1, 1/2-1/1, 2/2-1/1, 1/1-1/2,
# 1/2-1/2, ..., first marker fastest), each against the brute-force maximum.
# optimize() places a maximum to about the square root of the machine
# precision (measured: 5e-9 relative in r-squared and D'), so the comparison
# allows 1e-6, the target of the peer comparison.
constructedTables <- list(
  # two interior local maxima (at phase shares 0.15 and 0.88, and 0.18 and
  # 0.86), the larger at the lower share and at the higher; the default
  # reaches the larger
  larger_at_low_phase = c(1, 1, 0, 2, 10, 0, 2, 3, 0),
  larger_at_high_phase = c(1, 1, 0, 0, 8, 1, 2, 0, 1),
  # two local maxima (0.09 and 0.85) where the default ends near the smaller
  default_at_smaller = c(0, 0, 3, 1, 13, 2, 0, 2, 4),
  # no double heterozygote: the haplotypes are counted
  no_double_heterozygote = c(7, 3, 1, 2, 0, 4, 1, 5, 6),
  # only double heterozygotes: two maxima of the same height, r2 = D' = 1
  only_double_heterozygotes = c(0, 0, 0, 0, 9, 0, 0, 0, 0),
  # double heterozygotes and one other genotype
  double_heterozygotes_and_one = c(0, 0, 0, 0, 6, 0, 0, 0, 2),
  # a flat likelihood: rare second allele at both markers
  rare_alleles = c(40, 1, 0, 1, 1, 0, 0, 0, 0)
)

test_that("default fits of constructed tables are the brute-force maximum", {
  for (name in names(constructedTables)) {
    table <- constructedTables[[name]]
    expected <- gridMaximum(table)
    fit <- ldAll(tableGenotypes(table))
    expect_equal(fit$delta2[1, 2], expected$measures[["r2"]], tolerance = 1e-6, label = name)
    expect_equal(fit$dPrime[1, 2], expected$measures[["dPrime"]],
      tolerance = 1e-6,
      label = name
    )
    # chiSq against the likelihood of equilibrium (sample allele frequencies)
    pA <- expected$q[1] + expected$q[3]
    pB <- expected$q[1] + expected$q[2]
    null <- twoAlleleLogLikelihood(table, c(
      pA * pB, (1 - pA) * pB, pA * (1 - pB),
      (1 - pA) * (1 - pB)
    ))
    expect_equal(fit$chiSq[1, 2], 2 * (expected$logLikelihood - null),
      tolerance = 1e-6,
      label = name
    )
  }
  # the first two fixtures have two interior local maxima of different heights
  for (name in c("larger_at_low_phase", "larger_at_high_phase")) {
    peaks <- gridMaximum(constructedTables[[name]])
    expect_length(peaks$peaks, 2)
    expect_true(all(peaks$peaks > 0 & peaks$peaks < 1))
    expect_gt(abs(diff(peaks$peakValues)), 0.1)
  }
  expect_lt(gridMaximum(constructedTables$larger_at_low_phase)$u, 0.5)
  expect_gt(gridMaximum(constructedTables$larger_at_high_phase)$u, 0.5)
  # the default's D' is that of the smaller maximum, far from the larger
  smaller <- gridMaximum(constructedTables$default_at_smaller)
  expect_length(smaller$peaks, 2)
  default <- ldAll(tableGenotypes(constructedTables$default_at_smaller), fit = "em")
  expect_gt(abs(default$dPrime[1, 2] - smaller$measures[["dPrime"]]), 0.2)
})

# snpStats has no value for a table of double heterozygotes alone.
test_that("default fits of constructed tables equal snpStats ld()", {
  skip_if_not_installed("snpStats")
  loadNamespace("snpStats")
  for (name in setdiff(names(constructedTables), "only_double_heterozygotes")) {
    table <- constructedTables[[name]]
    peer <- snpStats::ld(tableSnpMatrix(table)[, 1], tableSnpMatrix(table)[, 2],
      stats = c("R.squared", "D.prime")
    )
    fit <- ldAll(tableGenotypes(table))
    expect_lt(abs(fit$delta2[1, 2] - as.numeric(as.matrix(peer$R.squared))), r2Tolerance,
      label = name
    )
    expect_lt(abs(fit$dPrime[1, 2] - abs(as.numeric(as.matrix(peer$D.prime)))), dPrimeTolerance,
      label = name
    )
  }
})

test_that("default fits of pairs without variation have no LD statistics", {
  # second marker: code 2 occurs only in an individual not typed at the
  # first, so among the typed it is monomorphic with two classes (the
  # two-allele fit); third marker: a single class (the general fit)
  first <- rbind(repeatGenotype(1, 2, 6), repeatGenotype(2, 2, 4), c(0, 0))
  second <- rbind(repeatGenotype(1, 1, 10), c(2, 2))
  third <- repeatGenotype(1, 1, 11)
  fit <- ldAll(genotypeMatrix(first, second, third))
  for (cell in list(c(1, 2), c(1, 3))) {
    i <- cell[1]
    j <- cell[2]
    for (statistic in c("delta2", "dPrime", "chiSq", "pValue", "lod")) {
      expect_identical(fit[[statistic]][i, j], NA_real_, label = statistic)
    }
    expect_identical(fit$df[i, j], NA_integer_)
  }
  expect_equal(fit$nTyped[1, 2], 10L)
})

test_that("default fits of multi-allelic pairs reach the converged EM", {
  withr::local_seed(16)
  pairs <- list(
    # three and four alleles without LD: a flat likelihood, on which the
    # default stops short (D' 6e-4 below the maximum)
    independent = haplotypeGenotypes(80, outer(c(0.5, 0.3, 0.2), c(0.4, 0.3, 0.2, 0.1))),
    # strong LD with rare alleles
    linked_rare = haplotypeGenotypes(60, rbind(
      c(0.80, 0.02, 0.01), c(0.01, 0.10, 0.00),
      c(0.00, 0.01, 0.05)
    ))
  )
  for (name in names(pairs)) {
    genotypes <- pairs[[name]]
    expected <- convergedEm(genotypes)
    default <- ldAll(genotypes, fit = "em")
    fit <- ldAll(genotypes)
    # the EM stops once no frequency changes by 1e-10; its distance from the
    # fixed point is that over one less the rate of convergence, well below
    # 1e-7 for these pairs
    expect_equal(fit$dPrime[1, 2], expected$dPrime, tolerance = 1e-7, label = name)
    expect_equal(fit$chiSq[1, 2], expected$chiSq, tolerance = 1e-7, label = name)
    expect_gte(fit$chiSq[1, 2], default$chiSq[1, 2] - 1e-9)
  }
})

test_that("fits at the maximum are the same on one thread and on several, in every scan", {
  skip_if_not_installed("snpStats")
  loadNamespace("snpStats")
  ldExample <- new.env()
  utils::data("ld.example", package = "snpStats", envir = ldExample)
  snps <- ldExample$ceph.1mb[, 1:150]
  positions <- ldExample$support.ld[colnames(snps), "Position"]
  statistics <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")
  one <- ldAll(snps, threads = 1)
  several <- ldAll(snps, threads = 4)
  for (statistic in statistics) {
    expect_identical(several[[statistic]], one[[statistic]], label = statistic)
  }
  # the band and distance scans give the cells of the all-pairs scan
  band <- ldBand(snps, bandWidth = 5, threads = 3)
  for (k in 1:5) {
    first <- seq_len(150 - k)
    expect_identical(unname(band$dPrime[k, first]), one$dPrime[cbind(first, first + k)])
  }
  near <- ldDist(snps, positions, maxDistance = 20000, threads = 3)
  inRange <- !is.na(near$dPrime) & upper.tri(near$dPrime)
  expect_gt(sum(inRange), 100)
  expect_identical(near$dPrime[inRange], one$dPrime[inRange])
  expect_identical(near$chiSq[inRange], one$chiSq[inRange])
  genome <- ldGenome(snps,
    chromosome = rep(22L, 150), positions = positions,
    maxDistance = 20000, windowSize = 40, threads = 2
  )
  expect_identical(nrow(genome), sum(inRange))
  for (statistic in c("dPrime", "chiSq", "pValue")) {
    expect_identical(genome[[statistic]], one[[statistic]][cbind(genome$index1, genome$index2)],
      label = statistic
    )
  }
})

# The LD report prints the fit the scan makes: by default the maximum.
test_that("the verbose report of a scan prints the fit it makes", {
  x <- tableGenotypes(constructedTables$default_at_smaller)
  reportRow <- function(fit) {
    report <- captureConsole(invisible(ldAll(x, verbose = TRUE, fit = fit)))
    expect_identical(report$status, 0L)
    rows <- grep("^ +1 +2 ", report$lines, value = TRUE)
    expect_length(rows, 1)
    fields <- strsplit(trimws(rows), " +")[[1]]
    stats::setNames(
      as.numeric(fields[8:13]),
      c("chiSq", "pValue", "delta", "delta2", "dPrime", "d")
    )
  }
  printed <- reportRow("maximum")
  fit <- ldAll(x)
  # the report's precision, rounded by the same C formatting
  shown <- function(value, digits) as.numeric(sprintf("%.*f", digits, value))
  expected <- c(
    chiSq = shown(fit$chiSq[1, 2], 2), pValue = shown(fit$pValue[1, 2], 5),
    delta = shown(fit$delta[1, 2], 3), delta2 = shown(fit$delta2[1, 2], 3),
    dPrime = shown(fit$dPrime[1, 2], 3), d = shown(fit$d[1, 2], 3)
  )
  expect_identical(printed, expected)
  # and not the default's, whose D' is far away on this table
  expect_gt(abs(reportRow("em")[["dPrime"]] - printed[["dPrime"]]), 0.2)
})

# The closed-form fit against the plain-R maximisation by the score
# (scoreMaximum, helper-exact.R), on tables that reach each branch of the
# fit. Both place the maximum to the machine precision, so r-squared, D' and
# D agree within 1e-12 relative; chiSq is a difference of log-likelihoods,
# each rounded relative to its own size, so it agrees within 1e-12 of the
# log-likelihood's magnitude. Where a marker has no variation among the typed
# r-squared and D' are not defined: the fit reports 0, as the EM does.
test_that("the closed-form maximum equals a plain-R maximisation by the score", {
  withr::local_seed(7)
  haplotypes <- c(0.5, 0.1, 0.15, 0.25)
  h <- haplotypes
  genotypeProbabilities <- c(
    h[1]^2, 2 * h[1] * h[2], h[2]^2, 2 * h[1] * h[3],
    2 * (h[1] * h[4] + h[2] * h[3]), 2 * h[2] * h[4], h[3]^2,
    2 * h[3] * h[4], h[4]^2
  )
  tables <- list(
    only_double_heterozygotes = c(0, 0, 0, 0, 9, 0, 0, 0, 0),
    no_double_heterozygote = c(7, 3, 1, 2, 0, 4, 1, 5, 6),
    # with one more individual, 2/2 at the first marker and untyped at the
    # second: two classes, of which the typed show one
    monomorphic_at_typed = c(5, 0, 0, 3, 0, 0, 2, 0, 0),
    two_maxima_larger_low = constructedTables$larger_at_low_phase,
    two_maxima_larger_high = constructedTables$larger_at_high_phase,
    one_double_heterozygote = c(3, 2, 1, 4, 1, 2, 0, 1, 2),
    maximum_at_an_end = c(3, 17, 43, 0, 7, 17, 0, 0, 2),
    rare_alleles = constructedTables$rare_alleles,
    individuals_1000 = as.vector(stats::rmultinom(1, 1000, genotypeProbabilities))
  )
  for (name in setdiff(names(tables), "monomorphic_at_typed")) {
    table <- tables[[name]]
    expected <- scoreMaximum(table)
    fit <- ldAll(tableGenotypes(table))
    defined <- function(value) if (is.finite(value)) value else 0
    expect_equal(fit$delta2[1, 2], defined(expected$measures[["r2"]]),
      tolerance = 1e-12,
      label = paste(name, "r2")
    )
    expect_equal(fit$dPrime[1, 2], defined(expected$measures[["dPrime"]]),
      tolerance = 1e-12,
      label = paste(name, "dPrime")
    )
    expect_equal(fit$d[1, 2], expected$d, tolerance = 1e-12, label = paste(name, "d"))
    expect_lt(abs(fit$chiSq[1, 2] - expected$chiSq), 1e-12 * abs(expected$logLikelihood),
      label = paste(name, "chiSq")
    )
    expect_equal(fit$lod[1, 2], fit$chiSq[1, 2] / (2 * log(10)),
      tolerance = 1e-12,
      label = paste(name, "lod")
    )
    expect_equal(fit$pValue[1, 2], stats::pchisq(max(0, fit$chiSq[1, 2]), 1, lower.tail = FALSE),
      tolerance = 1e-6, label = paste(name, "pValue")
    )
  }
  # where the typed show no variation at a marker nothing is defined: NA,
  # as snpStats gives (the second allele only in an individual not typed at
  # the other marker)
  monomorphic <- ldAll(rbind(tableGenotypes(tables$monomorphic_at_typed), c(2L, 2L, 0L, 0L)))
  for (statistic in c("delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
    expect_identical(monomorphic[[statistic]][1, 2], NA_real_, label = statistic)
  }
  # fewer than four typed individuals: no fit
  expect_true(is.na(ldAll(tableGenotypes(c(0, 0, 0, 0, 1, 0, 0, 1, 1)))$dPrime[1, 2]))
})

test_that("fit chooses the maximum or the EM, and exact is its synonym", {
  x <- tableGenotypes(constructedTables$default_at_smaller)
  maximum <- ldAll(x)
  em <- ldAll(x, fit = "em")
  expect_identical(maximum$fit, "maximum")
  expect_identical(em$fit, "em")
  expect_gt(abs(maximum$dPrime[1, 2] - em$dPrime[1, 2]), 0.2)
  # the EM is what the .C routine computes
  storage.mode(x) <- "integer"
  expect_identical(em$dPrime[1, 2], enginePair(x, "dPrime"))
  synonyms <- list(
    list(exact = TRUE, same = maximum), list(exact = FALSE, same = em),
    list(exact = TRUE, fit = "maximum", same = maximum),
    list(exact = FALSE, fit = "em", same = em)
  )
  for (case in synonyms) {
    args <- c(list(x), case[setdiff(names(case), "same")])
    # the pair's cell: row 1, column 2 of ldAll; row +1, column 1 of ldBand
    for (scan in list(
      function(...) ldAll(...)$dPrime[1, 2],
      function(...) unname(ldBand(..., bandWidth = 1)$dPrime[1, 1])
    )) {
      expect_identical(do.call(scan, args), case$same$dPrime[1, 2])
    }
  }
  expect_identical(ldGenome(x,
    chromosome = c(1, 1), positions = c(1, 2), maxDistance = 5,
    fit = "em"
  )$dPrime, em$dPrime[1, 2])
  expect_error(ldAll(x, fit = "em", exact = TRUE), "'exact = TRUE' means fit = \"maximum\"")
  expect_error(ldDist(x, c(1, 2), 5, fit = "maximum", exact = FALSE), "give only 'fit'")
  expect_error(ldAll(x, fit = "exact"), "'fit' must be \"maximum\" or \"em\"")
  expect_error(ldGenome(x,
    chromosome = c(1, 1), positions = c(1, 2), maxDistance = 5,
    fit = c("em", "maximum")
  ), "'fit' must be")
  expect_error(ldBlocks(x, positions = c(1, 2), fit = NA), "'fit' must be")
  expect_error(ldAll(x, exact = NA), "exact")
  expect_output(print(maximum), "fit: maximum likelihood", fixed = TRUE)
  expect_output(print(summary(em)), "fit: EM with its stopping rule", fixed = TRUE)
})
