## LD scans: argument checks shared by the scan functions, the call into the
## native scan and the result object. The genotype matrix goes to the native
## scan as it is: its codes are checked, lumped and laid out there, on the
## scan's threads, and the result matrices are allocated there once.

## The statistics of a scan, with their types ("double", "integer"), as the
## native code lists them: the one list the result matrices, the genome table
## and its file follow.
statisticTypes <- function() .Call(C_statisticTable)
statisticNames <- function() names(statisticTypes())

## What R itself checks of a genotype matrix: its kind and shape. Every code
## is checked by the native scan, in the same pass that reads it.
checkGenotypeMatrix <- function(x, arg = "x") {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop(sprintf("'%s' must be an integer matrix of allele codes", arg), call. = FALSE)
  if (ncol(x) %% 2L != 0L)
    stop(sprintf("'%s' must have two columns per marker, but has an odd number of columns (%d)",
                 arg, ncol(x)), call. = FALSE)
  if (as.double(nrow(x)) * ncol(x) > .Machine$integer.max)
    stop(sprintf("'%s' has more than 2^31 - 1 elements", arg), call. = FALSE)
  invisible(x)
}

## Marker names: as given, else from the column names of each marker's first
## column, without the allele suffix of names like "rs1.1", "rs1.2" (also
## "_1"/"_2", haplo.stats' ".a1"/".a2", "a"/"b" and "A"/"B").
resolveMarkerNames <- function(x, markerNames) {
  nMarker <- scanMarkerCount(x)
  if (!is.null(markerNames)) return(checkMarkerNames(markerNames, nMarker))
  # the names asGenotypeMatrix() would give its columns, without the suffix
  if (inherits(x, "tavilorGenotypes")) return(if (nMarker > 0L) x$markers$marker)
  columns <- colnames(x)
  if (is.null(columns) || nMarker == 0L) return(NULL)
  first <- columns[c(TRUE, FALSE)]
  second <- columns[c(FALSE, TRUE)]
  for (suffix in list(c("1", "2"), c("a1", "a2"), c("a", "b"), c("A", "B"))) {
    pattern <- paste0("[._]", suffix, "$")
    stem1 <- sub(pattern[1], "", first)
    stem2 <- sub(pattern[2], "", second)
    if (all(grepl(pattern[1], first)) && all(grepl(pattern[2], second)) &&
        identical(stem1, stem2))
      return(stem1)
  }
  first
}

checkResultSize <- function(rows, nMarker) {
  if (as.double(rows) * nMarker > .Machine$integer.max)
    stop(sprintf("the result matrices of %d markers would exceed 2^31 - 1 cells; %s",
                 nMarker, "scan fewer markers at a time"), call. = FALSE)
}

## Progress of a native scan: the scan calls 'report' once it has run for
## longer than 'delay' seconds (1.5 unless the option Tavilor.progressDelay
## says otherwise), with the work done and in all, then every half second and
## once at the end. The progressor is made on the first call, in the frame of
## the scan function, which finishes it when it returns.
scanProgress <- function(envir) {
  progressor <- NULL
  shown <- 0
  report <- function(done, total) {
    if (is.null(progressor))
      progressor <<- progressr::progressor(steps = total, envir = envir)
    progressor(amount = done - shown)
    shown <<- done
  }
  list(report = report, delay = as.double(getOption("Tavilor.progressDelay", 1.5)))
}

## The call shared by the three scans: checks, the native scan, and the
## result object. 'x' is what scanGenotypes() gives; 'scope' tells the native
## scan which pairs to evaluate and 'rows' the number of rows of its result
## matrices.
runLDScan <- function(scope, scan, x, lumpThreshold, verbose, markerNames, threads, rows,
                      exact, confidence, rowNames = NULL, extra = list(),
                      envir = parent.frame()) {
  twoBit <- isTwoBitGenotypes(x)
  if (!twoBit) checkGenotypeMatrix(x)
  lumpThreshold <- checkThreshold(lumpThreshold)
  verbose <- checkFlag(verbose, "verbose")
  threads <- checkThreads(threads)
  fit <- fitOptions(exact, confidence)
  scope <- c(scope, fit)
  markerNames <- resolveMarkerNames(x, markerNames)
  nMarker <- scanMarkerCount(x)
  checkResultSize(rows, nMarker)
  dimnames <- list(if (is.null(rowNames)) markerNames else rowNames, markerNames)
  if (is.null(dimnames[[1]]) && is.null(dimnames[[2]])) dimnames <- NULL
  out <- .Call(C_ldScan, if (twoBit) bedScanGenotypes(x) else x, scope, lumpThreshold,
               verbose, threads, scanProgress(envir), dimnames)
  # the genotypes as the scan read them: x itself (a readPlink() object stays
  # in its two-bit form) unless lumping recoded some marker or x held NA or
  # doubles
  genotypes <- out$genotypes
  if (is.null(genotypes)) {
    genotypes <- x
  } else {
    dimnames(genotypes) <- dimnames(x)
  }
  statistics <- Filter(Negate(is.null), out[statisticNames()])
  structure(c(statistics,
              list(genotypes = genotypes, markerNames = markerNames, scan = scan,
                   skipped = out$skipped), fit, extra),
            class = "tavilorLD")
}

## How the pairs are fitted: at the EM's estimates or at the maximum of the
## likelihood (exact), with or without the bounds of D' (confidence).
fitOptions <- function(exact, confidence) {
  list(exact = checkFlag(exact, "exact"), confidence = checkFlag(confidence, "confidence"))
}

## The filters of ldDist and ldGenome: NULL keeps every pair.
checkFilter <- function(value, arg) {
  if (is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1)
    stop(sprintf("'%s' must be NULL or a single number between 0 and 1", arg), call. = FALSE)
  as.double(value)
}

ldAll <- function(x, lumpThreshold = 0, verbose = FALSE, markerNames = NULL,
                  threads = ldThreads(), exact = FALSE, confidence = FALSE, minMaf = 0) {
  x <- withoutRareMarkers(scanGenotypes(x), checkMinMaf(minMaf), checkThreads(threads))
  nMarker <- scanMarkerCount(x)
  runLDScan(list(kind = "all"), "all", x, lumpThreshold, verbose, markerNames, threads,
            rows = if (is.null(nMarker)) 0L else nMarker, exact = exact,
            confidence = confidence)
}

ldBand <- function(x, bandWidth, bandOffset = 1L, lumpThreshold = 0, verbose = FALSE,
                   markerNames = NULL, threads = ldThreads(), exact = FALSE,
                   confidence = FALSE, minMaf = 0) {
  x <- withoutRareMarkers(scanGenotypes(x), checkMinMaf(minMaf), checkThreads(threads))
  bandWidth <- checkWholeNumber(bandWidth, "bandWidth", allowNegative = FALSE)
  bandOffset <- checkWholeNumber(bandOffset, "bandOffset")
  # the farthest neighbour, bandWidth - bandOffset + 1, names a row and must be an integer
  if (as.double(bandWidth) - bandOffset + 1 > .Machine$integer.max)
    stop("'bandOffset' must keep the neighbours of the band within the 32-bit integer range",
         call. = FALSE)
  if (!is.null(scanMarkerCount(x))) checkResultSize(bandWidth, scanMarkerCount(x))
  # row R of column m holds the pair of marker m with marker m + neighbour[R]
  neighbour <- seq_len(bandWidth) - bandOffset + 1L
  rowNames <- ifelse(neighbour > 0L, paste0("+", neighbour), as.character(neighbour))
  runLDScan(list(kind = "band", bandWidth = bandWidth, bandOffset = bandOffset), "band", x,
            lumpThreshold, verbose, markerNames, threads, rows = bandWidth,
            exact = exact, confidence = confidence, rowNames = rowNames,
            extra = list(bandWidth = bandWidth, bandOffset = bandOffset, neighbour = neighbour))
}

ldDist <- function(x, positions = markerPositions(x), maxDistance, lumpThreshold = 0,
                   verbose = FALSE, markerNames = NULL, threads = ldThreads(), minR2 = NULL,
                   maxPValue = NULL, exact = FALSE, confidence = FALSE, minMaf = 0) {
  force(positions)
  x <- withoutRareMarkers(scanGenotypes(x), checkMinMaf(minMaf), checkThreads(threads))
  nMarker <- scanMarkerCount(x)
  # without genotypes, the scan refuses x itself once the positions pass
  positions <- checkPositions(positions, if (is.null(nMarker)) length(positions) else nMarker)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance")
  minR2 <- checkFilter(minR2, "minR2")
  maxPValue <- checkFilter(maxPValue, "maxPValue")
  runLDScan(list(kind = "distance", positions = positions, maxDistance = maxDistance,
                 minR2 = minR2, maxPValue = maxPValue),
            "distance", x, lumpThreshold, verbose, markerNames, threads,
            rows = if (is.null(nMarker)) 0L else nMarker, exact = exact,
            confidence = confidence,
            extra = list(positions = positions, maxDistance = maxDistance, minR2 = minR2,
                         maxPValue = maxPValue))
}
