# One scan of each kind on the same genotypes; the third marker is untyped,
# so every kind has pairs the engine skips.
methodScans <- local({
  set.seed(11)
  x <- chainGenotypes(30, 7)
  x[, 5:6] <- 0L
  positions <- c(100, 130, 180, 260, 270, 400, 410)
  list(all = ldAll(x),
       band = ldBand(x, bandWidth = 5, bandOffset = 3),
       distance = ldDist(x, positions, maxDistance = 100))
})

# The cells that hold pair (i, j) in a result.
cellsOfPair <- function(result, i, j) {
  if (result$scan != "band") return(cbind(i, j))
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
    twice <- if (kind == "band") sum(vapply(seq_len(nrow(frame)), function(r)
      nrow(cellsOfPair(result, frame$index1[r], frame$index2[r])), 1) == 2) else 0
    expect_identical(nrow(frame), as.integer(filled - twice), info = kind)
    expect_false(anyDuplicated(frame[c("index1", "index2")]) > 0, info = kind)
    expect_true(all(frame$index1 < frame$index2), info = kind)
    expect_false(any(frame$index1 == 3L | frame$index2 == 3L), info = kind)
    expect_identical(frame$marker1, sprintf("snp%d", frame$index1), info = kind)
    for (r in seq_len(nrow(frame))) {
      cells <- cellsOfPair(result, frame$index1[r], frame$index2[r])
      for (statistic in statistics)
        for (k in seq_len(nrow(cells)))
          expect_identical(frame[[statistic]][r], result[[statistic]][cells[k, , drop = FALSE]],
                           info = paste(kind, statistic, r))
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
                 fixed = TRUE, info = kind)
    expect_identical(printed[3], sprintf("    %d with a marker without any allele code",
                                         counts[2]), info = kind)
    # the strongest by p-value (LOD breaking ties) first, with its df
    frame <- as.data.frame(result)
    best <- frame[order(frame$pValue, -frame$lod)[1], ]
    header <- grep("marker1 +marker2", printed)
    expect_match(printed[header], " df ", fixed = TRUE)
    expect_match(printed[header + 1L], paste0("^ *", best$marker1, " +", best$marker2, " "),
                 info = kind)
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
  frame <- data.frame(marker1 = c("a", "c"), marker2 = c("b", "d"), pValue = c(0.17, 1.3e-5),
                      lod = c(5.59, 4.1), delta2 = c(NA, 0.3), dPrime = c(0.5, 0.8))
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
               fixed = TRUE)
  expect_match(printed[3], "lumpThreshold merges rare alleles", fixed = TRUE)
  # lumping rare alleles makes every pair fit
  expect_identical(unname(ldAll(loci, lumpThreshold = 0.05)$skipped), c(0, 0, 0))
})

test_that("a scan without evaluated pairs prints its counts alone", {
  empty <- ldAll(matrix(0L, 4, 4))
  expect_identical(nrow(as.data.frame(empty)), 0L)
  expect_identical(capture.output(print(empty))[2], "  pairs evaluated: 0, skipped: 1")
})
