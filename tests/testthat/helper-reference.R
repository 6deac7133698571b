# A slow, plain-R model of the LD engine and of the all-pairs scan, written for reading, not
# for speed. The faithfulness tests hold ldAll() against it cell by cell and line by line.
#
# Conventions: markers and haplotype/genotype indices are 0-based where they are engine
# indices (pair lists, mixed-radix indices), markers are 1-based where they are R matrix
# columns or report numbers. Every floating-point accumulation is an explicit scalar loop in
# the engine's order: sum() and prod() accumulate in long double, which moves the last bits,
# and the EM stopping rule can turn a last-bit difference into a different number of steps.

referenceMarkerColumns <- function(marker) 2L * marker - 1:0

# Largest allele code at a marker over every individual, typed or not (0 for none).
referenceCountAlleles <- function(genotypes, marker) {
  codes <- genotypes[, referenceMarkerColumns(marker)]
  if (length(codes) == 0L) {
    return(0L)
  }
  max(0L, codes)
}

# Renumbers a marker's codes by decreasing copy count and merges every code whose count does
# not exceed the truncated cutoff into one last class. Markers with at most two codes are left
# alone, however rare one of them is.
referenceLumpAlleles <- function(genotypes, marker, threshold) {
  k <- referenceCountAlleles(genotypes, marker)
  if (k <= 2L) {
    return(genotypes)
  }
  columns <- referenceMarkerColumns(marker)
  codes <- genotypes[, columns]
  counts <- tabulate(codes[codes > 0L], nbins = k)
  ranked <- order(-counts, seq_len(k)) # equal counts: the smaller code first
  total <- sum(counts) # integers: exact
  cutoff <- trunc(total * threshold)
  newCode <- integer(k)
  nextCode <- 1L
  for (rank in seq_len(k)) {
    code <- ranked[rank]
    if (counts[code] > cutoff) {
      newCode[code] <- rank
      nextCode <- nextCode + 1L
    } else {
      newCode[code] <- nextCode
    }
  }
  genotypes[, columns] <- c(0L, newCode)[codes + 1L]
  genotypes
}

referenceGenotypeCode <- function(a, b) {
  hi <- max(a, b)
  lo <- min(a, b)
  (hi * (hi - 1L)) %/% 2L + lo
}

# Index of a vector of 1-based digits, the first digit varying fastest.
referenceMixedRadixIndex <- function(digits, radices) {
  index <- 0L
  weight <- 1L
  for (j in seq_along(digits)) {
    index <- index + (digits[j] - 1L) * weight
    weight <- weight * radices[j]
  }
  index
}

referenceDecodeHaplotype <- function(index, nAlleles) {
  haplotype <- integer(length(nAlleles))
  product <- 1L
  for (k in nAlleles) product <- product * k
  for (j in rev(seq_along(nAlleles))) {
    product <- product %/% nAlleles[j]
    haplotype[j] <- index %/% product + 1L
    index <- index %% product
  }
  haplotype
}

# Selection and tabulation of the markers (1-based). NULL when the selection cannot be
# analysed: a marker without any positive code, or fewer typed individuals than haplotypes.
referenceSelectMarkers <- function(genotypes, markers) {
  nAlleles <- vapply(markers, function(m) referenceCountAlleles(genotypes, m), integer(1))
  nMarkerGenotypes <- (nAlleles * (nAlleles + 1L)) %/% 2L
  nHaplotypes <- 1L
  for (k in nAlleles) nHaplotypes <- nHaplotypes * k
  nGenotypes <- 1L
  for (k in nMarkerGenotypes) nGenotypes <- nGenotypes * k
  if (nHaplotypes == 0L) {
    return(NULL)
  }

  genotypeCounts <- integer(nGenotypes)
  alleleCounts <- lapply(nAlleles, integer)
  nTyped <- 0L
  for (individual in seq_len(nrow(genotypes))) {
    codes <- lapply(markers, function(m) genotypes[individual, referenceMarkerColumns(m)])
    if (any(unlist(codes) == 0L)) next
    g <- vapply(codes, function(ab) referenceGenotypeCode(ab[1], ab[2]), integer(1))
    index <- referenceMixedRadixIndex(g, nMarkerGenotypes) + 1L
    genotypeCounts[index] <- genotypeCounts[index] + 1L
    nTyped <- nTyped + 1L
    for (j in seq_along(markers)) {
      for (a in codes[[j]]) alleleCounts[[j]][a] <- alleleCounts[[j]][a] + 1L
    }
  }
  if (nTyped < nHaplotypes) {
    return(NULL)
  }
  alleleFrequencies <- lapply(alleleCounts, function(counts) counts / (2 * nTyped))

  # Every unordered pair x <= y of haplotype indices, x ascending then y ascending, filed
  # under the genotype it produces.
  list1 <- replicate(nGenotypes, integer(0), simplify = FALSE)
  list2 <- list1
  for (x in seq_len(nHaplotypes) - 1L) {
    h1 <- referenceDecodeHaplotype(x, nAlleles)
    for (y in x:(nHaplotypes - 1L)) {
      h2 <- referenceDecodeHaplotype(y, nAlleles)
      g <- vapply(seq_along(h1), function(j) referenceGenotypeCode(h1[j], h2[j]), integer(1))
      index <- referenceMixedRadixIndex(g, nMarkerGenotypes) + 1L
      list1[[index]] <- c(list1[[index]], x)
      list2[[index]] <- c(list2[[index]], y)
    }
  }

  selection <- list(
    markers = markers, nAlleles = nAlleles, nMarkerGenotypes = nMarkerGenotypes,
    nHaplotypes = nHaplotypes, nGenotypes = nGenotypes, nTyped = nTyped,
    genotypeCounts = genotypeCounts, alleleFrequencies = alleleFrequencies,
    haplotypeList1 = list1, haplotypeList2 = list2,
    haplotypeFrequencies = rep(1 / nHaplotypes, nHaplotypes)
  )
  selection$genotypeFrequencies <- referenceGenotypeFrequencies(selection)
  selection
}

# Hardy-Weinberg probability of each genotype; the 1e-30 floor keeps logs and divisions finite.
referenceGenotypeFrequencies <- function(selection) {
  f <- selection$haplotypeFrequencies
  expected <- numeric(selection$nGenotypes)
  for (g in seq_len(selection$nGenotypes)) {
    value <- 1e-30
    xs <- selection$haplotypeList1[[g]]
    ys <- selection$haplotypeList2[[g]]
    for (p in seq_along(xs)) {
      term <- f[xs[p] + 1L] * f[ys[p] + 1L]
      if (xs[p] != ys[p]) term <- 2 * term
      value <- value + term
    }
    expected[g] <- value
  }
  expected
}

referenceEmStep <- function(selection) {
  f <- selection$haplotypeFrequencies
  expected <- selection$genotypeFrequencies
  updated <- numeric(selection$nHaplotypes)
  for (g in seq_len(selection$nGenotypes)) {
    count <- selection$genotypeCounts[g]
    if (count == 0L) next
    w <- count / selection$nTyped
    xs <- selection$haplotypeList1[[g]]
    ys <- selection$haplotypeList2[[g]]
    for (p in seq_along(xs)) {
      x <- xs[p] + 1L
      y <- ys[p] + 1L
      share <- f[x] * f[y]
      if (x != y) share <- 2 * share
      share <- share * w
      updated[x] <- updated[x] + share / expected[g]
      updated[y] <- updated[y] + share / expected[g]
    }
  }
  updated * 0.5
}

referenceLogLikelihood <- function(selection) {
  value <- 0
  for (g in seq_len(selection$nGenotypes)) {
    count <- selection$genotypeCounts[g]
    if (count != 0L) value <- value + count * log(selection$genotypeFrequencies[g])
  }
  value
}

# EM until the log-likelihood moves by no more than 1e-6 of itself; no step limit. A NaN
# comparison counts as false and so stops the loop, as it would in compiled code.
referenceMaximize <- function(selection) {
  previous <- referenceLogLikelihood(selection)
  repeat {
    selection$haplotypeFrequencies <- referenceEmStep(selection)
    selection$genotypeFrequencies <- referenceGenotypeFrequencies(selection)
    current <- referenceLogLikelihood(selection)
    if (!isTRUE(abs(previous - current) > abs(current * 1e-6))) break
    previous <- current
  }
  selection
}

referenceNullFrequencies <- function(selection) {
  for (i in seq_len(selection$nHaplotypes)) {
    h <- referenceDecodeHaplotype(i - 1L, selection$nAlleles)
    value <- 1
    for (j in seq_along(h)) value <- value * selection$alleleFrequencies[[j]][h[j]]
    selection$haplotypeFrequencies[i] <- value
  }
  selection$genotypeFrequencies <- referenceGenotypeFrequencies(selection)
  selection
}

# D, D', the correlation and its square from two-marker estimates `mle` and the sample allele
# frequencies of the selection.
referencePairMeasures <- function(selection, mle) {
  measures <- list(delta = 0, delta2 = 0, dPrime = 0, d = 0)
  nAlleles <- selection$nAlleles
  if (nAlleles[1] == 2L && nAlleles[2] == 2L) {
    q <- mle
    prod <- (q[1] + q[3]) * (q[2] + q[4]) * (q[1] + q[2]) * (q[3] + q[4])
    if (prod > 1e-7) {
      d <- q[1] * q[4] - q[2] * q[3]
      measures$delta <- d / sqrt(prod)
      measures$delta2 <- d * d / prod
    }
  }
  for (i in seq_len(selection$nHaplotypes)) {
    h <- referenceDecodeHaplotype(i - 1L, nAlleles)
    pA <- selection$alleleFrequencies[[1]][h[1]]
    pB <- selection$alleleFrequencies[[2]][h[2]]
    e <- pA * pB
    diff <- mle[i] - e
    measures$d <- diff
    if (abs(diff) > 1e-7) {
      dMax <- if (diff >= 0) min(pA * (1 - pB), pB * (1 - pA)) else min(pA * pB, (1 - pA) * (1 - pB))
      measures$dPrime <- measures$dPrime + e * abs(diff / (dMax + 1e-30))
    }
  }
  measures
}

referenceTheWorks <- function(selection) {
  fitted <- referenceMaximize(selection)
  mle <- fitted$haplotypeFrequencies
  logLikelihoodMle <- referenceLogLikelihood(fitted)
  null <- referenceNullFrequencies(fitted)
  logLikelihoodNull <- referenceLogLikelihood(null)

  measures <- if (length(selection$markers) == 2L) {
    referencePairMeasures(selection, mle)
  } else {
    list(delta = 0, delta2 = 0, dPrime = 0, d = 0)
  }
  chiSq <- 2 * (logLikelihoodMle - logLikelihoodNull)
  lod <- logLikelihoodMle / log(10) - logLikelihoodNull / log(10)
  df1 <- selection$nTyped - selection$nHaplotypes + 1L
  df0 <- selection$nTyped - sum(selection$nAlleles - 1L)
  pValue <- if (df1 >= df0) 1 else referenceChidist(if (isTRUE(chiSq > 0)) chiSq else 0, df0 - df1)

  c(measures, list(
    chiSq = chiSq, pValue = pValue, lod = lod, df0 = df0, df1 = df1,
    nTyped = selection$nTyped, nAlleles = selection$nAlleles,
    mleHaplotypeFrequencies = mle, nullHaplotypeFrequencies = null$haplotypeFrequencies,
    logLikelihoodMle = logLikelihoodMle, logLikelihoodNull = logLikelihoodNull
  ))
}

# Chi-square upper tail: Lanczos ln-gamma, the incomplete gamma series and its continued
# fraction (modified Lentz), with the library's constants and messages.
referenceGammln <- function(x) {
  tmp <- x + 5.5
  tmp <- tmp - (x + 0.5) * log(tmp)
  ser <- 1.000000000190015
  y <- x
  for (coefficient in c(
    76.18009172947146, -86.50532032941678, 24.01409824083091,
    -1.231739572450155, 0.001208650973866179, -5.395239384953e-6
  )) {
    y <- y + 1
    ser <- ser + coefficient / y
  }
  log(2.5066282746310007 * ser / x) - tmp
}

referenceGser <- function(a, x) {
  lnGamma <- referenceGammln(a)
  if (isTRUE(x <= 0)) {
    if (x < 0) stop("x less than 0 in gamma series routine (gser)", call. = FALSE)
    return(0)
  }
  ap <- a
  del <- 1 / a
  total <- del
  for (n in 1:100) {
    ap <- ap + 1
    del <- del * x / ap
    total <- total + del
    if (isTRUE(abs(del) < abs(total) * 3e-7)) {
      return(total * exp(-x + a * log(x) - lnGamma))
    }
  }
  stop("a too large, ITMAX too small in gamma series routine (gser)", call. = FALSE)
}

referenceGcf <- function(a, x) {
  fpmin <- 1e-30
  lnGamma <- referenceGammln(a)
  b <- x + 1 - a
  c <- 1 / fpmin
  d <- 1 / b
  h <- d
  converged <- FALSE
  for (i in 1:100) {
    an <- -i * (i - a)
    b <- b + 2
    d <- an * d + b
    if (isTRUE(abs(d) < fpmin)) d <- fpmin
    c <- b + an / c
    if (isTRUE(abs(c) < fpmin)) c <- fpmin
    d <- 1 / d
    del <- d * c
    h <- h * del
    if (isTRUE(abs(del - 1) < 3e-7)) {
      converged <- TRUE
      break
    }
  }
  if (!converged) stop("a too large, ITMAX too small in gamma countinued fraction (gcf)", call. = FALSE)
  exp(-x + a * log(x) - lnGamma) * h
}

referenceGammq <- function(a, x) {
  if (isTRUE(x < 0) || isTRUE(a <= 0)) stop("Invalid arguments in routine gammq", call. = FALSE)
  if (isTRUE(x < a + 1)) 1 - referenceGser(a, x) else referenceGcf(a, x)
}

referenceChidist <- function(x, df) referenceGammq(df * 0.5, x * 0.5)

referenceReportHeader <-
  "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D"

referenceReportRow <- function(i, j, fit) {
  sprintf(
    "%5d%5d%4d%4d %5d %5d %5d %7.2f %7.5f  %5.3f %5.3f %5.3f %5.3f %5.3f",
    i, j, fit$nAlleles[1], fit$nAlleles[2], fit$nTyped, fit$df0, fit$df1,
    fit$chiSq, fit$pValue, fit$delta, fit$delta2, fit$dPrime, fit$d, fit$lod
  )
}

# The all-pairs scan: lumping pass over every marker, then every pair i < j with its
# statistics in cell (i, j). Returns the ldAll() result and the report lines it would print.
referenceLdAll <- function(x, lumpThreshold = 0, markerNames = NULL) {
  genotypes <- x
  storage.mode(genotypes) <- "integer"
  genotypes[is.na(genotypes)] <- 0L
  nMarker <- ncol(genotypes) %/% 2L
  nIndividuals <- nrow(genotypes)
  for (m in seq_len(nMarker)) genotypes <- referenceLumpAlleles(genotypes, m, lumpThreshold)

  cellNames <- if (is.null(markerNames)) NULL else list(markerNames, markerNames)
  blank <- matrix(NA_real_, nMarker, nMarker, dimnames = cellNames)
  result <- list(
    delta = blank, delta2 = blank, dPrime = blank, d = blank, chiSq = blank,
    pValue = blank, n = matrix(NA_integer_, nMarker, nMarker, dimnames = cellNames),
    lod = blank
  )
  report <- referenceReportHeader
  for (i in seq_len(nMarker)) {
    for (j in seq_len(nMarker)[-seq_len(i)]) {
      selection <- referenceSelectMarkers(genotypes, c(i, j))
      if (is.null(selection)) next
      fit <- referenceTheWorks(selection)
      for (field in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "lod")) {
        result[[field]][i, j] <- fit[[field]]
      }
      result$n[i, j] <- nIndividuals
      report <- c(report, referenceReportRow(i, j, fit))
    }
  }
  result$genotypes <- genotypes
  result$markerNames <- markerNames
  result$scan <- "all"
  list(ld = structure(result, class = "tavilorLD"), report = report)
}

# Random genotypes of unrelated individuals drawn from haplotypes in LD: each marker copies a
# function of the previous marker's allele with probability `linkage`, else draws afresh from
# skewed frequencies. Then whole genotypes and single codes go missing, as 0 or NA.
referenceRandomGenotypes <- function(nIndividuals, nAllelesPerMarker, linkage = 0.6,
                                     missingRate = 0.08, halfMissingRate = 0.05,
                                     missingAsNA = FALSE) {
  nMarker <- length(nAllelesPerMarker)
  frequencies <- lapply(nAllelesPerMarker, function(k) {
    w <- stats::rexp(k) + 0.05
    w / sum(w)
  })
  drawHaplotype <- function() {
    h <- integer(nMarker)
    for (m in seq_len(nMarker)) {
      k <- nAllelesPerMarker[m]
      h[m] <- if (m > 1L && stats::runif(1) < linkage) {
        (h[m - 1L] - 1L) %% k + 1L
      } else {
        sample.int(k, 1L, prob = frequencies[[m]])
      }
    }
    h
  }
  x <- matrix(0L, nIndividuals, 2L * nMarker)
  for (individual in seq_len(nIndividuals)) {
    x[individual, c(TRUE, FALSE)] <- drawHaplotype()
    x[individual, c(FALSE, TRUE)] <- drawHaplotype()
  }
  for (m in seq_len(nMarker)) {
    columns <- referenceMarkerColumns(m)
    gone <- stats::runif(nIndividuals) < missingRate
    x[gone, columns] <- 0L
    half <- which(stats::runif(nIndividuals) < halfMissingRate)
    x[cbind(half, columns[sample.int(2L, length(half), replace = TRUE)])] <- 0L
  }
  if (missingAsNA) x[x == 0L] <- NA_integer_
  x
}

# One faithfulness case: seeded random genotypes, optionally edited by `edit(x)` to plant a
# special marker (a code gap, a monomorphic or an all-missing marker).
referenceCase <- function(label, seed, nIndividuals, nAlleles, lumpThreshold,
                          edit = identity, ...) {
  x <- withr::with_seed(seed, edit(referenceRandomGenotypes(nIndividuals, nAlleles, ...)))
  list(
    label = label, x = x, lumpThreshold = lumpThreshold,
    markerNames = sprintf("m%d", seq_len(ncol(x) %/% 2L))
  )
}

# The LD report of ldAll() with verbose = TRUE, as written on R's console
# (captureConsole, helper-console.R).
referenceNativeReport <- function(case) {
  captureConsole(invisible(ldAll(case$x, case$lumpThreshold,
    verbose = TRUE,
    markerNames = case$markerNames, fit = "em"
  )))
}
