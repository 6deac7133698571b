# Fixtures for the input tests: pedigree files in a temporary folder, and a child R process
# that runs native calls, since the routines print on the process's standard output, which
# R's console capture does not see.

# Writes content (a string, or raw bytes when it must hold NUL) byte for byte.
writePedFile <- function(dir, name, content) {
    path <- file.path(dir, name)
    writeBin(if (is.raw(content)) content else charToRaw(content), path)
    path
}

# Evaluates each call of the named list `calls` in one child R process with Tavilor loaded.
# Returns, per call, `value` (a condition object when the call raised an error), `printed`
# (the exact text it wrote on standard output) and `leaked` (open file descriptors after the
# call minus before it; 0 where /proc/self/fd does not exist).
runNative <- function(calls) {
    dir <- withr::local_tempdir()
    job <- file.path(dir, "calls.rds")
    results <- file.path(dir, "results.rds")
    printed <- file.path(dir, "stdout.txt")
    script <- file.path(dir, "child.R")
    saveRDS(calls, job)
    writeLines(c(
        "args <- commandArgs(TRUE)",
        "suppressPackageStartupMessages(library(Tavilor))",
        "openFiles <- function() length(dir('/proc/self/fd'))",
        "results <- lapply(readRDS(args[1]), function(call) {",
        "    before <- openFiles()",
        "    value <- tryCatch(eval(call, globalenv()), error = function(e) e)",
        "    leaked <- openFiles() - before",
        "    cat('\\036')",
        "    list(value = value, leaked = leaked)",
        "})",
        "saveRDS(results, args[2])"), script)
    libs <- paste(.libPaths(), collapse = .Platform$path.sep)
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c("--vanilla", shQuote(script), shQuote(job), shQuote(results)),
                      stdout = printed, env = paste0("R_LIBS=", shQuote(libs)))
    if (status != 0L)
        stop("the child R process failed with status ", status)
    text <- rawToChar(readBin(printed, "raw", file.size(printed)))
    chunks <- strsplit(text, "\036", fixed = TRUE)[[1L]]
    chunks <- c(chunks, rep("", length(calls) - length(chunks)))
    out <- readRDS(results)
    for (i in seq_along(out))
        out[[i]]$printed <- chunks[[i]]
    out
}

getDimCall <- function(path, nLead, unwritten = -9L) {
    bquote(.C("getDimOfFile", .(path), nLines = .(unwritten), nLead = .(as.integer(nLead)),
              nMarker = .(unwritten), status = 0L, PACKAGE = "Tavilor")[
                  c("nLines", "nMarker", "status")])
}
