## Haplotype blocks from the confidence bounds of D' (Gabriel et al., Science
## 2002), by default as PLINK 1.9's --blocks calls them. Each pair of markers
## of a chromosome within maxSpan (among the markers that take part, in
## position order) is read from its bounds on |D'|, which are the shares of
## its grid likelihood (dPrimeBounds.h): possible strong LD, strong LD,
## strong evidence of recombination. Runs of markers whose pairs pass the
## rule for their size are candidate blocks; candidates are taken greedily,
## the widest span first. plinkBlocks and gabrielBlocks state the two rules.

## A bound that equals a threshold reaches it and does not exceed it, also
## when the bound was computed (as a multiple of a grid step, say) and is off
## the threshold in its last bits: comparisons allow this much.
.boundsSlack <- 1e-9

#' @title Haplotype blocks from the confidence bounds of D'
#'
#' @description
#' Find haplotype blocks as PLINK 1.9's \code{--blocks} calls them (by
#' default), or by the definition of Gabriel et al. (2002) read directly
#' off the bounds: runs of neighbouring markers in which nearly all
#' informative pairs are in strong LD, as judged from the likelihood of D'
#' on a grid (the bounds \code{dPrimeLower} and \code{dPrimeUpper}). The
#' genotypes are scanned chromosome by chromosome within the largest block
#' span (for PLINK's rule natively, from each pair's genotype table straight
#' to its class; otherwise with \code{\link{ldGenome}}), so that genome-wide
#' panels, also those of a \code{.bed} left on disk
#' (\code{readPlink(load = FALSE)}), are read one chromosome at a time; a
#' scan result or an \code{ldGenome} table that already holds the bounds
#' can be given instead.
#'
#' @param x the genotypes, in any form \code{\link{ldGenome}} takes (a
#'   \code{\link{readPlink}} or \code{\link{readVcf}} object, a snpStats
#'   \code{SnpMatrix}, a matrix of allele codes, ...); or a result of
#'   \code{\link{ldAll}}, \code{\link{ldBand}} or \code{\link{ldDist}}
#'   scanned with \code{confidence = TRUE}; or a data frame of pairs with
#'   the columns \code{index1}, \code{index2} (marker numbers from 1),
#'   \code{dPrimeLower} and \code{dPrimeUpper}, such as the table of
#'   \code{ldGenome(confidence = TRUE)}. A table may also hold
#'   \code{position1}, \code{position2} (used when \code{positions} is not
#'   given), \code{chromosome} and \code{marker1}, \code{marker2} (the marker
#'   names).
#' @param chromosome the chromosome of each marker; by default that of a
#'   reader's object or the \code{chromosome} column of a table, else all
#'   markers lie on one chromosome (reported as \code{NA}). Blocks never
#'   span two chromosomes.
#' @param positions the position of each marker (whole numbers, in bases);
#'   by default those of a reader's object, of a distance scan, or the
#'   \code{position1}, \code{position2} columns of a table. Required.
#' @param maxSpan the largest span of a block, from its first to its last
#'   marker, in the units of \code{positions} (bases): 200 kb by default,
#'   PLINK's \code{--blocks-max-kb 200}. A block may span exactly
#'   \code{maxSpan}; pairs further apart take no part in any rule, and
#'   genotypes are scanned for pairs at most this far apart. At most
#'   \eqn{2^{31} - 1}{2^31 - 1}, the range of the positions.
#' @param minMaf markers whose minor allele frequency is below this take no
#'   part (PLINK's \code{--blocks-min-maf}). Applied to genotypes (among the
#'   individuals used) and to scan results (from the genotypes they carry); a
#'   table carries no frequencies, so for a table it is not applied: leave
#'   out the rows of rare markers beforehand.
#' @param strongLower PLINK's \code{--blocks-strong-lowci}: the lower bound
#'   that strong LD exceeds (see Details); with \code{rule = "plink"} above
#'   0.5 and below 0.81, as PLINK takes it.
#' @param strongUpper PLINK's \code{--blocks-strong-highci}: the upper bound
#'   that strong LD reaches; with \code{rule = "plink"} above 0.83.
#' @param recombinationUpper PLINK's \code{--blocks-recomb-highci}: a pair
#'   shows strong evidence of historical recombination when its upper bound
#'   is below this.
#' @param informativeFraction PLINK's \code{--blocks-inform-frac}: a run of
#'   markers is a block only if more than this share of its informative pairs
#'   are in strong LD (with \code{rule = "plink"}, runs of five markers or
#'   more).
#' @param smallBlockSpans the largest spans of blocks of two and of three
#'   markers, 20 kb and 30 kb; \code{NULL} drops these limits (PLINK's
#'   \code{no-small-max-span}).
#' @param smallBlockLower the lower bounds that the pairs of small blocks
#'   must exceed: the pair of a block of two markers 0.8, the pairs of
#'   blocks of three (and, with \code{rule = "plink"}, four) markers 0.5.
#'   These limits stay when \code{smallBlockSpans} is \code{NULL}.
#' @param rule \code{"plink"}, the rule of PLINK 1.9's \code{--blocks}, or
#'   \code{"gabriel"}, the definition of Gabriel et al. read directly off
#'   the bounds (see Details).
#' @param founders for a reader's object whose sample table gives parents
#'   (\code{readPlink}'s \code{.fam}, \code{readPlinkText}'s \code{.ped}):
#'   \code{TRUE} uses the founders only, the individuals whose father and
#'   mother are both \code{"0"} (as PLINK does, whatever their phenotype);
#'   \code{FALSE} uses every individual. Other inputs carry no pedigree:
#'   all their individuals are used.
#' @param lumpThreshold passed to the scan of genotypes (see
#'   \code{\link{ldAll}}).
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param windowSize,threads passed to \code{\link{ldGenome}} for the scan
#'   of genotypes; \code{threads} is also the number of threads of the
#'   native scan of PLINK's rule, whose blocks do not depend on it. On a
#'   plan whose futures are jobs (a batch scheduler through
#'   \pkg{future.batchtools}, \pkg{future.callr}, a \code{cluster} plan;
#'   see \code{\link{ldGenome}}) the chromosomes are scanned a few per job,
#'   each job on the threads of its node and with the genotypes of its
#'   chromosomes only (read from the \code{.bed} by the job for
#'   \code{readPlink(load = FALSE)}); the blocks are the same.
#' @param fit the fit of that scan (see \code{\link{ldAll}}):
#'   \code{"maximum"}, the default, or \code{"em"}. The bounds follow from
#'   the likelihood of D' on its grid, which does not depend on the fit; the
#'   fit's D sets only the sign of D the grid takes, so the two fits give
#'   the same blocks but where their D differ in sign.
#'
#' @details
#' \subsection{The pairs and their bounds}{
#'   The markers that take part are those with a minor allele frequency of
#'   at least \code{minMaf} that have bounds with at least one other marker;
#'   within each chromosome they are taken in order of position (ties in
#'   input order), and the markers left out are skipped over: a block is a
#'   run of consecutive markers among those that take part, and its
#'   \code{markers} list only those. The distance \eqn{d} of a pair is the
#'   number of markers it spans among them (neighbours: \eqn{d = 1}).
#'
#'   Genotypes are scanned with \code{confidence = TRUE} at the fit
#'   \code{fit} names (the maximum of the likelihood by default; with it and PLINK's rule,
#'   markers of two allele classes get only as much of the grid below as
#'   settles their class, with the classes of the full bounds): the
#'   bounds come from the likelihood of the pair's genotypes at D' = 0,
#'   0.01, ..., 1 with the allele frequencies fixed and D of the sign of the
#'   maximum of the likelihood. With \eqn{T} its total over the grid and
#'   \eqn{S(q)} its sum over the grid points from \eqn{q} to 1, the lower
#'   bound is the largest grid point \eqn{q} with \eqn{S(q) > 0.95 T} and the
#'   upper bound the smallest with \eqn{S(q) \le 0.05 T} (or 1): so a grid
#'   point \eqn{q} is at most the lower bound exactly when \eqn{S(q) > 0.95
#'   T}, and at least the upper bound exactly when \eqn{S(q) \le 0.05 T}.
#'   Bounds are read as bounds of |D'| (their absolute values; bounds on
#'   both sides of 0 give a lower bound of 0). Markers with more than two
#'   allele classes (after lumping) have no bounds (see \code{\link{ldAll}});
#'   they take no part, as rare markers do. A pair without bounds is of
#'   class 1 below.
#' }
#' \subsection{PLINK 1.9's rule (\code{rule = "plink"})}{
#'   PLINK reads the lower bound one grid step below this package's, and
#'   below the grid point of recombination: write \eqn{L} for the smaller of
#'   \code{dPrimeLower} and \code{recombinationUpper - 0.02}, less 0.01.
#'   Each pair is of one of seven classes:
#'   \describe{
#'     \item{0}{strong evidence of recombination: upper bound below
#'       \code{recombinationUpper} (by default \eqn{S(0.89) \le 0.05 T});}
#'     \item{1}{neither: otherwise, upper bound below \code{strongUpper}
#'       (\eqn{S(0.97) \le 0.05 T});}
#'     \item{6}{otherwise \eqn{L} above \eqn{hi};}
#'     \item{5}{\eqn{L} above \code{strongLower} and at most \eqn{hi};}
#'     \item{4}{\eqn{L} at least \code{strongLower} and not above it;}
#'     \item{3}{\eqn{L} above \eqn{lo} and below \code{strongLower};}
#'     \item{2}{the rest;}
#'   }
#'   with \eqn{hi} = \code{smallBlockLower[1]} for \eqn{d = 1} and
#'   \code{strongLower} for \eqn{d \ge 2}, \eqn{lo} =
#'   \code{smallBlockLower[2]} for \eqn{d \le 3} and no limit for \eqn{d \ge
#'   4}. With the defaults, in the shares of the grid likelihood: class 6 is
#'   \eqn{S(hi) > 0.95 T} with \eqn{hi} = 0.82 for \eqn{d = 1} and 0.72
#'   beyond; class 5 (\eqn{d = 1} only) \eqn{S(0.72) > 0.95 T \ge S(0.82)};
#'   class 4 \eqn{S(0.71) > 0.95 T \ge S(0.72)}; class 3 \eqn{S(0.52) > 0.95
#'   T \ge S(0.71)} for \eqn{d \le 3} and all the rest for \eqn{d \ge 4};
#'   class 2 \eqn{0.95 T \ge S(0.52)}. Strong LD is class 5 or 6;
#'   informative is strong LD or class 0.
#'
#'   A run of markers \eqn{j, \dots, m}, \eqn{d = m - j}, whose end pair
#'   \eqn{(j, m)} spans at most \code{maxSpan} is a candidate block when
#'   \itemize{
#'     \item \eqn{d = 1}: the pair is of class 6 and spans at most
#'       \code{smallBlockSpans[1]};
#'     \item \eqn{d = 2}: the end pair is of class 4 or more, spans at most
#'       \code{smallBlockSpans[2]}, and \eqn{(j, j + 1)} and \eqn{(j + 1,
#'       m)} are of class 3 or more (each with the thresholds of its own
#'       \eqn{d});
#'     \item \eqn{d = 3}: the end pair is of class 4 or more and the five
#'       other pairs of the four markers of class 3 or more;
#'     \item \eqn{d \ge 4}: the end pair is of class 4 or more, and among
#'       all pairs of the run at least 6 are informative and more than
#'       \code{informativeFraction} of those are strong LD.
#'   }
#'   The candidates are sorted by span in bases, widest first; of equal
#'   spans the one that starts at the later marker first, then the one that
#'   ends later. Each is taken in turn when neither of its two end markers
#'   is in a block taken before; all its markers then are.
#' }
#' \subsection{Gabriel et al.'s rule read off the bounds (\code{rule = "gabriel"})}{
#'   A pair is in strong LD when its upper bound is at least
#'   \code{strongUpper} and its lower bound at least \code{strongLower},
#'   shows recombination when its upper bound is below
#'   \code{recombinationUpper}, and is non-informative otherwise. A run of
#'   markers is a candidate block when its first and last markers are in
#'   strong LD, it spans at most \code{maxSpan}, more than
#'   \code{informativeFraction} of its informative pairs are in strong LD,
#'   and a run of two markers spans at most \code{smallBlockSpans[1]} with
#'   its pair's lower bound above \code{smallBlockLower[1]}, a run of three
#'   at most \code{smallBlockSpans[2]} with the lower bounds of its three
#'   pairs above \code{smallBlockLower[2]}. Candidates are taken widest span
#'   first (of equal spans the one with more markers, then the leftmost),
#'   each unless one of its markers is in a block taken before.
#' }
#' A bound that equals a threshold counts as reaching it. Blocks never
#' overlap, and a marker between two blocks belongs to none.
#'
#' @return
#' A data frame with one row per block, in order of chromosome (as they
#' first appear) and position: \code{chromosome}; \code{first} and
#' \code{last}, the numbers of the block's first and last markers in
#' \code{x} (by position), as the \code{blocks} argument of
#' \code{\link{plot.tavilorLD}} takes them; \code{firstMarker},
#' \code{lastMarker} (names, or numbers as text); \code{firstPosition},
#' \code{lastPosition}; \code{span}, \code{lastPosition - firstPosition} in
#' the units of the positions (bases); \code{nMarkers}, the number of
#' markers in the block; \code{markers}, a list column with the names of the
#' block's markers in position order. With no block, a data frame of these
#' columns and no rows.
#'
#' @references
#' Gabriel SB, Schaffner SF, Nguyen H, et al. (2002) The structure of
#' haplotype blocks in the human genome. \emph{Science} 296, 2225--2229.
#'
#' @seealso
#' \code{\link{ldGenome}} and \code{\link{ldAll}} (argument
#' \code{confidence}) for the bounds; \code{\link{plot.tavilorLD}} to draw
#' the blocks over the heatmap.
#'
#' @examples
#' # two blocks of four markers: within each, two haplotypes; between them,
#' # none of the two blocks' haplotypes is tied to the other's
#' set.seed(1)
#' haplotypes <- rbind(c(1, 1, 1, 1), c(2, 2, 2, 2))
#' draw <- function(n) haplotypes[sample(2, n, replace = TRUE), ]
#' copies <- cbind(draw(400), draw(400))
#' codes <- matrix(0L, 200, 16)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' blocks <- ldBlocks(codes, positions = 1000 * (1:8))
#' blocks[, c("first", "last", "span", "nMarkers")]
#' plot(ldDist(codes, positions = 1000 * (1:8), maxDistance = 10000),
#'    statistic = "dPrime", triangle = TRUE, blocks = blocks)
#' @keywords htest
#' @rdname ldBlocks
#' @export
ldBlocks <- function(x, chromosome = NULL, positions = NULL, maxSpan = 200000,
                     minMaf = 0.05, strongLower = 0.7, strongUpper = 0.98,
                     recombinationUpper = 0.9, informativeFraction = 0.95,
                     smallBlockSpans = c(20000, 30000), smallBlockLower = c(0.8, 0.5),
                     rule = c("plink", "gabriel"), founders = TRUE, lumpThreshold = 0,
                     markerNames = NULL, windowSize = 500L, threads = ldThreads(),
                     fit = c("maximum", "em")) {
  rules <- checkBlockRules(
    maxSpan, minMaf, strongLower, strongUpper, recombinationUpper,
    informativeFraction, smallBlockSpans, smallBlockLower, rule
  )
  founders <- checkFlag(founders, "founders")
  if (isPairTable(x)) {
    input <- pairTableInput(x, chromosome, positions, markerNames)
  } else if (inherits(x, "tavilorLD")) {
    input <- scanResultInput(x, chromosome, positions, markerNames, rules)
  } else {
    input <- genotypeInput(
      x, chromosome, positions, markerNames, rules, founders,
      lumpThreshold, windowSize, threads,
      fitOptions(fit, NULL, TRUE)$fit
    )
  }
  warnRepeatedNames(input$markerNames)
  blocks <- findBlocks(input$pairs, input$keep, input$chromosome, input$positions, rules)
  if (length(input$blocks)) {
    # blocks found natively, and those of the chromosomes scanned into pairs
    blocks <- c(input$blocks, blocks)
    first <- vapply(blocks, `[`, 1L, 1L)
    key <- match(input$chromosome, unique(input$chromosome))
    blocks <- blocks[order(key[first], input$positions[first], first)]
  }
  describeBlocks(blocks, input)
}

checkBlockRules <- function(maxSpan, minMaf, strongLower, strongUpper, recombinationUpper,
                            informativeFraction, smallBlockSpans, smallBlockLower, rule) {
  if (!is.character(rule) || !length(rule) || anyNA(rule) ||
    !all(rule %in% c("plink", "gabriel"))) {
    stop("'rule' must be \"plink\" or \"gabriel\"", call. = FALSE)
  }
  rule <- rule[[1L]]
  fraction <- function(value, arg) {
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1) {
      stop(sprintf("'%s' must be a single number between 0 and 1", arg), call. = FALSE)
    }
    as.double(value)
  }
  # positions are 32-bit integers: no span between two of them is longer
  if (!is.numeric(maxSpan) || length(maxSpan) != 1L || is.na(maxSpan) || maxSpan < 0 ||
    maxSpan > .Machine$integer.max) {
    stop(paste(
      "'maxSpan' must be a single non-negative number of at most 2^31 - 1",
      "(in position units, bases)"
    ), call. = FALSE)
  }
  minMaf <- fraction(minMaf, "minMaf")
  if (minMaf > 0.5) {
    stop("'minMaf' must be at most 0.5: no minor allele is more frequent", call. = FALSE)
  }
  strongLower <- fraction(strongLower, "strongLower")
  strongUpper <- fraction(strongUpper, "strongUpper")
  recombinationUpper <- fraction(recombinationUpper, "recombinationUpper")
  informativeFraction <- fraction(informativeFraction, "informativeFraction")
  if (strongLower > strongUpper) {
    stop("'strongLower' must be at most 'strongUpper'", call. = FALSE)
  }
  # PLINK's classes are nested only within these limits (its own)
  if (rule == "plink" && !(strongLower > 0.5 && strongLower < 0.81)) {
    stop("'strongLower' must be above 0.5 and below 0.81 for rule = \"plink\"", call. = FALSE)
  }
  if (rule == "plink" && !(strongUpper > 0.83)) {
    stop("'strongUpper' must be above 0.83 for rule = \"plink\"", call. = FALSE)
  }
  if (recombinationUpper > strongUpper) {
    stop(paste(
      "'recombinationUpper' must be at most 'strongUpper', so that no pair is",
      "both strong LD and evidence of recombination"
    ), call. = FALSE)
  }
  if (!is.null(smallBlockSpans) &&
    (!is.numeric(smallBlockSpans) || length(smallBlockSpans) != 2L ||
      anyNA(smallBlockSpans) || any(smallBlockSpans < 0))) {
    stop(paste(
      "'smallBlockSpans' must be NULL or two non-negative numbers: the largest",
      "spans of blocks of two and of three markers"
    ), call. = FALSE)
  }
  if (!is.numeric(smallBlockLower) || length(smallBlockLower) != 2L ||
    anyNA(smallBlockLower) || any(smallBlockLower < 0) || any(smallBlockLower > 1)) {
    stop(
      paste(
        "'smallBlockLower' must be two numbers between 0 and 1: the lower bounds",
        "that the pairs of blocks of two and of three markers must exceed"
      ),
      call. = FALSE
    )
  }
  list(
    rule = rule, maxSpan = as.double(maxSpan), minMaf = minMaf, strongLower = strongLower,
    strongUpper = strongUpper, recombinationUpper = recombinationUpper,
    informativeFraction = informativeFraction,
    smallBlockSpans = if (!is.null(smallBlockSpans)) as.double(smallBlockSpans),
    smallBlockLower = as.double(smallBlockLower)
  )
}

# --- the inputs ---------------------------------------------------------------

## Each input becomes the same description: the number of markers, their
## names, chromosomes and positions, which of them take part ('keep'), and
## the pairs with bounds as index1, index2, dPrimeLower, dPrimeUpper.

isPairTable <- function(x) {
  is.data.frame(x) && all(c("index1", "index2") %in% names(x))
}

checkBoundColumns <- function(frame, what) {
  if (!all(c("dPrimeLower", "dPrimeUpper") %in% names(frame))) {
    stop(
      sprintf(paste(
        "%s holds no bounds of D' (columns dPrimeLower and dPrimeUpper):",
        "scan with confidence = TRUE, or give the genotypes"
      ), what),
      call. = FALSE
    )
  }
}

## One chromosome for all markers when none is given.
blockChromosomes <- function(chromosome, nMarker) {
  if (is.null(chromosome)) {
    return(rep(NA_character_, nMarker))
  }
  checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
}

pairTableInput <- function(x, chromosome, positions, markerNames) {
  checkBoundColumns(x, "'x'")
  index1 <- x$index1
  index2 <- x$index2
  if (!is.numeric(index1) || !is.numeric(index2) || anyNA(index1) || anyNA(index2) ||
    any(index1 < 1) || any(index2 < 1) || any(index1 != trunc(index1)) ||
    any(index2 != trunc(index2)) || any(index1 == index2)) {
    stop("'x' must hold in 'index1' and 'index2' the numbers (from 1) of two different markers",
      call. = FALSE
    )
  }
  if (!is.numeric(x$dPrimeLower) || !is.numeric(x$dPrimeUpper)) {
    stop("'x' must hold numbers (or NA) in 'dPrimeLower' and 'dPrimeUpper'", call. = FALSE)
  }
  nMarker <- max(0, index1, index2, length(positions), length(markerNames))
  # markers in no pair take no part (nor need a position)
  keep <- tabulate(c(index1, index2), nMarker) > 0L
  if (!is.null(positions)) {
    positions <- checkPositions(positions, nMarker)
  } else {
    if (!all(c("position1", "position2") %in% names(x))) {
      stop(paste(
        "'positions' must be given when 'x' has no columns 'position1' and",
        "'position2'"
      ), call. = FALSE)
    }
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
    markerNames <- as.character(pairColumnByMarker(
      x, "marker1", "marker2", nMarker,
      "marker names"
    ))
    markerNames[is.na(markerNames)] <- as.character(which(is.na(markerNames)))
  } else if (!is.null(markerNames)) {
    markerNames <- checkMarkerNames(markerNames, nMarker)
  }
  pairs <- data.frame(
    index1 = as.integer(index1), index2 = as.integer(index2),
    dPrimeLower = as.double(x$dPrimeLower),
    dPrimeUpper = as.double(x$dPrimeUpper)
  )
  if (any(chromosome[pairs$index1] != chromosome[pairs$index2], na.rm = TRUE)) {
    stop("'x' holds pairs of markers on different chromosomes", call. = FALSE)
  }
  list(
    nMarker = nMarker, markerNames = markerNames, chromosome = chromosome,
    positions = positions, keep = keep, pairs = pairs
  )
}

## A per-marker value from the columns of a pair table that give it for the
## first and the second marker of each pair; NA for markers in no pair. A
## marker given two different values is refused.
pairColumnByMarker <- function(x, column1, column2, nMarker, what) {
  value <- c(x[[column1]], x[[column2]])
  if (is.factor(value)) value <- as.character(value)
  index <- c(x$index1, x$index2)
  byMarker <- value[match(seq_len(nMarker), index)]
  if (any(byMarker[index] != value, na.rm = TRUE)) {
    stop(sprintf("'x' gives a marker two different %s", what), call. = FALSE)
  }
  byMarker
}

scanResultInput <- function(x, chromosome, positions, markerNames, rules) {
  if (is.null(x$dPrimeLower) || is.null(x$dPrimeUpper)) {
    stop(paste(
      "'x' holds no bounds of D' (dPrimeLower and dPrimeUpper): scan with",
      "confidence = TRUE, or give the genotypes"
    ), call. = FALSE)
  }
  nMarker <- nMarkers(x)
  # those the scan carried from a reader's object, unless given
  if (is.null(positions)) positions <- x$positions
  if (is.null(chromosome)) chromosome <- x$chromosomes
  if (is.null(positions)) {
    stop("'positions' must be given: 'x' is a scan result without positions", call. = FALSE)
  }
  positions <- checkPositions(positions, nMarker)
  frame <- as.data.frame(x, positions = positions)
  markerNames <- if (!is.null(markerNames)) {
    checkMarkerNames(markerNames, nMarker)
  } else {
    x$markerNames
  }
  list(
    nMarker = nMarker, markerNames = markerNames,
    chromosome = blockChromosomes(chromosome, nMarker), positions = positions,
    keep = minorAlleleFrequency(codePanel(x$genotypes)) >= rules$minMaf,
    pairs = frame[c("index1", "index2", "dPrimeLower", "dPrimeUpper")]
  )
}

## A panel of the genotypes of a scan result in the shape of
## readGenomePanel() for the frequencies: allele codes, or a readPlink()
## object in its two-bit form.
codePanel <- function(codes) {
  if (inherits(codes, "tavilorGenotypes")) {
    return(genotypesPanel(codes))
  }
  list(
    nMarker = ncol(codes) %/% 2L, nIndividuals = nrow(codes), cellsPerMarker = 2,
    slice = function(markers) {
      codes[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
    }
  )
}

## Genotypes: chromosome by chromosome, the markers frequent enough among
## the individuals used, scanned within maxSpan with the bounds (the sign of
## D that of the maximum of the likelihood). A reader's object with parents
## in its sample table uses its founders only (neither parent given: "0"),
## when 'founders' asks for it. One chromosome's genotypes at a time are
## read (from the .bed file for a reader's object made with load = FALSE);
## progress is reported by chromosome.
genotypeInput <- function(x, chromosome, positions, markerNames, rules, founders,
                          lumpThreshold, windowSize, threads, fit) {
  if (is.null(chromosome)) chromosome <- markerChromosomes(x)
  if (is.null(positions)) positions <- markerPositions(x)
  if (!inherits(x, "tavilorGenotypes") && !inherits(x, "SnpMatrix")) x <- asGenotypeMatrix(x)
  panel <- readGenomePanel(x, markerNames)
  nMarker <- panel$nMarker
  if (is.null(positions)) {
    stop("'positions' must be given: 'x' holds no marker positions", call. = FALSE)
  }
  positions <- checkPositions(positions, nMarker)
  chromosome <- blockChromosomes(chromosome, nMarker)
  lumpThreshold <- checkThreshold(lumpThreshold)
  threads <- checkThreads(threads)
  windowSize <- checkWholeNumber(windowSize, "windowSize", allowNegative = FALSE)
  if (windowSize < 1L) stop("'windowSize' must be at least 1", call. = FALSE)
  individuals <- NULL
  if (founders && inherits(x, "tavilorGenotypes") &&
    all(c("father", "mother") %in% names(x$samples))) {
    isFounder <- x$samples$father == "0" & x$samples$mother == "0"
    if (!all(isFounder)) individuals <- which(isFounder)
  }
  # NA is no name that ldGenome takes: a chromosome of its own
  key <- match(chromosome, unique(chromosome))
  byChromosome <- unname(split(seq_len(nMarker), key))
  settings <- list(
    rules = rules, individuals = individuals, lumpThreshold = lumpThreshold,
    windowSize = windowSize, fit = fit
  )
  if (isJobPlan()) {
    found <- blockJobs(x, byChromosome, positions, settings)
  } else {
    progress <- progressr::progressor(steps = length(byChromosome))
    found <- lapply(byChromosome, function(markers) {
      found <- chromosomeBlocks(
        subsetMarkers(x, markers), positions[markers], settings,
        threads
      )
      progress()
      found
    })
  }
  # the blocks found natively, as marker numbers; chromosomes whose blocks are
  # not found natively give their pairs instead
  keep <- logical(nMarker)
  blocks <- list()
  pieces <- Map(function(markers, found) {
    keep[markers] <<- found$keep
    blocks <<- c(blocks, lapply(found$blocks, function(run) markers[run]))
    if (is.null(found$pairs)) {
      return(NULL)
    }
    data.frame(
      index1 = markers[found$pairs$index1], index2 = markers[found$pairs$index2],
      dPrimeLower = found$pairs$dPrimeLower, dPrimeUpper = found$pairs$dPrimeUpper
    )
  }, byChromosome, found)
  pairs <- do.call(rbind, c(
    list(data.frame(
      index1 = integer(), index2 = integer(),
      dPrimeLower = double(), dPrimeUpper = double()
    )),
    unname(pieces)
  ))
  list(
    nMarker = nMarker, markerNames = panel$markerNames, chromosome = chromosome,
    positions = positions, keep = keep, pairs = pairs, blocks = blocks
  )
}

## The blocks of one chromosome's genotypes (markers counted within them):
## list(keep = which markers take part, blocks = their runs of markers found
## natively, pairs = the bounds of the pairs of chromosomes whose blocks the
## R rule finds, or NULL).
chromosomeBlocks <- function(genotypes, positions, settings, threads) {
  rules <- settings$rules
  fit <- settings$fit
  lumpThreshold <- settings$lumpThreshold
  if (!is.null(settings$individuals)) genotypes <- genotypes[settings$individuals, ]
  twoBit <- inherits(genotypes, "tavilorGenotypes") && genotypeForm(genotypes) != "codes"
  # two-bit genotypes: the native scan tells the frequent markers itself
  # (the native scan takes the sign of D at the maximum of the likelihood)
  native <- rules$rule == "plink" && fit == "maximum"
  found <- if (native && twoBit) {
    nativePlinkBlocks(genotypes, positions, rules, lumpThreshold, threads,
      minMaf = rules$minMaf
    )
  }
  if (!is.null(found)) {
    return(list(keep = found$taking, blocks = found$blocks))
  }
  frequency <- if (twoBit) {
    bedMinorAlleleFrequency(genotypes)
  } else {
    minorAlleleFrequency(readGenomePanel(genotypes, NULL))
  }
  kept <- frequency >= rules$minMaf
  markers <- which(kept)
  if (!length(markers)) {
    return(list(keep = kept, blocks = list()))
  }
  if (native) {
    found <- nativePlinkBlocks(
      subsetMarkers(genotypes, markers), positions[markers],
      rules, lumpThreshold, threads
    )
    if (!is.null(found)) {
      kept[markers] <- found$taking
      return(list(keep = kept, blocks = lapply(found$blocks, function(run) markers[run])))
    }
  }
  scanned <- blockPairs(
    subsetMarkers(genotypes, markers), positions[markers], rules,
    lumpThreshold, settings$windowSize, threads, fit
  )
  list(
    keep = kept, blocks = list(),
    pairs = data.frame(
      index1 = markers[scanned$index1], index2 = markers[scanned$index2],
      dPrimeLower = scanned$dPrimeLower,
      dPrimeUpper = scanned$dPrimeUpper
    )
  )
}

## The chromosomes of ldBlocks in jobs of a job plan (isJobPlan), a few
## chromosomes of about equal work per job (genomeJobs; a chromosome's work
## its pairs within maxSpan times the individuals): each job gets the
## genotypes of its chromosomes only (the SNPs of a .bed left on disk it
## reads itself) and finds their blocks as one process would.
blockJobs <- function(x, byChromosome, positions, settings) {
  nIndividuals <- if (inherits(x, "tavilorGenotypes")) nGenotypeIndividuals(x) else nrow(x)
  work <- vapply(byChromosome, function(markers) {
    sorted <- sort(as.double(positions[markers]))
    pairs <- sum(findInterval(sorted + settings$rules$maxSpan, sorted) - seq_along(sorted))
    (pairs + length(sorted)) * as.double(nIndividuals)
  }, numeric(1))
  jobs <- genomeJobs(work, jobMinutes = 5, windowsPerFuture = NULL)
  onDisk <- inherits(x, "tavilorGenotypes") && genotypeForm(x) == "bedFile"
  inputs <- lapply(jobs, function(job) {
    chromosomes <- lapply(byChromosome[job], function(markers) {
      genotypes <- if (!onDisk) {
        subsetMarkers(x, markers)
      } else {
        list(
          markers = x$markers[markers, , drop = FALSE], samples = x$samples,
          bed = nativeSlice(bedScanGenotypes(x), markers)
        )
      }
      list(genotypes = genotypes, positions = positions[markers])
    })
    list(chromosomes = chromosomes, settings = settings, onDisk = onDisk)
  })
  unlist(runChromosomeJobs(inputs, blockJob), recursive = FALSE)
}

## Runs in a job of blockJobs: the blocks of each of its chromosomes.
blockJob <- function(input, perNode) {
  lapply(input$chromosomes, function(chromosome) {
    genotypes <- chromosome$genotypes
    if (input$onDisk) {
      genotypes <- newGenotypes(
        genotypes$markers, genotypes$samples,
        jobGenotypes(genotypes$bed)$blocks
      )
    }
    chromosomeBlocks(genotypes, chromosome$positions, input$settings, jobThreads(perNode))
  })
}

## PLINK 1.9's blocks of the markers of one chromosome, found natively from
## their genotypes (the classes of the pairs straight from their genotype
## tables, the rule of plinkBlocks in C++): list(blocks = the runs of markers
## of 'genotypes' in each block, taking = which markers take part, those with
## a pair that has bounds, or in no pair); with 'minMaf', of the markers of
## two-bit genotypes frequent enough (bedMinorAlleleFrequency's frequencies,
## from the bit planes); NULL for markers of more than two
## classes, whose pairs the R rule reads from a scan. As findBlocks does, a
## marker none of whose pairs has bounds takes no part, and the blocks are
## those of the others (found again without it, as it may lie between the
## markers of pairs whose distance it changes).
nativePlinkBlocks <- function(genotypes, positions, rules, lumpThreshold, threads,
                              minMaf = NULL) {
  panel <- readGenomePanel(genotypes, NULL)
  point <- as.integer(ceiling(100 * rules$recombinationUpper - .boundsSlack)) - 1L
  native <- list(
    maxDistance = as.integer(min(floor(rules$maxSpan), .Machine$integer.max)),
    informativeFraction = rules$informativeFraction,
    strongLower = rules$strongLower, strongUpper = rules$strongUpper,
    recombinationUpper = rules$recombinationUpper,
    smallBlockLower = rules$smallBlockLower,
    smallBlockSpans = rules$smallBlockSpans,
    recombinationPoint = if (point >= 0L) point,
    lumpThreshold = lumpThreshold, kernelPath = fitHooks()$kernelPath
  )
  taking <- rep(TRUE, length(positions))
  repeat {
    used <- which(taking)
    if (!length(used)) {
      return(list(blocks = list(), taking = taking))
    }
    inOrder <- used[order(positions[used], used)]
    found <- .Call(
      C_ldPlinkBlocks, panel$genotypes, inOrder, positions[inOrder], native,
      if (is.null(minMaf)) NA_real_ else minMaf, threads,
      scanProgress(environment())
    )
    if (is.null(found)) {
      return(NULL)
    }
    taking[inOrder[!found$frequent]] <- FALSE
    # (first and last count among all the markers given, of which the
    # blocks hold those taking part)
    if (!any(found$unbounded)) {
      return(list(blocks = Map(function(first, last) {
        run <- inOrder[first:last]
        run[taking[run]]
      }, found$first, found$last), taking = taking))
    }
    taking[inOrder[found$unbounded]] <- FALSE
  }
}

## The pairs of the markers of one chromosome within maxSpan with the bounds
## of D' as the block rules need them: as ldGenome(fit = fit, confidence =
## TRUE) scans them, window by window, except that a pair whose upper bound
## is found cheaply to be below recombinationUpper (at most the grid point
## below it) gets the bounds (0, that point) in place of its own
## (dPrimeBounds.h). Gives the columns index1, index2 (marker numbers in
## 'genotypes'), dPrimeLower and dPrimeUpper.
blockPairs <- function(genotypes, positions, rules, lumpThreshold, windowSize, threads, fit) {
  panel <- readGenomePanel(genotypes, NULL)
  maxDistance <- as.integer(min(floor(rules$maxSpan), .Machine$integer.max))
  windows <- chromosomeWindows(order(positions, seq_along(positions)),
    positions = positions,
    maxDistance = maxDistance, windowSize = windowSize
  )
  statistics <- c("dPrimeLower", "dPrimeUpper")
  point <- as.integer(ceiling(100 * rules$recombinationUpper - .boundsSlack)) - 1L
  scope <- list(
    maxDistance = maxDistance, lumpThreshold = lumpThreshold,
    statistics = match(statistics, statisticNames()), minR2 = NULL,
    maxPValue = NULL, fit = fit, confidence = TRUE,
    recombinationPoint = if (point >= 0L) point
  )
  scope <- c(scope, fitHooks())
  scanned <- scanWindows(
    list(
      genotypes = panel$genotypes, markerIndex = seq_len(panel$nMarker),
      windows = nativeWindows(windows), positions = positions,
      output = NULL
    ),
    scope, threads, scanProgress(environment())
  )
  scanned$pairs[c("index1", "index2", statistics)]
}

## The given markers of any genotype input, in a form ldGenome reads.
subsetMarkers <- function(x, markers) {
  if (inherits(x, "tavilorGenotypes")) {
    return(x[, markers])
  }
  if (inherits(x, "SnpMatrix")) {
    if (!requireNamespace("snpStats", quietly = TRUE)) {
      stop("'x' is a SnpMatrix, which needs the snpStats package", call. = FALSE)
    }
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
      counts <- matrix(tabulate(
        calls + 1L + 4L * (rep(seq_along(markers),
          each = panel$nIndividuals
        ) - 1L),
        4L * length(markers)
      ), 4L)
      countA <- 2 * counts[2L, ] + counts[3L, ]
      countB <- 2 * counts[4L, ] + counts[3L, ]
      typed <- countA + countB
      major <- pmax(countA, countB)
    } else {
      codes <- matrix(as.integer(cells), ncol = 2L * length(markers))
      codes[is.na(codes)] <- 0L
      alleles <- rbind(
        codes[, c(TRUE, FALSE), drop = FALSE],
        codes[, c(FALSE, TRUE), drop = FALSE]
      )
      levels <- max(0L, alleles) + 1L
      counts <- matrix(tabulate(
        alleles + 1L + levels * (col(alleles) - 1L),
        levels * length(markers)
      ), levels)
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
## bounds on either side of 0 give a lower bound of 0); NA where a pair has
## no bounds.
absoluteBounds <- function(lower, upper) {
  low <- pmin(abs(lower), abs(upper))
  low[lower * upper < 0] <- 0
  list(lower = low, upper = pmax(abs(lower), abs(upper)))
}

## Blocks of all chromosomes, as a list of the marker numbers of each block.
findBlocks <- function(pairs, keep, chromosome, positions, rules) {
  nMarker <- length(positions)
  # markers whose every pair lacks bounds (more than two allele classes, or
  # in no pair) take no part
  bounded <- !is.na(pairs$dPrimeLower) & !is.na(pairs$dPrimeUpper)
  withBounds <- tabulate(c(pairs$index1[bounded], pairs$index2[bounded]), nMarker) > 0L
  keep <- keep & withBounds
  bounds <- absoluteBounds(pairs$dPrimeLower, pairs$dPrimeUpper)
  key <- match(chromosome, unique(chromosome))
  # markers in blocks order: by chromosome, then position, ties in input order
  order <- order(key, positions, seq_len(nMarker))
  order <- order[keep[order]]
  rank <- integer(nMarker)
  rank[order] <- seq_along(order)
  use <- keep[pairs$index1] & keep[pairs$index2]
  a <- pmin(rank[pairs$index1[use]], rank[pairs$index2[use]])
  b <- pmax(rank[pairs$index1[use]], rank[pairs$index2[use]])
  lower <- bounds$lower[use]
  upper <- bounds$upper[use]
  chromosomeBlocks <- if (rules$rule == "plink") plinkBlocks else gabrielBlocks
  blocks <- lapply(split(seq_along(order), key[order]), function(ranks) {
    markers <- order[ranks]
    inside <- a >= ranks[1L] & b <= ranks[length(ranks)]
    # pairs beyond maxSpan take no part in any rule
    span <- positions[markers][b[inside] - ranks[1L] + 1L] -
      positions[markers][a[inside] - ranks[1L] + 1L]
    within <- which(inside)[span <= rules$maxSpan]
    runs <- chromosomeBlocks(
      positions[markers], a[within] - ranks[1L] + 1L,
      b[within] - ranks[1L] + 1L, lower[within], upper[within], rules
    )
    lapply(runs, function(run) markers[run[1L]:run[2L]])
  })
  unlist(blocks, recursive = FALSE, use.names = FALSE)
}

## The number of pairs of a class within the run of each of the given pairs
## (first, first + endOffset), from the pairs (a, a + offset) of the class,
## counted for all runs at once one offset k at a time: with within[m] the
## number of pairs (m, l) of the class with m < l <= m + k, runs[j] = sum
## over t <= k of within_t[j - t] is the number of pairs (m, l) with
## j - k <= m < l <= j, those of the run from j - k to j.
runCounts <- function(n, a, offset, first, endOffset) {
  width <- max(c(0L, offset, endOffset))
  within <- integer(n)
  runs <- integer(n)
  # the pairs and the ends in order of offset, those of offset k at
  # positions from[k] + 1 .. from[k + 1]
  byOffset <- a[order(offset)]
  from <- c(0L, cumsum(tabulate(offset, width)))
  ends <- order(endOffset)
  endFrom <- c(0L, cumsum(tabulate(endOffset, width)))
  last <- first + endOffset
  value <- integer(length(first))
  for (k in seq_len(width)) {
    if (from[k + 1L] > from[k]) {
      m <- byOffset[(from[k] + 1L):from[k + 1L]]
      within[m] <- within[m] + 1L
    }
    runs <- runs + c(integer(k), within[seq_len(n - k)])
    if (endFrom[k + 1L] > endFrom[k]) {
      e <- ends[(endFrom[k] + 1L):endFrom[k + 1L]]
      value[e] <- runs[last[e]]
    }
  }
  value
}

## The candidates taken in the order given: 'endsOnly' takes a candidate when
## neither of its end markers is in a block taken before, otherwise when none
## of its markers is. Gives c(first, last) of each block, in position order.
takeBlocks <- function(firsts, lasts, n, endsOnly) {
  taken <- logical(n)
  chosen <- list()
  for (k in seq_along(firsts)) {
    first <- firsts[[k]]
    last <- lasts[[k]]
    if (taken[first] || taken[last] || (!endsOnly && any(taken[first:last]))) next
    taken[first:last] <- TRUE
    chosen[[length(chosen) + 1L]] <- c(first, last)
  }
  chosen[order(vapply(chosen, `[`, 1, 1L))]
}

## The class of each pair in PLINK 1.9's blocks, from its bounds of |D'|
## (NA for none) and the distance d of its markers (in markers that take
## part): 0 strong evidence of recombination (upper bound below
## recombinationUpper), 1 neither (upper bound below strongUpper); else by
## its lower bound as PLINK reads it (one grid step lower, and looked for
## below the grid point of recombination: at most recombinationUpper - 0.03,
## which matters only where that is below the thresholds), 6 above hi, 5 above
## strongLower, 4 at least strongLower, 3 above lo, 2 the others; hi is
## smallBlockLower[1] for d = 1 and strongLower beyond, lo is
## smallBlockLower[2] for d <= 3 (for d >= 4 no pair is of class 2). In the
## shares of the grid likelihood (dPrimeBounds.h), with T its total and S(q)
## its sum from q up: an upper bound below u is S(u - 0.01) <= 0.05 T, at
## least u is S(u - 0.01) > 0.05 T; a lower bound read as more than t is
## S(t + 0.02) > 0.95 T, as at least t is S(t + 0.01) > 0.95 T. Strong LD
## is class 5 or 6, informative strong LD or class 0.
plinkPairClasses <- function(lower, upper, d, rules) {
  step <- 0.01
  slack <- .boundsSlack
  known <- !is.na(lower) & !is.na(upper)
  # (comparisons of NA bounds give NA, which the assignments skip)
  lower <- pmin(lower, rules$recombinationUpper - 2 * step) - step
  hi <- rep(rules$strongLower, length(lower))
  hi[d == 1L] <- rules$smallBlockLower[1L]
  lo <- rep(-Inf, length(lower))
  lo[d <= 3L] <- rules$smallBlockLower[2L]
  class <- rep(2L, length(lower))
  class[lower > lo + slack] <- 3L
  class[lower >= rules$strongLower - slack] <- 4L
  class[lower > rules$strongLower + slack] <- 5L
  class[lower > hi + slack] <- 6L
  class[upper < rules$strongUpper - slack] <- 1L
  class[upper < rules$recombinationUpper - slack] <- 0L
  class[!known] <- 1L
  class
}

## The blocks of one chromosome by the rule of PLINK 1.9: 'positions' of its
## markers in order, pairs (a < b, ranks among them, within maxSpan) with the
## bounds of |D'| (NA for none). A run of markers j..m, d = m - j, is a
## candidate block when its end pair (j, m) is of class 4 or more and
## - d = 1: the pair is of class 6 and spans at most smallBlockSpans[1];
## - d = 2: it spans at most smallBlockSpans[2], (j, j + 1) and (j + 1, m)
##   are of class 3 or more;
## - d = 3: the five other pairs of the run are of class 3 or more;
## - d >= 4: of the pairs of the run, at least 6 are informative and more
##   than informativeFraction of these strong LD.
## The widest span first, of equal spans the one that starts later, then the
## one that ends later; each one neither of whose end markers a block taken
## before holds.
plinkBlocks <- function(positions, a, b, lower, upper, rules) {
  n <- length(positions)
  slack <- .boundsSlack
  offset <- b - a
  class <- plinkPairClasses(lower, upper, offset, rules)
  strong <- class >= 5L
  recombination <- class == 0L
  span <- positions[b] - positions[a]
  spans <- if (is.null(rules$smallBlockSpans)) c(Inf, Inf) else rules$smallBlockSpans
  # whether the pair (m, m + k) passes the rule of the pairs of small blocks,
  # k = 1, 2
  smallPasses <- matrix(FALSE, n + 3L, 2L)
  short <- offset <= 2L
  smallPasses[cbind(a[short], offset[short])] <- class[short] >= 3L
  near <- function(m, k) smallPasses[cbind(m, k)]
  ends <- which(class >= 4L & offset >= 2L | class == 6L & offset == 1L)
  if (!length(ends)) {
    return(list())
  }
  first <- a[ends]
  endOffset <- offset[ends]
  endSpan <- span[ends]
  accepted <- logical(length(ends))
  two <- endOffset == 1L
  accepted[two] <- endSpan[two] <= spans[1L] + slack
  three <- endOffset == 2L
  m <- first[three]
  accepted[three] <- endSpan[three] <= spans[2L] + slack & near(m, 1L) & near(m + 1L, 1L)
  four <- endOffset == 3L
  m <- first[four]
  accepted[four] <- near(m, 1L) & near(m + 1L, 1L) & near(m + 2L, 1L) & near(m, 2L) &
    near(m + 1L, 2L)
  more <- which(endOffset >= 4L)
  if (length(more)) {
    nStrong <- runCounts(n, a[strong], offset[strong], first[more], endOffset[more])
    nInformative <- nStrong + runCounts(
      n, a[recombination], offset[recombination],
      first[more], endOffset[more]
    )
    accepted[more] <- nInformative >= 6L & nStrong > rules$informativeFraction * nInformative
  }
  if (!any(accepted)) {
    return(list())
  }
  first <- first[accepted]
  last <- first + endOffset[accepted]
  endSpan <- endSpan[accepted]
  # the widest span first; of equal spans the one that starts later, then the
  # one that ends later
  order <- order(-endSpan, -first, -last)
  takeBlocks(first[order], last[order], n, endsOnly = TRUE)
}

## The blocks of one chromosome by the rule of Gabriel et al. read directly
## off the bounds (the arguments as plinkBlocks'): strong LD is an upper
## bound at least strongUpper and a lower one at least strongLower,
## recombination an upper bound below recombinationUpper; a candidate's first
## and last markers are in strong LD, more than informativeFraction of its
## informative pairs are strong LD, a run of two or three markers spans no
## more than the limits of small blocks and its pairs have lower bounds above
## those of small blocks. The widest span first, of equal spans the one of
## more markers, then the leftmost; each one whose markers no block taken
## before holds.
gabrielBlocks <- function(positions, a, b, lower, upper, rules) {
  n <- length(positions)
  known <- !is.na(lower) & !is.na(upper)
  strongPair <- known & upper >= rules$strongUpper - .boundsSlack &
    lower >= rules$strongLower - .boundsSlack
  recombinationPair <- known & upper < rules$recombinationUpper - .boundsSlack
  lower[!known] <- 0
  offset <- b - a
  ends <- which(strongPair)
  if (!length(ends)) {
    return(list())
  }
  first <- a[ends]
  endOffset <- offset[ends]
  last <- first + endOffset
  strongRun <- runCounts(n, a[strongPair], offset[strongPair], first, endOffset)
  informative <- strongRun + runCounts(
    n, a[recombinationPair], offset[recombinationPair],
    first, endOffset
  )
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
    pmin(
      nextLower[first[three]], secondLower[first[three]],
      nextLower[first[three] + 1L]
    ) > smallLower[2L] &
    runSpan[three] <= spans[2L]
  if (!any(accepted)) {
    return(list())
  }
  first <- first[accepted]
  last <- last[accepted]
  runSpan <- runSpan[accepted]
  order <- order(-runSpan, first - last, first)
  takeBlocks(first[order], last[order], n, endsOnly = FALSE)
}

describeBlocks <- function(blocks, input) {
  labels <- if (is.null(input$markerNames)) {
    as.character(seq_len(input$nMarker))
  } else {
    input$markerNames
  }
  first <- vapply(blocks, `[`, 1L, 1L)
  last <- vapply(blocks, function(m) m[length(m)], 1L)
  frame <- data.frame(
    chromosome = input$chromosome[first], first = first, last = last,
    firstMarker = labels[first], lastMarker = labels[last],
    firstPosition = input$positions[first],
    lastPosition = input$positions[last],
    span = input$positions[last] - input$positions[first],
    nMarkers = lengths(blocks), stringsAsFactors = FALSE
  )
  frame$markers <- lapply(blocks, function(m) labels[m])
  frame
}

# --- the .blocks.det table ---------------------------------------------------------

## The blocks in the layout of PLINK's .blocks.det: a header and one line per
## block, the columns CHR BP1 BP2 KB NSNPS SNPS right-aligned in fields of
## 4, 13, 13, 13 and 7 characters, KB = (BP2 - BP1 + 1) / 1000 in six
## significant digits, SNPS the block's markers joined by "|". Written
## through the package's table file: into a temporary file in the target's
## directory, renamed onto it when complete; gzip for a name ending in ".gz".
#' @title Write haplotype blocks as PLINK's .blocks.det
#'
#' @description
#' Write the blocks of \code{\link{ldBlocks}} to a text file in the layout
#' of PLINK 1.9's \code{.blocks.det}, so that tools that read PLINK's file
#' read this one.
#'
#' @param blocks a result of \code{\link{ldBlocks}}.
#' @param file the path of the file to write, in an existing directory.
#'   The file is written under a temporary name in that directory and
#'   renamed onto \code{file} once complete, so that a reader never sees
#'   half a file and an existing file is replaced only by a whole one. A name
#'   ending in \code{.gz} gives a gzip file.
#'
#' @details
#' A header line and one line per block, with the columns \code{CHR}
#' (the chromosome, \code{0} where none was given), \code{BP1} and
#' \code{BP2} (the positions of the block's first and last markers),
#' \code{KB} (\code{(BP2 - BP1 + 1) / 1000}, in six significant digits),
#' \code{NSNPS} (the number of markers) and \code{SNPS} (the marker names
#' joined by \code{|}), right-aligned in fields of 4, 13, 13, 13 and 7
#' characters as PLINK writes them. Marker names must not contain spaces or
#' \code{|}.
#'
#' @return
#' The path of the file written, invisibly.
#'
#' @seealso
#' \code{\link{ldBlocks}}.
#'
#' @examples
#' set.seed(1)
#' haplotypes <- rbind(c(1, 1, 1, 1), c(2, 2, 2, 2))
#' draw <- function(n) haplotypes[sample(2, n, replace = TRUE), ]
#' copies <- cbind(draw(400), draw(400))
#' codes <- matrix(0L, 200, 16)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' blocks <- ldBlocks(codes, positions = 1000 * (1:8))
#' file <- tempfile(fileext = ".blocks.det")
#' writeBlocks(blocks, file)
#' readLines(file)
#' @keywords file
#' @rdname writeBlocks
#' @export
writeBlocks <- function(blocks, file) {
  columns <- c("chromosome", "firstPosition", "lastPosition", "nMarkers", "markers")
  if (!is.data.frame(blocks) || !all(columns %in% names(blocks))) {
    stop("'blocks' must be a result of ldBlocks()", call. = FALSE)
  }
  if (is.null(file)) stop("'file' must be the path of the file to write", call. = FALSE)
  output <- checkOutputFile(file)
  snps <- vapply(blocks$markers, paste, "", collapse = "|")
  chromosome <- as.character(blocks$chromosome)
  chromosome[is.na(chromosome)] <- "0"
  checkFileNames(c(chromosome, unlist(blocks$markers)), "chromosome and marker names")
  if (any(grepl("[ |]", unlist(blocks$markers)))) {
    stop("marker names written to 'file' must not contain spaces or \"|\"", call. = FALSE)
  }
  kb <- formatC((blocks$lastPosition - blocks$firstPosition + 1) / 1000,
    digits = 6,
    format = "g"
  )
  header <- sprintf("%4s %12s %12s %12s %6s %s\n", "CHR", "BP1", "BP2", "KB", "NSNPS", "SNPS")
  lines <- sprintf(
    "%4s %12s %12s %12s %6d %s\n", chromosome,
    format(blocks$firstPosition, scientific = FALSE, trim = TRUE),
    format(blocks$lastPosition, scientific = FALSE, trim = TRUE), kb,
    as.integer(blocks$nMarkers), snps
  )
  handle <- .Call(
    C_tableOpen, output$target, charToRaw(header), output$inputs,
    outputFormat(output$path) == "gzip"
  )
  on.exit(.Call(C_tableDiscard, handle))
  if (length(lines)) {
    .Call(C_tableWrite, handle, charToRaw(paste(lines, collapse = "")), FALSE)
  }
  .Call(C_tableCommit, handle)
  on.exit()
  invisible(output$path)
}
