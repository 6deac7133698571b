# Native routines print on the process's standard output, which R's console
# capture does not see: run such code in a child R and collect its output.
# Standard error is dropped, kept apart (as `errors`) or merged into `lines`
# in the order of writing; `loadPackage = FALSE` leaves Tavilor unattached.
runInChild <- function(code, stderr = c("discard", "separate", "merge"),
                       loadPackage = TRUE) {
  stderr <- match.arg(stderr)
  script <- tempfile(fileext = ".R")
  errorFile <- tempfile(fileext = ".txt")
  on.exit(unlink(c(script, errorFile)))
  writeLines(c(if (loadPackage) "suppressPackageStartupMessages(library(Tavilor))",
               code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)),
                                  stdout = TRUE,
                                  stderr = switch(stderr, discard = FALSE,
                                                  separate = errorFile, merge = TRUE),
                                  env = paste0("R_LIBS=", shQuote(libs))))
  status <- attr(out, "status")
  attr(out, "status") <- NULL
  result <- list(lines = out, status = if (is.null(status)) 0L else status)
  if (stderr == "separate") {
    result$errors <- if (file.exists(errorFile)) readLines(errorFile) else character()
  }
  result
}
