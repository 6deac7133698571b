## Methods for LD scan results: print, summary and as.data.frame, the same for
## all-pairs, band and distance scans, whatever statistics the scan returned.
## Every method works from the evaluated pairs; a cell counts as evaluated
## when the scan wrote it (filledCells). The pairs in scope without a row are
## counted by the native scan, by reason (skipped).

## The genotypes of a result are an allele-code matrix, or the readPlink()
## object a scan read in its two-bit form.
nMarkers <- function(x) scanMarkerCount(x$genotypes)

## The statistics a result holds, in the order of the statistics' table.
resultStatistics <- function(x) intersect(statisticNames(), names(x))

## Whether the scan wrote the cells (linear indices into the result matrices;
## all cells when NULL). The native scans write every statistic of a pair
## they evaluate and leave NA in the other cells, and n, the number of
## individuals, is never NA where written; without n, a cell counts as written
## where any statistic the result holds is defined there (a pair whose only
## statistics are undefined ones, r with a marker of more than two classes,
## is then taken for one not evaluated).
filledCells <- function(x, cells = NULL) {
  statistics <- if ("n" %in% names(x)) "n" else resultStatistics(x)
  Reduce(`|`, lapply(statistics, function(statistic) {
    values <- x[[statistic]]
    !is.na(if (is.null(cells)) as.vector(values) else values[cells])
  }))
}

## The statistic of a result that a method ranks or draws by: the one asked
## for, which the result must hold, or the first of 'choices' that it holds
## (NULL when none).
resultStatistic <- function(x, by, choices, arg) {
  if (is.null(by)) {
    held <- intersect(choices, names(x))
    return(if (length(held)) held[1L])
  }
  if (!is.character(by) || length(by) != 1L || !by %in% choices) {
    stop(sprintf(
      "'%s' must be one of %s", arg,
      paste0("\"", choices, "\"", collapse = ", ")
    ), call. = FALSE)
  }
  if (!by %in% names(x)) {
    stop(
      sprintf(
        paste0(
          "'%s': the scan returned no \"%s\"; scan with 'statistics' ",
          "including it, or choose one of %s"
        ), arg, by,
        paste0("\"", intersect(choices, names(x)), "\"", collapse = ", ")
      ),
      call. = FALSE
    )
  }
  by
}

## Names to show for the markers: the result's names, else their numbers.
markerLabels <- function(x) {
  if (is.null(x$markerNames)) as.character(seq_len(nMarkers(x))) else x$markerNames
}

## The evaluated pairs as marker numbers i < j (1-based) in scan order, with
## the matrix cell (linear index) that holds each pair's values. A band pair
## that fills two cells appears once, with its right-hand cell when it has one:
## both cells hold the same values.
evaluatedPairs <- function(x) {
  filled <- which(filledCells(x))
  if (x$scan == "band") {
    rows <- (filled - 1L) %% x$bandWidth + 1L
    columns <- (filled - 1L) %/% x$bandWidth + 1L
    partner <- columns + x$neighbour[rows]
    i <- pmin(columns, partner)
    j <- pmax(columns, partner)
    keep <- !duplicated(cbind(i, j))
    pairs <- data.frame(i = i[keep], j = j[keep], cell = filled[keep])
  } else {
    nMarker <- nMarkers(x)
    pairs <- data.frame(
      i = (filled - 1L) %% nMarker + 1L,
      j = (filled - 1L) %/% nMarker + 1L, cell = filled
    )
  }
  pairs[order(pairs$i, pairs$j), , drop = FALSE]
}

## The pairs in scope that have no row: skipped by the engine, for each
## reason, and left out by the filters of a distance scan.
skippedPairs <- function(x) {
  counts <- x$skipped
  c(
    noAlleleCode = counts[["noAlleleCode"]], fewTyped = counts[["fewTyped"]],
    filteredOut = counts[["filteredOut"]]
  )
}

## The chromosomes, positions and alleles of both markers of a pair are
## columns where they are known: given, or carried by the scan of a reader's
## object. A pair on two chromosomes has no distance (NA).
#' @rdname tavilorLD-methods
#' @export
as.data.frame.tavilorLD <- function(x, row.names = NULL, optional = FALSE, ...,
                                    positions = x$positions, chromosomes = x$chromosomes) {
  nMarker <- nMarkers(x)
  if (!is.null(positions) && (!is.numeric(positions) || length(positions) != nMarker)) {
    stop(sprintf(
      "'positions' must be a numeric vector of %d positions, one per marker",
      nMarker
    ), call. = FALSE)
  }
  if (!is.null(chromosomes)) {
    chromosomes <- checkMarkerVector(chromosomes, "chromosomes", nMarker, "chromosome names")
  }
  pairs <- evaluatedPairs(x)
  labels <- markerLabels(x)
  frame <- data.frame(
    marker1 = labels[pairs$i], marker2 = labels[pairs$j],
    index1 = as.integer(pairs$i), index2 = as.integer(pairs$j),
    stringsAsFactors = FALSE
  )
  if (!is.null(chromosomes)) {
    frame$chromosome1 <- chromosomes[pairs$i]
    frame$chromosome2 <- chromosomes[pairs$j]
  }
  if (!is.null(positions)) {
    frame$position1 <- positions[pairs$i]
    frame$position2 <- positions[pairs$j]
    frame$distance <- abs(frame$position2 - frame$position1)
    if (!is.null(chromosomes)) {
      frame$distance[frame$chromosome1 != frame$chromosome2] <- NA
    }
  }
  if (!is.null(x$alleles) && length(x$alleles) == nMarker) {
    frame$alleles1 <- x$alleles[pairs$i]
    frame$alleles2 <- x$alleles[pairs$j]
  }
  for (statistic in resultStatistics(x)) {
    frame[[statistic]] <- x[[statistic]][pairs$cell]
  }
  rownames(frame) <- row.names
  frame
}

## The strongest pairs first. By the evidence by default: the smallest
## p-value, which weighs a pair's chi-square by its degrees of freedom (LOD
## breaks ties, as p-values of strong pairs are often 0); or by LOD, r-squared
## or D', the others the result holds breaking ties; by default by the first
## of these the result holds. Pairs without the statistic come last.
.rankings <- c("pValue", "lod", "delta2", "dPrime")

strongestPairs <- function(frame, top, by) {
  key <- function(statistic) {
    if (statistic == "pValue") frame$pValue else -abs(frame[[statistic]])
  }
  keys <- lapply(c(by, setdiff(intersect(.rankings, names(frame)), by)), key)
  ranked <- do.call(order, c(keys, list(na.last = TRUE)))
  frame[utils::head(ranked, top), , drop = FALSE]
}

checkTop <- function(top) checkWholeNumber(top, "top", allowNegative = FALSE)

scanDescription <- function(x) {
  switch(x$scan,
    all = "all pairs",
    band = sprintf(
      "band of %d row%s, offset %d", x$bandWidth,
      if (x$bandWidth == 1L) "" else "s", x$bandOffset
    ),
    distance = sprintf("pairs at most %d apart", x$maxDistance)
  )
}

## Which fit made the estimates (results of earlier releases record 'exact').
fitDescription <- function(x) {
  fit <- if (!is.null(x$fit)) x$fit else if (isTRUE(x$exact)) "maximum" else "em"
  switch(fit,
    maximum = "maximum likelihood (fit = \"maximum\")",
    em = "EM with its stopping rule (fit = \"em\")"
  )
}

## Where the markers of a result lie, when the scan carried their
## chromosomes from a reader's object: "chromosome 10, positions 1,200 to
## 98,000" or "2 chromosomes (1, 2)"; NULL otherwise.
markerLocation <- function(x) {
  if (is.null(x$chromosomes)) {
    return(NULL)
  }
  chromosomes <- unique(x$chromosomes)
  span <- if (!is.null(x$positions) && length(x$positions) && length(chromosomes) <= 1L) {
    sprintf("positions %s to %s", formatBound(min(x$positions)), formatBound(max(x$positions)))
  }
  where <- if (length(chromosomes) == 1L) {
    sprintf("chromosome %s", chromosomes)
  } else if (length(chromosomes) > 1L) {
    sprintf(
      "%d chromosomes (%s)", length(chromosomes),
      paste(c(utils::head(chromosomes, 5L), if (length(chromosomes) > 5L) "..."),
        collapse = ", "
      )
    )
  }
  shown <- c(where, span)
  if (length(shown)) paste(shown, collapse = ", ")
}

rankingName <- function(by) {
  switch(by,
    pValue = "p-value",
    lod = "LOD",
    delta2 = "r-squared",
    dPrime = "D'"
  )
}

## The pairs as printed: the statistics among r-squared, D', the test and LOD
## that the scan returned.
formatPairs <- function(pairs) {
  shown <- list(
    marker1 = pairs$marker1, marker2 = pairs$marker2,
    distance = pairs$distance,
    r2 = if (!is.null(pairs$delta2)) round(pairs$delta2, 3),
    "D'" = if (!is.null(pairs$dPrime)) round(pairs$dPrime, 3),
    chiSq = if (!is.null(pairs$chiSq)) round(pairs$chiSq, 2),
    df = if (!is.null(pairs$chiSq) || !is.null(pairs$pValue)) pairs$df,
    pValue = if (!is.null(pairs$pValue)) format.pval(pairs$pValue, digits = 3),
    lod = if (!is.null(pairs$lod)) round(pairs$lod, 2)
  )
  shown <- as.data.frame(Filter(Negate(is.null), shown),
    check.names = FALSE,
    stringsAsFactors = FALSE
  )
  rownames(shown) <- NULL
  shown
}

## Why pairs in scope have no row, one line per reason that applies.
skipReasons <- function(skipped) {
  c(
    character(), if (skipped[["noAlleleCode"]] > 0) {
      sprintf("    %.0f with a marker without any allele code", skipped[["noAlleleCode"]])
    },
    if (skipped[["fewTyped"]] > 0) {
      sprintf(paste(
        "    %.0f with fewer individuals typed at both markers than two-marker",
        "haplotypes (lumpThreshold merges rare alleles)"
      ), skipped[["fewTyped"]])
    },
    if (skipped[["filteredOut"]] > 0) {
      sprintf("  pairs left out by minR2 or maxPValue: %.0f", skipped[["filteredOut"]])
    }
  )
}

#' @title Look at an LD scan result
#'
#' @description
#' Print, summarise or tabulate the result of \code{\link{ldAll}},
#' \code{\link{ldBand}} or \code{\link{ldDist}}.
#'
#' @param x,object a result of one of the scans (for
#'   \code{print.summary.tavilorLD}, a summary).
#' @param top how many of the strongest pairs to show.
#' @param by what ranks the pairs: \code{"pValue"} (the default: the
#'   evidence against equilibrium, which weighs each pair's chi-square by its
#'   degrees of freedom; ties, as among p-values of 0, are broken by LOD),
#'   \code{"lod"}, \code{"delta2"} (r-squared) or \code{"dPrime"}, the others
#'   breaking ties. Pairs without the statistic (r-squared of multi-allelic
#'   pairs) come last. The result must hold the statistic (see the
#'   \code{statistics} argument of the scans); by default (\code{NULL}) the
#'   first of these four that it holds ranks the pairs, and a result of none
#'   of them lists no strongest pairs.
#' @param row.names row names for the data frame, or \code{NULL} for
#'   \code{1, 2, ...}.
#' @param optional ignored (part of the generic).
#' @param positions one position per marker, to add the columns
#'   \code{position1}, \code{position2} and \code{distance}. Distance scans
#'   and the scans of a reader's object (\code{\link{readPlink}},
#'   \code{\link{readVcf}}) supply their own.
#' @param chromosomes one chromosome per marker, to add the columns
#'   \code{chromosome1} and \code{chromosome2}; the scans of a reader's
#'   object supply their own. A pair on two chromosomes has no
#'   \code{distance} (\code{NA}).
#' @param ... ignored.
#'
#' @details
#' A pair counts as evaluated when the scan wrote its cells. The pairs a scan
#' sets out to evaluate are all pairs (\code{ldAll}), the pairs with a cell in
#' the band (\code{ldBand}) or the pairs within \code{maxDistance}
#' (\code{ldDist}); those of them that were not evaluated are counted as
#' skipped, and \code{print} and \code{summary} say for which reason: one of
#' their markers has no allele code, or fewer individuals are typed at both
#' markers than there are two-marker haplotypes (which merging rare alleles
#' with \code{lumpThreshold} can cure). Pairs left out by the filters of
#' \code{\link{ldDist}} are counted apart. The strongest pairs are shown with
#' r-squared (\code{NA} where it is not defined), D', the chi-square, its
#' degrees of freedom, the p-value and LOD, those of them that the scan
#' returned.
#'
#' A scan that returned only some statistics (its \code{statistics}
#' argument) gives only those to the methods: the summary leaves out the
#' counts of small p-values without \code{pValue}, and its quartiles are of
#' those of r-squared, D' and LOD that the result holds. Without \code{n},
#' which every evaluated pair has, a pair counts as evaluated where any
#' statistic the result holds is defined, so a pair whose only statistics are
#' undefined (r or r-squared with a marker of more than two allele classes)
#' is then taken for one not evaluated.
#'
#' @return
#' \code{print} returns \code{x} invisibly. \code{summary} returns an object
#' of class \code{"summary.tavilorLD"}: a list with the counts of markers,
#' individuals, evaluated and skipped pairs, the number of pairs with
#' p-values below 0.05 and 0.001, the quartiles of r-squared, D' and LOD over
#' the evaluated pairs, and the strongest pairs as rows of the data frame.
#' For the scan of a reader's object, \code{print} and \code{summary} also
#' say where the markers lie (chromosomes, and the span of positions on one).
#'
#' \code{as.data.frame} returns one row per evaluated pair, in scan order
#' (first marker, then second): \code{marker1}, \code{marker2} (names, or
#' numbers as text when the markers have no names), \code{index1 < index2}
#' (marker numbers), \code{chromosome1} and \code{chromosome2} when
#' chromosomes are known, \code{position1}, \code{position2} and
#' \code{distance} when positions are known, \code{alleles1} and
#' \code{alleles2} (each marker's alleles in code order, joined by commas)
#' for the scan of a reader's object, then the statistics the result holds (by
#' default \code{delta}, \code{delta2}, \code{dPrime}, \code{d},
#' \code{chiSq}, \code{pValue}, \code{n}, \code{lod}, \code{nTyped} and
#' \code{df}, the degrees of freedom of the pair's test (see
#' \code{\link{ldAll}}), in that order). A band pair that fills two cells
#' is one row. A pair without variation (a marker of one class among the
#' individuals typed at both) has none of the LD statistics, so a result
#' that holds neither \code{n} nor \code{nTyped} has no row for it.
#'
#' @seealso
#' \code{\link{plot.tavilorLD}} for the heatmap.
#'
#' @examples
#' ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
#' r <- ldAll(ped)
#' r
#' summary(r, by = "dPrime")
#' head(as.data.frame(r))
#' d <- ldDist(ped, positions = seq(1000, 8000, by = 1000), maxDistance = 2000)
#' as.data.frame(d)[, c("marker1", "marker2", "distance", "dPrime", "pValue")]
#' @rdname tavilorLD-methods
#' @export
print.tavilorLD <- function(x, top = 5L, by = NULL, ...) {
  top <- checkTop(top)
  by <- resultStatistic(x, by, .rankings, "by")
  frame <- as.data.frame(x)
  evaluated <- nrow(frame)
  skipped <- skippedPairs(x)
  cat(sprintf(
    "Tavilor LD scan (%s; fit: %s): %d markers, %d individuals\n",
    scanDescription(x), fitDescription(x), nMarkers(x), nrow(x$genotypes)
  ))
  location <- markerLocation(x)
  if (!is.null(location)) cat(sprintf("  markers on %s\n", location))
  cat(sprintf(
    "  pairs evaluated: %d, skipped: %.0f\n", evaluated,
    skipped[["noAlleleCode"]] + skipped[["fewTyped"]]
  ))
  writeLines(skipReasons(skipped))
  if (evaluated > 0L && top > 0L && !is.null(by)) {
    cat(sprintf(
      "  strongest pair%s by %s:\n", if (min(top, evaluated) == 1L) "" else "s",
      rankingName(by)
    ))
    print(formatPairs(strongestPairs(frame, top, by)), row.names = FALSE)
  }
  invisible(x)
}

#' @rdname tavilorLD-methods
#' @export
summary.tavilorLD <- function(object, top = 10L, by = NULL, ...) {
  top <- checkTop(top)
  by <- resultStatistic(object, by, .rankings, "by")
  frame <- as.data.frame(object)
  skipped <- skippedPairs(object)
  quantiles <- function(v) stats::quantile(v, c(0, 0.25, 0.5, 0.75, 1), na.rm = TRUE)
  # the distribution of r-squared, D' and LOD, of those the scan returned
  described <- c(r2 = "delta2", "D'" = "dPrime", lod = "lod")
  described <- described[described %in% names(frame)]
  distribution <- if (nrow(frame) && length(described)) {
    do.call(rbind, lapply(described, function(statistic) quantiles(frame[[statistic]])))
  }
  structure(
    list(
      scan = object$scan, description = scanDescription(object),
      fit = fitDescription(object),
      nMarker = nMarkers(object), nIndividuals = nrow(object$genotypes),
      location = markerLocation(object),
      evaluated = nrow(frame),
      skipped = as.integer(skipped[["noAlleleCode"]] + skipped[["fewTyped"]]),
      skipReasons = skipReasons(skipped),
      distribution = distribution,
      significant = if (!is.null(frame$pValue)) {
        c(
          "p < 0.05" = sum(frame$pValue < 0.05, na.rm = TRUE),
          "p < 0.001" = sum(frame$pValue < 0.001, na.rm = TRUE)
        )
      },
      strongest = if (!is.null(by)) strongestPairs(frame, top, by), by = by
    ),
    class = "summary.tavilorLD"
  )
}

#' @rdname tavilorLD-methods
#' @export
print.summary.tavilorLD <- function(x, ...) {
  cat(sprintf("Tavilor LD scan (%s; fit: %s)\n", x$description, x$fit))
  cat(sprintf("  markers: %d, individuals: %d\n", x$nMarker, x$nIndividuals))
  if (!is.null(x$location)) cat(sprintf("  markers on %s\n", x$location))
  cat(sprintf("  pairs evaluated: %d, skipped: %d\n", x$evaluated, x$skipped))
  writeLines(x$skipReasons)
  if (x$evaluated > 0L) {
    if (length(x$significant)) {
      cat(sprintf("  pairs with %s: %d\n", names(x$significant), x$significant), sep = "")
    }
    if (!is.null(x$distribution)) {
      cat("\nDistribution over the evaluated pairs:\n")
      print(round(x$distribution, 3))
    }
    if (!is.null(x$strongest)) {
      cat(sprintf(
        "\nStrongest pair%s by %s:\n", if (nrow(x$strongest) == 1L) "" else "s",
        rankingName(x$by)
      ))
      print(formatPairs(x$strongest), row.names = FALSE)
    }
  }
  invisible(x)
}
