# The chi-square upper tail behind the p-values, called directly through a
# test-only harness.

chisqCall <- function(routine, a, x) {
  out <- .C("chisqHarness", as.integer(routine), as.double(a), as.double(x),
    length(x),
    result = double(length(x)), message = strrep(" ", 100)
  )
  if (nzchar(trimws(out$message))) stop(trimws(out$message), call. = FALSE)
  out$result
}
chidist <- function(x, df) chisqCall(0L, df, x)
gammq <- function(a, x) chisqCall(1L, a, x)
gammln <- function(x) chisqCall(2L, 0, x)

test_that("chidist matches the chi-square distribution", {
  loadNativeHarness("chisq-harness.cpp", "ldengine/chisq.cpp")
  expect_identical(chidist(c(0, 0, 0), c(1, 2, 7)), c(1, 1, 1))
  # the series and the continued fraction stop at a relative 3e-7
  expect_equal(chidist(qchisq(0.95, 1), 1), 0.05, tolerance = 1e-6)
  x <- c(0.01, 0.5, 1.9, 2.5, 7, 30)
  expect_equal(chidist(x, rep(2, 6)), exp(-x / 2), tolerance = 1e-6)
  grid <- expand.grid(x = c(0.1, 1, 4, 10, 40), df = c(1, 3, 6, 20))
  expect_equal(chidist(grid$x, grid$df), pchisq(grid$x, grid$df, lower.tail = FALSE),
    tolerance = 1e-6
  )
})

test_that("gammln is the log of the gamma function", {
  loadNativeHarness("chisq-harness.cpp", "ldengine/chisq.cpp")
  expect_equal(gammln(c(1, 2)), c(0, 0), tolerance = 1e-10)
  expect_equal(gammln(c(0.5, 3.7, 50)), lgamma(c(0.5, 3.7, 50)), tolerance = 1e-10)
})

test_that("invalid and non-converging arguments raise the fixed messages", {
  loadNativeHarness("chisq-harness.cpp", "ldengine/chisq.cpp")
  expect_error(gammq(1, -1), "^Invalid arguments in routine gammq$")
  expect_error(gammq(0, 1), "^Invalid arguments in routine gammq$")
  expect_error(
    chidist(1e5, 1e5),
    "a too large, ITMAX too small in gamma series routine \\(gser\\)"
  )
  expect_error(
    chidist(2e5 + 4, 2e5),
    "a too large, ITMAX too small in gamma countinued fraction \\(gcf\\)"
  )
})
