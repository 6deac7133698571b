# Scans of readPlink() objects: the two-bit .bed blocks, in memory or in the
# file, are laid out into the scan's bit planes without an allele-code
# matrix, and every result is that of the same scan of asGenotypeMatrix(x),
# bit for bit, on any number of threads.

test_that("two-bit blocks give the bit planes of their decoded calls, padding bits ignored", {
  dll <- loadNativeHarness(
    "two-bit-panel-harness.cpp",
    c("ldengine/markerPanel.cpp", "plink/bedFile.cpp")
  )
  layOut <- function(block, n) {
    .C(dll$twoBitPanelHarness, block, as.integer(n),
      classes = -1L, mismatches = -1L
    )
  }
  # random bytes hold every code at every place of a plane word and random
  # padding bits; the sizes cover every remainder of 4 and of 64
  set.seed(5)
  for (n in c(1:130, 1000L, 1023L)) {
    run <- layOut(as.raw(sample(0:255, ceiling(n / 4), replace = TRUE)), n)
    expect_identical(run$mismatches, 0L, info = paste(n, "individuals"))
  }
  # classes of 5 individuals (two bytes; individual 5 at the low bits of the
  # second, then three padding codes): codes 01 missing, 00, 10, 11
  cases <- list(
    list(block = c(0x55, 0x55), classes = 0L), # all missing
    list(block = c(0x55, 0x01), classes = 0L), # all missing, padding 00
    list(block = c(0x55, 0xfd), classes = 0L), # all missing, padding 11
    list(block = c(0x54, 0x55), classes = 1L), # one allele-1 homozygote
    list(block = c(0x55, 0x00), classes = 1L), # the same, the last individual
    list(block = c(0x56, 0x55), classes = 2L), # one heterozygote
    list(block = c(0x57, 0x55), classes = 2L)
  ) # one allele-2 homozygote
  for (case in cases) {
    run <- layOut(as.raw(case$block), 5L)
    expect_identical(run$mismatches, 0L, info = toString(case$block))
    expect_identical(run$classes, case$classes, info = toString(case$block))
  }
})

# Every field of two scan results but the genotypes, and their tables; the
# scan of the object x carries its chromosomes, alleles and (unless given)
# positions besides, which add their columns to its table.
expectSameScan <- function(fromBed, fromCodes, x, info) {
  carried <- c("chromosomes", "alleles", if (is.null(fromCodes$positions)) "positions")
  fields <- setdiff(names(fromCodes), "genotypes")
  expect_identical(setdiff(names(fromBed), carried), names(fromCodes), info = info)
  expect_identical(fromBed[fields], fromCodes[fields], info = info)
  expect_identical(fromBed[c("chromosomes", "alleles")],
    list(chromosomes = markerChromosomes(x), alleles = x$markers$alleles),
    info = info
  )
  expect_identical(fromBed$positions, markerPositions(x), info = info)
  frame <- as.data.frame(fromBed)
  expect_identical(frame[names(as.data.frame(fromCodes))], as.data.frame(fromCodes), info = info)
  expect_identical(frame$alleles2, x$markers$alleles[frame$index2], info = info)
}

test_that("scans of a readPlink() object equal those of its allele codes, bit for bit", {
  dir <- withr::local_tempdir()
  scans <- list(
    all = function(x, threads) ldAll(x, threads = threads),
    band = function(x, threads) ldBand(x, bandWidth = 7, bandOffset = 4, threads = threads),
    distance = function(x, threads, positions = markerPositions(x)) {
      ldDist(x, positions, maxDistance = 3500, threads = threads)
    },
    exactBounds = function(x, threads) {
      ldBand(x, bandWidth = 3, exact = TRUE, confidence = TRUE, threads = threads)
    }
  )
  # 1, 63, 64 and 65 individuals leave each remainder of a byte and of a
  # plane word; 63 and 65 with padding bits set
  for (n in c(1L, 63L, 64L, 65L, 1000L)) {
    base <- writeBedFileset(dir, linkedCalls(n), paste0("n", n), setPadding = n %% 2L == 1L)
    onDisk <- readPlink(base, load = FALSE)
    inputs <- list(
      loaded = readPlink(base), onDisk = onDisk,
      markers = onDisk[, c(9L, 2L, 3L, 14L, 5L, 7L, 8L)],
      individuals = onDisk[rev(seq_len(n)), ]
    )
    for (form in names(inputs)) {
      x <- inputs[[form]]
      codes <- asGenotypeMatrix(x)
      for (scan in names(scans)) {
        for (threads in c(1L, 7L)) {
          info <- sprintf("%d individuals, %s, %s, %d threads", n, form, scan, threads)
          fromBed <- scans[[scan]](x, threads)
          fromCodes <- if (scan == "distance") {
            scans[[scan]](codes, threads, markerPositions(x))
          } else {
            scans[[scan]](codes, threads)
          }
          expectSameScan(fromBed, fromCodes, x, info)
          # the result keeps the object, not an allele-code matrix
          expect_identical(fromBed$genotypes, x, info = info)
        }
      }
      # the genome scan's windows lay the blocks out the same way
      # the object's table adds the alleles of both markers
      fromObject <- ldGenome(x, maxDistance = 3500, windowSize = 4, threads = 7)
      expect_identical(fromObject$alleles1, x$markers$alleles[fromObject$index1])
      expect_identical(withoutColumns(fromObject, c("alleles1", "alleles2")),
        ldGenome(codes, markerChromosomes(x), markerPositions(x), 3500,
          windowSize = 4, threads = 1
        ),
        info = paste(n, "individuals,", form, "genome")
      )
    }
  }
})

test_that("results of a readPlink() object print, summarise and find blocks as those of codes", {
  dir <- withr::local_tempdir()
  x <- readPlink(writeBedFileset(dir, linkedCalls(200L, nMarker = 40L), "linked"),
    load = FALSE
  )
  codes <- asGenotypeMatrix(x)
  fromBed <- ldDist(x, maxDistance = 20000, confidence = TRUE)
  fromCodes <- ldDist(codes, markerPositions(x), maxDistance = 20000, confidence = TRUE)
  # the object's result says where its markers lie, in one line more
  location <- "  markers on chromosome 1, positions 1,000 to 40,000"
  without <- function(lines) lines[lines != location]
  expect_identical(without(capture.output(print(fromBed))), capture.output(print(fromCodes)))
  expect_identical(
    without(capture.output(print(summary(fromBed)))),
    capture.output(print(summary(fromCodes)))
  )
  expect_true(location %in% capture.output(print(fromBed)))
  # the pairs of the one-allele SNP 5 have no df (nor any LD statistic);
  # the never-typed SNP 3 has no pairs
  expect_identical(fromBed$df, fromCodes$df)
  expect_true(all(is.na(c(fromBed$df[5, -5], fromBed$df[-5, 5]))))
  expect_true(all(is.na(c(fromBed$nTyped[3, -3], fromBed$nTyped[-3, 3]))))
  expect_true(any(!is.na(fromBed$df)))
  expect_identical(
    ldBlocks(fromBed, chromosome = markerChromosomes(x)),
    ldBlocks(fromCodes, chromosome = markerChromosomes(x))
  )
})

test_that("scans of a readPlink() object take the scans' options and fail as they do", {
  dir <- withr::local_tempdir()
  base <- writeBedFileset(dir, linkedCalls(65L), "options")
  loaded <- readPlink(base)
  onDisk <- readPlink(base, load = FALSE)
  codes <- asGenotypeMatrix(loaded)
  names <- paste0("m", 1:16)
  expectSameScan(
    ldAll(onDisk, markerNames = names, lumpThreshold = 0.2),
    ldAll(codes, markerNames = names, lumpThreshold = 0.2), onDisk, "options"
  )
  for (x in list(loaded, onDisk)) {
    expect_error(
      ldAll(x, markerNames = names[-1]),
      "'markerNames' must be a character vector of 16 names"
    )
    expect_error(ldBand(x, bandWidth = -1), "'bandWidth'")
    expect_error(ldDist(x, positions = 1:3, maxDistance = 10), "'positions'")
  }
  # the engine itself fits (by the EM) from the blocks' allele codes
  withr::with_options(list(Tavilor.fitEngine = "direct"), {
    expectSameScan(
      ldBand(onDisk, bandWidth = 5, fit = "em"),
      ldBand(codes, bandWidth = 5, fit = "em"), onDisk, "direct engine"
    )
  })
  # a .bed cut short after it was read fails the scan with the file's name
  bed <- paste0(base, ".bed")
  writeBin(readBin(bed, "raw", file.size(bed) - 20L), bed)
  expect_error(ldAll(onDisk), "options.bed' is shorter than its .bim and .fam say")
  expectSameScan(ldAll(loaded), ldAll(codes), loaded, "loaded before the cut")
})
