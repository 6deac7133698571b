## Checks of arguments shared by the user-facing functions; each stops
## with a message that names the argument.

checkWholeNumber <- function(value, arg, allowNegative = TRUE) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || !is.finite(value) ||
      value != trunc(value) || abs(value) > .Machine$integer.max ||
      (!allowNegative && value < 0))
    stop(sprintf("'%s' must be a single %swhole number that fits a 32-bit integer", arg,
                 if (allowNegative) "" else "non-negative "), call. = FALSE)
  as.integer(value)
}

checkFlag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be TRUE or FALSE", arg), call. = FALSE)
  value
}

checkThreshold <- function(lumpThreshold) {
  if (!is.numeric(lumpThreshold) || length(lumpThreshold) != 1L || is.na(lumpThreshold) ||
      lumpThreshold < 0 || lumpThreshold > 1)
    stop("'lumpThreshold' must be a single number between 0 and 1", call. = FALSE)
  as.double(lumpThreshold)
}

checkPositions <- function(positions, nMarker) {
  if (!is.numeric(positions) || length(positions) != nMarker)
    stop(sprintf("'positions' must be a numeric vector of %d positions, one per marker",
                 nMarker), call. = FALSE)
  if (anyNA(positions) || any(!is.finite(positions)) || any(positions != trunc(positions)) ||
      any(abs(positions) > .Machine$integer.max))
    stop("'positions' must be whole numbers that fit a 32-bit integer, without NA",
         call. = FALSE)
  as.integer(positions)
}

checkMarkerNames <- function(markerNames, nMarker) {
  if (!is.character(markerNames) || length(markerNames) != nMarker || anyNA(markerNames))
    stop(sprintf("'markerNames' must be a character vector of %d names, one per marker",
                 nMarker), call. = FALSE)
  markerNames
}
