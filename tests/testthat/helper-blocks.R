# Fixtures of haplotype blocks.

# Bounds that make a pair strong LD, strong evidence of recombination, or
# neither: an interval that reaches 1 from well below 0.7 (PLINK's class 2
# or 3, by the distance of the markers) or one that stops short of 0.98
# (class 1).
.pairBounds <- list(
  strong = c(0.85, 1), recombination = c(0.1, 0.5),
  neither = c(0.3, 1), weak = c(0.3, 0.95)
)

# A table of all pairs of markers, as ldBlocks takes it: pairs of markers of
# the same group are strong LD, the others recombination; 'classes' names
# pairs ("i-j") whose class is set otherwise, 'bounds' pairs whose bounds are
# given as they are.
boundsTable <- function(groups, positions = 1000 * seq_along(groups), classes = list(),
                        bounds = list()) {
  pairs <- t(utils::combn(length(groups), 2L))
  key <- paste(pairs[, 1L], pairs[, 2L], sep = "-")
  class <- ifelse(groups[pairs[, 1L]] == groups[pairs[, 2L]], "strong", "recombination")
  class[match(names(classes), key)] <- unlist(classes)
  values <- do.call(rbind, .pairBounds[class])
  for (pair in names(bounds)) values[match(pair, key), ] <- bounds[[pair]]
  data.frame(
    index1 = pairs[, 1L], index2 = pairs[, 2L],
    dPrimeLower = values[, 1L], dPrimeUpper = values[, 2L],
    position1 = positions[pairs[, 1L]], position2 = positions[pairs[, 2L]]
  )
}

# The blocks of an ldBlocks result as "first-last" strings.
blockRanges <- function(blocks) paste(blocks$first, blocks$last, sep = "-")

# Genotypes with known blocks: each block's SNPs follow a few haplotypes
# (one column per SNP, allele codes 1 and 2) drawn afresh for each block, so
# that SNPs of one block are in complete LD and SNPs of different blocks
# are independent. Gives the allele-code matrix, the positions (SNPs 'step'
# apart, blocks 'gap' apart) and the blocks as "first-last".
blockGenotypes <- function(haplotypes, nIndividuals = 300L, frequencies = NULL,
                           step = 2000L, gap = 20000L) {
  copies <- do.call(cbind, lapply(haplotypes, function(block) {
    weights <- if (is.null(frequencies)) rep(1, nrow(block)) else frequencies
    block[sample(nrow(block), 2L * nIndividuals, replace = TRUE, prob = weights), ,
      drop = FALSE
    ]
  }))
  codes <- matrix(0L, nIndividuals, 2L * ncol(copies))
  codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
  codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
  sizes <- vapply(haplotypes, ncol, 1L)
  last <- cumsum(sizes)
  first <- last - sizes + 1L
  block <- rep(seq_along(sizes), sizes)
  positions <- as.integer(100000L + step * (seq_along(block) - 1L) + gap * (block - 1L))
  list(codes = codes, positions = positions, blocks = paste(first, last, sep = "-"))
}

# Three blocks of 5, 4 and 6 SNPs, each SNP's minor allele on at least one
# of three haplotypes drawn with frequencies 0.5, 0.3, 0.2.
threeBlocks <- function(nIndividuals = 300L) {
  blockGenotypes(
    list(
      rbind(c(1, 1, 1, 1, 1), c(2, 2, 1, 2, 1), c(1, 2, 2, 1, 2)),
      rbind(c(1, 1, 1, 1), c(2, 1, 2, 2), c(2, 2, 1, 2)),
      rbind(c(1, 1, 1, 1, 1, 1), c(2, 2, 1, 1, 2, 2), c(1, 2, 2, 2, 1, 1))
    ),
    nIndividuals,
    frequencies = c(0.5, 0.3, 0.2)
  )
}

# A PLINK text fileset (.ped, .map) of allele codes: allele 1 "A", 2 "G";
# 'fathers' the father of each individual ("0" none).
writePedMap <- function(codes, positions, base, chromosome = rep(1L, length(positions)),
                        fathers = rep("0", nrow(codes))) {
  letters <- matrix(c("0", "A", "G")[codes + 1L], nrow(codes))
  ped <- cbind("F1", paste0("I", seq_len(nrow(codes))), fathers, 0, 0, -9, letters)
  utils::write.table(ped, paste0(base, ".ped"),
    quote = FALSE, row.names = FALSE,
    col.names = FALSE
  )
  utils::write.table(
    data.frame(
      chromosome, paste0("snp", seq_along(positions)), 0,
      positions
    ),
    paste0(base, ".map"),
    quote = FALSE, row.names = FALSE,
    col.names = FALSE
  )
  base
}

# The class of a pair in PLINK 1.9's blocks as it states it, from the tails
# of its grid likelihood: above(q) is S(q) > 0.95 T, below(q) S(q) <= 0.05 T
# (T the total, S(q) the sum from q up), d the distance of the markers.
classOfTails <- function(above, below, d) {
  hi <- if (d == 1L) 0.82 else 0.72
  lo <- if (d <= 3L) 0.52 else 0.71
  if (below(0.89)) {
    return(0L)
  }
  if (below(0.97)) {
    return(1L)
  }
  if (above(hi)) {
    return(6L)
  }
  if (hi > 0.72 && above(0.72)) {
    return(5L)
  }
  if (above(0.71)) {
    return(4L)
  }
  if (lo == 0.71 || above(lo)) {
    return(3L)
  }
  2L
}

# The class from the grid likelihoods w of D' = 0, 0.01, ..., 1.
gridClass <- function(w, d) {
  total <- sum(w)
  tail <- function(q) sum(w[seq(round(100 * q) + 1, 101)])
  classOfTails(function(q) tail(q) > 0.95 * total, function(q) tail(q) <= 0.05 * total, d)
}

# The class from the bounds of |D'|, which say where the tails lie: more
# than 95% at or above q for q <= lower, at most 5% for q >= upper
# (helper-bounds.R). NA bounds: class 1.
boundsClass <- function(lower, upper, d) {
  if (is.na(lower) || is.na(upper)) {
    return(1L)
  }
  classOfTails(function(q) q <= lower + 1e-9, function(q) q >= upper - 1e-9, d)
}

# The native bounds of given grid likelihoods (the rule on its ties), through
# the kernel harness.
shareBounds <- function(w) {
  bounds <- .Call(getNativeSymbolInfo("dPrimeBoundsOfShares", kernelHarness()), as.double(w))
  c(lower = bounds[[1]], upper = bounds[[2]])
}

# PLINK 1.9's blocks of a table of all pairs read directly, run by run:
# markers in input order at the given positions, all taking part; defaults
# as ldBlocks'.
directPlinkBlocks <- function(table, positions, maxSpan = 200000, fraction = 0.95,
                              smallSpans = c(20000, 30000)) {
  n <- length(positions)
  lower <- upper <- matrix(NA_real_, n, n)
  lower[cbind(table$index1, table$index2)] <- pmin(
    abs(table$dPrimeLower),
    abs(table$dPrimeUpper)
  )
  upper[cbind(table$index1, table$index2)] <- pmax(
    abs(table$dPrimeLower),
    abs(table$dPrimeUpper)
  )
  class <- matrix(NA_integer_, n, n)
  for (i in seq_len(n - 1L)) {
    for (j in (i + 1L):n) {
      class[i, j] <- boundsClass(lower[i, j], upper[i, j], j - i)
    }
  }
  candidates <- NULL
  for (i in seq_len(n - 1L)) {
    for (j in (i + 1L):n) {
      span <- positions[j] - positions[i]
      d <- j - i
      if (span > maxSpan || class[i, j] < 4L) next
      run <- class[i:j, i:j][upper.tri(diag(d + 1L))]
      others <- class[i:j, i:j]
      others[1L, d + 1L] <- NA
      others <- others[upper.tri(others)]
      passes <- switch(min(d, 4L),
        class[i, j] == 6L && span <= smallSpans[1L],
        span <= smallSpans[2L] && all(others[!is.na(others)] >= 3L),
        all(others[!is.na(others)] >= 3L),
        {
          nStrong <- sum(run >= 5L)
          nInformative <- nStrong + sum(run == 0L)
          nInformative >= 6L && nStrong > fraction * nInformative
        }
      )
      if (passes) candidates <- rbind(candidates, c(i, j, span))
    }
  }
  if (is.null(candidates)) {
    return(character())
  }
  candidates <- candidates[order(-candidates[, 3], -candidates[, 1], -candidates[, 2]), ,
    drop = FALSE
  ]
  taken <- logical(n)
  chosen <- character()
  for (k in seq_len(nrow(candidates))) {
    ends <- candidates[k, 1:2]
    if (any(taken[ends])) next
    taken[ends[1]:ends[2]] <- TRUE
    chosen <- c(chosen, paste(ends[1], ends[2], sep = "-"))
  }
  chosen[order(as.integer(sub("-.*", "", chosen)))]
}

# The blocks of a table of all pairs by Gabriel's rules read directly: every run
# of markers checked pair by pair, then the candidates taken widest first.
# Markers in input order at the given positions; defaults as ldBlocks'.
directBlocks <- function(table, positions, maxSpan = 200000, fraction = 0.95,
                         smallSpans = c(20000, 30000), smallLower = c(0.8, 0.5)) {
  n <- length(positions)
  lower <- upper <- matrix(NA_real_, n, n)
  lower[cbind(table$index1, table$index2)] <- table$dPrimeLower
  upper[cbind(table$index1, table$index2)] <- table$dPrimeUpper
  strong <- !is.na(lower) & upper >= 0.98 & lower >= 0.7
  recombination <- !is.na(lower) & upper < 0.9
  candidates <- NULL
  for (i in seq_len(n - 1L)) {
    for (j in (i + 1L):n) {
      span <- positions[j] - positions[i]
      if (!strong[i, j] || span > maxSpan) next
      inside <- upper.tri(strong) & row(strong) >= i & col(strong) <= j
      nStrong <- sum(strong[inside])
      if (!(nStrong > fraction * (nStrong + sum(recombination[inside])))) next
      size <- j - i + 1L
      if (size <= 3L && (span > smallSpans[size - 1L] ||
        any(!(lower[inside] > smallLower[size - 1L])))) {
        next
      }
      candidates <- rbind(candidates, c(i, j, span))
    }
  }
  if (is.null(candidates)) {
    return(character())
  }
  candidates <- candidates[order(
    -candidates[, 3], candidates[, 1] - candidates[, 2],
    candidates[, 1]
  ), , drop = FALSE]
  taken <- logical(n)
  chosen <- character()
  for (k in seq_len(nrow(candidates))) {
    run <- candidates[k, 1]:candidates[k, 2]
    if (any(taken[run])) next
    taken[run] <- TRUE
    chosen <- c(chosen, paste(candidates[k, 1], candidates[k, 2], sep = "-"))
  }
  chosen[order(as.integer(sub("-.*", "", chosen)))]
}

# PLINK 1.9's blocks of the genotypes of one chromosome by the plain-R rule:
# the bounds of every pair within maxSpan from the package's scan (exact,
# with confidence), read by findBlocks; 'x' an allele-code matrix or a
# readPlink() object, every individual used. The blocks as "first-last".
referencePlinkBlocks <- function(x, positions, ..., threads = 1L) {
  rules <- Tavilor:::checkBlockRules(
    maxSpan = 200000, minMaf = 0.05, strongLower = 0.7,
    strongUpper = 0.98, recombinationUpper = 0.9,
    informativeFraction = 0.95,
    smallBlockSpans = c(20000, 30000),
    smallBlockLower = c(0.8, 0.5), rule = "plink"
  )
  rules <- utils::modifyList(rules, list(...))
  frequency <- if (inherits(x, "tavilorGenotypes")) {
    Tavilor:::bedMinorAlleleFrequency(x)
  } else {
    Tavilor:::minorAlleleFrequency(Tavilor:::readGenomePanel(x, NULL))
  }
  kept <- which(frequency >= rules$minMaf)
  pairs <- Tavilor:::blockPairs(Tavilor:::subsetMarkers(x, kept), positions[kept], rules,
    lumpThreshold = 0, windowSize = 500L,
    threads = as.integer(threads), fit = "maximum"
  )
  pairs$index1 <- kept[pairs$index1]
  pairs$index2 <- kept[pairs$index2]
  keep <- seq_along(positions) %in% kept
  blocks <- Tavilor:::findBlocks(
    pairs, keep, rep(NA_character_, length(positions)),
    positions, rules
  )
  vapply(blocks, function(m) paste(m[1L], m[length(m)], sep = "-"), "")
}
