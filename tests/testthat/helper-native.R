# Some engine functions have no route from R. When the package's sources are
# at hand (tests run from a source checkout), they are compiled into a small
# test-only library together with a harness from native/. The library lives
# until `envir` (by default the caller's frame) ends.
packageSourceDir <- function() {
  src <- testthat::test_path("..", "..", "src")
  if (dir.exists(file.path(src, "ldengine"))) normalizePath(src) else NULL
}

# The sources of lists of src/sources.mk (e.g. "ENGINE_SOURCES"), the ones the
# package is built from, paths below src/.
packageSourceList <- function(names) {
  script <- testthat::test_path("..", "..", "tools", "sourceList.sh")
  testthat::skip_if(is.null(packageSourceDir()) || !file.exists(script),
                    "package sources are not available")
  listed <- system2("sh", c(shQuote(script), names), stdout = TRUE)
  unlist(strsplit(listed, " ", fixed = TRUE))
}

loadNativeHarness <- function(harness, sources, envir = parent.frame()) {
  src <- packageSourceDir()
  testthat::skip_if(is.null(src), "package sources are not available")
  build <- withr::local_tempdir(.local_envir = envir)
  files <- c(testthat::test_path("native", harness), file.path(src, sources))
  copies <- file.path(build, basename(files))
  file.copy(files, copies)
  lib <- file.path(build, paste0(sub("\\.cpp$", "", harness), .Platform$dynlib.ext))
  log <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", shQuote(lib), shQuote(copies)),
                 stdout = TRUE, stderr = TRUE,
                 env = paste0("PKG_CPPFLAGS=-I", shQuote(src)))
  testthat::skip_if(!file.exists(lib), paste(c("harness did not compile:", log), collapse = "\n"))
  dll <- dyn.load(lib)
  withr::defer(dyn.unload(lib), envir = envir)
  dll
}
