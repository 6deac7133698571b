# ldAll against independent estimators on real HapMap genotypes.
#
# snpStats ld() and PLINK 1.9 (--r2 dprime) both find the exact maximum of the
# two-SNP haplotype likelihood. The engine's EM starts from uniform haplotype
# frequencies and stops once the log-likelihood changes by less than a
# relative 1e-6, a little short of that maximum, so its r-squared (delta2) and
# |D'| (dPrime) fall slightly short of theirs; pairs whose likelihood is flat
# around the maximum (a rare allele, D' near 1 with few double heterozygotes)
# stop furthest away. Differences measured on the polymorphic pairs:
#
#   set       pairs  peer      median |dr2|  largest |dr2|  median |dD'|  largest |dD'|
#   ceph60     1770  snpStats  6.5e-5        1.07e-3        4.9e-4        0.038
#   ceph60     1770  PLINK     6.5e-5        1.07e-3        4.9e-4        0.038
#   exercise    435  snpStats  1.6e-5        4.0e-4         1.4e-4        0.047
#   exercise    435  PLINK     1.6e-5        4.0e-4         1.4e-4        0.047
#
# (snpStats and PLINK agree with each other to 5e-7, PLINK's printed
# precision.) The bounds below sit a little above those figures and well
# below what faults do: a stopping rule of 1e-3 in place of 1e-6 takes the
# median |dr2| to 3e-3 and the median |dD'| to 2e-2; allele frequencies taken
# from each SNP's own typed individuals, not from those typed at both, take
# the median |dD'| to 4e-3 and the largest to 0.27 or more.
peerBounds <- list(
  medianR2 = 2e-4, largestR2 = 2e-3,
  medianDPrime = 1e-3, largestDPrime = 0.06
)

expectWithinPeerBounds <- function(differences, setName, peerName) {
  label <- paste(setName, "against", peerName)
  expect_lt(median(differences$r2), peerBounds$medianR2, label = label)
  expect_lt(max(differences$r2), peerBounds$largestR2, label = label)
  expect_lt(median(differences$dPrime), peerBounds$medianDPrime,
    label = label
  )
  expect_lt(max(differences$dPrime), peerBounds$largestDPrime, label = label)
}

# Pairs compared per set: all pairs of polymorphic SNPs.
polymorphicPairs <- c(ceph60 = 60 * 59 / 2, exercise = 30 * 29 / 2)

engineRun <- function(set) {
  codes <- snpAlleleCodes(set$snps)
  result <- ldAll(codes)
  list(
    result = result, pairs = enginePairs(result),
    monomorphic = colnames(set$snps)[isMonomorphic(codes)]
  )
}

test_that("r-squared and D' agree with snpStats ld() on HapMap pairs", {
  skip_if_not_installed("snpStats")
  sets <- hapmapSets()
  for (setName in names(sets)) {
    set <- sets[[setName]]
    engine <- engineRun(set)
    differences <- pairDifferences(engine$pairs, snpStatsPairs(set$snps),
      exclude = engine$monomorphic
    )
    expect_equal(nrow(differences), polymorphicPairs[[setName]])
    expectWithinPeerBounds(differences, setName, "snpStats")
  }
})

test_that("r-squared and D' agree with PLINK 1.9 on HapMap pairs", {
  skip_if_not_installed("snpStats")
  skip_if(!nzchar(plinkBinary()), "PLINK 1.9 is not installed")
  sets <- hapmapSets()
  for (setName in names(sets)) {
    set <- sets[[setName]]
    engine <- engineRun(set)
    differences <- pairDifferences(engine$pairs,
      plinkPairs(set, withr::local_tempdir()),
      exclude = engine$monomorphic
    )
    expect_equal(nrow(differences), polymorphicPairs[[setName]])
    expectWithinPeerBounds(differences, setName, "PLINK")
  }
})

# The peers have no value for a SNP without variation (snpStats gives NA,
# PLINK drops the pair), and neither do the R results: whether the SNP is
# called AA throughout (one allele class) or BB throughout (allele 1 a class
# of frequency 0), every LD statistic of its pairs is NA, and the counts
# remain. The engine (the .C routines) analyses such a pair and finds no LD.
test_that("pairs with a SNP monomorphic in the sample have no LD statistics", {
  skip_if_not_installed("snpStats")
  set <- hapmapSets()$exercise
  engine <- engineRun(set)
  result <- engine$result
  monomorphic <- colnames(set$snps)[31:32]
  calls <- vapply(monomorphic, function(snp) {
    called <- as.integer(set$snps@.Data[, snp])
    paste(unique(called[called != 0L]), collapse = ",")
  }, "")
  # one SNP called AA (1) throughout, the other BB (3)
  expect_setequal(unname(calls), c("1", "3"))
  expect_setequal(engine$monomorphic, monomorphic)
  cells <- which(upper.tri(result$dPrime), arr.ind = TRUE)
  for (snp in monomorphic) {
    m <- match(snp, rownames(result$dPrime))
    own <- cells[cells[, 1] == m | cells[, 2] == m, ]
    expect_equal(nrow(own), 31L, label = snp)
    for (statistic in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod", "df")) {
      expect_true(all(is.na(result[[statistic]][own])), label = paste(snp, statistic))
    }
    expect_false(anyNA(result$nTyped[own]), label = snp)
  }
})
