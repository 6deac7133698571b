## LD scans: argument checks shared by the scan functions, the call into the
## native scan routines and the result object.

## Upper bounds on the work of one pair, checked before any native code runs:
## the engine enumerates every pair of two-marker haplotypes and keeps a list
## per two-marker genotype, so class counts far beyond these would exhaust
## memory or overflow its 32-bit counts.
.maxPairHaplotypes <- 4096
.maxPairGenotypes <- 2^24
## Lumping sizes its tables by the largest code of a marker and sorts every
## code up to it, so a code in the billions would take gigabytes and minutes
## before any class count is looked at.
.maxAlleleCode <- 2^20

checkGenotypeMatrix <- function(x, arg = "x") {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop(sprintf("'%s' must be an integer matrix of allele codes", arg), call. = FALSE)
  if (ncol(x) %% 2L != 0L)
    stop(sprintf("'%s' must have two columns per marker, but has an odd number of columns (%d)",
                 arg, ncol(x)), call. = FALSE)
  if (as.double(nrow(x)) * ncol(x) > .Machine$integer.max)
    stop(sprintf("'%s' has more than 2^31 - 1 elements", arg), call. = FALSE)
  if (is.double(x)) {
    codes <- x[!is.na(x)]
    if (any(!is.finite(codes)) || any(codes != trunc(codes)))
      stop(sprintf("allele codes in '%s' must be whole numbers", arg), call. = FALSE)
  }
  # range() reads the codes without allocating a logical matrix of their size;
  # with no code at all it gives (Inf, -Inf), which passes both tests
  limits <- suppressWarnings(range(x, na.rm = TRUE))
  if (limits[2] > .maxAlleleCode)
    stop(sprintf("allele codes in '%s' must be at most %d", arg, .maxAlleleCode),
         call. = FALSE)
  if (limits[1] < 0)
    stop(sprintf("allele codes in '%s' must not be negative (0 or NA marks a missing code)", arg),
         call. = FALSE)
  storage.mode(x) <- "integer"
  if (anyNA(x)) x[is.na(x)] <- 0L
  x
}

## t() of a large matrix reads one element per memory page; transposing a
## block of columns at a time keeps reads and writes close together.
transposeCodes <- function(m, block = 512L) {
  if (as.double(nrow(m)) * ncol(m) < 2^20) return(t(m))
  out <- matrix(m[0L], ncol(m), nrow(m), dimnames = rev(dimnames(m)))
  for (start in seq(1L, ncol(m), by = block)) {
    columns <- start:min(ncol(m), start + block - 1L)
    out[columns, ] <- t(m[, columns, drop = FALSE])
  }
  out
}

## The number of allele classes a marker can have once lumped: the largest
## code for markers of at most two codes (these are never recoded), else the
## number of distinct codes present (lumping renumbers them by frequency).
classBound <- function(codes) {
  codes <- codes[codes > 0L]
  if (!length(codes)) return(0)
  largest <- max(codes)
  if (largest <= 2L) largest else length(unique(codes))
}

checkPairSize <- function(genotypes, arg = "x") {
  nMarker <- ncol(genotypes) %/% 2L
  if (nMarker < 2L) return(invisible())
  # the largest code is the bound of markers of at most two codes
  bounds <- vapply(seq_len(nMarker), function(m)
    max(0L, genotypes[, 2L * m - 1L], genotypes[, 2L * m]), numeric(1))
  for (m in which(bounds > 2))
    bounds[m] <- classBound(genotypes[, c(2L * m - 1L, 2L * m)])
  top <- sort(bounds, decreasing = TRUE)[1:2]
  haplotypes <- top[1] * top[2]
  genotypeClasses <- top[1] * (top[1] + 1) / 2 * top[2] * (top[2] + 1) / 2
  if (haplotypes > .maxPairHaplotypes || genotypeClasses > .maxPairGenotypes)
    stop(sprintf(paste0("markers of '%s' have too many allele classes: a pair with %d and %d ",
                         "classes is beyond what the LD engine can fit (at most %d two-marker ",
                         "haplotypes); lump rare alleles with 'lumpThreshold' or recode them"),
                 arg, top[1], top[2], .maxPairHaplotypes), call. = FALSE)
  invisible()
}

## Marker names: as given, else from the column names of each marker's first
## column, without the allele suffix of names like "rs1.1", "rs1.2".
resolveMarkerNames <- function(x, markerNames) {
  nMarker <- ncol(x) %/% 2L
  if (!is.null(markerNames)) return(checkMarkerNames(markerNames, nMarker))
  columns <- colnames(x)
  if (is.null(columns) || nMarker == 0L) return(NULL)
  first <- columns[c(TRUE, FALSE)]
  second <- columns[c(FALSE, TRUE)]
  for (suffix in list(c("1", "2"), c("a", "b"), c("A", "B"))) {
    pattern <- paste0("[._]", suffix, "$")
    stem1 <- sub(pattern[1], "", first)
    stem2 <- sub(pattern[2], "", second)
    if (all(grepl(pattern[1], first)) && all(grepl(pattern[2], second)) &&
        identical(stem1, stem2))
      return(stem1)
  }
  first
}

## Result matrices filled with NA, so that cells the scan does not evaluate
## read as missing. .C returns its arguments with their attributes, so the
## matrices come back with these dimnames and need no further copy.
emptyResults <- function(nrow, ncol, dimnames = NULL) {
  if (is.null(dimnames[[1]]) && is.null(dimnames[[2]])) dimnames <- NULL
  real <- matrix(NA_real_, nrow, ncol, dimnames = dimnames)
  list(delta = real, delta2 = real, dPrime = real, d = real, chiSq = real,
       pValue = real, n = matrix(NA_integer_, nrow, ncol, dimnames = dimnames), lod = real)
}

.statistics <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")

## Builds the result object from the .C return value: the eight matrices
## (arguments named after the statistics) and the genotypes as the lumping
## pass left them. Only markers with codes above 2 can be recoded, so without
## such codes the checked genotypes x are the result as they are.
ldResult <- function(out, x, markerNames, scan, recoded, extra = list()) {
  genotypes <- x
  if (recoded) {
    genotypes <- transposeCodes(matrix(out$genotypes, nrow = ncol(x), ncol = nrow(x)))
    dimnames(genotypes) <- dimnames(x)
  }
  structure(c(out[.statistics],
              list(genotypes = genotypes, markerNames = markerNames, scan = scan), extra),
            class = "tavilorLD")
}

checkResultSize <- function(rows, nMarker) {
  if (as.double(rows) * nMarker > .Machine$integer.max)
    stop(sprintf("the result matrices of %d markers would exceed 2^31 - 1 cells; %s",
                 nMarker, "scan fewer markers at a time"), call. = FALSE)
}

## The arguments and call shared by the three scans: checks, layout for the
## native routine (one row of ncol(x) ints per individual), NA-filled result
## matrices of the given shape, and the result object.
runLDScan <- function(routine, scan, x, lumpThreshold, verbose, markerNames,
                      resultRows, selection = list(), dimnames = NULL, extra = list()) {
  # dimnames: NULL for square results, else a function of the marker names
  x <- asGenotypeMatrix(x)
  genotypes <- checkGenotypeMatrix(x)
  lumpThreshold <- checkThreshold(lumpThreshold)
  verbose <- checkFlag(verbose, "verbose")
  markerNames <- resolveMarkerNames(x, markerNames)
  # markers of codes 0 to 2 have at most two classes and are never recoded
  recoded <- length(genotypes) > 0L && max(genotypes) > 2L
  if (recoded) checkPairSize(genotypes)
  nMarker <- ncol(genotypes) %/% 2L
  resultRows <- resultRows(nMarker)
  checkResultSize(resultRows, nMarker)
  dimnames <- if (is.null(dimnames)) list(markerNames, markerNames) else dimnames(markerNames)
  results <- emptyResults(resultRows, nMarker, dimnames)
  out <- do.call(.C, c(list(routine,
                            genotypes = transposeCodes(genotypes),
                            nIndividuals = nrow(genotypes),
                            stride = ncol(genotypes),
                            nMarker = nMarker),
                       selection,
                       list(lumpThreshold = lumpThreshold, verbose = as.integer(verbose)),
                       results,
                       list(NAOK = TRUE)))
  ldResult(out, genotypes, markerNames, scan, recoded, extra)
}

ldAll <- function(x, lumpThreshold = 0, verbose = FALSE, markerNames = NULL) {
  runLDScan(C_getLD, "all", x, lumpThreshold, verbose, markerNames,
            resultRows = function(nMarker) nMarker)
}

ldBand <- function(x, bandWidth, bandOffset = 1L, lumpThreshold = 0, verbose = FALSE,
                   markerNames = NULL) {
  x <- asGenotypeMatrix(x)
  bandWidth <- checkWholeNumber(bandWidth, "bandWidth", allowNegative = FALSE)
  bandOffset <- checkWholeNumber(bandOffset, "bandOffset")
  # the farthest neighbour, bandWidth - bandOffset + 1, names a row and must be an integer
  if (as.double(bandWidth) - bandOffset + 1 > .Machine$integer.max)
    stop("'bandOffset' must keep the neighbours of the band within the 32-bit integer range",
         call. = FALSE)
  if (is.matrix(x)) checkResultSize(bandWidth, ncol(x) %/% 2L)
  # row R of column m holds the pair of marker m with marker m + neighbour[R]
  neighbour <- seq_len(bandWidth) - bandOffset + 1L
  rowNames <- ifelse(neighbour > 0L, paste0("+", neighbour), as.character(neighbour))
  runLDScan(C_getLDband, "band", x, lumpThreshold, verbose, markerNames,
            resultRows = function(nMarker) bandWidth,
            selection = list(bandWidth = bandWidth, bandOffset = bandOffset),
            dimnames = function(markerNames) list(rowNames, markerNames),
            extra = list(bandWidth = bandWidth, bandOffset = bandOffset,
                         neighbour = neighbour))
}

ldDist <- function(x, positions, maxDistance, lumpThreshold = 0, verbose = FALSE,
                   markerNames = NULL) {
  x <- asGenotypeMatrix(x)
  # without a matrix, the scan refuses x itself once the positions pass
  positions <- checkPositions(positions,
                              if (is.matrix(x)) ncol(x) %/% 2L else length(positions))
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance")
  runLDScan(C_getLDdist, "distance", x, lumpThreshold, verbose, markerNames,
            resultRows = function(nMarker) nMarker,
            selection = list(positions = positions, maxDistance = maxDistance),
            extra = list(positions = positions, maxDistance = maxDistance))
}
