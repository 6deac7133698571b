## Checks of scalar arguments shared by the user-facing functions; each stops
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
