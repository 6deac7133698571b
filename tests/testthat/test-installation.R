# The package as the README installs it: R CMD build, then R CMD INSTALL of the tarball
# (as R CMD check installs it too), with the vignettes built and listed.

test_that("the installed package lists every vignette, each with its built page", {
  # tools/sanitize.sh installs an instrumented build of the source tree for its run of the
  # suite, which builds no vignettes
  skip_if(
    grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE),
    "an instrumented build of the native code, installed without vignettes"
  )
  listed <- utils::vignette(package = "Tavilor")$results
  expect(nrow(listed) > 0L, paste(
    "the installed Tavilor has no vignettes: install it as the README says,",
    "R CMD build . && R CMD INSTALL Tavilor_*.tar.gz (R CMD INSTALL . leaves them out)"
  ))
  # run from a source tree, its vignettes are those listed
  sources <- testthat::test_path("..", "..", "vignettes")
  if (dir.exists(sources) &&
    file.exists(file.path(sources, "..", "DESCRIPTION")) &&
    identical(
      unname(read.dcf(file.path(sources, "..", "DESCRIPTION"), "Package")[1L, 1L]),
      "Tavilor"
    )) {
    expect_setequal(listed[, "Item"], sub("\\.Rmd$", "", list.files(sources, "\\.Rmd$")))
  }
  info <- tools::getVignetteInfo("Tavilor")
  expect_true(all(nzchar(info[, "PDF"])))
  expect_true(all(file.exists(file.path(info[, "Dir"], "doc", info[, "PDF"]))))
  expect_true("tavilor" %in% listed[, "Item"])
})
