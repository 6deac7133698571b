# Native routines print on the process's standard output, which R's console
# capture does not see: run such code in a child R and collect its output.
runInChild <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c("suppressPackageStartupMessages(library(Tavilor))", code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)),
                                  stdout = TRUE, stderr = FALSE,
                                  env = paste0("R_LIBS=", shQuote(libs))))
  status <- attr(out, "status")
  attr(out, "status") <- NULL
  list(lines = out, status = if (is.null(status)) 0L else status)
}
