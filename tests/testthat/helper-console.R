# The native routines write on R's console (Rprintf, REprintf), so their text is
# caught in this process: `code` runs with R's standard output diverted to a file,
# and what it wrote comes back as `lines` and, byte for byte, as `text`. R's
# standard error (REprintf, message(), cat(file = stderr())) is dropped, kept
# apart as `errors` or merged into `lines` in the order of writing. The result
# has the fields of runInChild()'s (helper-child.R); `status` is 0 when the code
# ran through, its error is raised as any other.
captureConsole <- function(code, stderr = c("discard", "separate", "merge")) {
  stderr <- match.arg(stderr)
  dir <- withr::local_tempdir()
  outFile <- file.path(dir, "output")
  errorFile <- file.path(dir, "errors")
  output <- file(outFile, "w")
  errors <- if (stderr == "merge") output else file(errorFile, "w")
  sink(output)
  sink(errors, type = "message")
  diverted <- TRUE
  restore <- function() {
    if (!diverted) {
      return(invisible())
    }
    diverted <<- FALSE
    sink(type = "message")
    sink()
    close(output)
    if (stderr != "merge") close(errors)
  }
  on.exit(restore())
  force(code)
  restore()
  read <- function(file) {
    size <- file.size(file)
    if (size == 0) "" else readChar(file, size, useBytes = TRUE)
  }
  result <- list(
    lines = readLines(outFile, warn = FALSE), text = read(outFile),
    status = 0L
  )
  if (stderr == "separate") result$errors <- readLines(errorFile, warn = FALSE)
  result
}
