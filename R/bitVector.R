# A vector of bits that lives in the package's native memory, held through an
# external pointer tagged as a bit-vector handle. The native routines print
# what they do on R's console.

# Every handle carries the tag that bitArrayVector_init installs, so it runs
# once when the namespace loads (after useDynLib has loaded the library).
.onLoad <- function(libname, pkgname) {
  .Call("bitArrayVector_init", PACKAGE = "Tavilor")
  invisible()
}

bitVector <- function(nbits, length) {
  nbits <- checkWholeNumber(nbits, "nbits", allowNegative = FALSE)
  length <- checkWholeNumber(length, "length", allowNegative = FALSE)
  if (as.double(nbits) * length > .Machine$integer.max) {
    stop(sprintf("'nbits' * 'length' must not exceed %d bits",
                 .Machine$integer.max), call. = FALSE)
  }
  handle <- .Call("bitArrayVector", nbits, length, PACKAGE = "Tavilor")
  class(handle) <- "bitVector"
  handle
}

length.bitVector <- function(x) {
  .Call("bitArrayVector_length", x, PACKAGE = "Tavilor")
}

print.bitVector <- function(x, ...) {
  cat(sprintf("<bitVector of %d bits>\n", length(x)))
  invisible(x)
}
