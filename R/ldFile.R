## PLINK's .ld layout of a table of pairs (ldGenome), for tools that read it:
## CHR_A BP_A SNP_A CHR_B BP_B SNP_B R2 (and DP), right-aligned in PLINK's
## column widths, numbers to six significant digits; gzip for a name ending
## in ".gz", as PLINK's --r2 gz writes it.

#' @title Write pairs in PLINK's .ld layout
#'
#' @description
#' Write a table of pairs of \code{\link{ldGenome}} as PLINK 1.9 writes its
#' \code{.ld} file, for tools that read that layout: the columns
#' \code{CHR_A BP_A SNP_A CHR_B BP_B SNP_B R2}, and \code{DP} with D'.
#'
#' @param pairs a table of \code{\link{ldGenome}} holding the columns
#'   \code{chromosome}, \code{marker1}, \code{marker2}, \code{position1},
#'   \code{position2} and \code{genotypeR2}, or with \code{dPrime = TRUE}
#'   \code{delta2} and \code{dPrime}.
#' @param file the path of the file to write; gzip for a name ending in
#'   \code{.gz}, as PLINK's \code{--r2 gz} writes it.
#' @param dPrime \code{FALSE} for PLINK's \code{--r2} (\code{R2} is the
#'   genotype r-squared), \code{TRUE} for \code{--r2 dprime} (\code{R2} is
#'   the r-squared of the estimated haplotype frequencies, \code{DP} |D'|).
#'
#' @details
#' Columns are right-aligned in PLINK's widths (wider where a value needs
#' it) and numbers written to six significant digits, \code{nan} for
#' \code{NA}, so that a table with PLINK's pairs gives PLINK's file line for
#' line. The rows are written in the table's order; PLINK's default of
#' pairs with r-squared at least 0.2 and at most 10 markers apart is not
#' applied.
#'
#' @return
#' The path of the file, invisibly.
#'
#' @seealso
#' \code{\link{ldGenome}}.
#'
#' @examples
#' set.seed(1)
#' codes <- matrix(sample(1:2, 100 * 10, replace = TRUE), 100, 10)
#' pairs <- ldGenome(codes, chromosome = rep(1, 5), positions = 1000 * (1:5),
#'                 maxDistance = 2000, statistics = c("genotypeR2", "delta2", "dPrime"))
#' file <- tempfile(fileext = ".ld")
#' writeLd(pairs, file, dPrime = TRUE)
#' readLines(file)
#' @keywords file
#' @rdname writeLd
#' @export
writeLd <- function(pairs, file, dPrime = FALSE) {
  dPrime <- checkFlag(dPrime, "dPrime")
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop("'file' must be the path of the file to write", call. = FALSE)
  }
  ## PLINK's r2 is the genotype r2, and the haplotype r2 beside D'
  r2 <- if (dPrime) "delta2" else "genotypeR2"
  needed <- c(
    "chromosome", "marker1", "marker2", "position1", "position2", r2,
    if (dPrime) "dPrime"
  )
  if (!is.data.frame(pairs) || !all(needed %in% names(pairs))) {
    stop(
      sprintf(
        "'pairs' must be a table of ldGenome() with the columns %s%s",
        paste(needed, collapse = ", "),
        if (!all(needed %in% names(pairs))) {
          sprintf(" (it lacks %s)", paste(
            setdiff(needed, names(pairs)),
            collapse = ", "
          ))
        } else {
          ""
        }
      ),
      call. = FALSE
    )
  }
  number <- function(v) {
    text <- formatC(v, digits = 6L, format = "g")
    text[is.na(v)] <- "nan"
    trimws(text)
  }
  columns <- list(
    sprintf("%6s", c("CHR_A", as.character(pairs$chromosome))),
    sprintf("%13s", c("BP_A", as.character(pairs$position1))),
    sprintf("%12s", c("SNP_A", as.character(pairs$marker1))),
    sprintf("%7s", c("CHR_B", as.character(pairs$chromosome))),
    sprintf("%13s", c("BP_B", as.character(pairs$position2))),
    sprintf("%12s", c("SNP_B", as.character(pairs$marker2))),
    sprintf("%13s", c("R2", number(pairs[[r2]])))
  )
  if (dPrime) columns <- c(columns, list(sprintf("%13s", c("DP", number(pairs$dPrime)))))
  lines <- paste0(do.call(paste0, columns), " ")
  if (outputFormat(file) == "gzip") {
    connection <- gzfile(file, "w")
    on.exit(close(connection))
    writeLines(lines, connection)
  } else {
    writeLines(lines, file)
  }
  invisible(file)
}
