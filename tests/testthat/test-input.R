# Guard bytes around .C arguments: a write past the storage of any argument is an error.
withr::local_options(CBoundsCheck = TRUE)

# Each case: the file's bytes, nLead, the expected outputs (-9 = left unwritten) and the exact
# printed text, "%s" standing for the path.
dimCase <- function(content, nLead, nMarker, nLines, status = 0L, printed = "") {
  list(
    content = content, nLead = nLead, nMarker = nMarker, nLines = nLines,
    status = status, printed = printed
  )
}
noPedData <- "Warning! The file %s does not contain ped data!\n"
fieldCount <- function(nMarker, line, found, expected) {
  sprintf(
    paste0(
      "number of fields inconsistent with number of markers!\n",
      "nMarker=%d, number of fields in line %d is %d\n",
      "expected number of fields in line %d is %d\n"
    ),
    nMarker, line, found, line, expected
  )
}
twelve <- "1 2 3 4 5 6 7 8 9 0 1 2\n"

dimCases <- list(
  "empty file" = dimCase("", 6, -1, -9, -1L, noPedData),
  "header without newline" = dimCase("m1 m2", 6, -1, -9, -1L, noPedData),
  "header alone" = dimCase("m1 m2 m3\n", 6, 3, 0),
  "empty header, lead fields only" = dimCase("\n1 2 3 4 5 6\n7 8 9 1 2 3\n", 6, 0, 2),
  "empty header, a marker too many" = dimCase(
    "\n1 2 3 4 5 6 7 8\n", 6, 0, -9, -1L,
    fieldCount(0, 1, 8, 6)
  ),
  "twelve single-digit fields" = dimCase(paste0("m1 m2 m3\n", twelve, twelve), 6, 3, 2),
  "leading and repeated blanks, CR before newline" =
    dimCase("  m1   m2 \r\n 1  2 3  4\r\n", 0, 2, 1),
  "header name without a leading letter or digit" = dimCase("-m1 m2 .m3\n1 2\n", 0, 1, 1),
  "last data line without newline" = dimCase("m1\n1 2\n3 4", 0, 1, 1),
  "only data line without newline" = dimCase("m1\n1 2", 0, 1, 0),
  "empty line ends the data" = dimCase("m1\n1 2\n\nx -y z\n", 0, 1, 1),
  "line of blanks ends the data" = dimCase("m1\n1 2\n3 4\n   \n5\n", 0, 1, 2),
  "negative code is no field" = dimCase("m1\n1 -2\n", 0, 1, -9, -1L, fieldCount(1, 1, 1, 2)),
  "tab-separated codes" = dimCase("m1\n1\t2\n", 0, 1, -9, -1L, fieldCount(1, 1, 1, 2)),
  "field count of the second data line" =
    dimCase(
      paste0("m1 m2 m3\n", twelve, "1 2 3 4 5 6 7 8 9 0 1\n"), 6, 3, -9, -1L,
      fieldCount(3, 2, 11, 12)
    ),
  "letter beginning the 5th field of file line 4" =
    dimCase(
      paste0("m1 m2 m3\n", twelve, twelve, "1 2 3 4 x 6 7 8 9 0 1 2\n"), 6, 3, -9,
      -1L, "c=120, nc=4\nInteger expected. (Line=4, column=5) is not an integer!\n"
    ),
  "letter behind digits in the 2nd field" =
    dimCase(
      paste0("m1 m2 m3\n1 23a 3 4 5 6 7 8 9 0 1 2\n"), 6, 3, -9, -1L,
      "c=97, nc=2\nInteger expected. (Line=2, column=3) is not an integer!\n"
    ),
  "NUL bytes begin and separate no field" =
    dimCase(as.raw(c(charToRaw("m1 m2"), 0, charToRaw("x m3\n1 2 3 4 5 6\n"))), 0, 3, 1),
  "a field of a million digits" = dimCase(paste0("m1\n", strrep("7", 1e6), " 8\n"), 0, 1, 1),
  "UTF-8 byte-order mark before the header" =
    dimCase(c(utf8Mark, charToRaw("m1 m2\n1 2 3 4\n")), 0, 2, 1),
  # Only the whole mark is skipped: other first bytes are all read, so the name behind
  # them is no field.
  "two bytes of the mark" = dimCase(c(utf8Mark[1:2], charToRaw("m1 m2\n1 2\n")), 0, 1, 1),
  "the mark alone" = dimCase(utf8Mark, 0, -1, -9, -1L, noPedData)
)

test_that("getDimOfFile reports status, dimensions and messages as the file warrants", {
  dir <- withr::local_tempdir()
  paths <- vapply(seq_along(dimCases), function(i) {
    writePedFile(dir, sprintf("case%02d.ped", i), dimCases[[i]]$content)
  }, "")
  missingPath <- file.path(dir, "no such file.ped")
  calls <- c(
    Map(function(path, case) getDimCall(path, case$nLead), paths, dimCases),
    list(getDimCall(missingPath, 6))
  )
  results <- runNative(calls)

  expected <- c(dimCases, list(
    "file that does not exist" =
      dimCase(NULL, 6, -9, -9, -1L, "Can't open file %s!\n")
  ))
  for (i in seq_along(expected)) {
    case <- expected[[i]]
    result <- results[[i]]
    path <- c(paths, missingPath)[[i]]
    label <- names(expected)[[i]]
    expect_identical(result$value,
      list(
        nLines = as.integer(case$nLines),
        nMarker = as.integer(case$nMarker), status = case$status
      ),
      label = label
    )
    expect_identical(result$printed, gsub("%s", path, case$printed, fixed = TRUE),
      label = label
    )
    expect_identical(result$leaked, 0L, label = label)
  }
})

test_that("a directory reads as a file without ped data", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "fopen of a directory differs by system")
  dir <- withr::local_tempdir()
  result <- runNative(list(getDimCall(dir, 6)))[[1L]]
  expect_identical(result$value, list(nLines = -9L, nMarker = -1L, status = -1L))
  expect_identical(result$printed, sprintf(noPedData, dir))
  expect_identical(result$leaked, 0L)
})

test_that("a stream without positions raises the fgetpos error and closes the file", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "needs a FIFO and /proc/self/fd")
  fifoPath <- file.path(withr::local_tempdir(), "pipe.ped")
  system2("mkfifo", shQuote(fifoPath))
  # Opened read-write, the FIFO has a writer, so the routine's open does not block.
  writer <- fifo(fifoPath, "w+")
  on.exit(close(writer))
  # Each reader takes the header and stops at the first data line, so each gets its own.
  refill <- function() {
    writeLines(c("m1", "1 2"), writer)
    flush(writer)
  }
  openFiles <- function() length(dir("/proc/self/fd"))
  refill()
  before <- openFiles()
  expect_error(eval(getDimCall(fifoPath, 0)), "Error in fgetpos()!", fixed = TRUE)
  expect_identical(openFiles(), before)
  # readPed refuses the pipe before it opens it, whether a writer waits or not
  refill()
  refusal <- sprintf(paste(
    "pedigree file '%s' is a pipe, not a regular file: readPed() reads",
    "the file twice"
  ), fifoPath)
  expect_error(readPed(fifoPath, nLead = 0), refusal, fixed = TRUE)
  expect_identical(openFiles(), before)
  close(writer)
  on.exit()
  expect_error(readPed(fifoPath, nLead = 0), refusal, fixed = TRUE)
})

test_that("getPed fills what it can read and leaves the rest as passed", {
  dir <- withr::local_tempdir()
  getPedCall <- function(path, nRows, nCols, names) {
    bquote(.C("getPed", .(path),
      ped = rep(-7L, .(nRows * nCols)), nRows = .(nRows),
      nCols = .(nCols), nNames = .(length(names)), markerNames = .(names),
      status = 9L, PACKAGE = "Tavilor"
    )[c("ped", "markerNames", "status")])
  }
  short <- writePedFile(dir, "short.ped", "m1 m2\n1 2 3\n")
  headerAlone <- writePedFile(dir, "header.ped", "m1 m2\n")
  badField <- writePedFile(dir, "bad.ped", "m1\n1 2\n3 .4\n5 6\n")
  # Tokens longer than their storage are cut; the next names and integers stay in place.
  longTokens <- writePedFile(dir, "long.ped", "abcdef gh\tijklmnop qr\n1 2\n3 4\n")
  # 2^31 - 1 fits, also behind leading zeros; negative values saturate at -(2^31 - 1), so
  # no field comes back as NA_integer_.
  intEdges <- writePedFile(
    dir, "edges.ped",
    "m1\n2147483647 0002147483647 -2147483648 -99999999999\n"
  )
  # Beyond 2^31 - 1 the load stops, status -2: the field is the first one left as passed.
  aboveMax <- writePedFile(dir, "above.ped", "m1\n1 21474836470 3\n")
  justAbove <- writePedFile(dir, "just.ped", "m1\n2147483648 1\n")
  withMark <- writePedFile(dir, "mark.ped", c(utf8Mark, charToRaw("m1 m2\n1 2\n")))
  missing <- file.path(dir, "absent.ped")
  results <- runNative(list(
    getPedCall(short, 2L, 4L, c("  ", "  ")),
    getPedCall(headerAlone, 1L, 2L, c("  ", "  ", "xx")),
    getPedCall(badField, 3L, 2L, "  "),
    getPedCall(longTokens, 2L, 2L, c("   ", "    ", "", "  ")),
    getPedCall(intEdges, 1L, 4L, "  "),
    getPedCall(aboveMax, 1L, 3L, "  "),
    getPedCall(justAbove, 1L, 2L, "  "),
    getPedCall(withMark, 1L, 2L, c("  ", "  ")),
    getPedCall(missing, 1L, 2L, "  ")
  ))
  intMax <- .Machine$integer.max
  expected <- list(
    list(ped = c(1L, 2L, 3L, rep(-7L, 5)), markerNames = c("m1", "m2"), status = 0L),
    list(ped = c(-7L, -7L), markerNames = c("m1", "m2", "xx"), status = 0L),
    list(ped = c(1L, 2L, 3L, rep(-7L, 3)), markerNames = "m1", status = 0L),
    list(ped = 1:4, markerNames = c("abc", "gh", "", "qr"), status = 0L),
    list(ped = c(intMax, intMax, -intMax, -intMax), markerNames = "m1", status = 0L),
    list(ped = c(1L, -7L, -7L), markerNames = "m1", status = -2L),
    list(ped = c(-7L, -7L), markerNames = "m1", status = -2L),
    list(ped = 1:2, markerNames = c("m1", "m2"), status = 0L),
    list(ped = c(-7L, -7L), markerNames = "  ", status = -1L)
  )
  for (i in seq_along(expected)) {
    expect_identical(results[[i]]$value, expected[[i]])
    expect_identical(results[[i]]$leaked, 0L)
  }
  expect_identical(
    vapply(results, `[[`, "", "printed"),
    c(rep("", 8), sprintf("cannot open the file %s!n", missing))
  )
})

test_that("readPed returns names, leading fields and genotype columns of the shipped file", {
  path <- system.file("extdata", "example.ped", package = "Tavilor")
  ped <- readPed(path)
  fields <- unname(as.matrix(utils::read.table(path, skip = 1L)))
  storage.mode(fields) <- "integer"
  header <- scan(path, "", nlines = 1L, quiet = TRUE)

  expect_s3_class(ped, "tavilorPed")
  expect_identical(ped$markerNames, header)
  expect_identical(ped$lead, fields[, 1:6])
  expect_identical(unname(ped$genotypes), fields[, -(1:6)])
  expect_identical(colnames(ped$genotypes)[1:4], paste0(header[c(1, 1, 2, 2)], c(".1", ".2")))
})

test_that("readPed reads a header of a thousand names and names longer than a line buffer", {
  dir <- withr::local_tempdir()
  names <- c(paste0("m", 1:1000), strrep("n", 1e5))
  codes <- matrix(rep_len(1:3, 3 * (2 + 2 * length(names))), nrow = 3)
  path <- writePedFile(dir, "wide.ped", paste0(
    paste(names, collapse = " "), "\n",
    paste0(apply(codes, 1, paste, collapse = " "), "\n", collapse = "")
  ))
  ped <- readPed(path, nLead = 2)
  expect_identical(ped$markerNames, names)
  expect_identical(ped$lead, codes[, 1:2])
  expect_identical(unname(ped$genotypes), codes[, -(1:2)])
})

test_that("readPed handles empty data and a header without markers", {
  dir <- withr::local_tempdir()
  headerOnly <- readPed(writePedFile(dir, "header.ped", "m1 m2\n"), nLead = 1)
  expect_identical(headerOnly$markerNames, c("m1", "m2"))
  expect_identical(dim(headerOnly$lead), c(0L, 1L))
  expect_identical(colnames(headerOnly$genotypes), c("m1.1", "m1.2", "m2.1", "m2.2"))

  noMarkers <- readPed(writePedFile(dir, "lead.ped", "\n4 5\n"), nLead = 2)
  expect_identical(noMarkers$markerNames, character(0))
  expect_identical(noMarkers$lead, matrix(4:5, nrow = 1))
  expect_identical(dim(noMarkers$genotypes), c(1L, 0L))
})

test_that("readPed turns every unusable file into an R error naming it", {
  dir <- withr::local_tempdir()
  cases <- list(
    list(
      "", "does not contain ped data: it ends before the newline of its header line",
      noPedData
    ),
    list(
      "m1\n1 2 3\n", "has a data line that is not 0 leading fields and 2 x 1 allele codes",
      fieldCount(1, 1, 3, 2)
    ),
    list(
      "m1\n1 x\n", "has a data line that is not 0 leading fields",
      "c=120, nc=1\nInteger expected. (Line=2, column=2) is not an integer!\n"
    ),
    # Counted as two fields each, but a sign or a NUL puts the fields out of line.
    list("m1\n1 -3 2\n4 5\n", "holds a field that is no non-negative integer at data line 1, field 2", ""),
    list(
      as.raw(c(charToRaw("m1\n1 2\n3 "), 0, charToRaw("4 5\n"))),
      "holds a field that is no non-negative integer at data line 2, field 2", ""
    ),
    # a point is no separator for getDimOfFile; the message names the field's own place,
    # also where getPed would have read "1" and left nothing unread
    list(
      "m1 m2 m3\n1 2 1 2 1 2\n1 2 1 2 1 1.5\n1 2 1 2 1 2\n",
      "holds a field that is no non-negative integer at data line 2, field 6 (line 3 of the file): \"1.5\"", ""
    ),
    list(
      "m1\n1 2\n3 1.5\n",
      "holds a field that is no non-negative integer at data line 2, field 2 (line 3 of the file): \"1.5\"", ""
    ),
    # a tab joins fields for getDimOfFile and splits them for getPed
    list(
      "m1\n1 2\n3\t4 5\n",
      paste(
        "has 3 fields on data line 2 (line 3 of the file) when tabs and other white space",
        "separate fields as blanks do, where 2 are expected"
      ), ""
    )
  )
  paths <- vapply(seq_along(cases), function(i) {
    writePedFile(dir, sprintf("bad%d.ped", i), cases[[i]][[1L]])
  }, "")
  paths <- c(paths, file.path(dir, "absent.ped"), dir)
  cases <- c(cases, list(list(NULL, "does not exist", ""), list(NULL, "is a directory", "")))
  results <- runNative(lapply(paths, function(path) {
    bquote(readPed(.(path), nLead = 0))
  }))
  for (i in seq_along(cases)) {
    value <- results[[i]]$value
    expect_s3_class(value, "error")
    expect_match(conditionMessage(value),
      sprintf("pedigree file '%s' %s", paths[[i]], cases[[i]][[2L]]),
      fixed = TRUE
    )
    expect_identical(results[[i]]$printed, gsub("%s", paths[[i]], cases[[i]][[3L]],
      fixed = TRUE
    ))
  }
})

test_that("readPed recognises a PLINK .ped and names readPlinkText(), before any routine runs", {
  dir <- withr::local_tempdir()
  letters <- "F1 I1 0 0 1 -9 A G C C\nF2 I2 0 0 2 -9 G G C T\n"
  plinkMap <- "1 rs1 0 100\n1 rs2 0 200\n"
  writePedFile(dir, "beside.map", plinkMap)
  writePedFile(dir, "other.map", "1 rs1 0 100\n")
  cases <- list(
    # letters, with a .map of as many markers beside it: the call to read it
    list(file = "beside.ped", content = letters, map = TRUE),
    # numbers as alleles, no .map: known by the second line of as many fields
    list(
      file = "numbers.ped", content = "1 1 0 0 1 1 1 2 2 2 1 1\n2 2 0 0 2 2 2 2 1 2 1 2\n",
      map = FALSE
    ),
    # tabs between the fields, as PLINK writes them
    list(file = "tabs.txt", content = gsub(" ", "\t", letters), map = FALSE),
    # one line with a .map of as many markers beside it
    list(file = "beside.ped", content = "F1 I1 0 0 1 -9 A G C C\n", map = TRUE),
    # a .map of another number of markers does not count, the second line does
    list(file = "other.ped", content = letters, map = FALSE)
  )
  paths <- character()
  for (case in cases) {
    case$path <- writePedFile(dir, case$file, case$content)
    results <- runNative(list(bquote(readPed(.(case$path)))))
    value <- results[[1L]]$value
    expect_s3_class(value, "error")
    expect_match(conditionMessage(value), sprintf(
      "pedigree file '%s' looks like a PLINK .ped file: six leading fields and then two alleles per marker",
      case$path
    ), fixed = TRUE, info = case$file)
    expect_identical(results[[1L]]$printed, "", info = case$file)
    if (case$map) {
      expect_match(conditionMessage(value), "the .map beside it lists its 2 markers",
        fixed = TRUE, info = case$file
      )
      # the call it names reads the file
      call <- sub(
        '^.*Read it with (readPlinkText\\("[^"]*"\\))$', "\\1",
        conditionMessage(value)
      )
      read <- eval(parse(text = call))
      expect_s3_class(read, "tavilorGenotypes")
      expect_identical(read$markers$marker, c("rs1", "rs2"))
    } else {
      expect_match(conditionMessage(value),
        sprintf('readPlinkText(ped = "%s", map = <its .map file>)', case$path),
        fixed = TRUE, info = case$file
      )
    }
  }
  # readPed files stay as they were: eight one-letter marker names over data lines, a
  # single line without a .map beside it
  names <- "a b c d e f g h\n"
  fields <- paste(rep(1:2, 11), collapse = " ")
  ped <- readPed(writePedFile(dir, "letters.ped", paste0(names, fields, "\n", fields, "\n")))
  expect_identical(ped$markerNames, strsplit(names, "[ \n]")[[1L]])
  expect_identical(dim(ped$genotypes), c(2L, 16L))
  single <- readPed(writePedFile(dir, "single.ped", "1 1 0 0 1 1 1 2 2 2\n"))
  expect_identical(single$markerNames, c("1", "1", "0", "0", "1", "1", "1", "2", "2", "2"))
})

test_that("a readPed object prints a summary of its genotypes, not its matrices", {
  dir <- withr::local_tempdir()
  # 3 individuals at 2 markers: codes 1 to 3, the first marker of 3 alleles, the second
  # of 2, and one genotype missing
  path <- writePedFile(dir, "small.ped", paste0(
    "m1 m2\n", "1 0 1 2 1 1\n", "2 0 3 3 0 0\n", "3 0 2 1 2 2\n"
  ))
  ped <- readPed(path, nLead = 2)
  printed <- capture.output(returned <- withVisible(print(ped)))
  expect_identical(printed, c(
    "Pedigree genotypes of 3 individuals at 2 markers (and 2 leading fields per individual)",
    "  allele codes 1 to 3, 2 to 3 alleles per marker",
    "  missing: 2 of 12 allele codes (16.7%)"
  ))
  expect_identical(returned$value, ped)
  expect_false(returned$visible)
  # the shipped file: a few lines whatever its size, none of them a row of codes
  shipped <- capture.output(print(examplePed()))
  expect_lte(length(shipped), 3L)
  expect_match(shipped[1L], "^Pedigree genotypes of 40 individuals at 8 markers")
})

test_that("readPed stops at a number beyond the int range, naming its line and field", {
  dir <- withr::local_tempdir()
  beyond <- "holds a number above 2147483647, beyond R's integer range, at "
  notNonNegative <- "holds a field that is no non-negative integer at "
  # Each case: content, nLead, and the text after "pedigree file '<path>' " of the error, or
  # NULL with the fields readPed must return, leading fields first.
  cases <- list(
    "a leading field just above 2^31 - 1" =
      list(
        "m1\n2147483648 1 2\n", 1,
        paste0(beyond, "line 2 (data line 1), field 1 (a leading field)")
      ),
    "an ID of 3000000000 on the third line" =
      list(
        "m1 m2\n1 2 1 2 1 2\n5 3000000000 1 2 1 2\n", 2,
        paste0(beyond, "line 3 (data line 2), field 2 (a leading field)")
      ),
    "2^31 - 1 followed by a digit as the first allele code" =
      list(
        "m1 m2\n1 21474836470 1 2 1\n", 1,
        paste0(beyond, "line 2 (data line 1), field 2 (allele code 1 of marker 'm1')")
      ),
    "twenty digits in the last allele field" =
      list(
        "m1 m2\n1 1 2 1 2\n1 1 2 1 99999999999999999999\n", 1,
        paste0(beyond, "line 3 (data line 2), field 5 (allele code 2 of marker 'm2')")
      ),
    "a field of a million digits" =
      list(
        paste0("m1\n", strrep("7", 1e6), " 8\n"), 0,
        paste0(beyond, "line 2 (data line 1), field 1 (allele code 1 of marker 'm1')")
      ),
    "2^31 - 1 in leading and allele fields, also behind leading zeros" =
      list(paste0(
        "m1 m2\n2147483647 0002147483647 2147483647 ", strrep("0", 1e5),
        "7 0\n"
      ), 1, NULL, c(
        .Machine$integer.max, .Machine$integer.max,
        .Machine$integer.max, 7L, 0L
      )),
    # Negative-looking fields: refused as before, whatever their size.
    # getPed takes "2-3000000000" as two numbers; the message names the field of the file
    "a huge negative number joined to a field" =
      list(
        "m1\n1 2-3000000000 5\n", 1,
        paste0(notNonNegative, "data line 1, field 2 (line 2 of the file): \"2-3000000000\"")
      ),
    "a huge negative number among the fields" =
      list("m1\n1 -3000000000 2 3\n", 1, paste0(notNonNegative, "data line 1, field 2")),
    "a huge negative number that leaves a field missing" =
      list("m1\n1 -3000000000 2\n", 1, "has a data line that is not 1 leading fields",
        printed = fieldCount(1, 1, 2, 3)
      )
  )
  paths <- vapply(seq_along(cases), function(i) {
    writePedFile(dir, sprintf("number%d.ped", i), cases[[i]][[1L]])
  }, "")
  results <- runNative(Map(
    function(path, case) bquote(readPed(.(path), nLead = .(case[[2L]]))),
    paths, cases
  ))
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    label <- names(cases)[[i]]
    value <- results[[i]]$value
    if (is.null(case[[3L]])) {
      expect_identical(unname(c(value$lead[1L, ], value$genotypes[1L, ])), case[[4L]],
        label = label
      )
    } else {
      expect_s3_class(value, "error")
      expect_match(conditionMessage(value),
        sprintf("pedigree file '%s' %s", paths[[i]], case[[3L]]),
        fixed = TRUE,
        label = label
      )
    }
    expect_identical(results[[i]]$printed, if (is.null(case$printed)) "" else case$printed,
      label = label
    )
  }
})

test_that("readPed names the encoding and its fix for UTF-16 and UTF-32, and skips a UTF-8 mark", {
  dir <- withr::local_tempdir()
  text <- "m1 m2\n3 1 2 2 1\n4 2 2 1 1\n"
  plain <- readPed(writePedFile(dir, "plain.ped", text), nLead = 1)
  ascii <- charToRaw(text)
  # Code units of Latin letters and digits: the byte, then (LE) or first (BE) zero bytes.
  wide <- function(width, bigEndian) {
    zeros <- matrix(as.raw(0), width - 1L, length(ascii))
    as.vector(if (bigEndian) rbind(zeros, ascii) else rbind(ascii, zeros))
  }
  refused <- function(finding, from) {
    c(
      finding, "readPed() reads ASCII or UTF-8 text only: save it as UTF-8 text",
      if (!is.null(from)) sprintf("e.g. with: iconv -f %s -t UTF-8 ", from)
    )
  }
  cases <- list(
    "UTF-16LE with its byte-order mark" =
      list(
        c(as.raw(c(0xFF, 0xFE)), wide(2, FALSE)),
        refused("is UTF-16LE text (it begins with the byte-order mark FF FE)", "UTF-16")
      ),
    "UTF-16BE with its byte-order mark" =
      list(
        c(as.raw(c(0xFE, 0xFF)), wide(2, TRUE)),
        refused("is UTF-16BE text (it begins with the byte-order mark FE FF)", "UTF-16")
      ),
    "UTF-16LE without a byte-order mark" =
      list(
        wide(2, FALSE),
        refused("looks like UTF-16LE text without a byte-order mark", "UTF-16LE")
      ),
    "UTF-16BE without a byte-order mark" =
      list(
        wide(2, TRUE),
        refused("looks like UTF-16BE text without a byte-order mark", "UTF-16BE")
      ),
    "UTF-32LE with its byte-order mark" =
      list(
        c(as.raw(c(0xFF, 0xFE, 0, 0)), wide(4, FALSE)),
        refused(
          "is UTF-32LE text (it begins with the byte-order mark FF FE 00 00)",
          "UTF-32"
        )
      ),
    "UTF-32BE with its byte-order mark" =
      list(
        c(as.raw(c(0, 0, 0xFE, 0xFF)), wide(4, TRUE)),
        refused(
          "is UTF-32BE text (it begins with the byte-order mark 00 00 FE FF)",
          "UTF-32"
        )
      ),
    "a NUL byte in an ASCII header" =
      list(
        as.raw(c(charToRaw("m1 m2"), 0, charToRaw("x m3\n1 2 3 4 5 6\n"))),
        refused("holds NUL bytes in its header line", NULL)
      ),
    "a UTF-8 byte-order mark" = list(c(utf8Mark, ascii), NULL)
  )
  paths <- vapply(seq_along(cases), function(i) {
    writePedFile(dir, sprintf("encoding%d.ped", i), cases[[i]][[1L]])
  }, "")
  results <- runNative(lapply(paths, function(path) bquote(readPed(.(path), nLead = 1))))
  for (i in seq_along(cases)) {
    label <- names(cases)[[i]]
    value <- results[[i]]$value
    # Refused before the checking routine runs, so nothing is printed.
    expect_identical(results[[i]]$printed, "", label = label)
    if (is.null(cases[[i]][[2L]])) {
      expect_identical(value, plain, label = label)
      next
    }
    expect_s3_class(value, "error")
    message <- conditionMessage(value)
    for (part in c(sprintf("pedigree file '%s' ", paths[[i]]), cases[[i]][[2L]])) {
      expect_match(message, part, fixed = TRUE, label = label)
    }
  }

  # The suggested command gives a file that reads as the UTF-8 original.
  skip_if(!nzchar(Sys.which("iconv")), "no iconv command")
  messages <- vapply(results, function(r) {
    if (inherits(r$value, "error")) conditionMessage(r$value) else ""
  }, "")
  for (i in grep("iconv", messages)) {
    command <- sub(".*e\\.g\\. with: ", "", messages[[i]])
    expect_identical(system(command), 0L, label = names(cases)[[i]])
    converted <- sub("\\.ped$", ".utf8.ped", paths[[i]])
    expect_identical(readPed(converted, nLead = 1), plain, label = names(cases)[[i]])
  }
})

test_that("readPed refuses an unreadable file", {
  path <- writePedFile(withr::local_tempdir(), "locked.ped", "m1\n1 2\n")
  Sys.chmod(path, "000")
  skip_if(file.access(path, 4L) == 0L, "the user reads files whatever their mode (root)")
  expect_error(readPed(path), sprintf("pedigree file '%s' is not readable", path),
    fixed = TRUE
  )
})

test_that("readPed and convertGenotypes refuse bad arguments, naming them", {
  path <- system.file("extdata", "example.ped", package = "Tavilor")
  badArguments <- list(
    list(quote(readPed(1)), "'file'"),
    list(quote(readPed(c(path, path))), "'file'"),
    list(quote(readPed(NA_character_)), "'file'"),
    list(quote(readPed("")), "'file'"),
    list(bquote(readPed(.(path), nLead = -1)), "'nLead'"),
    list(bquote(readPed(.(path), nLead = 1.5)), "'nLead'"),
    list(bquote(readPed(.(path), nLead = "6")), "'nLead'"),
    list(bquote(readPed(.(path), nLead = NA)), "'nLead'"),
    list(quote(convertGenotypes(1:3, "A")), "'x'"),
    list(quote(convertGenotypes(character(0), "A")), "'x'"),
    list(quote(convertGenotypes("AG", NULL)), "'levels'"),
    list(quote(convertGenotypes("AG", "A", byrow = NA)), "'byrow'"),
    list(quote(convertGenotypes("AG", "A", byrow = 1)), "'byrow'")
  )
  for (case in badArguments) {
    expect_error(eval(case[[1L]]), case[[2L]], fixed = TRUE, label = deparse(case[[1L]]))
  }
})

test_that("convert2 codes each character by the first level that begins with it", {
  acgt <- c("A", "C", "G", "T")
  convert <- function(source, levels, byrow) {
    .Call("convert2", source, levels, byrow, PACKAGE = "Tavilor")
  }
  byRow <- matrix(c(1L, 3L, 1L, 3L, 3L, NA), nrow = 3)
  expect_identical(convert(c("AG", "GG", "A"), acgt, TRUE), byRow)
  expect_identical(convert(c("AG", "GG", "A"), acgt, FALSE), t(byRow))
  expect_identical(convert(c("AG", "GG", "A"), acgt, NA), byRow)
  expect_identical(
    convert(c("A", "TGCA", ""), acgt, TRUE),
    rbind(c(1L, NA, NA, NA), c(4L, 3L, 2L, 1L), rep(NA_integer_, 4))
  )
  expect_identical(convert(c("", ""), acgt, TRUE), matrix(integer(0), nrow = 2))
  expect_identical(convert(c("", ""), acgt, FALSE), matrix(integer(0), ncol = 2))
  # The earlier of two levels with one first character wins; an empty level matches nothing.
  expect_identical(convert("AGX", c("", "Gx", "A", "Ay"), TRUE), matrix(c(3L, 2L, NA), 1))
  # NA strings are read through their text "NA".
  expect_identical(
    convert(c(NA, "NAN"), c("A", NA), TRUE),
    rbind(c(2L, 1L, NA), c(2L, 1L, 2L))
  )
  expect_identical(convertGenotypes(c("AG", "GG", "A"), acgt, byrow = FALSE), t(byRow))

  argumentErrors <- list(
    list(list(1:2, acgt, TRUE), "source must be a vector of type character"),
    list(list(character(0), acgt, TRUE), "source must be a vector of type character"),
    list(list("AG", factor("A"), TRUE), "levels must be a vector of type character"),
    list(list("AG", character(0), TRUE), "levels must be a vector of type character"),
    list(list("AG", acgt, 1L), "byrow must a length 1 vector be of type logical"),
    list(list("AG", acgt, c(TRUE, TRUE)), "byrow must a length 1 vector be of type logical"),
    list(list(1:2, character(0), 1L), "source must be a vector of type character")
  )
  for (case in argumentErrors) {
    expect_error(do.call(convert, case[[1L]]), case[[2L]], fixed = TRUE)
  }
})

test_that("the shipped pedigree file goes through the all-pairs scan and its report", {
  path <- system.file("extdata", "example.ped", package = "Tavilor")
  ped <- readPed(path)
  ld <- ldAll(ped$genotypes)
  expect_identical(ld$markerNames, ped$markerNames)
  expect_identical(rownames(ld$dPrime), ped$markerNames)
  # Markers 1-3 share four founder haplotypes and markers 4 and 5 are tied allele by allele;
  # in this file no other pair reaches 0.5.
  expect_true(all(ld$dPrime[cbind(c(1, 1, 2, 4), c(2, 3, 3, 5))] > 0.7))
  expect_true(all(ld$pValue[cbind(c(1, 1, 2, 4), c(2, 3, 3, 5))] < 0.01))

  report <- runNative(list(bquote(invisible(ldAll(readPed(.(path))$genotypes,
    verbose = TRUE
  )))))[[1L]]
  lines <- strsplit(report$printed, "\n", fixed = TRUE)[[1L]]
  expect_identical(
    lines[[1L]],
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D"
  )
  pairs <- t(combn(length(ped$markerNames), 2))
  expect_identical(
    unname(t(sapply(
      strsplit(trimws(lines[-1L]), " +"),
      function(row) as.integer(row[1:2])
    ))),
    pairs
  )
})
