## Full LD matrices (ldMatrix) and symmetric lookups of a pair's statistic in
## any scan result (ldValue), which stores each pair once.

ldMatrix <- function(x, statistic = c("genotype", "haplotype"), markerNames = NULL,
                     threads = ldThreads(), dosage = NULL) {
  statistic <- match.arg(statistic)
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  nMarker <- genotypes$nMarker
  nIndividuals <- if (is.matrix(genotypes$native)) nrow(genotypes$native) else
    genotypes$native$nIndividuals
  checkScanMemory("matrix", scanMemory(nIndividuals, nMarker, nMarker, "double"), nMarker,
                  nMarker)
  r <- .Call(C_ldCorrelationMatrix, genotypes$native, statistic == "haplotype", fitHooks(),
             threads, scanProgress(environment()))
  if (!is.null(genotypes$markerNames))
    dimnames(r) <- list(genotypes$markerNames, genotypes$markerNames)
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
    if (anyNA(found))
      stop(sprintf("'%s' names markers that are not in 'x': %s", arg,
                   paste(utils::head(markers[is.na(found)], 3L), collapse = ", ")),
           call. = FALSE)
    return(found)
  }
  if (!is.numeric(markers) || anyNA(markers) || any(markers != trunc(markers)) ||
      any(markers < 1) || any(markers > nMarker))
    stop(sprintf("'%s' must be marker names or numbers from 1 to %d", arg, nMarker),
         call. = FALSE)
  as.integer(markers)
}

ldValue <- function(x, first, second, statistic = "delta2") {
  if (!is.character(statistic) || length(statistic) != 1L || is.na(statistic))
    stop("'statistic' must name one statistic", call. = FALSE)
  if (inherits(x, "tavilorLD")) {
    if (is.null(x[[statistic]]))
      stop(sprintf("'statistic': the result holds no \"%s\"", statistic), call. = FALSE)
    nMarker <- nMarkers(x)
    i <- pairIndices(first, x$markerNames, nMarker, "first")
    j <- pairIndices(second, x$markerNames, nMarker, "second")
    if (length(i) != length(j) && length(i) != 1L && length(j) != 1L)
      stop("'first' and 'second' must have the same length, or one of them length 1",
           call. = FALSE)
    pairs <- cbind(i, j)
    values <- x[[statistic]]
    if (!identical(x$scan, "band"))
      return(values[cbind(pmin(pairs[, 1], pairs[, 2]), pmax(pairs[, 1], pairs[, 2]))])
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
    if (is.null(x[[statistic]]))
      stop(sprintf("'statistic': the table has no column \"%s\"", statistic), call. = FALSE)
    names <- unique(c(rbind(x$marker1, x$marker2)))
    numbers <- unique(c(rbind(x$index1, x$index2)))
    byName <- is.character(first) || is.character(second)
    resolve <- function(markers, arg) {
      if (!byName) return(pairIndices(markers, NULL, max(numbers, 0L), arg))
      index <- c(x$index1, x$index2)[match(markers, c(x$marker1, x$marker2))]
      if (anyNA(index))
        stop(sprintf("'%s' names markers that are in no pair of 'x'", arg), call. = FALSE)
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
