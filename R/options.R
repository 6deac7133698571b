## The options for testing and comparison (?Tavilor-options): the
## instruction-set path of the two-allele kernel and the engine that fits the
## pairs. A scan reads them once, here, on the calling R process, and passes
## them to the native code in its scope list; the .C routines, called by
## name, ask for them too.

.kernelPaths <- c("portable", "popcount", "avx2", "avx512")

fitHooks <- function() {
  kernelPath <- getOption("Tavilor.kernelPath")
  if (!is.null(kernelPath) &&
      !(is.character(kernelPath) && length(kernelPath) == 1L && kernelPath %in% .kernelPaths))
    stop("option 'Tavilor.kernelPath' must be one of ",
         paste0('"', .kernelPaths, '"', collapse = ", "), ", or NULL for the best path",
         call. = FALSE)
  fitEngine <- getOption("Tavilor.fitEngine", "fast")
  if (!(is.character(fitEngine) && length(fitEngine) == 1L &&
        fitEngine %in% c("fast", "direct")))
    stop("option 'Tavilor.fitEngine' must be \"fast\" or \"direct\"", call. = FALSE)
  list(kernelPath = kernelPath, fitEngine = fitEngine)
}
