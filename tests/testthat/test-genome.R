# ldGenome cuts chromosomes into windows; whatever the windows, every pair
# within the distance must come back exactly once with the numbers of one
# distance scan, and the plan that runs the windows must not change a value.

test_that("every pair within the distance comes back exactly once", {
  set.seed(11)
  spaced <- cumsum(sample(1:20, 60, replace = TRUE))
  tied <- sort(sample(1:40, 60, replace = TRUE))          # many equal positions
  shuffled <- sample(60)
  twoChromosomes <- rep(c("2", "1"), c(25, 35))
  interleaved <- sample(c("chrA", "chrB", "chrC"), 60, replace = TRUE)
  cases <- list(
    # windowSize is in markers: a core of 1 or 3 markers spans far less than
    # maxDistance, so a marker's partners run through many later windows
    list(name = "core shorter than the distance", positions = spaced,
         chromosome = rep(1L, 60), maxDistance = 60, windowSize = 1),
    list(name = "core of a few markers", positions = spaced,
         chromosome = rep(1L, 60), maxDistance = 60, windowSize = 3),
    list(name = "core longer than the distance", positions = spaced,
         chromosome = rep(1L, 60), maxDistance = 25, windowSize = 20),
    list(name = "one window", positions = spaced,
         chromosome = rep(1L, 60), maxDistance = 60, windowSize = 1000),
    list(name = "unsorted input", positions = spaced[shuffled],
         chromosome = rep(1L, 60), maxDistance = 40, windowSize = 4),
    list(name = "equal positions across window edges", positions = tied,
         chromosome = rep(1L, 60), maxDistance = 3, windowSize = 5),
    list(name = "equal positions only", positions = tied[shuffled],
         chromosome = rep(1L, 60), maxDistance = 0, windowSize = 2),
    list(name = "two chromosomes, same positions", positions = c(spaced[1:25], spaced[1:35]),
         chromosome = twoChromosomes, maxDistance = 50, windowSize = 7),
    list(name = "interleaved chromosomes, unsorted", positions = spaced[shuffled],
         chromosome = interleaved, maxDistance = 80, windowSize = 3)
  )
  for (case in cases) {
    panel <- genomePanel(case$positions, case$chromosome)
    pairs <- ldGenome(panel$x, case$chromosome, case$positions, case$maxDistance,
                      windowSize = case$windowSize)
    expected <- pairsWithin(case$chromosome, case$positions, case$maxDistance)
    expect_gt(nrow(expected), 0)
    expect_identical(pairs[c("index1", "index2")], expected, label = case$name)
    expect_identical(pairs$chromosome, case$chromosome[expected$index1], label = case$name)
    expect_identical(pairs$marker2, panel$markerNames[expected$index2], label = case$name)
    expect_identical(pairs$distance,
                     as.integer(abs(case$positions[expected$index1] -
                                    case$positions[expected$index2])),
                     label = case$name)
  }
})

test_that("the numbers equal those of one distance scan, to the last bit", {
  set.seed(12)
  nMarker <- 300
  positions <- sample(cumsum(sample(1:30, nMarker, replace = TRUE)))
  # multi-allelic markers with missing codes, lumped: the lumping of each
  # marker must not depend on which other markers share its window
  panel <- genomePanel(positions, rep(1L, nMarker), nIndividuals = 60L,
                       nAlleles = c(2L, 2L, 3L, 5L), missing = 0.05)
  whole <- ldDist(panel$x, positions, 100, lumpThreshold = 0.1)
  evaluated <- which(!is.na(whole$n), arr.ind = TRUE)
  evaluated <- evaluated[order(evaluated[, "row"], evaluated[, "col"]), , drop = FALSE]
  for (windowSize in c(7, 64)) {
    genome <- ldGenome(panel$x, rep(1L, nMarker), positions, 100, windowSize = windowSize,
                       lumpThreshold = 0.1, sparse = TRUE)
    pairs <- genome$pairs
    expect_identical(unname(cbind(pairs$index1, pairs$index2)), unname(evaluated))
    for (statistic in c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")) {
      expect_identical(pairs[[statistic]], whole[[statistic]][evaluated], label = statistic)
      # the sparse matrix holds the evaluated cells, zeros included, and no other
      sparse <- genome[[statistic]]
      expect_s4_class(sparse, "dgCMatrix")
      expect_identical(length(sparse@x), nrow(pairs))
      expect_identical(as.matrix(sparse)[evaluated], as.double(whole[[statistic]][evaluated]))
      expect_identical(dimnames(sparse), list(panel$markerNames, panel$markerNames))
    }
  }
})

test_that("pairs the engine cannot analyse have no row", {
  set.seed(13)
  panel <- genomePanel(c(10, 20, 30, 40), rep(1L, 4))
  panel$x[, 3:4] <- 0L  # nobody is typed at the second marker
  pairs <- ldGenome(panel$x, rep(1L, 4), panel$positions, 100, windowSize = 1)
  expect_identical(pairs[c("index1", "index2")],
                   data.frame(index1 = c(1L, 1L, 3L), index2 = c(3L, 4L, 4L)))
})

test_that("no pair within the distance gives an empty table with typed columns", {
  panel <- genomePanel(c(1, 5, 9), rep(1L, 3))
  pairs <- ldGenome(panel$x, rep(1L, 3), panel$positions, 2)
  expect_identical(nrow(pairs), 0L)
  expect_type(pairs$index1, "integer")
  expect_type(pairs$n, "integer")
  expect_type(pairs$pValue, "double")
  expect_type(pairs$marker1, "character")
})

test_that("each window reports its progress", {
  set.seed(14)
  panel <- genomePanel(seq(10, 400, by = 10), rep(1L, 40))
  withr::local_options(progressr.enable = TRUE)
  steps <- 0
  withCallingHandlers(
    ldGenome(panel$x, rep(1L, 40), panel$positions, 30, windowSize = 10),
    progression = function(condition) {
      if (identical(condition$type, "update")) steps <<- steps + condition$amount
    })
  expect_identical(steps, 4)
})

test_that("arguments are checked with messages that name them", {
  panel <- genomePanel(c(10, 20, 30), rep(1L, 3))
  x <- panel$x
  call <- function(...) {
    arguments <- utils::modifyList(list(x = x, chromosome = rep(1L, 3), positions = c(10, 20, 30),
                                        maxDistance = 15), list(...))
    do.call(ldGenome, arguments)
  }
  badX <- x
  badX[2, 3] <- -1L
  cases <- list(
    list(args = list(x = as.data.frame(x)), message = "'x' must be an integer matrix"),
    list(args = list(x = x[, 1:5]), message = "'x' must have two columns per marker"),
    list(args = list(x = badX), message = "allele codes in 'x' must not be negative"),
    list(args = list(chromosome = 1:2), message = "'chromosome' must be a vector of 3"),
    list(args = list(chromosome = c(1, NA, 1)), message = "'chromosome' must not contain NA"),
    list(args = list(positions = c("10", "20", "30")), message = "'positions' must be a numeric"),
    list(args = list(positions = c(10, 20.5, 30)), message = "'positions' must be whole numbers"),
    list(args = list(maxDistance = -1), message = "'maxDistance' must be a single non-negative whole number"),
    list(args = list(maxDistance = c(1, 2)), message = "'maxDistance' must be a single"),
    list(args = list(windowSize = 0), message = "'windowSize' must be at least 1"),
    list(args = list(windowSize = 2.5), message = "'windowSize' must be a single non-negative whole number"),
    list(args = list(lumpThreshold = 2), message = "'lumpThreshold' must be a single number"),
    list(args = list(markerNames = c("a", "b")), message = "'markerNames' must be a character"),
    list(args = list(sparse = NA), message = "'sparse' must be TRUE or FALSE")
  )
  for (case in cases) {
    expect_error(do.call(call, case$args), case$message, fixed = TRUE)
  }
})

test_that("sequential, multisession and a PSOCK cluster give the same table", {
  skip_on_cran()
  skip_if(!nzchar(system.file(package = "Tavilor", lib.loc = .libPaths())),
          "Tavilor is not installed where workers can load it")
  set.seed(15)
  positions <- sample(cumsum(sample(1:20, 80, replace = TRUE)))
  chromosome <- rep(c(3L, 1L), each = 40)
  panel <- genomePanel(positions, chromosome, nAlleles = c(2L, 3L))
  scan <- function() ldGenome(panel$x, chromosome, positions, 60, windowSize = 6)

  # workers are fresh R processes: they find Tavilor through R_LIBS
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  cluster <- parallel::makePSOCKcluster(2)
  withr::defer(parallel::stopCluster(cluster))
  # registered last, so the plan lets go of the cluster before it stops
  oldPlan <- future::plan(future::sequential)
  withr::defer(future::plan(oldPlan))
  sequential <- scan()

  future::plan(future::multisession, workers = 2)
  expect_identical(scan(), sequential)

  future::plan(future::cluster, workers = cluster)
  expect_identical(scan(), sequential)
})
