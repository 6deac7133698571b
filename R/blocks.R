## Haplotype blocks by the confidence bounds of D' (Gabriel et al., Science
## 2002). Each pair of markers is read from its 90% bounds on |D'|: strong LD
## (upper at least strongUpper and lower at least strongLower), strong
## evidence of recombination (upper below recombinationUpper), or neither.
## A run of consecutive markers of a chromosome (in position order, among the
## markers that take part) is a candidate block when its first and last
## markers are in strong LD, it spans at most maxSpan, a run of two or three
## markers spans no more than the limits of small blocks and its pairs have
## lower bounds above those of small blocks, and more than
## informativeFraction of its informative pairs (strong LD or recombination)
## are strong LD. Candidates are then taken greedily, the widest span first,
## each one whose markers no block taken before holds.

## A bound that equals a threshold reaches it and does not exceed it, also
## when the bound was computed (as a multiple of a grid step, say) and is off
## the threshold in its last bits: comparisons allow this much.
.boundsSlack <- 1e-9

ldBlocks <- function(x, chromosome = NULL, positions = NULL, maxSpan = 200000,
                     minMaf = 0.05, strongLower = 0.7, strongUpper = 0.98,
                     recombinationUpper = 0.9, informativeFraction = 0.95,
                     smallBlockSpans = c(20000, 30000), smallBlockLower = c(0.8, 0.5),
                     lumpThreshold = 0,
                     markerNames = NULL, windowSize = 500L, threads = ldThreads(),
                     fit = c("maximum", "em")) {
  rules <- checkBlockRules(maxSpan, minMaf, strongLower, strongUpper, recombinationUpper,
                           informativeFraction, smallBlockSpans, smallBlockLower)
  if (isPairTable(x)) {
    input <- pairTableInput(x, chromosome, positions, markerNames)
  } else if (inherits(x, "tavilorLD")) {
    input <- scanResultInput(x, chromosome, positions, markerNames, rules)
  } else {
    input <- genotypeInput(x, chromosome, positions, markerNames, rules, lumpThreshold,
                           windowSize, threads, fitOptions(fit, NULL, TRUE)$fit)
  }
  blocks <- findBlocks(input$pairs, input$keep, input$chromosome, input$positions, rules)
  describeBlocks(blocks, input)
}

checkBlockRules <- function(maxSpan, minMaf, strongLower, strongUpper, recombinationUpper,
                            informativeFraction, smallBlockSpans, smallBlockLower) {
  fraction <- function(value, arg) {
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1)
      stop(sprintf("'%s' must be a single number between 0 and 1", arg), call. = FALSE)
    as.double(value)
  }
  if (!is.numeric(maxSpan) || length(maxSpan) != 1L || is.na(maxSpan) || maxSpan < 0 ||
      !is.finite(maxSpan))
    stop("'maxSpan' must be a single non-negative number (in position units, bases)",
         call. = FALSE)
  minMaf <- fraction(minMaf, "minMaf")
  if (minMaf > 0.5)
    stop("'minMaf' must be at most 0.5: no minor allele is more frequent", call. = FALSE)
  strongLower <- fraction(strongLower, "strongLower")
  strongUpper <- fraction(strongUpper, "strongUpper")
  recombinationUpper <- fraction(recombinationUpper, "recombinationUpper")
  informativeFraction <- fraction(informativeFraction, "informativeFraction")
  if (strongLower > strongUpper)
    stop("'strongLower' must be at most 'strongUpper'", call. = FALSE)
  if (recombinationUpper > strongUpper)
    stop(paste("'recombinationUpper' must be at most 'strongUpper', so that no pair is",
               "both strong LD and evidence of recombination"), call. = FALSE)
  if (!is.null(smallBlockSpans) &&
      (!is.numeric(smallBlockSpans) || length(smallBlockSpans) != 2L ||
       anyNA(smallBlockSpans) || any(smallBlockSpans < 0)))
    stop(paste("'smallBlockSpans' must be NULL or two non-negative numbers: the largest",
               "spans of blocks of two and of three markers"), call. = FALSE)
  if (!is.numeric(smallBlockLower) || length(smallBlockLower) != 2L ||
      anyNA(smallBlockLower) || any(smallBlockLower < 0) || any(smallBlockLower > 1))
    stop(paste("'smallBlockLower' must be two numbers between 0 and 1: the lower bounds",
               "that the pairs of blocks of two and of three markers must exceed"),
         call. = FALSE)
  list(maxSpan = as.double(maxSpan), minMaf = minMaf, strongLower = strongLower,
       strongUpper = strongUpper, recombinationUpper = recombinationUpper,
       informativeFraction = informativeFraction,
       smallBlockSpans = if (!is.null(smallBlockSpans)) as.double(smallBlockSpans),
       smallBlockLower = as.double(smallBlockLower))
}

# --- the inputs ---------------------------------------------------------------

## Each input becomes the same description: the number of markers, their
## names, chromosomes and positions, which of them take part ('keep'), and
## the pairs with bounds as index1, index2, dPrimeLower, dPrimeUpper.

isPairTable <- function(x) {
  is.data.frame(x) && all(c("index1", "index2") %in% names(x))
}

checkBoundColumns <- function(frame, what) {
  if (!all(c("dPrimeLower", "dPrimeUpper") %in% names(frame)))
    stop(sprintf(paste("%s holds no bounds of D' (columns dPrimeLower and dPrimeUpper):",
                       "scan with confidence = TRUE, or give the genotypes"), what),
         call. = FALSE)
}

## One chromosome for all markers when none is given.
blockChromosomes <- function(chromosome, nMarker) {
  if (is.null(chromosome)) return(rep(NA_character_, nMarker))
  checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
}

pairTableInput <- function(x, chromosome, positions, markerNames) {
  checkBoundColumns(x, "'x'")
  index1 <- x$index1
  index2 <- x$index2
  if (!is.numeric(index1) || !is.numeric(index2) || anyNA(index1) || anyNA(index2) ||
      any(index1 < 1) || any(index2 < 1) || any(index1 != trunc(index1)) ||
      any(index2 != trunc(index2)) || any(index1 == index2))
    stop("'x' must hold in 'index1' and 'index2' the numbers (from 1) of two different markers",
         call. = FALSE)
  if (!is.numeric(x$dPrimeLower) || !is.numeric(x$dPrimeUpper))
    stop("'x' must hold numbers (or NA) in 'dPrimeLower' and 'dPrimeUpper'", call. = FALSE)
  nMarker <- max(0, index1, index2, length(positions), length(markerNames))
  # markers in no pair take no part (nor need a position)
  keep <- tabulate(c(index1, index2), nMarker) > 0L
  if (!is.null(positions)) {
    positions <- checkPositions(positions, nMarker)
  } else {
    if (!all(c("position1", "position2") %in% names(x)))
      stop(paste("'positions' must be given when 'x' has no columns 'position1' and",
                 "'position2'"), call. = FALSE)
    positions <- pairColumnByMarker(x, "position1", "position2", nMarker, "positions")
    positions[!keep] <- 0L
    positions <- checkPositions(positions, nMarker)
  }
  if (is.null(chromosome) && "chromosome" %in% names(x)) {
    chromosome <- pairColumnByMarker(x, "chromosome", "chromosome", nMarker, "chromosomes")
  } else {
    chromosome <- blockChromosomes(chromosome, nMarker)
  }
  if (is.null(markerNames) && all(c("marker1", "marker2") %in% names(x))) {
    markerNames <- as.character(pairColumnByMarker(x, "marker1", "marker2", nMarker,
                                                   "marker names"))
    markerNames[is.na(markerNames)] <- as.character(which(is.na(markerNames)))
  } else if (!is.null(markerNames)) {
    markerNames <- checkMarkerNames(markerNames, nMarker)
  }
  pairs <- data.frame(index1 = as.integer(index1), index2 = as.integer(index2),
                      dPrimeLower = as.double(x$dPrimeLower),
                      dPrimeUpper = as.double(x$dPrimeUpper))
  if (any(chromosome[pairs$index1] != chromosome[pairs$index2], na.rm = TRUE))
    stop("'x' holds pairs of markers on different chromosomes", call. = FALSE)
  list(nMarker = nMarker, markerNames = markerNames, chromosome = chromosome,
       positions = positions, keep = keep, pairs = pairs)
}

## A per-marker value from the columns of a pair table that give it for the
## first and the second marker of each pair; NA for markers in no pair. A
## marker given two different values is refused.
pairColumnByMarker <- function(x, column1, column2, nMarker, what) {
  value <- c(x[[column1]], x[[column2]])
  if (is.factor(value)) value <- as.character(value)
  index <- c(x$index1, x$index2)
  byMarker <- value[match(seq_len(nMarker), index)]
  if (any(byMarker[index] != value, na.rm = TRUE))
    stop(sprintf("'x' gives a marker two different %s", what), call. = FALSE)
  byMarker
}

scanResultInput <- function(x, chromosome, positions, markerNames, rules) {
  if (is.null(x$dPrimeLower) || is.null(x$dPrimeUpper))
    stop(paste("'x' holds no bounds of D' (dPrimeLower and dPrimeUpper): scan with",
               "confidence = TRUE, or give the genotypes"), call. = FALSE)
  nMarker <- nMarkers(x)
  if (is.null(positions)) positions <- x$positions
  if (is.null(positions))
    stop("'positions' must be given: 'x' is a scan result without positions", call. = FALSE)
  positions <- checkPositions(positions, nMarker)
  frame <- as.data.frame(x, positions = positions)
  markerNames <- if (!is.null(markerNames)) checkMarkerNames(markerNames, nMarker) else
    x$markerNames
  list(nMarker = nMarker, markerNames = markerNames,
       chromosome = blockChromosomes(chromosome, nMarker), positions = positions,
       keep = minorAlleleFrequency(codePanel(x$genotypes)) >= rules$minMaf,
       pairs = frame[c("index1", "index2", "dPrimeLower", "dPrimeUpper")])
}

## A panel of the genotypes of a scan result in the shape of
## readGenomePanel() for the frequencies: allele codes, or a readPlink()
## object in its two-bit form.
codePanel <- function(codes) {
  if (inherits(codes, "tavilorGenotypes")) return(genotypesPanel(codes))
  list(nMarker = ncol(codes) %/% 2L, nIndividuals = nrow(codes), cellsPerMarker = 2,
       slice = function(markers)
    codes[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE])
}

## Genotypes: the markers frequent enough, scanned chromosome by chromosome
## within maxSpan with the bounds.
genotypeInput <- function(x, chromosome, positions, markerNames, rules, lumpThreshold,
                          windowSize, threads, fit) {
  if (is.null(chromosome)) chromosome <- markerChromosomes(x)
  if (is.null(positions)) positions <- markerPositions(x)
  if (!inherits(x, "tavilorGenotypes") && !inherits(x, "SnpMatrix")) x <- asGenotypeMatrix(x)
  panel <- readGenomePanel(x, markerNames)
  nMarker <- panel$nMarker
  if (is.null(positions))
    stop("'positions' must be given: 'x' holds no marker positions", call. = FALSE)
  positions <- checkPositions(positions, nMarker)
  chromosome <- blockChromosomes(chromosome, nMarker)
  lumpThreshold <- checkThreshold(lumpThreshold)
  threads <- checkThreads(threads)
  frequency <- if (inherits(x, "tavilorGenotypes") && genotypeForm(x) != "codes")
    bedMinorAlleleFrequency(x) else minorAlleleFrequency(panel)
  keep <- frequency >= rules$minMaf
  # NA is no name that ldGenome takes: a chromosome of its own
  key <- match(chromosome, unique(chromosome))
  pieces <- lapply(split(which(keep), key[keep]), function(markers) {
    scanned <- ldGenome(subsetMarkers(x, markers), chromosome = rep(1L, length(markers)),
                        positions = positions[markers], maxDistance = rules$maxSpan,
                        windowSize = windowSize, lumpThreshold = lumpThreshold,
                        statistics = c("dPrimeLower", "dPrimeUpper"), confidence = TRUE,
                        fit = fit, threads = threads)
    data.frame(index1 = markers[scanned$index1], index2 = markers[scanned$index2],
               dPrimeLower = scanned$dPrimeLower, dPrimeUpper = scanned$dPrimeUpper)
  })
  pairs <- do.call(rbind, c(list(data.frame(index1 = integer(), index2 = integer(),
                                            dPrimeLower = double(), dPrimeUpper = double())),
                            unname(pieces)))
  list(nMarker = nMarker, markerNames = panel$markerNames, chromosome = chromosome,
       positions = positions, keep = keep, pairs = pairs)
}

## The given markers of any genotype input, in a form ldGenome reads.
subsetMarkers <- function(x, markers) {
  if (inherits(x, "tavilorGenotypes")) return(x[, markers])
  if (inherits(x, "SnpMatrix")) {
    if (!requireNamespace("snpStats", quietly = TRUE))
      stop("'x' is a SnpMatrix, which needs the snpStats package", call. = FALSE)
    return(x[, markers, drop = FALSE])
  }
  x[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
}

## The minor allele frequency of each marker: one minus the frequency of its
## most common allele among the typed alleles (for two alleles, the frequency
## of the other); 0 for a marker without any typed allele. Read in slices of
## markers from a panel of readGenomePanel()'s shape.
minorAlleleFrequency <- function(panel) {
  nMarker <- panel$nMarker
  perSlice <- max(1L, (2^22) %/% max(1, panel$nIndividuals))
  frequency <- numeric(nMarker)
  for (first in seq(1L, by = perSlice, length.out = ceiling(nMarker / perSlice))) {
    markers <- first:min(nMarker, first + perSlice - 1L)
    cells <- panel$slice(markers)
    if (panel$cellsPerMarker == 1) {
      # calls 1, 2, 3: AA, AB, BB; others are missing
      calls <- as.integer(cells)
      calls[calls > 3L] <- 0L
      counts <- matrix(tabulate(calls + 1L + 4L * (rep(seq_along(markers),
                                                       each = panel$nIndividuals) - 1L),
                                4L * length(markers)), 4L)
      countA <- 2 * counts[2L, ] + counts[3L, ]
      countB <- 2 * counts[4L, ] + counts[3L, ]
      typed <- countA + countB
      major <- pmax(countA, countB)
    } else {
      codes <- matrix(as.integer(cells), ncol = 2L * length(markers))
      codes[is.na(codes)] <- 0L
      alleles <- rbind(codes[, c(TRUE, FALSE), drop = FALSE],
                       codes[, c(FALSE, TRUE), drop = FALSE])
      levels <- max(0L, alleles) + 1L
      counts <- matrix(tabulate(alleles + 1L + levels * (col(alleles) - 1L),
                                levels * length(markers)), levels)
      counts <- counts[-1L, , drop = FALSE]
      typed <- colSums(counts)
      major <- if (nrow(counts)) apply(counts, 2L, max) else rep(0, length(markers))
    }
    frequency[markers] <- ifelse(typed > 0, 1 - major / pmax(typed, 1), 0)
  }
  frequency
}

## The same for the .bed genotypes of a reader's object, from the two-bit
## codes themselves (four individuals a byte): 00 homozygous for the first
## allele, 01 missing, 10 heterozygous, 11 homozygous for the second. The
## padding after the last individual of each SNP is 00 and is taken off.
bedMinorAlleleFrequency <- function(x) {
  nMarker <- nGenotypeMarkers(x)
  nIndividuals <- nGenotypeIndividuals(x)
  codes <- outer(0:255, c(0, 2, 4, 6), function(byte, shift) (byte %/% 2^shift) %% 4)
  firstCopies <- as.integer(rowSums(matrix(c(2, 0, 1, 0)[codes + 1], 256L)))
  secondCopies <- as.integer(rowSums(matrix(c(0, 0, 1, 2)[codes + 1], 256L)))
  padding <- 4 * ((nIndividuals + 3L) %/% 4L) - nIndividuals
  perSlice <- max(1L, (2^24) %/% max(1, nIndividuals %/% 4L + 1L))
  frequency <- numeric(nMarker)
  for (first in seq(1L, by = perSlice, length.out = ceiling(nMarker / perSlice))) {
    markers <- first:min(nMarker, first + perSlice - 1L)
    bytes <- bedBlocks(x, markers)
    values <- as.integer(bytes) + 1L
    countFirst <- .colSums(firstCopies[values], nrow(bytes), ncol(bytes)) - 2 * padding
    countSecond <- .colSums(secondCopies[values], nrow(bytes), ncol(bytes))
    typed <- countFirst + countSecond
    frequency[markers] <- ifelse(typed > 0, pmin(countFirst, countSecond) / pmax(typed, 1), 0)
  }
  frequency
}

# --- the blocks -----------------------------------------------------------------

## The bounds of |D'| from those of D' (a negative D gives negative bounds;
## bounds on either side of 0 give a lower bound of 0), and the class of
## each pair from them: 1 strong LD, -1 strong evidence of recombination, 0
## neither (NA bounds included).
pairClasses <- function(lower, upper, rules) {
  low <- pmin(abs(lower), abs(upper))
  low[lower * upper < 0] <- 0
  high <- pmax(abs(lower), abs(upper))
  strong <- high >= rules$strongUpper - .boundsSlack & low >= rules$strongLower - .boundsSlack
  recombination <- high < rules$recombinationUpper - .boundsSlack
  class <- ifelse(strong, 1L, ifelse(recombination, -1L, 0L))
  class[is.na(class)] <- 0L
  low[is.na(low)] <- 0
  list(class = class, lower = low)
}

## Blocks of all chromosomes, as data frame rows (first, last: marker numbers;
## members: the list of each block's markers).
findBlocks <- function(pairs, keep, chromosome, positions, rules) {
  nMarker <- length(positions)
  # markers whose every pair lacks bounds (more than two allele classes, or
  # in no pair) take no part
  bounded <- !is.na(pairs$dPrimeLower) & !is.na(pairs$dPrimeUpper)
  withBounds <- tabulate(c(pairs$index1[bounded], pairs$index2[bounded]), nMarker) > 0L
  keep <- keep & withBounds
  classes <- pairClasses(pairs$dPrimeLower, pairs$dPrimeUpper, rules)
  key <- match(chromosome, unique(chromosome))
  # markers in blocks order: by chromosome, then position, ties in input order
  order <- order(key, positions, seq_len(nMarker))
  order <- order[keep[order]]
  rank <- integer(nMarker)
  rank[order] <- seq_along(order)
  use <- keep[pairs$index1] & keep[pairs$index2]
  a <- pmin(rank[pairs$index1[use]], rank[pairs$index2[use]])
  b <- pmax(rank[pairs$index1[use]], rank[pairs$index2[use]])
  class <- classes$class[use]
  lower <- classes$lower[use]
  blocks <- lapply(split(seq_along(order), key[order]), function(ranks) {
    markers <- order[ranks]
    inside <- a >= ranks[1L] & b <= ranks[length(ranks)]
    runs <- chromosomeBlocks(positions[markers], a[inside] - ranks[1L] + 1L,
                             b[inside] - ranks[1L] + 1L, class[inside], lower[inside], rules)
    lapply(runs, function(run) markers[run[1L]:run[2L]])
  })
  unlist(blocks, recursive = FALSE, use.names = FALSE)
}

## The blocks of one chromosome: 'positions' of its markers in order, pairs
## (a < b, ranks among them) with their classes and lower bounds. Gives
## c(first, last) ranks of each block, in position order.
##
## The pairs of a class within the run from i to i + k are counted for all
## runs at once, one offset k at a time: with within[m] the number of pairs
## (m, l) of the class with m < l <= m + k, runs[j] = sum over t <= k of
## within_t[j - t] is the number of pairs (m, l) with j - k <= m < l <= j,
## those of the run from j - k to j.
chromosomeBlocks <- function(positions, a, b, class, lower, rules) {
  n <- length(positions)
  span <- positions[b] - positions[a]
  keep <- span <= rules$maxSpan
  offset <- (b - a)[keep]
  a <- a[keep]
  class <- class[keep]
  lower <- lower[keep]
  ends <- which(class == 1L)
  if (!length(ends)) return(list())
  first <- a[ends]
  endOffset <- offset[ends]
  last <- first + endOffset
  width <- max(offset)
  endsByOffset <- split(seq_along(ends), factor(endOffset, levels = seq_len(width)))
  # the pairs of a class within the run of each strong pair
  counts <- function(ofClass) {
    within <- integer(n)
    runs <- integer(n)
    byOffset <- split(a[ofClass], factor(offset[ofClass], levels = seq_len(width)))
    value <- integer(length(ends))
    for (k in seq_len(width)) {
      within[byOffset[[k]]] <- within[byOffset[[k]]] + 1L
      runs <- runs + c(integer(k), within[seq_len(n - k)])
      value[endsByOffset[[k]]] <- runs[last[endsByOffset[[k]]]]
    }
    value
  }
  strongRun <- counts(class == 1L)
  informative <- strongRun + counts(class == -1L)
  runSpan <- positions[last] - positions[first]
  accepted <- strongRun > rules$informativeFraction * informative
  # the rules of small blocks: the lower bound of the pair (m, m + 1) and
  # (m, m + 2) of each marker m, 0 for none
  nextLower <- numeric(n)
  nextLower[a[offset == 1L]] <- lower[offset == 1L]
  secondLower <- numeric(n)
  secondLower[a[offset == 2L]] <- lower[offset == 2L]
  spans <- if (is.null(rules$smallBlockSpans)) c(Inf, Inf) else rules$smallBlockSpans
  smallLower <- rules$smallBlockLower + .boundsSlack
  two <- last == first + 1L
  three <- last == first + 2L
  accepted[two] <- accepted[two] & nextLower[first[two]] > smallLower[1L] &
    runSpan[two] <= spans[1L]
  accepted[three] <- accepted[three] &
    pmin(nextLower[first[three]], secondLower[first[three]],
         nextLower[first[three] + 1L]) > smallLower[2L] &
    runSpan[three] <= spans[2L]
  if (!any(accepted)) return(list())
  candidates <- cbind(first, last, runSpan)[accepted, , drop = FALSE]
  # the widest span first; of equal spans the one with more markers, then the
  # leftmost
  candidates <- candidates[order(-candidates[, 3L], candidates[, 1L] - candidates[, 2L],
                                 candidates[, 1L]), , drop = FALSE]
  firsts <- candidates[, 1L]
  lasts <- candidates[, 2L]
  taken <- logical(n)
  chosen <- list()
  for (k in seq_along(firsts)) {
    first <- firsts[[k]]
    last <- lasts[[k]]
    if (taken[first] || taken[last] || any(taken[first:last])) next
    taken[first:last] <- TRUE
    chosen[[length(chosen) + 1L]] <- c(first, last)
  }
  chosen[order(vapply(chosen, `[`, 1, 1L))]
}

describeBlocks <- function(blocks, input) {
  labels <- if (is.null(input$markerNames)) as.character(seq_len(input$nMarker)) else
    input$markerNames
  first <- vapply(blocks, `[`, 1L, 1L)
  last <- vapply(blocks, function(m) m[length(m)], 1L)
  frame <- data.frame(chromosome = input$chromosome[first], first = first, last = last,
                      firstMarker = labels[first], lastMarker = labels[last],
                      firstPosition = input$positions[first],
                      lastPosition = input$positions[last],
                      span = input$positions[last] - input$positions[first],
                      nMarkers = lengths(blocks), stringsAsFactors = FALSE)
  frame$markers <- lapply(blocks, function(m) labels[m])
  frame
}
