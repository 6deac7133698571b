# The packed integer class is driven through the script entry point
# bitArrayVector_exercise; the handle through its .Call routines and
# bitVector(); the self-test drivers through .C. All of them write on R's
# console, caught by captureConsole() (helper-console.R).

test_that("construction checks the width and the bit count and sizes the words", {
  cases <- data.frame(
    nbits = c(33, 0, 1, 3, 2, 5, 32, 1, 2, 33),
    size = c(1, 1, 10, 21, 32, 40, 3, 0, 2147483648, 2147483648),
    expected = c(
      "error: nbits > maxbits",
      "error: nbits < 1",
      "size=10 nbits=1 maxValue=1 words=1",
      "size=21 nbits=3 maxValue=7 words=2",
      "size=32 nbits=2 maxValue=3 words=2",
      "size=40 nbits=5 maxValue=31 words=7",
      "size=3 nbits=32 maxValue=4294967295 words=3",
      "size=0 nbits=1 maxValue=1 words=0",
      "error: size * nbits (2147483648 * 2) must be below 2^32 bits",
      "error: nbits > maxbits"
    )
  )
  scripts <- lapply(seq_len(nrow(cases)), function(i) {
    c(sprintf("new %s %s", u32(cases$nbits[i]), u32(cases$size[i])), "fields", "words")
  })
  got <- do.call(exercise, scripts)
  for (i in seq_len(nrow(cases))) {
    made <- got[[i]][[1L]]$result == "ok"
    outcome <- if (made) got[[i]][[2L]]$result else got[[i]][[1L]]$result
    expect_identical(outcome, cases$expected[i], label = got[[i]][[1L]]$command)
    if (made) {
      nWords <- ceiling(cases$size[i] * cases$nbits[i] / 32)
      expect_identical(got[[i]][[3L]]$result, paste(rep("0", nWords), collapse = " "))
    }
  }
})

test_that("every width from 1 to 32 keeps the last value stored at each index, packed as laid out", {
  withr::local_seed(20240611)
  size <- 70 # crosses many word boundaries at every width
  expectedValues <- list()
  scripts <- lapply(1:32, function(nbits) {
    # Stores in random order, every index at least once and some twice, so
    # a store that disturbs its neighbours or a stale value shows up.
    order <- c(sample.int(size), sample.int(size, 30)) - 1
    values <- floor(runif(length(order)) * 2^nbits)
    values[1:3] <- c(0, 2^nbits - 1, 2^nbits - 1) # the extremes of the range
    last <- numeric(size)
    last[order[!duplicated(order, fromLast = TRUE)] + 1] <-
      values[!duplicated(order, fromLast = TRUE)]
    expectedValues[[nbits]] <<- last
    c(
      sprintf("new %d %d", nbits, size),
      sprintf("set %s %s %d 0", u32(order), u32(values), nbits),
      sprintf("get %d 0", sample.int(size) - 1), "words"
    )
  })
  got <- do.call(exercise, scripts)
  for (nbits in 1:32) {
    blocks <- got[[nbits]]
    reads <- blocks[vapply(blocks, function(b) startsWith(b$command, "get"), NA)]
    index <- as.numeric(sub("get (\\d+) 0", "\\1", vapply(reads, `[[`, "", "command")))
    expect_identical(results(reads), u32(expectedValues[[nbits]][index + 1]),
      label = sprintf("reads at width %d", nbits)
    )
    expect_identical(blocks[[length(blocks)]]$result,
      paste(u32(packWords(expectedValues[[nbits]], nbits)), collapse = " "),
      label = sprintf("words at width %d", nbits)
    )
    expect_true(all(vapply(blocks, function(b) length(b$trace) == 0L, NA)))
  }
})

test_that("a 5-bit store clears exactly the bits of its element across two words", {
  got <- exercise(c(
    "new 5 40", sprintf("set %d 31 5 0", 0:39), "words",
    "set 6 0 5 0", "words", "get 5 0", "get 6 0", "get 7 0"
  ))
  n <- length(got)
  allOnes <- u32(2^32 - 1)
  expect_identical(got[[n - 5L]]$result, paste(c(rep(allOnes, 6), "255"), collapse = " "))
  # element 6 is bits 30..34: bits 30, 31 of word 0 and bits 0..2 of word 1
  expect_identical(
    got[[n - 3L]]$result,
    paste(c(u32(2^30 - 1), u32(2^32 - 8), rep(allOnes, 4), "255"),
      collapse = " "
    )
  )
  expect_identical(results(got[(n - 2L):n]), c("31", "0", "31"))
})

test_that("32-bit elements are whole words and take the full range", {
  got <- exercise(c(
    "new 32 3", "set 1 5 32 0", "set 1 2 32 0", "get 1 0",
    "set 2 4294967295 32 0", "get 2 0", "words",
    "set 0 7 32 1", "words"
  ))
  expect_identical(
    results(got)[c(4, 6, 7, 9)],
    c("2", "4294967295", "0 2 4294967295", "7 2 4294967295")
  )
  expect_length(got[[8L]]$trace, 0L) # a verbose one-word store prints nothing
})

test_that("stores of another width place fields at index * width", {
  got <- exercise(c(
    "new 5 40", sprintf("set %d 4294967295 32 0", 0:6), "words",
    "get 39 0", "new 5 40", "set 3 1 1 0", "set 1 3 4 0", "words"
  ))
  expect_identical(got[[9L]]$result, paste(rep(u32(2^32 - 1), 7), collapse = " "))
  expect_identical(got[[10L]]$result, "31")
  # bit 3, and bits 4 and 5
  expect_identical(got[[14L]]$result, "56 0 0 0 0 0 0")
})

test_that("refused stores and reads name the problem and leave the words unchanged", {
  cases <- data.frame(
    command = c(
      "set 40 0 5 0", "set 41 0 5 0", "get 40 0", "get 41 1",
      "set 3 32 5 0", "set 7 4294967295 32 0", "set 0 2147483648 31 1",
      "set 0 1 0 0", "set 0 0 0 0", "set 0 1 33 0"
    ),
    message = c(
      "index out of range (index=40 > size=40)",
      "index out of range (index=41 > size=40)",
      "index out of range (index > size)",
      "index out of range (index > size)",
      "value (32) too large for number of bits (5) of bitArrayVector elements",
      "index out of range (index=7 > size=7)",
      paste("setElement(0,2147483648,31,1): ",
        "value (2147483648) too large for specified number of bits (31).",
        "maximum value is 2147483647",
        sep = "\n"
      ),
      paste("setElement(0,1,0,0): ",
        "value (1) too large for specified number of bits (0).",
        "maximum value is 0",
        sep = "\n"
      ),
      "Unhandled case",
      "width (33) > maxbits"
    )
  )
  fill <- c("new 5 40", sprintf("set %d %d 5 0", 0:39, (0:39 * 7) %% 32))
  got <- exercise(c(fill, "words", as.vector(rbind(cases$command, "words"))))
  before <- got[[length(fill) + 1L]]$result
  tail <- got[-seq_len(length(fill) + 1L)]
  refused <- tail[c(TRUE, FALSE)]
  after <- tail[c(FALSE, TRUE)]
  expect_identical(results(refused), paste("error:", cases$message))
  expect_identical(results(after), rep(before, nrow(cases)))
  expect_true(all(vapply(refused, function(b) length(b$trace) == 0L, NA)))
})

test_that("the largest value of a width is accepted and one more is refused", {
  got <- exercise(c("new 7 9", "set 8 127 7 0", "get 8 0", "set 8 128 7 0", "get 8 0"))
  expect_identical(
    results(got)[-1],
    c(
      "ok", "127",
      "error: value (128) too large for number of bits (7) of bitArrayVector elements",
      "127"
    )
  )
})

test_that("a two-word store and read trace every step", {
  got <- exercise(c("new 5 40", "set 6 27 5 1", "get 6 1", "set 1 3 5 1", "get 1 1"))
  position <- c("index=6", "Bit indexes:30:34", "Real indexes: 0[30]:1[2]")
  expect_identical(got[[2L]]$trace, c(
    "", "Storing...", position, "",
    "value:27", "value: 0000001b", "mask:  0000001f",
    "upper_mask: 00000007", "upper_byte: 00000006",
    "lower_mask: c0000000", "lower_byte: c0000000",
    "data[0]: 00000000", "data[1]: 00000000",
    "data[0]: 00000000", "data[1]: 00000000",
    "data[0]: c0000000", "data[1]: 00000006"
  ))
  expect_identical(got[[3L]]$trace, c(
    "", position, "",
    "", "Retrieving...", position, "",
    "lower_byte: c0000000", "upper_byte: 00000006", "",
    "lower_byte: 00000003", "upper_byte: 00000006", "",
    "lower_byte: 00000003", "upper_byte: 00000018", "",
    "combined_byte: 0000001b", "",
    "combined_byte with mask: 0000001b", ""
  ))
  expect_identical(got[[3L]]$result, "27")
  # one-word elements: no store trace, only the positions of a read
  expect_length(got[[4L]]$trace, 0L)
  expect_identical(
    got[[5L]]$trace,
    c("", "index=1", "Bit indexes:5:9", "Real indexes: 0[5]:0[9]", "")
  )
  expect_identical(got[[5L]]$result, "3")
})

test_that("toHexString writes eight lower-case digits", {
  values <- c(0, 255, 27, 2^31, 2^32 - 1)
  got <- exercise(sprintf("hex %s", u32(values)))
  expect_identical(results(got), c("00000000", "000000ff", "0000001b", "80000000", "ffffffff"))
})

test_that("construction from a vector prints its header and one line per value", {
  fiveBitWords <- packWords(0:39 %% 32, 5)
  got <- exercise(
    elements = c("vector 3 2 0 1 2 3", "words"),
    packed = c(
      sprintf("vector 40 5 1 %s", paste(u32(fiveBitWords), collapse = " ")),
      "fields", sprintf("get %d 0", 0:39)
    ),
    short = c("vector 10 5 0 1 2", "words", "vector 40 5 1 4294967295", "words"),
    tooLarge = c("vector 3 2 0 1 5 2", "fields"),
    tooMany = c("vector 2 2 0 1 2 3", "vector 3 5 1 1 2", "vector 1 33 0 1")
  )
  expect_identical(
    got$elements[[1L]]$trace,
    sprintf("element data[%d]=0000000%d", 0:2, 1:3)
  )
  expect_identical(got$elements[[2L]]$result, "57")

  expect_identical(
    got$packed[[1L]]$trace,
    sprintf("packed data[%d]=%s", 0:6, hexU32(fiveBitWords))
  )
  expect_identical(got$packed[[2L]]$result, "size=40 nbits=5 maxValue=31 words=7")
  expect_identical(results(got$packed[-(1:2)]), as.character(0:39 %% 32))

  expect_identical(
    results(got$short)[c(2, 4)],
    c("65 0", paste(c(u32(2^32 - 1), rep("0", 6)), collapse = " "))
  )

  # the failing value's line is out before the error; no object is left
  expect_identical(got$tooLarge[[1L]]$trace, c(
    "element data[0]=00000001",
    "element data[1]=00000005"
  ))
  expect_identical(results(got$tooLarge), c(
    "error: value (5) too large for number of bits (2) of bitArrayVector elements",
    "script error: no object made yet"
  ))

  expect_identical(results(got$tooMany), c(
    "error: index out of range (index=2 > size=2)",
    "error: too many packed values (2) for the words of bitArrayVector (1)",
    "error: nbits > maxbits"
  ))
  expect_length(got$tooMany[[2L]]$trace, 0L) # refused before any word is written

  expect_identical(attr(got, "stderr"), rep("vector<unsigned>", 8))
})

test_that("construction from a plain array prints only its header", {
  fiveBitWords <- packWords(0:39 %% 32, 5)
  got <- exercise(
    elements = c(
      sprintf("array 40 5 0 %s", paste(0:39 %% 32, collapse = " ")),
      sprintf("get %d 0", 0:39)
    ),
    packed = c(
      sprintf("array 40 5 1 %s", paste(u32(fiveBitWords), collapse = " ")),
      "words", sprintf("get %d 0", 0:39)
    ),
    refused = c("array 2 4 0 3 16", "array 1 0 0 1")
  )
  for (script in got[c("elements", "packed")]) {
    expect_identical(script[[1L]], list(
      command = script[[1L]]$command,
      trace = character(), result = "ok"
    ))
    expect_identical(tail(results(script), 40), as.character(0:39 %% 32))
  }
  expect_identical(got$packed[[2L]]$result, paste(u32(fiveBitWords), collapse = " "))
  expect_identical(results(got$refused), c(
    "error: value (16) too large for number of bits (4) of bitArrayVector elements",
    "error: nbits < 1"
  ))
  expect_identical(attr(got, "stderr"), rep("unsigned[]", 4))
})

test_that("a copy owns its words", {
  got <- exercise(c(
    "new 3 21", sprintf("set %d %d 3 0", 0:20, 0:20 %% 8), "copy",
    "words", "set 4 0 3 0", "get 4 0", "use 0", "get 4 0", "words"
  ))
  r <- results(got)
  n <- length(r)
  expect_identical(got[[23L]]$trace, character())
  expect_identical(r[c(n - 5L, n - 3L, n - 1L)], c(r[n], "0", "4"))
})

# ---- the bit-vector handle --------------------------------------------------

test_that("a handle holds nbits * length bits and prints what it makes", {
  run <- captureConsole(local({
    h <- .Call("bitArrayVector", 3L, 10L, PACKAGE = "Tavilor")
    cat(.Call("bitArrayVector_length", h, PACKAGE = "Tavilor"), "\n", file = stderr())
    z <- .Call("bitArrayVector", 0L, 10L, PACKAGE = "Tavilor")
    cat(.Call("bitArrayVector_length", z, PACKAGE = "Tavilor"), "\n", file = stderr())
    f <- .Call("bitArrayVector", 2.9, c(10, 99), PACKAGE = "Tavilor")
    cat(.Call("bitArrayVector_length", f, PACKAGE = "Tavilor"), "\n", file = stderr())
  }), stderr = "separate")
  expect_identical(run$errors, c("30 ", "0 ", "20 "))
  out <- run$lines
  expect_identical(out[-c(4, 6, 11, 13, 18, 20)], c(
    "nbits = 3", "length = 10", "size = 30", "size = 30", "size = 30",
    "nbits = 0", "length = 10", "size = 0", "size = 0", "size = 0",
    "nbits = 2", "length = 10", "size = 20", "size = 20", "size = 20"
  ))
  address <- out[c(4, 6, 11, 13, 18, 20)]
  expect_match(address, "^bv\\*0x[0-9a-f]+$")
  # bitArrayVector_length reports the address that bitArrayVector made
  expect_identical(address[c(1, 3, 5)], address[c(2, 4, 6)])
  expect_length(unique(address[c(1, 5)]), 2L)
  collectHandles()
})

test_that("bad arguments and objects that are not handles raise R errors", {
  cases <- c(
    "bitArrayVector_length(1:3)" = "Argument is not of class bitArrayVector",
    "bitArrayVector_length(new('externalptr'))" = "Argument is not of class bitArrayVector",
    "bitArrayVector(integer(), 3L)" = "'nbits' must have at least one element",
    "bitArrayVector(3L, NA)" = "'length' must not be NA",
    "bitArrayVector(-1L, 3L)" = "'nbits' must not be negative",
    "bitArrayVector(65536L, 32768L)" = "'nbits' * 'length' must not exceed 2147483647 bits",
    "bitArrayVector_length(readRDS(saved))" =
      "the bitArrayVector handle has no vector behind it (it was probably restored from a saved workspace)"
  )
  calls <- sub("^(\\w+)\\(", ".Call('\\1', ", names(cases))
  calls <- lapply(sub("\\)$", ", PACKAGE = 'Tavilor')", calls), str2lang)
  saved <- withr::local_tempfile()
  collectHandles()
  run <- captureConsole(
    {
      saveRDS(.Call("bitArrayVector", 1L, 1L, PACKAGE = "Tavilor"), saved)
      invisible(gc())
      cat("--\n")
      for (call in calls) {
        cat(tryCatch(
          {
            eval(call)
            "no error"
          },
          error = conditionMessage
        ), "\n", file = stderr())
      }
      invisible(gc())
    },
    stderr = "separate"
  )
  expect_identical(run$errors, paste(unname(cases), ""))
  # the saved handle was collected before the marker; no refused call made one
  expect_identical(run$lines[-(1:5)], c("bv destructor", "--"))
})

test_that("a failed allocation raises an R error and leaves no handle", {
  skip_on_os("windows")
  # A cap on the child's address space that R starts under but that a
  # 256 MB vector does not fit in; where it does not work out, skip.
  dir <- withr::local_tempdir()
  script <- file.path(dir, "child.R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Tavilor))",
    "r <- tryCatch(.Call('bitArrayVector', 2147483647L, 1L, PACKAGE = 'Tavilor'),",
    "              error = conditionMessage)",
    "invisible(gc()); cat('--\\n')",
    "cat(if (is.character(r)) r else 'allocated', '\\n')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- sprintf(
    "ulimit -v 300000 && R_LIBS=%s %s --vanilla %s",
    shQuote(paste(.libPaths(), collapse = ":")), shQuote(rscript),
    shQuote(script)
  )
  out <- suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE))
  skip_if_not("--" %in% out, "R does not start under the address-space cap")
  skip_if("allocated " %in% out, "the allocation fitted under the cap")
  expect_identical(out, c(
    "nbits = 2147483647", "length = 1", "--",
    "cannot allocate a bit vector of 2147483647 bits "
  ))
})

test_that("each collected handle prints its destructor line once", {
  collectHandles()
  run <- captureConsole(local({
    a <- .Call("bitArrayVector", 5L, 7L, PACKAGE = "Tavilor")
    b <- bitVector(1, 64)
    invisible(gc())
    cat("kept\n")
    rm(a)
    invisible(gc())
    invisible(gc())
    cat("a gone\n")
    rm(b)
    invisible(gc())
    invisible(gc())
    cat("b gone\n")
  }))
  expect_identical(tail(run$lines, 5), c(
    "kept", "bv destructor", "a gone",
    "bv destructor", "b gone"
  ))
})

test_that("the finalizer forgets the vector it frees", {
  dll <- loadNativeHarness("finalizer-harness.cpp", c("bitvector/handle.cpp", "host/console.cpp"))
  # the routines' lines are caught so that they do not mix with the test output
  run <- function(name, ...) {
    value <- NULL
    captureConsole(value <- .Call(getNativeSymbolInfo(name, dll), ...))
    value
  }
  handle <- run("bitArrayVector", 3L, 5L)
  run("finalizeByHand", handle)
  # freed once: the handle now reads as one without a vector, and finalizing
  # it again frees nothing (a second free would end this process)
  expect_error(run("bitArrayVector_length", handle), "no vector behind it")
  expect_null(run("finalizeByHand", handle))
  expect_error(run("bitArrayVector_length", handle), "no vector behind it")
  # the handle's finalizer lives in the harness: collect it before unloading
  rm(handle)
  collectHandles()
})

test_that("the handle routines work before bitArrayVector_init has run", {
  so <- file.path(
    system.file("libs", package = "Tavilor"),
    paste0("Tavilor", .Platform$dynlib.ext)
  )
  skip_if_not(file.exists(so), "the package library is not in libs/ itself")
  # a child R, since this process loaded the package and so ran the init
  run <- runInChild(
    c(
      sprintf("dll <- dyn.load(%s)", deparse(so)),
      "h <- .Call('bitArrayVector', 4L, 4L, PACKAGE = 'Tavilor')",
      "cat(.Call('bitArrayVector_length', h, PACKAGE = 'Tavilor'), '\\n', file = stderr())"
    ),
    stderr = "separate", loadPackage = FALSE
  )
  expect_identical(run$errors, "16 ")
})

test_that("bitVector() checks its arguments before any native code runs", {
  bad <- list(
    nbits = list("a", NA_real_, -1, 2.5, c(1, 2), Inf, NULL),
    length = list("10", NA_integer_, -3, 0.5, integer(), Inf, NULL)
  )
  for (name in names(bad)) {
    for (value in bad[[name]]) {
      args <- list(nbits = 3, length = 10)
      args[name] <- list(value)
      expect_error(do.call(bitVector, args),
        sprintf("'%s' must be a single non-negative whole number", name),
        fixed = TRUE
      )
    }
  }
  expect_error(bitVector(65536, 32768), "'nbits' * 'length' must not exceed", fixed = TRUE)
})

test_that("bitVector() wraps a handle with a length and a print method", {
  run <- captureConsole(local({
    x <- bitVector(3, 10)
    cat(class(x), typeof(x), length(x), "\n", file = stderr())
    print(x)
    y <- bitVector(2L, 0L)
    cat(length(y), "\n", file = stderr())
  }), stderr = "separate")
  expect_identical(run$errors, c("bitVector externalptr 30 ", "0 "))
  expect_true("<bitVector of 30 bits>" %in% run$lines)
  collectHandles()
})

# ---- the self-test drivers ---------------------------------------------------

test_that("main sweeps widths 1 to 17 and dumps its fixed vectors", {
  sweep <- unlist(lapply(1:17, function(nbits) {
    length <- 5 * 2^nbits
    c(
      sprintf("Create a %d-bit bitArrayVector of length %.0f...", nbits, length),
      sprintf("Storage space used is: %.0f bytes", 4 * ceiling(length * nbits / 32)),
      "Filling from the front..", "Checking values..",
      "Filling from the back..", "Checking values..", "", ""
    )
  }))
  fiveBit <- 0:39 %% 32
  words <- wordDump(packWords(fiveBit, 5))
  expectedOut <- c(
    "size:  32", "nbits: 2", "#cells:2",
    "", "bav2:", elementDump(0:31 %% 4),
    "", "bav3:", elementDump(0:20 %% 8),
    "", "bav2_2:", elementDump(0:31 %% 4),
    sprintf("ui[%2d]=%d", 0:39, fiveBit),
    "", "bav5:", elementDump(fiveBit),
    "", "bav5_p:", words,
    "bav5_p:", "", "bav5_p:", elementDump(fiveBit, hex = TRUE),
    words,
    sprintf("packed data[%d]=%s", 0:6, hexU32(packWords(fiveBit, 5))),
    "", "bav5_vp:", elementDump(fiveBit, hex = TRUE)
  )

  separate <- captureConsole(invisible(.C("main", PACKAGE = "Tavilor")), stderr = "separate")
  expect_identical(separate$status, 0L)
  expect_identical(separate$errors, c(sweep, "unsigned[]", "unsigned[]", "vector<unsigned>"))
  expect_identical(separate$lines, expectedOut)

  # the storage lines of the edge widths, stated outright
  expect_identical(separate$errors[c(2, 10, 18, 26, 130)], sprintf(
    "Storage space used is: %s bytes", c(4, 8, 16, 40, 1392640)
  ))
  expect_identical(words, paste0(
    "8a418820-c5a92839-ca307b9a-38bdab49-ffbbcdeb-8a418820-00000039-"
  ))

  # with both streams in one pipe the headers land where they were written
  merged <- captureConsole(invisible(.C("main", PACKAGE = "Tavilor")), stderr = "merge")
  expect_identical(merged$lines[seq_along(sweep)], sweep)
  at <- match(c("ui[39]=7", words, "packed data[0]=8a418820"), merged$lines)
  expect_identical(merged$lines[at[1:2] + 1L], c("unsigned[]", "unsigned[]"))
  expect_identical(merged$lines[at[3] - 1L], "vector<unsigned>")
})

test_that("test walks a vector of booleans in eleven lines", {
  run <- captureConsole(invisible(.C("test", PACKAGE = "Tavilor")), stderr = "separate")
  expect_identical(run$lines, c(
    "First", "1111111111", "Second", "11111111110",
    "Third", "1001111001", "Fourth", "0110000110",
    "Fifth", "0000000000", "End"
  ))
  expect_identical(run$errors, character())
})
