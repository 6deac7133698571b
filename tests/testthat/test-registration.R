# The routine table registered when the library loads, and lookup by name.

test_that("the .C and .Call routines are registered with their argument counts", {
  routines <- getDLLRegisteredRoutines("Tavilor")
  cRoutines <- vapply(routines$.C, function(r) r$numParameters, integer(1))
  expect_identical(cRoutines, c(
    getLD = 14L, getLDband = 16L, getLDdist = 16L,
    getDimOfFile = 5L, getPed = 7L
  ))
  callRoutines <- vapply(routines$.Call, function(r) r$numParameters, integer(1))
  expect_identical(callRoutines, c(
    convert2 = 3L, locatePedField = 4L, codeZeros = 2L,
    ldScan = 6L, ldWindows = 8L, ldPlinkBlocks = 7L,
    tableTarget = 2L, tableOpen = 4L, tableWrite = 3L,
    tableCommit = 1L,
    tableDiscard = 1L, statisticTable = 0L, threadLimit = 0L,
    codeCheckMessages = 0L,
    checkBedFile = 3L,
    readBedSnps = 4L, decodeBedSnps = 3L, fileKind = 1L,
    systemMemory = 0L,
    readPlinkTable = 4L, readPedText = 6L, readVcfGenotypes = 3L,
    vcfReaderAvailable = 0L, ldPruneScan = 7L,
    alleleCounts = 3L, ldIndexPairs = 6L,
    ldCorrelationMatrix = 5L
  ))
  # the entries the tests reach the engine through live in their harnesses
  # (native/), not in the library, registered or not
  for (name in c("dPrimeBoundsOfTable", "dPrimeBoundsOfShares")) {
    expect_false(is.loaded(name, PACKAGE = "Tavilor"), info = name)
  }
})

test_that("registered types make .C refuse arguments of the wrong type", {
  expect_error(.C("getLD", 1, 1L, 2L, 1L, 0, 0L, 0, 0, 0, 0, 0, 0, 0L, 0,
    PACKAGE = "Tavilor"
  ), "type")
})

test_that("routines stay reachable by their plain names", {
  x <- genotypeMatrix(repeatGenotype(1, 2, 6), rbind(
    repeatGenotype(1, 1, 3),
    repeatGenotype(2, 2, 3)
  ))
  cells <- matrix(NA_real_, 2, 2)
  out <- .C("getLD", t(x), 6L, 4L, 2L, 0, 0L,
    delta = cells, cells, cells, cells, cells,
    pValue = cells, matrix(NA_integer_, 2, 2), cells, NAOK = TRUE, PACKAGE = "Tavilor"
  )
  expect_identical(out$pValue, ldAll(x)$pValue, ignore_attr = TRUE)
  expect_true(is.loaded("getLD", PACKAGE = "Tavilor"))
  expect_true(is.loaded("getPed", PACKAGE = "Tavilor"))
  # the bit-vector handle routines are in no table and are found by name alone
  for (name in c("bitArrayVector_init", "bitArrayVector", "bitArrayVector_length")) {
    expect_true(is.loaded(name, PACKAGE = "Tavilor"), info = name)
  }
  expect_identical(
    .Call("convert2", "AG", c("A", "G"), TRUE, PACKAGE = "Tavilor"),
    matrix(1:2, 1)
  )
})
