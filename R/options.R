## The options for testing and comparison (?Tavilor-options): the
## instruction-set path of the two-allele kernel and the engine that fits the
## pairs. A scan reads them once, here, on the calling R process, and passes
## them to the native code in its scope list; the .C routines, called by
## name, ask for them too.

.kernelPaths <- c("portable", "popcount", "avx2", "avx512")

fitHooks <- function() {
  kernelPath <- getOption("Tavilor.kernelPath")
  if (!is.null(kernelPath) &&
    !(is.character(kernelPath) && length(kernelPath) == 1L && kernelPath %in% .kernelPaths)) {
    stop("option 'Tavilor.kernelPath' must be one of ",
      paste0('"', .kernelPaths, '"', collapse = ", "), ", or NULL for the best path",
      call. = FALSE
    )
  }
  fitEngine <- getOption("Tavilor.fitEngine", "fast")
  if (!(is.character(fitEngine) && length(fitEngine) == 1L &&
    fitEngine %in% c("fast", "direct"))) {
    stop("option 'Tavilor.fitEngine' must be \"fast\" or \"direct\"", call. = FALSE)
  }
  list(kernelPath = kernelPath, fitEngine = fitEngine)
}

#' @title Options of Tavilor for testing and comparison
#'
#' @description
#' Two options choose how the scans fit their pairs, for the package's tests
#' and benchmarks and for comparing the fits; neither changes a number.
#'
#' @details
#' \describe{
#'   \item{\code{Tavilor.kernelPath}}{The instruction-set path of the fast fit
#'     of pairs of two-allele markers: \code{"portable"}, \code{"popcount"},
#'     \code{"avx2"} or \code{"avx512"}. A path this build or processor lacks
#'     runs as the best one it has; \code{NULL} (the default) takes the best.
#'     Every path gives the same results to the bit.}
#'   \item{\code{Tavilor.fitEngine}}{\code{"fast"} (the default) or
#'     \code{"direct"}: with \code{"direct"} the scans of \code{\link{ldAll}},
#'     \code{\link{ldBand}} and \code{\link{ldDist}} and the \code{.C} scan
#'     routines fit every pair with the engine's own EM instead of the fast
#'     fit, which gives the same numbers. It takes \code{fit = "em"} and
#'     \code{confidence = FALSE} only.}
#' }
#' A scan reads both options once, when it starts, on the R process that
#' calls it (the workers of \code{\link{ldGenome}}'s futures get them from
#' there); an option set to anything else stops the scan with a message that
#' names it. \code{\link{ldThreads}} describes the option
#' \code{Tavilor.threads}.
#'
#' @seealso
#' \code{\link{ldThreads}}, \code{\link{ldAll}}.
#'
#' @examples
#' x <- matrix(c(1L, 1L, 1L, 2L, 2L, 2L, 1L, 2L), 4)
#' old <- options(Tavilor.kernelPath = "portable")
#' portable <- ldAll(x)$r2
#' options(old)
#' identical(portable, ldAll(x)$r2)
#' @aliases Tavilor-options
#' @name Tavilor-options
#' @rdname Tavilor-options
NULL
