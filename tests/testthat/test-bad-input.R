# Bad inputs to every exported function: each row must end in an R error whose message names
# the argument, or in the documented result; never in a crash (the rows run in a child R, so
# a crash fails the test with its row's label) and never in a silent garbage result.

# Fixtures of the child process: two markers of two alleles typed in six individuals, a
# marker pair with too many allele classes, and a matrix of more than 2^31 - 1 cells that
# costs no memory (a compact sequence with dimensions).
fixtureSetup <- c(
  "g <- matrix(c(1L,2L,1L,1L, 2L,2L,1L,2L, 1L,1L,2L,2L, 1L,2L,2L,2L, 2L,2L,2L,1L, 1L,1L,1L,1L),",
  "            6, 4, byrow = TRUE)",
  "withCode <- function(code) { x <- g + 0; x[1, 1] <- code; x }",
  "manyClasses <- cbind(1:200, 1:200, 1:200, 1:200)",
  "hugeMatrix <- 1:(3 * 2^30); dim(hugeMatrix) <- c(3, 2^30)",
  "positionsOf <- function(x) if (is.matrix(x)) seq_len(ncol(x) %/% 2L) else 1"
)

# The three scans called on one x with valid other arguments.
scanCalls <- list(
  ldAll = function(x) bquote(ldAll(.(x))),
  ldBand = function(x) bquote(ldBand(.(x), bandWidth = 1)),
  ldDist = function(x) bquote(ldDist(.(x), positions = positionsOf(.(x)), maxDistance = 10))
)

expectAllNA <- function(rows, cols) {
  function(value, label) {
    for (statistic in c("pValue", "chiSq", "n", "dPrime")) {
      expect_identical(dim(value[[statistic]]), c(as.integer(rows), as.integer(cols)),
        label = paste(label, statistic)
      )
    }
    expect_true(all(is.na(value$pValue)) && all(is.na(value$n)), label = label)
  }
}

badGenotypes <- list(
  list("NULL", quote(NULL), "'x' must be an integer matrix"),
  list("a list", quote(list(1, 2)), "'x' must be an integer matrix"),
  list("a string", quote("1"), "'x' must be an integer matrix"),
  list("a vector", quote(1:4), "'x' must be an integer matrix"),
  list(
    "a data frame of codes and strings",
    quote(data.frame(a = 1:2, b = c("A/G", "G/G"))),
    "'x' must be a data frame of genotype strings or of allele codes"
  ),
  list("a character matrix", quote(matrix("1", 2, 4)), "'x' must be an integer matrix"),
  list("a logical matrix", quote(matrix(TRUE, 2, 4)), "'x' must be an integer matrix"),
  list("a complex matrix", quote(matrix(1i, 2, 4)), "'x' must be an integer matrix"),
  list("odd columns", quote(g[, 1:3]), "'x' must have two columns per marker"),
  list("a negative code", quote(withCode(-1L)), "allele codes in 'x' must not be negative"),
  list("a fraction", quote(withCode(1.5)), "allele codes in 'x' must be whole numbers"),
  list("Inf", quote(withCode(Inf)), "allele codes in 'x' must be whole numbers"),
  list("-Inf", quote(withCode(-Inf)), "allele codes in 'x' must be whole numbers"),
  list("a code above the int range", quote(withCode(2^31)), "allele codes in 'x' must be at most"),
  list(
    "the largest int code", quote(withCode(.Machine$integer.max)),
    "allele codes in 'x' must be at most"
  ),
  list(
    "a code just above the limit", quote(withCode(2^20 + 1)),
    "allele codes in 'x' must be at most"
  ),
  list("class counts beyond the engine", quote(manyClasses), "'x' have too many allele classes")
)

genotypeRows <- unlist(lapply(names(scanCalls), function(scan) {
  lapply(badGenotypes, function(case) {
    badInput(paste(scan, "x:", case[[1]]), scanCalls[[scan]](case[[2]]), error = case[[3]])
  })
}), recursive = FALSE)

# The size check must refuse a matrix of more than 2^31 - 1 cells before anything copies
# it; ldDist would first check 2^29 positions, which does need memory.
hugeRows <- lapply(c("ldAll", "ldBand"), function(scan) {
  badInput(paste(scan, "x: more than 2^31 - 1 cells"), scanCalls[[scan]](quote(hugeMatrix)),
    error = "'x' has more than 2^31 - 1 elements"
  )
})

emptyRows <- list(
  badInput("ldAll x: 0 rows", quote(ldAll(matrix(integer(), 0, 4))), result = expectAllNA(2, 2)),
  badInput("ldBand x: 0 rows", quote(ldBand(matrix(integer(), 0, 4), 1)),
    result = expectAllNA(1, 2)
  ),
  badInput("ldDist x: 0 rows", quote(ldDist(matrix(integer(), 0, 4), 1:2, 5)),
    result = expectAllNA(2, 2)
  ),
  badInput("ldAll x: 0 columns", quote(ldAll(matrix(integer(), 6, 0))), result = expectAllNA(0, 0)),
  badInput("ldBand x: 0 columns", quote(ldBand(matrix(integer(), 6, 0), 2)),
    result = expectAllNA(2, 0)
  ),
  badInput("ldDist x: 0 columns", quote(ldDist(matrix(integer(), 6, 0), integer(), 5)),
    result = expectAllNA(0, 0)
  ),
  badInput("ldAll x: one marker", quote(ldAll(g[, 1:2])), result = expectAllNA(1, 1)),
  badInput("ldAll x: every code NA", quote(ldAll(matrix(NA, 6, 4))), result = expectAllNA(2, 2)),
  badInput("ldAll x: every code 0", quote(ldAll(matrix(0L, 6, 4))), result = expectAllNA(2, 2)),
  badInput("ldAll x: NaN marks a missing code like NA",
    quote(list(ldAll(withCode(NaN))$pValue, ldAll(withCode(NA))$pValue)),
    result = function(value, label) {
      expect_false(is.na(value[[1]][1, 2]), label = label)
      expect_identical(value[[1]], value[[2]], label = label)
    }
  ),
  # recoding by frequency relabels the alleles only; the EM stops at a relative change of
  # 1e-6 in the log-likelihood, so p-values of the two labellings agree to about that
  badInput("ldAll x: the largest accepted code acts as any other label",
    quote(list(ldAll(ifelse(g == 2L, 2^20, g))$pValue, ldAll(g)$pValue)),
    result = function(value, label) {
      expect_equal(value[[1]], value[[2]], tolerance = 1e-6, label = label)
    }
  )
)

badArguments <- list(
  list(
    "lumpThreshold", c(
      "NA", "NaN", "Inf", "-0.1", "1.1", "'0'", "c(0, 0)", "numeric()",
      "NULL", "list(0)"
    ),
    function(v) bquote(ldAll(g, lumpThreshold = .(v))), "'lumpThreshold' must be"
  ),
  list(
    "verbose", c("NA", "1L", "'yes'", "logical()", "c(TRUE, TRUE)", "NULL"),
    function(v) bquote(ldBand(g, 1, verbose = .(v))), "'verbose' must be TRUE or FALSE"
  ),
  list(
    "markerNames", c("'a'", "c('a', NA)", "1:2", "list('a', 'b')"),
    function(v) bquote(ldAll(g, markerNames = .(v))), "'markerNames' must be"
  ),
  list(
    "bandWidth", c("-1", "NA", "NaN", "Inf", "1.5", "2^31", "'1'", "integer()", "NULL"),
    function(v) bquote(ldBand(g, bandWidth = .(v))), "'bandWidth' must be"
  ),
  list(
    "bandOffset", c(
      "NA", "NaN", "Inf", "0.5", "2^31", "-2^31", "'1'", "integer()",
      "-.Machine$integer.max"
    ),
    function(v) bquote(ldBand(g, 1, bandOffset = .(v))), "'bandOffset' must"
  ),
  list(
    "positions", c(
      "1", "1:3", "c(1, NA)", "c(1, NaN)", "c(1, Inf)", "c(1, 1.5)",
      "c('1', '2')", "NULL", "list(1, 2)", "c(1, 2^31)"
    ),
    function(v) bquote(ldDist(g, positions = .(v), maxDistance = 5)), "'positions' must be"
  ),
  list(
    "maxDistance", c("NA", "NaN", "Inf", "1.5", "2^31", "'1'", "numeric()", "NULL"),
    function(v) bquote(ldDist(g, 1:2, maxDistance = .(v))), "'maxDistance' must be"
  ),
  list(
    "convertGenotypes x", c("character()", "NULL", "1:3", "list('A')", "factor('A')"),
    function(v) bquote(convertGenotypes(.(v), c("A", "G"))), "'x' must be"
  ),
  list(
    "levels", c("character()", "NULL", "1", "list('A')"),
    function(v) bquote(convertGenotypes("AG", .(v))), "'levels' must be"
  ),
  list(
    "byrow", c("NA", "1L", "'TRUE'", "logical()", "c(TRUE, FALSE)", "NULL"),
    function(v) bquote(convertGenotypes("AG", "A", byrow = .(v))), "'byrow' must be"
  ),
  list(
    "nbits", c("-1", "NA", "NaN", "Inf", "1.5", "'3'", "NULL", "numeric()", "c(1, 2)", "2^31"),
    function(v) bquote(bitVector(.(v), 10)), "'nbits' must be"
  ),
  list(
    "length", c("-1", "NA", "NaN", "Inf", "1.5", "'3'", "NULL", "numeric()", "c(1, 2)", "2^31"),
    function(v) bquote(bitVector(3, .(v))), "'length' must be"
  ),
  list(
    "file", c("NA_character_", "character()", "c('a', 'b')", "1", "NULL", "''"),
    function(v) bquote(readPed(.(v))), "'file' must be"
  ),
  list(
    "nLead", c("-1", "NA", "NaN", "Inf", "1.5", "'6'", "2^31", "c(1, 2)", "NULL"),
    function(v) bquote(readPed("ped.txt", nLead = .(v))), "'nLead' must be"
  )
)

argumentRows <- unlist(lapply(badArguments, function(argument) {
  lapply(argument[[2]], function(text) {
    badInput(paste(argument[[1]], "=", text), argument[[3]](str2lang(text)),
      error = argument[[4]]
    )
  })
}), recursive = FALSE)

scalarResultRows <- list(
  badInput("ldBand: bandWidth 0 gives band matrices of no row", quote(ldBand(g, 0)),
    result = expectAllNA(0, 2)
  ),
  badInput("ldBand: bandWidth too large for the result matrices",
    quote(ldBand(g, .Machine$integer.max)),
    error = "2^31 - 1 cells"
  ),
  badInput("ldBand: an offset far beyond the markers leaves the band empty",
    quote(ldBand(g, 1, bandOffset = .Machine$integer.max)),
    result = expectAllNA(1, 2)
  ),
  badInput("ldDist: a negative maxDistance evaluates no pair",
    quote(ldDist(g, 1:2, maxDistance = -5)),
    result = expectAllNA(2, 2)
  ),
  badInput("ldDist: positions 2^32 - 2 apart are beyond any maxDistance",
    quote(ldDist(g, c(-.Machine$integer.max, .Machine$integer.max),
      maxDistance = .Machine$integer.max
    )),
    result = expectAllNA(2, 2)
  ),
  badInput("ldDist: positions 2^31 - 1 apart are within the largest maxDistance",
    quote(ldDist(g, c(0, .Machine$integer.max), maxDistance = .Machine$integer.max)$pValue),
    result = function(value, label) expect_false(is.na(value[1, 2]), label = label)
  ),
  badInput("bitVector: a bit count beyond 2^31 - 1", quote(bitVector(2^16, 2^16)),
    error = "'nbits' * 'length' must not exceed"
  ),
  badInput("bitVector: no bits", quote(length(bitVector(0, 10))),
    result = function(value, label) expect_identical(value, 0L, label = label)
  ),
  badInput("bitVector: a length of an object that is no handle",
    quote(length(structure(1L, class = "bitVector"))),
    error = "Argument is not of class bitArrayVector"
  ),
  badInput("bitVector: a length of another external pointer",
    quote(length(structure(getNativeSymbolInfo("getLD", "Tavilor")$address,
      class = "bitVector"
    ))),
    error = "Argument is not of class bitArrayVector"
  ),
  badInput("bitVector: a handle restored from a saved workspace",
    quote(length(unserialize(serialize(bitVector(3, 10), NULL)))),
    error = "no vector behind it"
  ),
  # the routines behind bitVector are reachable by name, so they guard themselves too
  badInput("bitArrayVector: nbits of no element",
    quote(.Call("bitArrayVector", integer(), 1L, PACKAGE = "Tavilor")),
    error = "'nbits' must have at least one element"
  ),
  badInput("bitArrayVector: a length that is no number",
    quote(suppressWarnings(.Call("bitArrayVector", 1L, "a", PACKAGE = "Tavilor"))),
    error = "'length' must not be NA"
  ),
  badInput("bitArrayVector: a function as nbits",
    quote(.Call("bitArrayVector", sum, 1L, PACKAGE = "Tavilor")),
    error = "coerce"
  ),
  badInput("bitArrayVector: a negative product",
    quote(.Call("bitArrayVector", -3L, 10L, PACKAGE = "Tavilor")),
    error = "'nbits' must not be negative"
  ),
  badInput("bitArrayVector: a product beyond int",
    quote(.Call("bitArrayVector", 65536L, 65536L, PACKAGE = "Tavilor")),
    error = "must not exceed"
  ),
  badInput("bitArrayVector_length: an integer vector",
    quote(.Call("bitArrayVector_length", 1L, PACKAGE = "Tavilor")),
    error = "Argument is not of class bitArrayVector"
  ),
  badInput("convertGenotypes: all strings empty give no column", quote(convertGenotypes(c("", ""), "A")),
    result = function(value, label) {
      expect_identical(value, matrix(integer(), 2, 0),
        label = label
      )
    }
  ),
  badInput("convertGenotypes: NA is read as the letters N and A",
    quote(convertGenotypes(NA_character_, c("A", "N"))),
    result = function(value, label) {
      expect_identical(value, matrix(c(2L, 1L), 1),
        label = label
      )
    }
  ),
  badInput("convertGenotypes: an empty level matches nothing", quote(convertGenotypes("AG", "")),
    result = function(value, label) {
      expect_identical(value, matrix(NA_integer_, 1, 2),
        label = label
      )
    }
  ),
  badInput("convertGenotypes: a two-byte character gives two cells",
    quote(convertGenotypes("\u00e9", "A", byrow = FALSE)),
    result = function(value, label) {
      expect_identical(value, matrix(NA_integer_, 2, 1),
        label = label
      )
    }
  )
)

test_that("bad inputs end in an error naming the argument or in the documented result", {
  dir <- withr::local_tempdir()
  binary <- writePedFile(dir, "binary.ped", as.raw(rep(0:255, 4)))
  files <- list(
    list("a missing file", file.path(dir, "absent.ped"), "does not exist", NULL),
    list("a directory", dir, "is a directory", NULL),
    list("a binary file", binary, sprintf("pedigree file '%s'", binary), NULL),
    list("an empty file", writePedFile(dir, "empty.ped", ""), "does not contain ped data", NULL),
    list(
      "a header without newline", writePedFile(dir, "cut.ped", "m1 m2"),
      "does not contain ped data", NULL
    ),
    list(
      "a letter in a data line", writePedFile(dir, "letter.ped", "m1\n1 2 3 4 5 6 7 x\n"),
      "has a data line", NULL
    ),
    list(
      "a negative code", writePedFile(dir, "minus.ped", "m1\n1 2 3 4 5 6 7 -8\n"),
      "has a data line", NULL
    ),
    list(
      "nLead too large for the markers", writePedFile(dir, "wide.ped", "m1\n"),
      "'nLead' and the 1 markers", .Machine$integer.max
    ),
    list(
      "a number beyond the int range",
      writePedFile(dir, "big.ped", "m1\n1 2 3 4 5 6 7 3000000000\n"),
      "beyond R's integer range, at line 2 (data line 1), field 8", NULL
    ),
    list(
      "UTF-16 text",
      writePedFile(dir, "utf16.ped", c(
        as.raw(c(0xFF, 0xFE)),
        as.vector(rbind(charToRaw("m1\n"), as.raw(0)))
      )),
      "is UTF-16LE text", NULL
    ),
    list("a header alone", writePedFile(dir, "header.ped", "m1 m2\n"), NULL, 6),
    list(
      "a header alone behind a UTF-8 byte-order mark",
      writePedFile(dir, "marked.ped", c(utf8Mark, charToRaw("m1 m2\n"))), NULL, 6
    )
  )
  fileRows <- lapply(files, function(case) {
    call <- if (is.null(case[[4]])) {
      bquote(readPed(.(case[[2]])))
    } else {
      bquote(readPed(.(case[[2]]), nLead = .(case[[4]])))
    }
    if (!is.null(case[[3]])) {
      return(badInput(paste("readPed:", case[[1]]), call, error = case[[3]]))
    }
    badInput(paste("readPed:", case[[1]]), call, result = function(value, label) {
      expect_identical(value$markerNames, c("m1", "m2"), label = label)
      expect_identical(dim(value$genotypes), c(0L, 4L), label = label)
    })
  })
  rows <- c(genotypeRows, hugeRows, emptyRows, argumentRows, scalarResultRows, fileRows)
  expectRowOutcomes(rows, runRowsInChild(rows, fixtureSetup))
})

test_that("convert2 keeps its result protected under gctorture", {
  # Only the calls run under gctorture: R code around them would take minutes there.
  child <- runUnderGctorture(
    c(
      "strings <- c('ACGT', 'GG', '', NA, strrep('T', 50))",
      "byRow <- .Call('convert2', strings, c('A', 'C', 'G', 'T'), TRUE, PACKAGE = 'Tavilor')",
      "byColumn <- .Call('convert2', strings, c('A', 'C', 'G', 'T'), FALSE, PACKAGE = 'Tavilor')"
    ),
    check = c(
      "expected <- matrix(NA_integer_, 5, 50)",
      "expected[1, 1:4] <- 1:4; expected[2, 1:2] <- 3L; expected[4, 2] <- 1L; expected[5, ] <- 4L",
      "stopifnot(identical(byRow, expected), identical(byColumn, t(expected)))"
    )
  )
  expect_identical(child$status, 0L)
  expect_false(any(grepl("stack imbalance", child$stderr)), info = paste(child$stderr, collapse = "\n"))
})

test_that("the bit-vector handle routines keep their objects protected under gctorture", {
  child <- runUnderGctorture(
    c(
      # straight-line code: a closure defined here would be compiled under gctorture, for minutes
      "empty <- .Call('bitArrayVector', 3L, 0L, PACKAGE = 'Tavilor')",
      "small <- .Call('bitArrayVector', 3L, 30, PACKAGE = 'Tavilor')",
      "large <- .Call('bitArrayVector', 2.9, 5000L, PACKAGE = 'Tavilor')",
      "lengths <- c(.Call('bitArrayVector_length', empty, PACKAGE = 'Tavilor'),",
      "             .Call('bitArrayVector_length', small, PACKAGE = 'Tavilor'),",
      "             .Call('bitArrayVector_length', large, PACKAGE = 'Tavilor'))",
      "wrappedLength <- length(bitVector(7, 2))",
      "rm(empty, small, large)",
      "invisible(gc())"
    ),
    check = "stopifnot(identical(lengths, c(0L, 90L, 10000L)), identical(wrappedLength, 14L))"
  )
  expect_identical(child$status, 0L)
  expect_false(any(grepl("stack imbalance", child$stderr)), info = paste(child$stderr, collapse = "\n"))
})

test_that("errors raised in the native code come without the internal call that made it", {
  dir <- withr::local_tempdir()
  negative <- matrix(c(-1L, 1L, 2L, 1L), 2)
  # two markers of 80 alleles each, all seen: 6,400 two-marker haplotypes
  manyAlleles <- matrix(c(1:40, 41:80), 40, 4)
  writeBin(as.raw(1:4), file.path(dir, "bad.bed"))
  writeLines("1 s1 0 1 A G", file.path(dir, "bad.bim"))
  writeLines("F I 0 0 1 -9", file.path(dir, "bad.fam"))
  writeLines("F1 I1 0 0 1 -9 A G C", file.path(dir, "short.ped"))
  writeLines(c("1 a 0 1", "1 b 0 2"), file.path(dir, "short.map"))
  writeLines("not a VCF", file.path(dir, "bad.vcf"))
  cases <- list(
    list("bad codes, ldAll", quote(ldAll(negative)), "must not be negative"),
    list("fractional codes, ldBand", quote(ldBand(negative + 0.5, 1)), "must be whole numbers"),
    list("bad codes, ldGenome", quote(ldGenome(negative, 1, 1, 10)), "must not be negative"),
    list("bad codes, ldMatrix", quote(ldMatrix(negative)), "must not be negative"),
    list(
      "bad codes, alleleFrequencies", quote(alleleFrequencies(negative)),
      "must not be negative"
    ),
    list("bad codes, ldPrune", quote(ldPrune(negative)), "must not be negative"),
    list("too many alleles, ldAll", quote(ldAll(manyAlleles)), "too many allele classes"),
    list("bad .bed", quote(readPlink(file.path(dir, "bad"))), "is not a PLINK .bed file"),
    list("bad .ped", quote(readPlinkText(file.path(dir, "short"))), "has 9 fields on line 1"),
    list("bit vector", quote(bitVector(-1, 2)), "'nbits' must be")
  )
  if (Tavilor:::hasVcfReader()) {
    cases <- c(cases, list(list(
      "bad VCF", quote(readVcf(file.path(dir, "bad.vcf"))),
      "is not a VCF or BCF file"
    )))
  }
  for (case in cases) {
    error <- tryCatch(eval(case[[2]]), error = identity)
    expect_s3_class(error, "error")
    expect_match(conditionMessage(error), case[[3]], fixed = TRUE, info = case[[1]])
    expect_null(conditionCall(error), info = case[[1]])
  }
})
