#' @title Convert Genotype Strings to Allele Codes
#'
#' @description
#' Turns genotypes written as strings, one character per position, into an
#' integer matrix of allele codes against a list of levels.
#'
#' @param x a non-empty character vector; each element is one string.
#' @param levels a non-empty character vector. Only the first character of each
#'   level counts; level \var{l} stands for the code \var{l}.
#' @param byrow \code{TRUE} for one row per string, \code{FALSE} for one
#'   column per string.
#'
#' @details
#' Every character of every string becomes the number of the first level, in
#' the order of \code{levels}, whose first character is the same. Characters
#' are compared byte by byte, so a character of several bytes in UTF-8 yields
#' one code per byte. Where two levels begin with the same character the
#' earlier one wins; an empty level matches nothing.
#'
#' Missing values: a character that matches no level gives \code{NA}, and so
#' does every position past the end of a string shorter than the longest one.
#' An \code{NA} element of \code{x} or of \code{levels} gets no treatment of its
#' own: it is read as its text, the two letters \code{"NA"}, so it matches a
#' level beginning with \code{"N"}, and an \code{NA} level matches the
#' character \code{"N"}.
#'
#' @return
#' An integer matrix: \code{length(x)} rows and as many columns as the longest
#' string has characters when \code{byrow} is \code{TRUE}, its transpose when
#' \code{byrow} is \code{FALSE}. Strings that are all empty give zero columns
#' (or zero rows).
#'
#' @seealso
#' \code{\link{readPed}}
#'
#' @examples
#' convertGenotypes(c("AG", "GG", "A"), c("A", "C", "G", "T"))
#' convertGenotypes(c("AG", "GG", "A"), c("A", "C", "G", "T"), byrow = FALSE)
#'
#' # Two strings per individual, one per chromosome, give the two allele
#' # columns of each marker for ldAll().
#' first <- convertGenotypes(c("ACG", "ATG", "GCA"), c("A", "C", "G", "T"))
#' second <- convertGenotypes(c("ACA", "GTG", "GCA"), c("A", "C", "G", "T"))
#' genotypes <- cbind(first, second)[, c(1, 4, 2, 5, 3, 6)]
#' genotypes
#' @keywords manip
#' @rdname convertGenotypes
#' @export
convertGenotypes <- function(x, levels, byrow = TRUE) {
  if (!is.character(x) || length(x) == 0L) {
    stop("'x' must be a non-empty character vector")
  }
  if (!is.character(levels) || length(levels) == 0L) {
    stop("'levels' must be a non-empty character vector")
  }
  if (!is.logical(byrow) || length(byrow) != 1L || is.na(byrow)) {
    stop("'byrow' must be TRUE or FALSE")
  }
  .Call(C_convert2, x, levels, byrow)
}
