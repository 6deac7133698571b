# What the native code writes goes to R's console (Rprintf, REprintf), never to
# the process's own streams, so R's sinks and capture.output() catch all of it.

test_that("the native routines write nothing past R's console", {
  # A child R, since only another process shows what reached the streams of the
  # process itself: with both of R's sinks on a file, the child's standard
  # output and error stay empty.
  dir <- withr::local_tempdir()
  caught <- file.path(dir, "caught")
  ped <- file.path(dir, "letter.ped")
  writeLines(c("m1", "1 1 1 1 1 1 1 x"), ped)
  child <- runInChild(c(
    sprintf("con <- file(%s, 'w')", deparse(caught)),
    "sink(con); sink(con, type = 'message')",
    "x <- matrix(c(1L, 1L, 2L, 2L, 1L, 2L), 6, 4)",
    "invisible(ldAll(x, verbose = TRUE))",
    "invisible(ldDist(x, c(1, 2), 5, verbose = TRUE))",
    sprintf("invisible(try(readPed(%s, 6), silent = TRUE))", deparse(ped)),
    "invisible(.C('bitArrayVector_exercise', c('new 5 40', 'set 6 27 5 1', 'get 6 1',",
    "                                          'vector 2 5 0 3 4'), 4L, PACKAGE = 'Tavilor'))",
    "invisible(.C('main', PACKAGE = 'Tavilor'))",
    "invisible(.C('test', PACKAGE = 'Tavilor'))",
    "h <- bitVector(3, 10); invisible(length(h)); rm(h); invisible(gc())",
    "sink(type = 'message'); sink(); close(con)"
  ), stderr = "merge")
  expect_identical(child$status, 0L)
  expect_identical(child$lines, character())
  # every routine ran and wrote on the sinks
  text <- readLines(caught)
  for (pattern in c(
    "^ +M1 +M2 .* D$", "^ +M1 +M2 .* LOD$", "^Integer expected\\.",
    "^Storing\\.\\.\\.$", "^Retrieving\\.\\.\\.$", "^vector<unsigned>$",
    "^element data\\[1\\]=00000004$", "^Create a 17-bit bitArrayVector",
    "^bav5_vp:$", "^Fifth$", "^bv\\*0x[0-9a-f]+$", "^bv destructor$"
  )) {
    expect_true(any(grepl(pattern, text)), label = pattern)
  }
})

test_that("capture.output() and expect_output() catch the LD report and readPed's messages", {
  one <- matrix(c(1, 1), 5, 2, byrow = TRUE)
  two <- one + 1
  x <- cbind(rbind(one, two), rbind(one, two))
  report <- capture.output(invisible(ldAll(x, verbose = TRUE)))
  expect_identical(report, captureConsole(invisible(ldAll(x, verbose = TRUE)))$lines)
  expect_length(report, 2L)
  expect_match(report[1], "^ +M1 +M2 +al1 +al2 +N ")
  expect_match(report[2], "^ +1 +2 +2 +2 +10 ")
  expect_silent(ldAll(x))

  dir <- withr::local_tempdir()
  ped <- file.path(dir, "letter.ped")
  writeLines(c("m1", "1 1 1 1 1 1 1 x"), ped)
  expect_output(expect_error(readPed(ped, 6), "letter.ped"),
    "Integer expected. (Line=2, column=8) is not an integer!",
    fixed = TRUE
  )
  # the messages of R's standard error: the header of a bit vector made from values
  # and of R's standard output, the lines around it
  output <- NULL
  errors <- capture.output(
    output <- capture.output(invisible(.C("bitArrayVector_exercise", "vector 2 5 0 3 4", 1L,
      PACKAGE = "Tavilor"
    ))),
    type = "message"
  )
  expect_identical(errors, "vector<unsigned>")
  expect_identical(output, c(
    "## vector 2 5 0 3 4",
    sprintf("element data[%d]=%08x", 0:1, 3:4), "=> ok"
  ))
})
