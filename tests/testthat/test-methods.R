# One scan of each kind on the same genotypes; the third marker is untyped,
# so every kind has pairs the engine skips.
methodScans <- local({
  set.seed(11)
  x <- chainGenotypes(30, 7)
  x[, 5:6] <- 0L
  positions <- c(100, 130, 180, 260, 270, 400, 410)
  list(
    all = ldAll(x),
    band = ldBand(x, bandWidth = 5, bandOffset = 3),
    distance = ldDist(x, positions, maxDistance = 100)
  )
})

# The cells that hold pair (i, j) in a result.
cellsOfPair <- function(result, i, j) {
  if (result$scan != "band") {
    return(cbind(i, j))
  }
  k <- j - i
  rows <- result$bandOffset - 1L + c(k, -k)
  columns <- c(i, j)
  keep <- rows >= 1L & rows <= result$bandWidth
  cbind(rows[keep], columns[keep])
}

test_that("as.data.frame has one row per evaluated pair holding its matrix cells", {
  for (kind in names(methodScans)) {
    result <- methodScans[[kind]]
    frame <- as.data.frame(result)
    statistics <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")
    # every filled cell is a row, a band pair's two cells being one row
    filled <- sum(!is.na(result$n))
    twice <- if (kind == "band") {
      sum(vapply(seq_len(nrow(frame)), function(r) {
        nrow(cellsOfPair(result, frame$index1[r], frame$index2[r]))
      }, 1) == 2)
    } else {
      0
    }
    expect_identical(nrow(frame), as.integer(filled - twice), info = kind)
    expect_false(anyDuplicated(frame[c("index1", "index2")]) > 0, info = kind)
    expect_true(all(frame$index1 < frame$index2), info = kind)
    expect_false(any(frame$index1 == 3L | frame$index2 == 3L), info = kind)
    expect_identical(frame$marker1, sprintf("snp%d", frame$index1), info = kind)
    for (r in seq_len(nrow(frame))) {
      cells <- cellsOfPair(result, frame$index1[r], frame$index2[r])
      for (statistic in statistics) {
        for (k in seq_len(nrow(cells))) {
          expect_identical(frame[[statistic]][r], result[[statistic]][cells[k, , drop = FALSE]],
            info = paste(kind, statistic, r)
          )
        }
      }
    }
  }
})

test_that("positions and distances are columns where they are known", {
  frame <- as.data.frame(methodScans$distance)
  expect_identical(frame$distance, abs(frame$position2 - frame$position1))
  expect_true(all(frame$distance <= 100))
  expect_null(as.data.frame(methodScans$all)$distance)
  given <- as.data.frame(methodScans$all, positions = (1:7) * 10)
  expect_identical(given$distance, (given$index2 - given$index1) * 10)
  expect_error(as.data.frame(methodScans$all, positions = 1:3), "'positions'")
})

test_that("print and summary count evaluated and skipped pairs and show the strongest", {
  # all: 21 pairs, 6 with the untyped marker 3; band: the pairs 1 to 3 apart,
  # 15, 5 with marker 3; distance: 7 pairs within 100, 4 with marker 3
  expected <- list(all = c(15, 6), band = c(10, 5), distance = c(3, 4))
  for (kind in names(methodScans)) {
    result <- methodScans[[kind]]
    printed <- capture.output(print(result))
    counts <- expected[[kind]]
    expect_match(printed[2], sprintf("pairs evaluated: %d, skipped: %d", counts[1], counts[2]),
      fixed = TRUE, info = kind
    )
    expect_identical(printed[3], sprintf(
      "    %d with a marker without any allele code",
      counts[2]
    ), info = kind)
    # the strongest by p-value (LOD breaking ties) first, with its df
    frame <- as.data.frame(result)
    best <- frame[order(frame$pValue, -frame$lod)[1], ]
    header <- grep("marker1 +marker2", printed)
    expect_match(printed[header], " df ", fixed = TRUE)
    expect_match(printed[header + 1L], paste0("^ *", best$marker1, " +", best$marker2, " "),
      info = kind
    )
    s <- summary(result, top = 3)
    expect_identical(c(s$evaluated, s$skipped), as.integer(counts), info = kind)
    expect_identical(nrow(s$strongest), 3L)
    expect_false(is.unsorted(s$strongest$pValue))
    expect_output(print(s), "Strongest pairs by p-value")
  }
  byLod <- summary(methodScans$all, by = "lod")$strongest$lod
  expect_true(all(diff(byLod) <= 0))
  byR2 <- summary(methodScans$all, by = "delta2")$strongest$delta2
  expect_true(all(diff(byR2) <= 0))
  expect_error(print(methodScans$all, top = -1), "'top'")
})

test_that("the evidence ranks pairs by p-value, whatever their degrees of freedom", {
  # a pair of multi-allelic markers with a large LOD on many degrees of
  # freedom, and a two-allele pair with a smaller LOD but stronger evidence
  frame <- data.frame(
    marker1 = c("a", "c"), marker2 = c("b", "d"), pValue = c(0.17, 1.3e-5),
    lod = c(5.59, 4.1), delta2 = c(NA, 0.3), dPrime = c(0.5, 0.8)
  )
  expect_identical(Tavilor:::strongestPairs(frame, 2, "pValue")$marker1, c("c", "a"))
  expect_identical(Tavilor:::strongestPairs(frame, 2, "lod")$marker1, c("a", "c"))
  # pairs without r-squared come last when ranked by it
  expect_identical(Tavilor:::strongestPairs(frame, 2, "delta2")$marker1, c("c", "a"))
})

test_that("skipped pairs are counted by reason, and haplo.stats allele suffixes are names", {
  skip_if_not_installed("haplo.stats")
  hla <- new.env()
  utils::data("hla.demo", package = "haplo.stats", envir = hla)
  loci <- as.matrix(hla$hla.demo[, c("DQB.a1", "DQB.a2", "DRB.a1", "DRB.a2", "B.a1", "B.a2")])
  result <- ldAll(loci)
  expect_identical(result$markerNames, c("DQB", "DRB", "B"))
  expect_identical(unname(result$skipped[c("noAlleleCode", "fewTyped")]), c(0, 2))
  printed <- capture.output(print(result))
  expect_match(printed[2], "pairs evaluated: 1, skipped: 2", fixed = TRUE)
  expect_match(printed[3], "2 with fewer individuals typed at both markers than two-marker",
    fixed = TRUE
  )
  expect_match(printed[3], "lumpThreshold merges rare alleles", fixed = TRUE)
  # lumping rare alleles makes every pair fit
  expect_identical(unname(ldAll(loci, lumpThreshold = 0.05)$skipped), c(0, 0, 0))
})

test_that("a scan without evaluated pairs prints its counts alone", {
  empty <- ldAll(matrix(0L, 4, 4))
  expect_identical(nrow(as.data.frame(empty)), 0L)
  expect_identical(capture.output(print(empty))[2], "  pairs evaluated: 0, skipped: 1")
})

test_that("scans of a reader's object carry its chromosomes, positions and alleles in every form", {
  dir <- withr::local_tempdir()
  forms <- readerForms(dir)
  scans <- list(
    all = function(x, ...) ldAll(x, ...),
    band = function(x, ...) ldBand(x, bandWidth = 3, ...),
    distance = function(x, ...) {
      ldDist(x,
        maxDistance = 2500, ...,
        positions = if (is.matrix(x)) {
          1000L * c(1:6, 1:6)
        } else {
          markerPositions(x)
        }
      )
    }
  )
  for (form in names(forms)) {
    x <- forms[[form]]
    for (scan in names(scans)) {
      info <- paste(form, scan)
      result <- scans[[scan]](x)
      expect_identical(result$markerNames, x$markers$marker, info = info)
      expect_identical(result$chromosomes, x$markers$chromosome, info = info)
      expect_identical(result$positions, x$markers$position, info = info)
      expect_identical(result$alleles, x$markers$alleles, info = info)
      frame <- as.data.frame(result)
      for (k in 1:2) {
        at <- frame[[paste0("index", k)]]
        expect_identical(frame[[paste0("chromosome", k)]], x$markers$chromosome[at], info = info)
        expect_identical(frame[[paste0("position", k)]], x$markers$position[at], info = info)
        expect_identical(frame[[paste0("alleles", k)]], x$markers$alleles[at], info = info)
      }
      # pairs across chromosomes have no distance
      across <- frame$chromosome1 != frame$chromosome2
      expect_identical(is.na(frame$distance), across, info = info)
      expect_equal(frame$distance[!across], abs(frame$position2 - frame$position1)[!across],
        info = info
      )
      # the statistics are those of the same scan of the allele codes, whose
      # table has no columns of what a matrix does not tell
      plain <- scans[[scan]](asGenotypeMatrix(x))
      expect_null(plain$chromosomes, info = info)
      expect_null(plain$alleles, info = info)
      plainFrame <- as.data.frame(plain)
      expect_false(any(c("chromosome1", "alleles1") %in% names(plainFrame)), info = info)
      expect_identical(frame[names(plainFrame)][!across, ], plainFrame[!across, ], info = info)
      # explicit positions and chromosomes win
      given <- as.data.frame(result,
        positions = 2 * x$markers$position,
        chromosomes = rep("7", 12)
      )
      expect_identical(given$position1, 2 * x$markers$position[given$index1], info = info)
      expect_true(all(given$chromosome1 == "7" & !is.na(given$distance)), info = info)
    }
    # the positions given to ldDist win over the object's
    moved <- ldDist(x, positions = 10L * x$markers$position, maxDistance = 25000)
    expect_identical(moved$positions, 10L * x$markers$position, info = form)
    expect_identical(moved$chromosomes, x$markers$chromosome, info = form)
  }
})

test_that("genome tables, index pairs, matrices and blocks take the object's markers", {
  dir <- withr::local_tempdir()
  forms <- readerForms(dir)
  for (form in names(forms)) {
    x <- forms[[form]]
    genome <- ldGenome(x, maxDistance = 2500)
    expect_identical(genome$chromosome, x$markers$chromosome[genome$index1], info = form)
    expect_identical(genome$position2, x$markers$position[genome$index2], info = form)
    expect_identical(genome$alleles1, x$markers$alleles[genome$index1], info = form)
    expect_identical(genome$alleles2, x$markers$alleles[genome$index2], info = form)
    codes <- asGenotypeMatrix(x)
    fromCodes <- ldGenome(codes, markerChromosomes(x), markerPositions(x), 2500)
    expect_false("alleles1" %in% names(fromCodes), info = form)
    expect_identical(withoutColumns(genome, c("alleles1", "alleles2")), fromCodes, info = form)

    snp <- ldSnp(x, "snp8", maxDistance = 3000)
    expect_setequal(snp$marker, c("snp7", "snp9", "snp10", "snp11"))
    expect_true(all(snp$chromosome == "2"), info = form)
    expect_identical(snp$alleles, x$markers$alleles[match(snp$marker, x$markers$marker)],
      info = form
    )

    r <- ldMatrix(x)
    expect_identical(attr(r, "chromosomes"), x$markers$chromosome, info = form)
    expect_identical(attr(r, "positions"), x$markers$position, info = form)
    expect_identical(attr(r, "alleles"), x$markers$alleles, info = form)
    expect_null(attr(ldMatrix(codes), "chromosomes"), info = form)

    # blocks of a scan result find the chromosomes and positions it carries
    scanned <- ldAll(x, confidence = TRUE)
    blocks <- ldBlocks(scanned, minMaf = 0)
    expect_identical(blocks, ldBlocks(scanned,
      chromosome = markerChromosomes(x),
      positions = markerPositions(x), minMaf = 0
    ), info = form)
    expect_true(all(blocks$chromosome %in% c("1", "2")), info = form)
  }
})

test_that("print and summary say where the markers of a reader's object lie", {
  dir <- withr::local_tempdir()
  x <- readerForms(dir)$bed
  cases <- list(
    list(result = ldAll(x), line = "  markers on 2 chromosomes (1, 2)"),
    list(
      result = ldBand(subset(x, chromosome = "2"), bandWidth = 2),
      line = "  markers on chromosome 2, positions 1,000 to 6,000"
    ),
    list(
      result = ldAll(x[, c("snp2", "snp3", "snp5")]),
      line = "  markers on chromosome 1, positions 2,000 to 5,000"
    )
  )
  for (case in cases) {
    expect_true(case$line %in% capture.output(print(case$result)), info = case$line)
    expect_true(case$line %in% capture.output(print(summary(case$result))), info = case$line)
  }
  expect_false(any(grepl("markers on", capture.output(print(ldAll(asGenotypeMatrix(x)))))))
})

test_that("repeated marker names are warned of in scans and refused where a name looks a marker up", {
  dir <- withr::local_tempdir()
  names <- c("snp1", "snp2", "snp1", paste0("snp", 4:9), "snp4", "snp11", "snp12")
  x <- readerForms(dir, names = names)$bed
  repeats <- "marker names repeat: \"snp1\" \\(markers 1, 3\\), \"snp4\" \\(markers 4, 10\\)"
  warned <- list(
    ldAll = function() ldAll(x), ldBand = function() ldBand(x, bandWidth = 2),
    ldDist = function() ldDist(x, maxDistance = 2000),
    ldGenome = function() ldGenome(x, maxDistance = 2000),
    ldMatrix = function() ldMatrix(x), ldPrune = function() ldPrune(x),
    ldBlocks = function() ldBlocks(x, minMaf = 0),
    alleleFrequencies = function() alleleFrequencies(x),
    byNumber = function() ldSnp(x, 2L, maxDistance = 2000),
    matrix = function() ldAll(asGenotypeMatrix(x))
  )
  for (name in names(warned)) {
    expect_warning(warned[[name]](), repeats, info = name)
    expect_warning(warned[[name]](), "make.unique", info = name)
  }
  # unique names given to the scan quiet it
  expect_no_warning(ldAll(x, markerNames = make.unique(names)))
  # columns without names repeat no name
  partlyNamed <- asGenotypeMatrix(x[, 5:9])
  colnames(partlyNamed)[5:10] <- ""
  expect_no_warning(ldAll(partlyNamed))
  # a name that picks two markers is an error
  result <- suppressWarnings(ldAll(x))
  refused <- list(
    list(call = function() ldSnp(x, "snp1"), arg = "'index'"),
    list(call = function() ldValue(result, "snp4", "snp2"), arg = "'first'"),
    list(
      call = function() ldClump(data.frame(marker = c("snp2", "snp1"), p = c(1e-5, 1e-3)), x),
      arg = "'results\\$marker'"
    ),
    list(call = function() x[, "snp1"], arg = "marker \"snp1\" names more than one marker"),
    list(
      call = function() subset(x, markers = c("snp2", "snp4")),
      arg = "marker \"snp4\" names more than one marker"
    )
  )
  for (case in refused) {
    expect_error(suppressWarnings(case$call()), case$arg)
    expect_error(suppressWarnings(case$call()), "make.unique|make the names unique")
  }
  # names that repeat nowhere still look markers up
  expect_identical(
    suppressWarnings(ldValue(result, "snp2", "snp5")),
    result$delta2[2, 5]
  )
})
