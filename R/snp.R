## Index markers against their neighbours: ldSnp(), for regional plots, and
## the pairs of ldClump(), fitted natively (src/scan/indexPairs.cpp).

## The markers of x as these functions use them: names, chromosomes,
## positions and alleles (NULL where x does not have them).
markerTable <- function(x, genotypes, chromosome, positions) {
  nMarker <- genotypes$nMarker
  if (is.null(chromosome)) chromosome <- rep(1L, nMarker)
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  if (is.null(positions)) {
    stop("'positions' must be given: the base-pair position of each marker", call. = FALSE)
  }
  positions <- checkPositions(positions, nMarker)
  alleles <- if (inherits(x, "tavilorGenotypes") && !is.null(x$markers$alleles)) {
    x$markers$alleles
  } else {
    rep(NA_character_, nMarker)
  }
  list(
    names = if (is.null(genotypes$markerNames)) {
      as.character(seq_len(nMarker))
    } else {
      genotypes$markerNames
    },
    chromosome = chromosome, positions = positions, alleles = alleles
  )
}

## Marker numbers of 'index' (names or numbers), checked.
markerIndices <- function(index, names, arg) {
  if (is.character(index)) {
    stopIfAmbiguous(index, names, arg)
    found <- match(index, names)
    if (anyNA(found)) {
      stop(sprintf(
        "'%s' names markers that are not in 'x': %s", arg,
        paste(utils::head(index[is.na(found)], 3L), collapse = ", ")
      ), call. = FALSE)
    }
    return(found)
  }
  if (!is.numeric(index) || anyNA(index) || any(index != trunc(index)) || any(index < 1) ||
    any(index > length(names))) {
    stop(sprintf("'%s' must be marker names or numbers from 1 to %d", arg, length(names)),
      call. = FALSE
    )
  }
  as.integer(index)
}

## The partners of each index marker on its chromosome within maxDistance
## bases, but itself, in position order (ties in input order).
neighbourMarkers <- function(index, markers, maxDistance) {
  key <- match(markers$chromosome, unique(markers$chromosome))
  byPosition <- order(key, markers$positions, seq_along(key))
  sortedKey <- key[byPosition]
  sortedPositions <- as.double(markers$positions[byPosition])
  ## chromosome and position as one sortable number: chromosomes far apart
  span <- max(abs(sortedPositions), 0) * 4 + maxDistance + 1
  place <- sortedKey * span + sortedPositions
  centre <- key[index] * span + as.double(markers$positions[index])
  first <- findInterval(centre - maxDistance, place, left.open = TRUE) + 1L
  last <- findInterval(centre + maxDistance, place)
  lapply(seq_along(index), function(k) {
    near <- if (first[k] <= last[k]) byPosition[first[k]:last[k]] else integer(0)
    near[near != index[k]]
  })
}

## The statistics of the pairs (index[k], partners[[k]][p]), as columns.
indexPairStatistics <- function(genotypes, index, partners, threads, envir = parent.frame()) {
  .Call(
    C_ldIndexPairs, genotypes$native, as.integer(index - 1L),
    lapply(partners, function(p) as.integer(p - 1L)), fitHooks(), threads,
    scanProgress(envir)
  )
}

#' @title LD of index markers with their neighbours
#'
#' @description
#' Each of one or several index markers against every marker of its
#' chromosome within a distance, as a table with positions and alleles,
#' ready for a regional (LocusZoom-style) plot; PLINK's \code{--ld-snp}.
#'
#' @param x the genotypes, in any form \code{\link{alleleFrequencies}}
#'   takes.
#' @param index the index markers: names or numbers.
#' @param maxDistance the largest distance of a neighbour from its index, in
#'   bases (inclusive).
#' @param chromosome,positions the chromosome and position of each marker;
#'   by default those of a reader's object. \code{positions} is required.
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param threads the number of threads the pairs are fitted on.
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#'
#' @details
#' Each pair is fitted at the maximum of its likelihood, as the scans fit
#' it by default (\code{\link{ldAll}}), with the index marker first. The
#' genotype correlation needs no fit.
#'
#' @return
#' A data frame of one row per pair, index after index, neighbours in
#' position order: \code{index}, \code{chromosome}, \code{indexPosition},
#' \code{indexAlleles}, \code{marker}, \code{position}, \code{alleles}
#' (the alleles of a reader's object, as \code{"A1,A2"}; \code{NA} for a
#' matrix), \code{distance} (the neighbour's position minus the index's),
#' \code{r} and \code{r2} (the genotype correlation, \code{genotypeR} and
#' \code{genotypeR2} of the scans: PLINK's \code{--r} and \code{--r2}; the
#' sign of \code{r} is that of allele 2 of the index with allele 2 of the
#' neighbour), \code{delta}, \code{delta2} and \code{dPrime} (from the
#' estimated haplotype frequencies, as in \code{\link{ldAll}}) and
#' \code{nTyped}. Statistics a pair does not have (a marker of more than
#' two alleles, too few typed individuals) are \code{NA}.
#'
#' @seealso
#' \code{\link{ldClump}}, \code{\link{ldMatrix}}.
#'
#' @examples
#' set.seed(1)
#' copies <- matrix(0L, 400, 12)
#' copies[, 1] <- sample(1:2, 400, replace = TRUE)
#' for (m in 2:12)
#' copies[, m] <- ifelse(runif(400) < 0.8, copies[, m - 1],
#'                       sample(1:2, 400, replace = TRUE))
#' codes <- matrix(0L, 200, 24)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' near <- ldSnp(codes, index = 6, maxDistance = 4000, positions = 1000 * (1:12))
#' near[, c("marker", "distance", "r", "r2", "dPrime")]
#' plot(near$position, near$r2, xlab = "position", ylab = "r-squared with marker 6")
#' @keywords htest
#' @rdname ldSnp
#' @export
ldSnp <- function(x, index, maxDistance = 500000L, chromosome = markerChromosomes(x),
                  positions = markerPositions(x), markerNames = NULL,
                  threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  threads <- checkThreads(threads)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance", allowNegative = FALSE)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  markers <- markerTable(x, genotypes, chromosome, positions)
  index <- markerIndices(index, markers$names, "index")
  partners <- neighbourMarkers(index, markers, maxDistance)
  pairs <- indexPairStatistics(genotypes, index, partners, threads)
  first <- rep(index, lengths(partners))
  second <- unlist(partners)
  if (is.null(second)) second <- integer(0)
  data.frame(
    index = markers$names[first], chromosome = markers$chromosome[second],
    indexPosition = markers$positions[first], indexAlleles = markers$alleles[first],
    marker = markers$names[second], position = markers$positions[second],
    alleles = markers$alleles[second],
    distance = markers$positions[second] - markers$positions[first],
    r = pairs$genotypeR, r2 = pairs$genotypeR2, delta = pairs$delta,
    delta2 = pairs$delta2, dPrime = pairs$dPrime, nTyped = pairs$nTyped,
    stringsAsFactors = FALSE
  )
}
