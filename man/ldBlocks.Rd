\name{ldBlocks}
\alias{ldBlocks}
\title{Haplotype blocks from the confidence bounds of D'}
\description{
  Find haplotype blocks as PLINK 1.9's \code{--blocks} calls them (by
  default), or by the definition of Gabriel et al. (2002) read directly
  off the bounds: runs of neighbouring markers in which nearly all
  informative pairs are in strong LD, as judged from the likelihood of D'
  on a grid (the bounds \code{dPrimeLower} and \code{dPrimeUpper}). The
  genotypes are scanned chromosome by chromosome within the largest block
  span (for PLINK's rule natively, from each pair's genotype table straight
  to its class; otherwise with \code{\link{ldGenome}}), so that genome-wide
  panels, also those of a \code{.bed} left on disk
  (\code{readPlink(load = FALSE)}), are read one chromosome at a time; a
  scan result or an \code{ldGenome} table that already holds the bounds
  can be given instead.
}
\usage{
ldBlocks(x, chromosome = NULL, positions = NULL, maxSpan = 200000,
         minMaf = 0.05, strongLower = 0.7, strongUpper = 0.98,
         recombinationUpper = 0.9, informativeFraction = 0.95,
         smallBlockSpans = c(20000, 30000), smallBlockLower = c(0.8, 0.5),
         rule = c("plink", "gabriel"), founders = TRUE, lumpThreshold = 0,
         markerNames = NULL, windowSize = 500L, threads = ldThreads(),
         fit = c("maximum", "em"))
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
    \code{maxSpan}; pairs further apart take no part in any rule, and
    genotypes are scanned for pairs at most this far apart. At most
    \eqn{2^{31} - 1}{2^31 - 1}, the range of the positions.}
  \item{minMaf}{markers whose minor allele frequency is below this take no
    part (PLINK's \code{--blocks-min-maf}). Applied to genotypes (among the
    individuals used) and to scan results (from the genotypes they carry); a
    table carries no frequencies, so for a table it is not applied: leave
    out the rows of rare markers beforehand.}
  \item{strongLower}{PLINK's \code{--blocks-strong-lowci}: the lower bound
    that strong LD exceeds (see Details); with \code{rule = "plink"} above
    0.5 and below 0.81, as PLINK takes it.}
  \item{strongUpper}{PLINK's \code{--blocks-strong-highci}: the upper bound
    that strong LD reaches; with \code{rule = "plink"} above 0.83.}
  \item{recombinationUpper}{PLINK's \code{--blocks-recomb-highci}: a pair
    shows strong evidence of historical recombination when its upper bound
    is below this.}
  \item{informativeFraction}{PLINK's \code{--blocks-inform-frac}: a run of
    markers is a block only if more than this share of its informative pairs
    are in strong LD (with \code{rule = "plink"}, runs of five markers or
    more).}
  \item{smallBlockSpans}{the largest spans of blocks of two and of three
    markers, 20 kb and 30 kb; \code{NULL} drops these limits (PLINK's
    \code{no-small-max-span}).}
  \item{smallBlockLower}{the lower bounds that the pairs of small blocks
    must exceed: the pair of a block of two markers 0.8, the pairs of
    blocks of three (and, with \code{rule = "plink"}, four) markers 0.5.
    These limits stay when \code{smallBlockSpans} is \code{NULL}.}
  \item{rule}{\code{"plink"}, the rule of PLINK 1.9's \code{--blocks}, or
    \code{"gabriel"}, the definition of Gabriel et al. read directly off
    the bounds (see Details).}
  \item{founders}{for a reader's object whose sample table gives parents
    (\code{readPlink}'s \code{.fam}, \code{readPlinkText}'s \code{.ped}):
    \code{TRUE} uses the founders only, the individuals whose father and
    mother are both \code{"0"} (as PLINK does, whatever their phenotype);
    \code{FALSE} uses every individual. Other inputs carry no pedigree:
    all their individuals are used.}
  \item{lumpThreshold}{passed to the scan of genotypes (see
    \code{\link{ldAll}}).}
  \item{markerNames}{optional marker names; by default those of \code{x}.}
  \item{windowSize, threads}{passed to \code{\link{ldGenome}} for the scan
    of genotypes; \code{threads} is also the number of threads of the
    native scan of PLINK's rule, whose blocks do not depend on it. On a
    plan whose futures are jobs (a batch scheduler through
    \pkg{future.batchtools}, \pkg{future.callr}, a \code{cluster} plan;
    see \code{\link{ldGenome}}) the chromosomes are scanned a few per job,
    each job on the threads of its node and with the genotypes of its
    chromosomes only (read from the \code{.bed} by the job for
    \code{readPlink(load = FALSE)}); the blocks are the same.}
  \item{fit}{the fit of that scan (see \code{\link{ldAll}}):
    \code{"maximum"}, the default, or \code{"em"}. The bounds follow from
    the likelihood of D' on its grid, which does not depend on the fit; the
    fit's D sets only the sign of D the grid takes, so the two fits give
    the same blocks but where their D differ in sign.}
}
\details{
  \subsection{The pairs and their bounds}{
    The markers that take part are those with a minor allele frequency of
    at least \code{minMaf} that have bounds with at least one other marker;
    within each chromosome they are taken in order of position (ties in
    input order), and the markers left out are skipped over: a block is a
    run of consecutive markers among those that take part, and its
    \code{markers} list only those. The distance \eqn{d} of a pair is the
    number of markers it spans among them (neighbours: \eqn{d = 1}).

    Genotypes are scanned with \code{confidence = TRUE} at the fit
    \code{fit} names (the maximum of the likelihood by default; with it and PLINK's rule,
    markers of two allele classes get only as much of the grid below as
    settles their class, with the classes of the full bounds): the
    bounds come from the likelihood of the pair's genotypes at D' = 0,
    0.01, ..., 1 with the allele frequencies fixed and D of the sign of the
    maximum of the likelihood. With \eqn{T} its total over the grid and
    \eqn{S(q)} its sum over the grid points from \eqn{q} to 1, the lower
    bound is the largest grid point \eqn{q} with \eqn{S(q) > 0.95 T} and the
    upper bound the smallest with \eqn{S(q) \le 0.05 T} (or 1): so a grid
    point \eqn{q} is at most the lower bound exactly when \eqn{S(q) > 0.95
    T}, and at least the upper bound exactly when \eqn{S(q) \le 0.05 T}.
    Bounds are read as bounds of |D'| (their absolute values; bounds on
    both sides of 0 give a lower bound of 0). Markers with more than two
    allele classes (after lumping) have no bounds (see \code{\link{ldAll}});
    they take no part, as rare markers do. A pair without bounds is of
    class 1 below.
  }
  \subsection{PLINK 1.9's rule (\code{rule = "plink"})}{
    PLINK reads the lower bound one grid step below this package's, and
    below the grid point of recombination: write \eqn{L} for the smaller of
    \code{dPrimeLower} and \code{recombinationUpper - 0.02}, less 0.01.
    Each pair is of one of seven classes:
    \describe{
      \item{0}{strong evidence of recombination: upper bound below
        \code{recombinationUpper} (by default \eqn{S(0.89) \le 0.05 T});}
      \item{1}{neither: otherwise, upper bound below \code{strongUpper}
        (\eqn{S(0.97) \le 0.05 T});}
      \item{6}{otherwise \eqn{L} above \eqn{hi};}
      \item{5}{\eqn{L} above \code{strongLower} and at most \eqn{hi};}
      \item{4}{\eqn{L} at least \code{strongLower} and not above it;}
      \item{3}{\eqn{L} above \eqn{lo} and below \code{strongLower};}
      \item{2}{the rest;}
    }
    with \eqn{hi} = \code{smallBlockLower[1]} for \eqn{d = 1} and
    \code{strongLower} for \eqn{d \ge 2}, \eqn{lo} =
    \code{smallBlockLower[2]} for \eqn{d \le 3} and no limit for \eqn{d \ge
    4}. With the defaults, in the shares of the grid likelihood: class 6 is
    \eqn{S(hi) > 0.95 T} with \eqn{hi} = 0.82 for \eqn{d = 1} and 0.72
    beyond; class 5 (\eqn{d = 1} only) \eqn{S(0.72) > 0.95 T \ge S(0.82)};
    class 4 \eqn{S(0.71) > 0.95 T \ge S(0.72)}; class 3 \eqn{S(0.52) > 0.95
    T \ge S(0.71)} for \eqn{d \le 3} and all the rest for \eqn{d \ge 4};
    class 2 \eqn{0.95 T \ge S(0.52)}. Strong LD is class 5 or 6;
    informative is strong LD or class 0.

    A run of markers \eqn{j, \dots, m}, \eqn{d = m - j}, whose end pair
    \eqn{(j, m)} spans at most \code{maxSpan} is a candidate block when
    \itemize{
      \item \eqn{d = 1}: the pair is of class 6 and spans at most
        \code{smallBlockSpans[1]};
      \item \eqn{d = 2}: the end pair is of class 4 or more, spans at most
        \code{smallBlockSpans[2]}, and \eqn{(j, j + 1)} and \eqn{(j + 1,
        m)} are of class 3 or more (each with the thresholds of its own
        \eqn{d});
      \item \eqn{d = 3}: the end pair is of class 4 or more and the five
        other pairs of the four markers of class 3 or more;
      \item \eqn{d \ge 4}: the end pair is of class 4 or more, and among
        all pairs of the run at least 6 are informative and more than
        \code{informativeFraction} of those are strong LD.
    }
    The candidates are sorted by span in bases, widest first; of equal
    spans the one that starts at the later marker first, then the one that
    ends later. Each is taken in turn when neither of its two end markers
    is in a block taken before; all its markers then are.
  }
  \subsection{Gabriel et al.'s rule read off the bounds (\code{rule = "gabriel"})}{
    A pair is in strong LD when its upper bound is at least
    \code{strongUpper} and its lower bound at least \code{strongLower},
    shows recombination when its upper bound is below
    \code{recombinationUpper}, and is non-informative otherwise. A run of
    markers is a candidate block when its first and last markers are in
    strong LD, it spans at most \code{maxSpan}, more than
    \code{informativeFraction} of its informative pairs are in strong LD,
    and a run of two markers spans at most \code{smallBlockSpans[1]} with
    its pair's lower bound above \code{smallBlockLower[1]}, a run of three
    at most \code{smallBlockSpans[2]} with the lower bounds of its three
    pairs above \code{smallBlockLower[2]}. Candidates are taken widest span
    first (of equal spans the one with more markers, then the leftmost),
    each unless one of its markers is in a block taken before.
  }
  A bound that equals a threshold counts as reaching it. Blocks never
  overlap, and a marker between two blocks belongs to none.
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
