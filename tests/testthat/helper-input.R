# Fixtures for the input tests: pedigree files in a temporary folder, and the native calls
# run with their console text caught (captureConsole, helper-console.R).

# Writes content (a string, or raw bytes when it must hold NUL) byte for byte.
writePedFile <- function(dir, name, content) {
  path <- file.path(dir, name)
  writeBin(if (is.raw(content)) content else charToRaw(content), path)
  path
}

# Evaluates each call of the list `calls`, with R's guard bytes around .C arguments turned on
# so that a write past any storage fails. Returns, per call, `value` (a condition object when
# the call raised an error), `printed` (the exact text it wrote on R's standard output, final
# newline or not) and `leaked` (open file descriptors after the call minus before it; 0 where
# /proc/self/fd does not exist).
runNative <- function(calls) {
  withr::local_options(CBoundsCheck = TRUE)
  openFiles <- function() length(dir("/proc/self/fd"))
  lapply(calls, function(call) {
    value <- NULL
    before <- openFiles()
    console <- captureConsole(
      value <- tryCatch(eval(call, globalenv()), error = function(e) e)
    )
    leaked <- openFiles() - before
    list(value = value, leaked = leaked, printed = console$text)
  })
}

# The UTF-8 byte-order mark that some editors write at the start of a file.
utf8Mark <- as.raw(c(0xEF, 0xBB, 0xBF))

getDimCall <- function(path, nLead, unwritten = -9L) {
  bquote(.C("getDimOfFile", .(path),
    nLines = .(unwritten), nLead = .(as.integer(nLead)),
    nMarker = .(unwritten), status = 0L, PACKAGE = "Tavilor"
  )[
    c("nLines", "nMarker", "status")
  ])
}
