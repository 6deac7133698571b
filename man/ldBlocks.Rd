\name{ldBlocks}
\alias{ldBlocks}
\title{Haplotype blocks from the confidence bounds of D'}
\description{
  Find haplotype blocks by the definition of Gabriel et al. (2002): runs of
  neighbouring markers in which nearly all informative pairs are in strong
  LD, as judged from the 90\% confidence bounds of D'. The genotypes are
  scanned chromosome by chromosome with \code{\link{ldGenome}} within the
  largest block span, so that genome-wide panels are handled window by
  window; a scan result or an \code{ldGenome} table that already holds the
  bounds can be given instead.
}
\usage{
ldBlocks(x, chromosome = NULL, positions = NULL, maxSpan = 200000,
         minMaf = 0.05, strongLower = 0.7, strongUpper = 0.98,
         recombinationUpper = 0.9, informativeFraction = 0.95,
         smallBlockSpans = c(20000, 30000), smallBlockLower = c(0.8, 0.5),
         lumpThreshold = 0, markerNames = NULL, windowSize = 500L,
         threads = ldThreads(), fit = c("maximum", "em"))
}
\arguments{
  \item{x}{the genotypes, in any form \code{\link{ldGenome}} takes (a
    \code{\link{readPlink}} or \code{\link{readVcf}} object, a snpStats
    \code{SnpMatrix}, a matrix of allele codes, ...); or a result of
    \code{\link{ldAll}}, \code{\link{ldBand}} or \code{\link{ldDist}}
    scanned with \code{confidence = TRUE}; or a data frame of pairs with
    the columns \code{index1}, \code{index2} (marker numbers from 1),
    \code{dPrimeLower} and \code{dPrimeUpper}, such as the table of
    \code{ldGenome(confidence = TRUE)}. A table may also hold
    \code{position1}, \code{position2} (used when \code{positions} is not
    given), \code{chromosome} and \code{marker1}, \code{marker2} (the marker
    names).}
  \item{chromosome}{the chromosome of each marker; by default that of a
    reader's object or the \code{chromosome} column of a table, else all
    markers lie on one chromosome (reported as \code{NA}). Blocks never
    span two chromosomes.}
  \item{positions}{the position of each marker (whole numbers, in bases);
    by default those of a reader's object, of a distance scan, or the
    \code{position1}, \code{position2} columns of a table. Required.}
  \item{maxSpan}{the largest span of a block, from its first to its last
    marker, in the units of \code{positions} (bases): 200 kb by default,
    PLINK's \code{--blocks-max-kb 200}. A block may span exactly
    \code{maxSpan}. Genotypes are scanned for pairs at most this far
    apart.}
  \item{minMaf}{markers whose minor allele frequency is below this take no
    part (PLINK's \code{--blocks-min-maf}). Applied to genotypes and to scan
    results (from the genotypes they carry); a table carries no
    frequencies, so for a table it is not applied: leave out the rows of
    rare markers beforehand.}
  \item{strongLower, strongUpper}{a pair is in strong LD when the lower
    bound of |D'| is at least \code{strongLower} and the upper bound at
    least \code{strongUpper} (PLINK's \code{--blocks-strong-lowci} and
    \code{--blocks-strong-highci}).}
  \item{recombinationUpper}{a pair shows strong evidence of historical
    recombination when the upper bound of |D'| is below this
    (\code{--blocks-recomb-highci}).}
  \item{informativeFraction}{a run of markers is a block only if more than
    this share of its informative pairs are in strong LD
    (\code{--blocks-inform-frac}).}
  \item{smallBlockSpans}{the largest spans of blocks of two and of three
    markers, 20 kb and 30 kb; \code{NULL} drops these limits (PLINK's
    \code{no-small-max-span}).}
  \item{smallBlockLower}{the lower bounds of |D'| that the pairs of small
    blocks must exceed: the one pair of a block of two markers more than
    0.8, each of the three pairs of a block of three markers more than 0.5.
    These limits stay when \code{smallBlockSpans} is \code{NULL}.}
  \item{lumpThreshold}{passed to the scan of genotypes (see
    \code{\link{ldAll}}).}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{windowSize, threads}{passed to \code{\link{ldGenome}} for the scan
    of genotypes.}
  \item{fit}{the fit of that scan (see \code{\link{ldAll}}):
    \code{"maximum"}, the default, or \code{"em"}. The bounds follow from
    the likelihood of D' on its grid, which does not depend on the fit; the
    fit's D sets only the sign of D the grid takes, so the two fits give
    the same blocks but where their D differ in sign.}
}
\details{
  Each pair of markers is classed by its bounds, which are read as bounds
  of |D'| (their absolute values; bounds on both sides of 0 give a lower
  bound of 0). A bound that equals a threshold counts as reaching it.
  \describe{
    \item{strong LD}{upper bound at least \code{strongUpper} and lower bound
      at least \code{strongLower};}
    \item{strong evidence of recombination}{upper bound below
      \code{recombinationUpper};}
    \item{non-informative}{every other pair, and pairs without bounds.}
  }
  The markers that take part are those with a minor allele frequency of at
  least \code{minMaf} that have bounds with at least one other marker;
  within each chromosome they are taken in order of position (ties in
  input order), and the markers left out are skipped over: a block is a
  run of consecutive markers among those that take part, and its
  \code{markers} list only those.

  A run of markers is a candidate block when
  \enumerate{
    \item its first and last markers are in strong LD with each other;
    \item it spans at most \code{maxSpan};
    \item more than \code{informativeFraction} of the informative pairs
      within it (strong LD or recombination; the non-informative pairs do
      not count either way) are in strong LD;
    \item a run of two markers spans at most \code{smallBlockSpans[1]} and
      its pair has a lower bound above \code{smallBlockLower[1]}; a run of
      three markers spans at most \code{smallBlockSpans[2]} and each of its
      three pairs has a lower bound above \code{smallBlockLower[2]}.
  }
  The blocks are then chosen greedily: candidates in order of decreasing
  span (of equal spans, the one with more markers first, then the
  leftmost), each taken unless one of its markers is in a block already
  taken. So blocks never overlap, and a marker between two blocks belongs
  to none.

  Rules 1 to 3 are the definition of Gabriel et al. Rule 4 and the
  defaults follow PLINK 1.9's \code{--blocks} (Haploview's reading of that
  definition): the span limits of small blocks are those of PLINK's help
  text; the lower bounds of small blocks are what PLINK's calls on HapMap
  genotypes show (two-marker blocks appear only above 0.8, three-marker
  blocks only when all three pairs are above 0.5).

  Markers with more than two allele classes (after lumping) have no bounds
  (see \code{\link{ldAll}}); they take no part, as rare markers do.
}
\value{
  A data frame with one row per block, in order of chromosome (as they
  first appear) and position: \code{chromosome}; \code{first} and
  \code{last}, the numbers of the block's first and last markers in
  \code{x} (by position), as the \code{blocks} argument of
  \code{\link{plot.tavilorLD}} takes them; \code{firstMarker},
  \code{lastMarker} (names, or numbers as text); \code{firstPosition},
  \code{lastPosition}; \code{span}, \code{lastPosition - firstPosition} in
  the units of the positions (bases); \code{nMarkers}, the number of
  markers in the block; \code{markers}, a list column with the names of the
  block's markers in position order. With no block, a data frame of these
  columns and no rows.
}
\references{
  Gabriel SB, Schaffner SF, Nguyen H, et al. (2002) The structure of
  haplotype blocks in the human genome. \emph{Science} 296, 2225--2229.
}
\seealso{
  \code{\link{ldGenome}} and \code{\link{ldAll}} (argument
  \code{confidence}) for the bounds; \code{\link{plot.tavilorLD}} to draw
  the blocks over the heatmap.
}
\examples{
# two blocks of four markers: within each, two haplotypes; between them,
# none of the two blocks' haplotypes is tied to the other's
set.seed(1)
haplotypes <- rbind(c(1, 1, 1, 1), c(2, 2, 2, 2))
draw <- function(n) haplotypes[sample(2, n, replace = TRUE), ]
copies <- cbind(draw(400), draw(400))
codes <- matrix(0L, 200, 16)
codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
blocks <- ldBlocks(codes, positions = 1000 * (1:8))
blocks[, c("first", "last", "span", "nMarkers")]
plot(ldDist(codes, positions = 1000 * (1:8), maxDistance = 10000),
     statistic = "dPrime", triangle = TRUE, blocks = blocks)
}
\keyword{htest}
