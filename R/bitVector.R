# A vector of bits that lives in the package's native memory, held through an
# external pointer tagged as a bit-vector handle. The native routines print
# what they do on R's console.

# Every handle carries the tag that bitArrayVector_init installs, so it runs
# once when the namespace loads (after useDynLib has loaded the library).
.onLoad <- function(libname, pkgname) {
  .Call("bitArrayVector_init", PACKAGE = "Tavilor")
  invisible()
}

#' @rdname bitVector
#' @export
bitVector <- function(nbits, length) {
  nbits <- checkWholeNumber(nbits, "nbits", allowNegative = FALSE)
  length <- checkWholeNumber(length, "length", allowNegative = FALSE)
  if (as.double(nbits) * length > .Machine$integer.max) {
    stop(sprintf(
      "'nbits' * 'length' must not exceed %d bits",
      .Machine$integer.max
    ), call. = FALSE)
  }
  handle <- .Call("bitArrayVector", nbits, length, PACKAGE = "Tavilor")
  class(handle) <- "bitVector"
  handle
}

#' @title A Vector of Bits Held in Native Memory
#'
#' @description
#' \code{bitVector} creates a vector of \code{nbits * length} bits, all zero,
#' that lives in the package's native memory and is reached through a handle
#' (an external pointer). \code{length} returns its number of bits. The
#' vector is freed when the garbage collector reclaims the handle.
#'
#' @param nbits a single non-negative whole number: bits per element.
#' @param length a single non-negative whole number: the number of elements.
#' @param x an object returned by \code{bitVector}.
#' @param \dots ignored.
#'
#' @details
#' The product \code{nbits * length} must not exceed
#' \code{.Machine$integer.max}.
#'
#' The native routines report what they do on R's console (so
#' \code{capture.output} catches the lines): creating a vector prints its
#' \code{nbits},
#' \code{length}, size and address, asking for its length prints its address
#' and size, and freeing it prints \samp{bv destructor}.
#'
#' A handle does not survive saving and restoring: a restored handle has lost
#' its vector, and \code{length} on it raises an error.
#'
#' @return
#' \code{bitVector} returns an object of class \code{"bitVector"}, an
#' external pointer. \code{length} returns the number of bits as an integer.
#' \code{print} returns \code{x} invisibly.
#'
#' @examples
#' x <- bitVector(3, 10)
#' length(x)
#' x
#' rm(x)
#' invisible(gc())
#' @keywords classes
#' @rdname bitVector
#' @export
length.bitVector <- function(x) {
  .Call("bitArrayVector_length", x, PACKAGE = "Tavilor")
}

#' @rdname bitVector
#' @export
print.bitVector <- function(x, ...) {
  cat(sprintf("<bitVector of %d bits>\n", length(x)))
  invisible(x)
}
