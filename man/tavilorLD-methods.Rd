\name{tavilorLD-methods}
\alias{print.tavilorLD}
\alias{summary.tavilorLD}
\alias{print.summary.tavilorLD}
\alias{as.data.frame.tavilorLD}
\title{Look at an LD scan result}
\description{
  Print, summarise or tabulate the result of \code{\link{ldAll}},
  \code{\link{ldBand}} or \code{\link{ldDist}}.
}
\usage{
\method{print}{tavilorLD}(x, top = 5L, by = NULL, ...)
\method{summary}{tavilorLD}(object, top = 10L, by = NULL, ...)
\method{print}{summary.tavilorLD}(x, ...)
\method{as.data.frame}{tavilorLD}(x, row.names = NULL, optional = FALSE, ...,
              positions = x$positions, chromosomes = x$chromosomes)
}
\arguments{
  \item{x, object}{a result of one of the scans (for
    \code{print.summary.tavilorLD}, a summary).}
  \item{top}{how many of the strongest pairs to show.}
  \item{by}{what ranks the pairs: \code{"pValue"} (the default: the
    evidence against equilibrium, which weighs each pair's chi-square by its
    degrees of freedom; ties, as among p-values of 0, are broken by LOD),
    \code{"lod"}, \code{"delta2"} (r-squared) or \code{"dPrime"}, the others
    breaking ties. Pairs without the statistic (r-squared of multi-allelic
    pairs) come last. The result must hold the statistic (see the
    \code{statistics} argument of the scans); by default (\code{NULL}) the
    first of these four that it holds ranks the pairs, and a result of none
    of them lists no strongest pairs.}
  \item{row.names}{row names for the data frame, or \code{NULL} for
    \code{1, 2, ...}.}
  \item{optional}{ignored (part of the generic).}
  \item{positions}{one position per marker, to add the columns
    \code{position1}, \code{position2} and \code{distance}. Distance scans
    and the scans of a reader's object (\code{\link{readPlink}},
    \code{\link{readVcf}}) supply their own.}
  \item{chromosomes}{one chromosome per marker, to add the columns
    \code{chromosome1} and \code{chromosome2}; the scans of a reader's
    object supply their own. A pair on two chromosomes has no
    \code{distance} (\code{NA}).}
  \item{...}{ignored.}
}
\details{
  A pair counts as evaluated when the scan wrote its cells. The pairs a scan
  sets out to evaluate are all pairs (\code{ldAll}), the pairs with a cell in
  the band (\code{ldBand}) or the pairs within \code{maxDistance}
  (\code{ldDist}); those of them that were not evaluated are counted as
  skipped, and \code{print} and \code{summary} say for which reason: one of
  their markers has no allele code, or fewer individuals are typed at both
  markers than there are two-marker haplotypes (which merging rare alleles
  with \code{lumpThreshold} can cure). Pairs left out by the filters of
  \code{\link{ldDist}} are counted apart. The strongest pairs are shown with
  r-squared (\code{NA} where it is not defined), D', the chi-square, its
  degrees of freedom, the p-value and LOD, those of them that the scan
  returned.

  A scan that returned only some statistics (its \code{statistics}
  argument) gives only those to the methods: the summary leaves out the
  counts of small p-values without \code{pValue}, and its quartiles are of
  those of r-squared, D' and LOD that the result holds. Without \code{n},
  which every evaluated pair has, a pair counts as evaluated where any
  statistic the result holds is defined, so a pair whose only statistics are
  undefined (r or r-squared with a marker of more than two allele classes)
  is then taken for one not evaluated.
}
\value{
  \code{print} returns \code{x} invisibly. \code{summary} returns an object
  of class \code{"summary.tavilorLD"}: a list with the counts of markers,
  individuals, evaluated and skipped pairs, the number of pairs with
  p-values below 0.05 and 0.001, the quartiles of r-squared, D' and LOD over
  the evaluated pairs, and the strongest pairs as rows of the data frame.
  For the scan of a reader's object, \code{print} and \code{summary} also
  say where the markers lie (chromosomes, and the span of positions on one).

  \code{as.data.frame} returns one row per evaluated pair, in scan order
  (first marker, then second): \code{marker1}, \code{marker2} (names, or
  numbers as text when the markers have no names), \code{index1 < index2}
  (marker numbers), \code{chromosome1} and \code{chromosome2} when
  chromosomes are known, \code{position1}, \code{position2} and
  \code{distance} when positions are known, \code{alleles1} and
  \code{alleles2} (each marker's alleles in code order, joined by commas)
  for the scan of a reader's object, then the statistics the result holds (by
  default \code{delta}, \code{delta2}, \code{dPrime}, \code{d},
  \code{chiSq}, \code{pValue}, \code{n}, \code{lod}, \code{nTyped} and
  \code{df}, the degrees of freedom of the pair's test (see
  \code{\link{ldAll}}), in that order). A band pair that fills two cells
  is one row. A pair without variation (a marker of one class among the
  individuals typed at both) has none of the LD statistics, so a result
  that holds neither \code{n} nor \code{nTyped} has no row for it.
}
\seealso{\code{\link{plot.tavilorLD}} for the heatmap.}
\examples{
ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
r <- ldAll(ped)
r
summary(r, by = "dPrime")
head(as.data.frame(r))
d <- ldDist(ped, positions = seq(1000, 8000, by = 1000), maxDistance = 2000)
as.data.frame(d)[, c("marker1", "marker2", "distance", "dPrime", "pValue")]
}
