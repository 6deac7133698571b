# Some engine functions have no route from R. When the package's sources are
# at hand (tests run from a source checkout), they are compiled into a small
# test-only library together with a harness from native/.
#
# Each library is built once per R session and loaded once per test run: it is
# kept in tempdir() under the checksums of the harness, its sources and the
# package's headers (an edit to any of them builds it anew), and every test
# file that asks for it gets the library already loaded. Compiling the engine
# takes seconds, so that the suite pays it once and not in every file. The
# libraries are unloaded when the test run ends, after every test, so that no
# object whose finalizer lives in one outlasts it.
packageSourceDir <- function() {
  src <- testthat::test_path("..", "..", "src")
  if (dir.exists(file.path(src, "ldengine"))) normalizePath(src) else NULL
}

loadedHarnesses <- new.env()

loadNativeHarness <- function(harness, sources) {
  src <- packageSourceDir()
  testthat::skip_if(is.null(src), "package sources are not available")
  files <- c(testthat::test_path("native", harness), file.path(src, sources))
  headers <- sort(list.files(src, pattern = "\\.h$", recursive = TRUE, full.names = TRUE))
  key <- paste(sub("\\.cpp$", "", harness),
    substr(digestOfFiles(c(files, headers)), 1L, 16L),
    sep = "-"
  )
  if (!is.null(loadedHarnesses[[key]])) {
    return(loadedHarnesses[[key]])
  }
  build <- file.path(tempdir(), "tavilor-harnesses", key)
  lib <- file.path(build, paste0(sub("\\.cpp$", "", harness), .Platform$dynlib.ext))
  if (!file.exists(lib)) {
    dir.create(build, recursive = TRUE, showWarnings = FALSE)
    copies <- file.path(build, basename(files))
    file.copy(files, copies, overwrite = TRUE)
    # the sources compile in parallel, as the package's own build does
    log <- system2(file.path(R.home("bin"), "R"),
      c("CMD", "SHLIB", "-o", shQuote(lib), shQuote(copies)),
      stdout = TRUE, stderr = TRUE,
      env = c(paste0("PKG_CPPFLAGS=-I", shQuote(src)), "MAKEFLAGS=-j4")
    )
    testthat::skip_if(
      !file.exists(lib),
      paste(c("harness did not compile:", log), collapse = "\n")
    )
  }
  dll <- dyn.load(lib)
  loadedHarnesses[[key]] <- dll
  withr::defer(
    {
      rm(list = key, envir = loadedHarnesses)
      dyn.unload(lib)
    },
    envir = testthat::teardown_env()
  )
  dll
}

# The sources of lists of src/sources.mk (e.g. "ENGINE_SOURCES"), the ones the
# package is built from, paths below src/.
packageSourceList <- function(names) {
  script <- testthat::test_path("..", "..", "tools", "sourceList.sh")
  testthat::skip_if(
    is.null(packageSourceDir()) || !file.exists(script),
    "package sources are not available"
  )
  listed <- system2("sh", c(shQuote(script), names), stdout = TRUE)
  unlist(strsplit(listed, " ", fixed = TRUE))
}

# The kernel harness (native/kernel-harness.cpp): the engine's fits on every
# instruction-set path and its D' bounds.
kernelHarness <- function() {
  loadNativeHarness("kernel-harness.cpp", packageSourceList("ENGINE_SOURCES"))
}

# One checksum of the contents of the files, in their order.
digestOfFiles <- function(files) {
  sums <- unname(tools::md5sum(files))
  list <- tempfile()
  on.exit(unlink(list))
  writeLines(sums, list)
  unname(tools::md5sum(list))
}
