## Full LD matrices (ldMatrix) and symmetric lookups of a pair's statistic in
## any scan result (ldValue), which stores each pair once.

#' @title Full LD matrices, and symmetric lookups in scan results
#'
#' @description
#' \code{ldMatrix} gives the full symmetric matrix of the signed correlation
#' of every pair of markers, with a unit diagonal, as fine-mapping tools
#' (susieR's \code{susie_rss}, FINEMAP) take it: the genotype correlation by
#' default, or that of the estimated haplotype frequencies.
#' \code{ldValue} looks up a pair's statistic in any scan result, whichever
#' marker is named first, without making the stored triangle or band
#' symmetric.
#'
#' @param x for \code{ldMatrix}, the genotypes in any form
#'   \code{\link{alleleFrequencies}} takes; for \code{ldValue}, a result of
#'   \code{\link{ldAll}}, \code{\link{ldBand}}, \code{\link{ldDist}} or the
#'   table of \code{\link{ldGenome}}.
#' @param statistic for \code{ldMatrix}, \code{"genotype"} (the correlation
#'   of allele counts, \code{genotypeR} of the scans) or \code{"haplotype"}
#'   (\code{delta}, at the maximum of the likelihood); for \code{ldValue}, the name of the statistic to look
#'   up.
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param threads the number of threads; the matrix does not depend on it.
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#' @param first,second the markers of the pairs, by name or number; one of
#'   them may be of length 1.
#'
#' @details
#' Each pair is computed once, in the kernel (the genotype correlation by
#' popcounts, without a fit), and written to both of its cells. For
#' complete data the genotype correlation matrix is positive semi-definite
#' (to rounding); with missing genotypes each pair uses the individuals
#' typed at both, and the matrix need not be.
#'
#' Before the matrix is allocated, its 8 bytes a cell and the genotypes laid
#' out for the scan are compared with the memory the process may still
#' allocate, as the scans do (see \code{\link{ldAll}}, the option
#' \code{Tavilor.availableMemory} included): a matrix that does not fit stops
#' at once with its size, what is available and how many markers fit.
#'
#' @return
#' \code{ldMatrix}: a numeric matrix with the marker names as dimnames and
#' the attributes \code{statistic}, \code{alleles}, \code{chromosomes} and
#' \code{positions} (those of a reader's object, the alleles as
#' \code{"A1,A2"}; \code{NULL} for other genotypes) and \code{signAllele} (2: the correlation is
#' positive when allele 2 of one marker goes with allele 2 of the other).
#' Rows and columns of markers of other than two alleles or without
#' variation (their diagonal too), and pairs without a value, are
#' \code{NA}.
#'
#' \code{ldValue}: the values of the pairs, \code{NA} where the result holds
#' none.
#'
#' @seealso
#' \code{\link{ldAll}}, \code{\link{ldSnp}}.
#'
#' @examples
#' set.seed(1)
#' copies <- matrix(0L, 400, 8)
#' copies[, 1] <- sample(1:2, 400, replace = TRUE)
#' for (m in 2:8)
#' copies[, m] <- ifelse(runif(400) < 0.7, copies[, m - 1],
#'                       sample(1:2, 400, replace = TRUE))
#' codes <- matrix(0L, 200, 16)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' r <- ldMatrix(codes)
#' round(r, 2)
#' min(eigen(r, symmetric = TRUE, only.values = TRUE)$values)
#' band <- ldBand(codes, bandWidth = 3)
#' ldValue(band, 5, 3) == ldValue(band, 3, 5)
#' @keywords htest
#' @rdname ldMatrix
#' @export
ldMatrix <- function(x, statistic = c("genotype", "haplotype"), markerNames = NULL,
                     threads = ldThreads(), dosage = NULL) {
  statistic <- match.arg(statistic)
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  nMarker <- genotypes$nMarker
  nIndividuals <- if (is.matrix(genotypes$native)) {
    nrow(genotypes$native)
  } else {
    genotypes$native$nIndividuals
  }
  checkScanMemory(
    "matrix", scanMemory(nIndividuals, nMarker, nMarker, "double"), nMarker,
    nMarker
  )
  r <- .Call(
    C_ldCorrelationMatrix, genotypes$native, statistic == "haplotype", fitHooks(),
    threads, scanProgress(environment())
  )
  if (!is.null(genotypes$markerNames)) {
    dimnames(r) <- list(genotypes$markerNames, genotypes$markerNames)
  }
  attr(r, "statistic") <- statistic
  attr(r, "alleles") <- markerAlleles(x)
  attr(r, "chromosomes") <- markerChromosomes(x)
  attr(r, "positions") <- markerPositions(x)
  ## the sign: positive when allele 2 (code 2; the second of "alleles") of
  ## one marker goes with allele 2 of the other
  attr(r, "signAllele") <- 2L
  r
}

## The marker numbers of 'markers' (names or numbers) among 'names'.
pairIndices <- function(markers, names, nMarker, arg) {
  if (is.character(markers)) {
    stopIfAmbiguous(markers, names, arg)
    found <- match(markers, names)
    if (anyNA(found)) {
      stop(
        sprintf(
          "'%s' names markers that are not in 'x': %s", arg,
          paste(utils::head(markers[is.na(found)], 3L), collapse = ", ")
        ),
        call. = FALSE
      )
    }
    return(found)
  }
  if (!is.numeric(markers) || anyNA(markers) || any(markers != trunc(markers)) ||
    any(markers < 1) || any(markers > nMarker)) {
    stop(sprintf("'%s' must be marker names or numbers from 1 to %d", arg, nMarker),
      call. = FALSE
    )
  }
  as.integer(markers)
}

#' @rdname ldMatrix
#' @export
ldValue <- function(x, first, second, statistic = "delta2") {
  if (!is.character(statistic) || length(statistic) != 1L || is.na(statistic)) {
    stop("'statistic' must name one statistic", call. = FALSE)
  }
  if (inherits(x, "tavilorLD")) {
    if (is.null(x[[statistic]])) {
      stop(sprintf("'statistic': the result holds no \"%s\"", statistic), call. = FALSE)
    }
    nMarker <- nMarkers(x)
    i <- pairIndices(first, x$markerNames, nMarker, "first")
    j <- pairIndices(second, x$markerNames, nMarker, "second")
    if (length(i) != length(j) && length(i) != 1L && length(j) != 1L) {
      stop("'first' and 'second' must have the same length, or one of them length 1",
        call. = FALSE
      )
    }
    pairs <- cbind(i, j)
    values <- x[[statistic]]
    if (!identical(x$scan, "band")) {
      return(values[cbind(pmin(pairs[, 1], pairs[, 2]), pmax(pairs[, 1], pairs[, 2]))])
    }
    ## a band holds pair (m, m + neighbour[R]) in row R of column m
    low <- pmin(pairs[, 1], pairs[, 2])
    high <- pmax(pairs[, 1], pairs[, 2])
    forward <- match(high - low, x$neighbour)
    backward <- match(low - high, x$neighbour)
    out <- rep(NA, nrow(pairs))
    storage.mode(out) <- storage.mode(values)
    use <- !is.na(forward)
    out[use] <- values[cbind(forward[use], low[use])]
    use <- is.na(forward) & !is.na(backward)
    out[use] <- values[cbind(backward[use], high[use])]
    return(out)
  }
  if (is.data.frame(x) && all(c("index1", "index2") %in% names(x))) {
    if (is.null(x[[statistic]])) {
      stop(sprintf("'statistic': the table has no column \"%s\"", statistic), call. = FALSE)
    }
    names <- unique(c(rbind(x$marker1, x$marker2)))
    numbers <- unique(c(rbind(x$index1, x$index2)))
    byName <- is.character(first) || is.character(second)
    resolve <- function(markers, arg) {
      if (!byName) {
        return(pairIndices(markers, NULL, max(numbers, 0L), arg))
      }
      index <- c(x$index1, x$index2)[match(markers, c(x$marker1, x$marker2))]
      if (anyNA(index)) {
        stop(sprintf("'%s' names markers that are in no pair of 'x'", arg), call. = FALSE)
      }
      index
    }
    i <- resolve(first, "first")
    j <- resolve(second, "second")
    nMarker <- max(numbers, i, j)
    key <- as.double(pmin(i, j)) * (nMarker + 1) + pmax(i, j)
    stored <- as.double(x$index1) * (nMarker + 1) + x$index2
    return(x[[statistic]][match(key, stored)])
  }
  stop("'x' must be a result of ldAll, ldBand, ldDist or ldGenome", call. = FALSE)
}
