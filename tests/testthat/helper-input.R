# Fixtures for the input tests: pedigree files in a temporary folder, and a child R process
# that runs native calls, since the routines print on the process's standard output, which
# R's console capture does not see.

# Writes content (a string, or raw bytes when it must hold NUL) byte for byte.
writePedFile <- function(dir, name, content) {
    path <- file.path(dir, name)
    writeBin(if (is.raw(content)) content else charToRaw(content), path)
    path
}

# Evaluates each call of the list `calls` in one child R process (runInChild), with R's guard
# bytes around .C arguments turned on so that a write past any storage fails. Returns, per
# call, `value` (a condition object when the call raised an error), `printed` (the exact text
# it wrote on standard output, final newline or not) and `leaked` (open file descriptors after
# the call minus before it; 0 where /proc/self/fd does not exist).
runNative <- function(calls) {
    dir <- withr::local_tempdir()
    job <- file.path(dir, "calls.rds")
    results <- file.path(dir, "results.rds")
    saveRDS(calls, job)
    # A record separator and a newline after each call: the newline keeps the output
    # line-based, the separator keeps each call's own text exact.
    child <- runInChild(c(
        "options(CBoundsCheck = TRUE)",
        "openFiles <- function() length(dir('/proc/self/fd'))",
        sprintf("results <- lapply(readRDS(%s), function(call) {", deparse(job)),
        "    before <- openFiles()",
        "    value <- tryCatch(eval(call, globalenv()), error = function(e) e)",
        "    leaked <- openFiles() - before",
        "    cat('\\036\\n')",
        "    list(value = value, leaked = leaked)",
        "})",
        sprintf("saveRDS(results, %s)", deparse(results))))
    if (child$status != 0L)
        stop("the child R process failed with status ", child$status)
    text <- paste0(paste(child$lines, collapse = "\n"), "\n")
    printed <- strsplit(text, "\036\n", fixed = TRUE)[[1L]]
    Map(function(result, text) c(result, list(printed = text)), readRDS(results), printed)
}

# The UTF-8 byte-order mark that some editors write at the start of a file.
utf8Mark <- as.raw(c(0xEF, 0xBB, 0xBF))

getDimCall <- function(path, nLead, unwritten = -9L) {
    bquote(.C("getDimOfFile", .(path), nLines = .(unwritten), nLead = .(as.integer(nLead)),
              nMarker = .(unwritten), status = 0L, PACKAGE = "Tavilor")[
                  c("nLines", "nMarker", "status")])
}
