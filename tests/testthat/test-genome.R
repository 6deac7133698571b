# ldGenome cuts chromosomes into windows; whatever the windows, every pair
# within the distance must come back exactly once with the numbers of one
# distance scan, and the plan that runs the windows must not change a value.

test_that("every pair within the distance comes back exactly once", {
  set.seed(11)
  spaced <- cumsum(sample(1:20, 60, replace = TRUE))
  tied <- sort(sample(1:40, 60, replace = TRUE)) # many equal positions
  shuffled <- sample(60)
  twoChromosomes <- rep(c("2", "1"), c(25, 35))
  interleaved <- sample(c("chrA", "chrB", "chrC"), 60, replace = TRUE)
  cases <- list(
    # windowSize is in markers: a core of 1 or 3 markers spans far less than
    # maxDistance, so a marker's partners run through many later windows
    list(
      name = "core shorter than the distance", positions = spaced,
      chromosome = rep(1L, 60), maxDistance = 60, windowSize = 1
    ),
    list(
      name = "core of a few markers", positions = spaced,
      chromosome = rep(1L, 60), maxDistance = 60, windowSize = 3
    ),
    list(
      name = "core longer than the distance", positions = spaced,
      chromosome = rep(1L, 60), maxDistance = 25, windowSize = 20
    ),
    list(
      name = "one window", positions = spaced,
      chromosome = rep(1L, 60), maxDistance = 60, windowSize = 1000
    ),
    list(
      name = "the largest core", positions = spaced,
      chromosome = rep(1L, 60), maxDistance = 60, windowSize = .Machine$integer.max
    ),
    list(
      name = "unsorted input", positions = spaced[shuffled],
      chromosome = rep(1L, 60), maxDistance = 40, windowSize = 4
    ),
    list(
      name = "equal positions across window edges", positions = tied,
      chromosome = rep(1L, 60), maxDistance = 3, windowSize = 5
    ),
    list(
      name = "equal positions only", positions = tied[shuffled],
      chromosome = rep(1L, 60), maxDistance = 0, windowSize = 2
    ),
    list(
      name = "two chromosomes, same positions", positions = c(spaced[1:25], spaced[1:35]),
      chromosome = twoChromosomes, maxDistance = 50, windowSize = 7
    ),
    list(
      name = "interleaved chromosomes, unsorted", positions = spaced[shuffled],
      chromosome = interleaved, maxDistance = 80, windowSize = 3
    )
  )
  for (case in cases) {
    panel <- genomePanel(case$positions, case$chromosome)
    pairs <- ldGenome(panel$x, case$chromosome, case$positions, case$maxDistance,
      windowSize = case$windowSize
    )
    expected <- pairsWithin(case$chromosome, case$positions, case$maxDistance)
    expect_gt(nrow(expected), 0)
    expect_identical(pairs[c("index1", "index2")], expected, label = case$name)
    expect_identical(pairs$chromosome, case$chromosome[expected$index1], label = case$name)
    expect_identical(pairs$marker2, panel$markerNames[expected$index2], label = case$name)
    expect_identical(pairs$distance,
      as.integer(abs(case$positions[expected$index1] -
        case$positions[expected$index2])),
      label = case$name
    )
  }
})

test_that("the numbers equal those of one distance scan, to the last bit", {
  set.seed(12)
  nMarker <- 300
  positions <- sample(cumsum(sample(1:30, nMarker, replace = TRUE)))
  # multi-allelic markers with missing codes, lumped: the lumping of each
  # marker must not depend on which other markers share its window
  panel <- genomePanel(positions, rep(1L, nMarker),
    nIndividuals = 60L,
    nAlleles = c(2L, 2L, 3L, 5L), missing = 0.05
  )
  whole <- ldDist(panel$x, positions, 100, lumpThreshold = 0.1)
  evaluated <- which(!is.na(whole$n), arr.ind = TRUE)
  evaluated <- evaluated[order(evaluated[, "row"], evaluated[, "col"]), , drop = FALSE]
  for (windowSize in c(7, 64)) {
    genome <- ldGenome(panel$x, rep(1L, nMarker), positions, 100,
      windowSize = windowSize,
      lumpThreshold = 0.1, sparse = TRUE
    )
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
  panel$x[, 3:4] <- 0L # nobody is typed at the second marker
  pairs <- ldGenome(panel$x, rep(1L, 4), panel$positions, 100, windowSize = 1)
  expect_identical(
    pairs[c("index1", "index2")],
    data.frame(index1 = c(1L, 1L, 3L), index2 = c(3L, 4L, 4L))
  )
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
  # progress shows for scans longer than a second and a half; at once here
  withr::local_options(progressr.enable = TRUE, Tavilor.progressDelay = 0)
  steps <- 0
  withCallingHandlers(
    ldGenome(panel$x, rep(1L, 40), panel$positions, 30, windowSize = 10),
    progression = function(condition) {
      if (identical(condition$type, "update")) steps <<- steps + condition$amount
    }
  )
  expect_identical(steps, 4)
})

test_that("arguments are checked with messages that name them", {
  panel <- genomePanel(c(10, 20, 30), rep(1L, 3))
  x <- panel$x
  call <- function(...) {
    arguments <- utils::modifyList(list(
      x = x, chromosome = rep(1L, 3), positions = c(10, 20, 30),
      maxDistance = 15
    ), list(...))
    do.call(ldGenome, arguments)
  }
  badX <- x
  badX[2, 3] <- -1L
  cases <- list(
    list(
      args = list(x = list(1L, 2L)),
      message = "'x' must be an integer matrix of allele codes or a snpStats SnpMatrix"
    ),
    list(args = list(x = x[, 1:5]), message = "'x' must have two columns per marker"),
    list(args = list(x = badX), message = "allele codes in 'x' must not be negative"),
    list(args = list(chromosome = 1:2), message = "'chromosome' must be a vector of 3"),
    list(args = list(chromosome = c(1, NA, 1)), message = "'chromosome' must not contain NA"),
    list(
      args = list(chromosome = factor(c(1, NA, 1), exclude = NULL)),
      message = "'chromosome' must not contain NA"
    ),
    list(args = list(positions = c("10", "20", "30")), message = "'positions' must be a numeric"),
    list(args = list(positions = c(10, 20.5, 30)), message = "'positions' must be whole numbers"),
    list(args = list(maxDistance = -1), message = "'maxDistance' must be a single non-negative whole number"),
    list(args = list(maxDistance = c(1, 2)), message = "'maxDistance' must be a single"),
    list(args = list(windowSize = 0), message = "'windowSize' must be at least 1"),
    list(args = list(windowSize = 2.5), message = "'windowSize' must be a single non-negative whole number"),
    list(args = list(windowSize = 2^31), message = "'windowSize' must be a single non-negative whole number"),
    list(args = list(lumpThreshold = 2), message = "'lumpThreshold' must be a single number"),
    list(args = list(markerNames = c("a", "b")), message = "'markerNames' must be a character"),
    list(args = list(sparse = NA), message = "'sparse' must be TRUE or FALSE"),
    list(args = list(statistics = "rsq"), message = "'statistics' must be NULL or name some of"),
    list(
      args = list(statistics = c("n", "n")),
      message = "'statistics' must be NULL or name some of"
    ),
    list(args = list(file = 3), message = "'file' must be NULL or the path"),
    list(
      args = list(file = file.path(tempdir(), "no-such-directory", "ld.tsv")),
      message = "'file': the directory"
    ),
    list(args = list(file = tempfile(), sparse = TRUE), message = "give either 'sparse' or 'file'"),
    list(args = list(windowsPerFuture = 0), message = "'windowsPerFuture' must be at least 1"),
    list(args = list(jobMinutes = 0), message = "'jobMinutes' must be a single positive number"),
    list(
      args = list(jobMinutes = c(1, 2)),
      message = "'jobMinutes' must be a single positive number"
    ),
    list(args = list(jobMinutes = "5"), message = "'jobMinutes' must be a single positive number")
  )
  for (case in cases) {
    expect_error(do.call(call, case$args), case$message, fixed = TRUE)
  }
})

test_that("a SnpMatrix is scanned window by window as its allele codes", {
  skip_if_not_installed("snpStats")
  set.seed(16)
  nSnp <- 120
  calls <- matrix(as.raw(sample(0:3, 50 * nSnp, replace = TRUE, prob = c(0.05, 0.3, 0.4, 0.25))),
    50,
    dimnames = list(NULL, sprintf("rs%d", seq_len(nSnp)))
  )
  snps <- methods::new("SnpMatrix", calls)
  positions <- sample(cumsum(sample(1:40, nSnp, replace = TRUE)))
  chromosome <- rep(c("X", "7"), each = nSnp / 2)
  fromCalls <- ldGenome(snps, chromosome, positions, 150, windowSize = 9)
  expect_gt(nrow(fromCalls), 0)
  expect_identical(fromCalls, ldGenome(asGenotypeMatrix(snps), chromosome, positions, 150))
  expect_identical(fromCalls$marker2, colnames(snps)[fromCalls$index2])

  uncertain <- calls
  uncertain[7, 100] <- as.raw(4)
  expect_error(ldGenome(methods::new("SnpMatrix", uncertain), chromosome, positions, 150),
    "'x' holds uncertain SnpMatrix calls",
    fixed = TRUE
  )
})

test_that("a file receives the table's rows, numbers exact", {
  set.seed(17)
  sortedPositions <- cumsum(sample(1:20, 90, replace = TRUE))
  chromosome <- rep(c("b", "a"), c(50, 40))
  directory <- withr::local_tempdir()
  allStatistics <- c("delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod")
  cases <- list(
    list(
      name = "sorted input", positions = sortedPositions, statistics = allStatistics,
      windowsPerFuture = NULL
    ),
    list(
      name = "unsorted input, some statistics", positions = sample(sortedPositions),
      statistics = c("n", "dPrime"), windowsPerFuture = 2
    )
  )
  for (case in cases) {
    panel <- genomePanel(case$positions, chromosome, nAlleles = c(2L, 3L), missing = 0.05)
    scan <- function(...) {
      ldGenome(panel$x, chromosome, case$positions, 50,
        windowSize = 8,
        markerNames = panel$markerNames,
        statistics = case$statistics, ...
      )
    }
    pairs <- scan()
    expect_named(pairs, c(
      "chromosome", "marker1", "marker2", "index1", "index2",
      "position1", "position2", "distance", case$statistics
    ))
    file <- file.path(directory, "pairs.tsv")
    expect_identical(scan(file = file, windowsPerFuture = case$windowsPerFuture), file,
      label = case$name
    )
    back <- utils::read.delim(file, colClasses = vapply(pairs, class, character(1)))
    # sorted input gives the table's order; otherwise the file goes window by
    # window. Every double reads back to the same bits.
    if (is.unsorted(case$positions)) {
      expect_true(is.unsorted(back$index1), label = case$name)
      back <- back[order(back$index1, back$index2), ]
      rownames(back) <- NULL
    }
    expect_identical(back, pairs, label = case$name, ignore_attr = "skipped")
    # only the output file is left behind
    expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE), "pairs.tsv")
  }
})

# The bytes of a file, through gzfile() for a gzip one.
fileBytes <- function(file) {
  connection <- if (grepl("\\.gz$", file)) gzfile(file, "rb") else file(file, "rb")
  on.exit(close(connection))
  bytes <- list()
  while (length(chunk <- readBin(connection, "raw", 1e6))) bytes[[length(bytes) + 1L]] <- chunk
  unlist(bytes)
}

test_that("gzip and binary files hold the table of the plain text file, NA kept", {
  set.seed(23)
  sortedPositions <- cumsum(sample(1:20, 90, replace = TRUE))
  chromosome <- rep(c("b", "a"), c(50, 40))
  allStatistics <- c(
    "delta", "delta2", "dPrime", "d", "chiSq", "pValue", "n", "lod",
    "nTyped"
  )
  cases <- list(
    list(
      name = "sorted input, all statistics, names", positions = sortedPositions,
      statistics = allStatistics, named = TRUE, threads = 1L
    ),
    list(
      name = "unsorted input, some statistics, indices for names",
      positions = sample(sortedPositions), statistics = c("n", "dPrime"), named = FALSE,
      threads = 3L
    )
  )
  for (case in cases) {
    panel <- genomePanel(case$positions, chromosome, nAlleles = c(2L, 3L), missing = 0.05)
    # a marker of one allele: its pairs have no D', which must stay NA
    panel$x[, 7:8] <- 1L
    if (!case$named) colnames(panel$x) <- NULL
    scan <- function(...) {
      ldGenome(panel$x, chromosome, case$positions, 50,
        windowSize = 8,
        markerNames = if (case$named) panel$markerNames,
        statistics = case$statistics, threads = case$threads, ...
      )
    }
    pairs <- scan()
    expect_true(anyNA(pairs$dPrime), label = case$name)
    directory <- withr::local_tempdir()
    files <- file.path(directory, c(
      text = "pairs.tsv", gzip = "pairs.tsv.gz",
      binary = "pairs.ldbin"
    ))
    names(files) <- c("text", "gzip", "binary")
    for (file in files) expect_identical(scan(file = file), file, label = case$name)
    # gzip: the plain text's bytes, whoever reads it
    expect_identical(fileBytes(files[["gzip"]]), fileBytes(files[["text"]]), label = case$name)
    expect_identical(system2("gzip", c("-cd", shQuote(files[["gzip"]])), stdout = TRUE),
      readLines(files[["text"]]),
      label = case$name
    )
    # data.table reads gzip through R.utils
    if (requireNamespace("data.table", quietly = TRUE) &&
      requireNamespace("R.utils", quietly = TRUE)) {
      expect_identical(data.table::fread(files[["gzip"]]), data.table::fread(files[["text"]]),
        label = case$name
      )
    }
    # binary: the table in memory, every double to the bit, and only the
    # records of the chromosomes asked for
    expect_identical(readLdBinary(files[["binary"]]), pairs,
      ignore_attr = "skipped",
      label = case$name
    )
    onA <- pairs[pairs$chromosome == "a", ]
    rownames(onA) <- NULL
    expect_identical(readLdBinary(files[["binary"]], chromosome = "a"), onA,
      ignore_attr = "skipped", label = case$name
    )
    expect_identical(nrow(readLdBinary(files[["binary"]], chromosome = "z")), 0L)
    skip_if_not_installed("Matrix")
    sparse <- scan(sparse = TRUE)
    expect_identical(readLdBinary(files[["binary"]], as = "sparse"),
      sparse[case$statistics],
      label = case$name
    )
    # 8 bytes of indices and 8 per double or 4 per integer statistic per
    # pair, besides the header and 8 bytes per record: one record per window
    # with pairs, of the 7 + 5 windows of the two chromosomes
    types <- vapply(pairs[case$statistics], typeof, "")
    header <- length(Tavilor:::binaryHeader(
      case$statistics, chromosome, case$positions,
      if (case$named) panel$markerNames
    ))
    perPair <- 8 + sum(ifelse(types == "double", 8, 4))
    records <- (file.size(files[["binary"]]) - header - perPair * nrow(pairs)) / 8
    expect_true(records %in% 2:12, label = case$name)
  }
})

test_that("readLdBinary refuses what is not a whole binary table, saying so", {
  panel <- genomePanel(seq(10, 300, by = 10), rep(1L, 30))
  directory <- withr::local_tempdir()
  file <- file.path(directory, "pairs.ldbin")
  ldGenome(panel$x, panel$chromosome, panel$positions, 40, windowSize = 5, file = file)
  bytes <- readBin(file, "raw", file.size(file))
  cut <- file.path(directory, "cut.ldbin")
  writeBin(bytes[seq_len(length(bytes) - 5L)], cut)
  text <- file.path(directory, "pairs.tsv")
  ldGenome(panel$x, panel$chromosome, panel$positions, 40, windowSize = 5, file = text)
  headerOnly <- file.path(directory, "header.ldbin")
  writeBin(bytes[1:20], headerOnly)
  cases <- list(
    list(args = list(file = 1), message = "'file' must be the path of a file"),
    list(args = list(file = file.path(directory, "none.ldbin")), message = "does not exist"),
    list(args = list(file = text), message = "is not a binary table of ldGenome() (it does not"),
    list(args = list(file = cut), message = "(it ends too early)"),
    list(args = list(file = headerOnly), message = "(it ends too early)"),
    list(args = list(file = file, chromosome = list(1)), message = "'chromosome' must be NULL"),
    list(args = list(file = file, as = "matrix"), message = "'arg' should be one of")
  )
  for (case in cases) {
    expect_error(do.call(readLdBinary, case$args), case$message, fixed = TRUE)
  }
  # the whole file reads
  expect_identical(nrow(readLdBinary(file)), nrow(utils::read.delim(text)))
})

test_that("pair text writes missing and special values as R does, doubles so they read back", {
  dll <- loadNativeHarness("text-harness.cpp", "scan/pairText.cpp")
  format <- function(values, shortest = FALSE) {
    .Call(getNativeSymbolInfo("formatDoubles", dll), as.double(values), shortest)
  }
  expect_identical(
    format(c(NA, NaN, Inf, -Inf, 0, 0.1, 1 / 3, -2.5e-300, 123456789, 1e22)),
    c(
      "NA", "NaN", "Inf", "-Inf", "0", "0.1", "0.3333333333333333", "-2.5e-300",
      "123456789", "1e+22"
    )
  )
  # R reads numbers in extended precision and rounds twice: the shortest form
  # of about one double in a thousand reads back as its neighbour. Those are
  # written with 17 digits instead, so that every value reads back exactly.
  set.seed(21)
  values <- c(stats::runif(1e5), stats::rexp(5e4, 1e-3), -stats::runif(5e4) * 1e-200)
  shortest <- format(values, shortest = TRUE)
  skip_if(
    identical(as.numeric(shortest), values),
    "this platform's R reads every shortest form back exactly"
  )
  text <- format(values)
  expect_identical(as.numeric(text), values)
  expect_identical(utils::type.convert(text, as.is = TRUE), values)
  # the shortest form stays wherever it is safe
  expect_gt(mean(text == shortest), 0.99)
})

test_that("sequential, multisession and a PSOCK cluster give the same table", {
  skip_on_cran()
  skip_if(
    !nzchar(system.file(package = "Tavilor", lib.loc = .libPaths())),
    "Tavilor is not installed where workers can load it"
  )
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

  directory <- withr::local_tempdir()
  sequentialFile <- ldGenome(panel$x, chromosome, positions, 60,
    windowSize = 6,
    file = file.path(directory, "sequential.tsv")
  )

  future::plan(future::multisession, workers = 2)
  expect_identical(scan(), sequential)
  parallelFile <- ldGenome(panel$x, chromosome, positions, 60,
    windowSize = 6,
    windowsPerFuture = 1, file = file.path(directory, "parallel.tsv")
  )
  expect_identical(
    readBin(parallelFile, "raw", file.size(parallelFile)),
    readBin(sequentialFile, "raw", file.size(sequentialFile))
  )
  # workers compress their windows, or write their records, for this process
  # to write: the same table as one process writes
  for (extension in c("tsv.gz", "ldbin")) {
    future::plan(future::sequential)
    one <- ldGenome(panel$x, chromosome, positions, 60,
      windowSize = 6,
      file = file.path(directory, paste0("sequential.", extension))
    )
    future::plan(future::multisession, workers = 2)
    several <- ldGenome(panel$x, chromosome, positions, 60,
      windowSize = 6,
      windowsPerFuture = 1,
      file = file.path(directory, paste0("parallel.", extension))
    )
    expect_identical(fileBytes(several), fileBytes(one), label = extension)
  }

  future::plan(future::cluster, workers = cluster)
  expect_identical(scan(), sequential)
})

test_that("the output file appears only when the whole table is written", {
  skip_if_not_installed("snpStats")
  # text, gzip text and binary records go through the same output file
  for (name in c("pairs.tsv", "pairs.tsv.gz", "pairs.ldbin")) {
    directory <- withr::local_tempdir()
    file <- file.path(directory, name)
    set.seed(18)
    calls <- matrix(as.raw(sample(1:3, 40 * 90, replace = TRUE)), 40,
      dimnames = list(NULL, sprintf("rs%d", 1:90))
    )
    positions <- cumsum(sample(1:20, 90, replace = TRUE))
    # an uncertain call in the last window fails the run after earlier windows
    # were written
    calls[5, 88] <- as.raw(7)
    snps <- methods::new("SnpMatrix", calls)
    scan <- function() {
      ldGenome(snps, rep(1L, 90), positions, 60,
        windowSize = 5, file = file,
        threads = 2
      )
    }
    expect_error(scan(), "'x' holds uncertain SnpMatrix calls", fixed = TRUE)
    expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE), character())
    # a failed run leaves a file already there as it was
    writeLines("an earlier table", file)
    expect_error(scan(), "uncertain SnpMatrix calls", fixed = TRUE)
    expect_identical(readLines(file), "an earlier table")
    expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE), name)
  }
})

# Every entry under a directory with its type, mode and size (find -printf):
# what a refused run must leave exactly as it was.
directoryState <- function(directory) {
  sort(system2("find", c(shQuote(directory), "-printf", shQuote("%P %y %m %s %l\\n")),
    stdout = TRUE
  ))
}
runsAsRoot <- function() identical(system2("id", "-u", stdout = TRUE), "0")

test_that("only a regular file is replaced; anything else is refused before the scan", {
  directory <- withr::local_tempdir()
  panel <- genomePanel(c(10, 20, 30, 40), rep(1L, 4))
  # codes the scan refuses: its message in place of the file's would show
  # that the scan ran before the file was checked
  bad <- panel$x
  bad[1, 1] <- -1L
  scan <- function(file, x = bad) ldGenome(x, rep(1L, 4), panel$positions, 15, file = file)
  bed <- writeRandomBed(file.path(directory, "panel"), 12L, c(10L, 20L, 30L, 40L))
  fileset <- readPlink(file.path(directory, "panel"), load = FALSE)
  kept <- function(path) writeLines("kept", path)
  root <- runsAsRoot()
  cases <- list(
    list(
      name = "a directory", make = function(path) dir.create(path),
      message = "is a directory: the table is written to regular files only"
    ),
    list(
      name = "a FIFO", needs = "mkfifo",
      make = function(path) system2("mkfifo", shQuote(path)), message = "is a FIFO"
    ),
    # a node of the null device, made here: the system's own are never touched
    list(
      name = "a device node", asRoot = TRUE,
      make = function(path) system2("mknod", c(shQuote(path), "c", "1", "3")),
      message = "is a character device"
    ),
    list(
      name = "a link to a directory",
      make = function(path) {
        dir.create(paste0(path, "-dir"))
        file.symlink(paste0(path, "-dir"), path)
      },
      message = "\\(a symbolic link to '.*-dir'\\) is a directory", regexp = TRUE
    ),
    list(
      name = "a read-only file", asRoot = FALSE,
      make = function(path) {
        kept(path)
        Sys.chmod(path, "444")
      },
      message = "is read-only: make it writable or give another path"
    ),
    list(
      name = "a file in a read-only directory", asRoot = FALSE,
      make = function(path) {
        dir.create(dirname(path))
        kept(path)
        Sys.chmod(dirname(path), "555")
      },
      message = "is not writable; give a path in a directory you may write",
      inside = "locked"
    ),
    list(
      name = "the scan's own .bed", target = bed, x = fileset,
      message = "is the scan's own input"
    ),
    list(
      name = "a hard link to the scan's .bed", x = fileset,
      make = function(path) file.link(bed, path), message = "is the scan's own input"
    )
  )
  for (case in cases) {
    if (!is.null(case$needs) && !nzchar(Sys.which(case$needs))) next
    if (!is.null(case$asRoot) && case$asRoot != root) next
    path <- case$target
    if (is.null(path)) {
      path <- do.call(file.path, as.list(c(
        directory, case$inside,
        gsub("[^a-z]+", "-", case$name)
      )))
      case$make(path)
    }
    before <- directoryState(directory)
    expect_error(scan(path, if (is.null(case$x)) bad else case$x), case$message,
      fixed = !isTRUE(case$regexp), label = case$name
    )
    expect_identical(directoryState(directory), before, label = case$name)
    if (!is.null(case$inside)) Sys.chmod(dirname(path), "755")
  }
})

test_that("a symbolic link is followed: the file it leads to is replaced, the link stays", {
  directory <- withr::local_tempdir()
  panel <- genomePanel(c(10, 20, 30, 40), rep(1L, 4))
  expected <- ldGenome(panel$x, rep(1L, 4), panel$positions, 15)
  cases <- list(
    list(
      name = "to a file, relative", link = "pairs.tsv", leadsTo = "real.tsv",
      make = function() {
        writeLines("old", "real.tsv")
        file.symlink("real.tsv", "pairs.tsv")
      }
    ),
    list(
      name = "to no file yet", link = "new.tsv", leadsTo = file.path("sub", "made.tsv"),
      make = function() {
        dir.create("sub")
        file.symlink(file.path(directory, "sub", "made.tsv"), "new.tsv")
      }
    ),
    list(
      name = "through a chain of two links", link = "first.tsv", leadsTo = "last.tsv",
      make = function() {
        writeLines("old", "last.tsv")
        file.symlink("last.tsv", "second.tsv")
        file.symlink("second.tsv", "first.tsv")
      }
    )
  )
  withr::local_dir(directory)
  for (case in cases) {
    case$make()
    path <- file.path(directory, case$link)
    expect_identical(ldGenome(panel$x, rep(1L, 4), panel$positions, 15, file = path), path,
      label = case$name
    )
    expect_true(nzchar(Sys.readlink(case$link)), label = case$name)
    back <- utils::read.delim(case$leadsTo, colClasses = vapply(expected, class, ""))
    expect_identical(back[c("index1", "index2", "delta2")],
      expected[c("index1", "index2", "delta2")],
      label = case$name
    )
  }
  # nothing else was made or left beside them
  expect_setequal(
    list.files(directory, recursive = TRUE, all.files = TRUE),
    c(
      "real.tsv", "pairs.tsv", "new.tsv", "sub/made.tsv", "first.tsv",
      "second.tsv", "last.tsv"
    )
  )
})

test_that("a replaced file keeps its mode and, where the user may, its owner", {
  directory <- withr::local_tempdir()
  panel <- genomePanel(c(10, 20, 30), rep(1L, 3))
  root <- runsAsRoot()
  for (mode in c("600", "640", "604")) {
    path <- file.path(directory, paste0("pairs-", mode, ".tsv"))
    writeLines("an earlier table", path)
    Sys.chmod(path, mode, use_umask = FALSE)
    # only root may give a file away; anyone keeps their own
    if (root) system2("chown", c("12345:23456", shQuote(path)))
    owner <- file.info(path)[c("uid", "gid")]
    ldGenome(panel$x, rep(1L, 3), panel$positions, 15, file = path)
    expect_false(identical(readLines(path, 1), "an earlier table"))
    expect_identical(format(file.info(path)$mode), mode)
    expect_identical(file.info(path)[c("uid", "gid")], owner)
  }
  # a new file has the mode the umask gives
  path <- file.path(directory, "new.tsv")
  ldGenome(panel$x, rep(1L, 3), panel$positions, 15, file = path)
  expect_identical(file.info(path)$mode, as.octmode(bitwAnd(0x1b6, bitwNot(Sys.umask()))))
})

test_that("names that would break the file's columns are refused, naming them", {
  panel <- genomePanel(c(10, 20, 30), rep(1L, 3))
  file <- file.path(withr::local_tempdir(), "pairs.tsv")
  names <- c("rs1", "rs\t2", "rs3")
  expect_error(
    ldGenome(panel$x, rep(1L, 3), panel$positions, 15,
      markerNames = names,
      file = file
    ), "marker names written to 'file' must not contain tabs",
    fixed = TRUE
  )
  expect_error(ldGenome(panel$x, c("1", "1\n", "1"), panel$positions, 15, file = file),
    "as \"1\\n\" does",
    fixed = TRUE
  )
  expect_false(file.exists(file))
  # in a table in memory such names are fine
  expect_identical(ldGenome(panel$x, rep(1L, 3), panel$positions, 15,
    markerNames = names
  )$marker2[1], "rs\t2")
})

test_that("a killed run leaves no file, and two runs onto one path each leave a whole file", {
  skip_on_cran()
  skip_if_not_installed("processx")
  directory <- withr::local_tempdir()
  file <- file.path(directory, "pairs.tsv")
  libs <- c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  run <- function(code) {
    processx::process$new(
      file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", code),
      env = libs,
      stdout = NULL, stderr = NULL
    )
  }
  scan <- function(nMarker, statistics, threads) {
    sprintf(
      paste0(
        "suppressPackageStartupMessages(library(Tavilor)); set.seed(19); ",
        "x <- matrix(sample.int(2L, 2000L * %d, replace = TRUE), 1000L); ",
        "invisible(ldGenome(x, rep(1L, %d), seq_len(%d), %d, statistics = %s, file = %s, ",
        "threads = %d))"
      ), nMarker, nMarker, nMarker, nMarker, deparse(statistics),
      deparse(file), threads
    )
  }

  long <- run(scan(20000L, "delta2", 1L))
  Sys.sleep(2)
  expect_true(long$is_alive())
  long$kill()
  long$wait()
  expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE), character())

  # two runs at once: whichever renames last wins, and its file is whole
  first <- run(scan(600L, c("delta2", "dPrime"), 2L))
  second <- run(scan(600L, "lod", 2L))
  first$wait()
  second$wait()
  expect_identical(c(first$get_exit_status(), second$get_exit_status()), c(0L, 0L))
  written <- utils::read.delim(file)
  expect_true(identical(names(written)[-(1:8)], c("delta2", "dPrime")) ||
    identical(names(written)[-(1:8)], "lod"))
  expect_identical(nrow(written), (600L * 599L) %/% 2L)
  expect_identical(list.files(directory, all.files = TRUE, no.. = TRUE), "pairs.tsv")
})

test_that("workers of a cluster that share a node share its cores", {
  cluster <- function(workers) future::tweak(future::cluster, workers = workers)
  cases <- list(
    list(future::sequential, 1L), list(cluster(c("a", "b", "a")), 2L),
    list(cluster(c("a", "b")), 1L), list(cluster(4L), 4L),
    list(cluster(structure(list(
      list(host = "n1"), list(host = "n1"),
      list(host = "n2")
    ), class = "cluster")), 2L)
  )
  for (case in cases) {
    expect_identical(Tavilor:::workersPerNode(case[[1]]), case[[2]])
  }
})

test_that("writeLd writes gzip for a name ending in .gz, the lines of the plain file", {
  panel <- genomePanel(seq(10, 300, by = 10), rep(1L, 30))
  pairs <- ldGenome(panel$x, panel$chromosome, panel$positions, 40,
    markerNames = panel$markerNames
  )
  directory <- withr::local_tempdir()
  for (dPrime in c(FALSE, TRUE)) {
    plain <- writeLd(pairs, file.path(directory, "pairs.ld"), dPrime = dPrime)
    compressed <- writeLd(pairs, file.path(directory, "pairs.ld.gz"), dPrime = dPrime)
    expect_identical(
      system2("gzip", c("-cd", shQuote(compressed)), stdout = TRUE),
      readLines(plain)
    )
    expect_length(readLines(plain), nrow(pairs) + 1L)
  }
})

test_that("a panel of no markers gives an empty table and a file of the header alone", {
  none <- matrix(integer(0), 10, 0)
  scan <- function(...) {
    ldGenome(none,
      chromosome = character(0), positions = integer(0),
      maxDistance = 1000, ...
    )
  }
  table <- scan()
  expect_identical(nrow(table), 0L)
  file <- file.path(withr::local_tempdir(), "none.tsv")
  scan(file = file)
  header <- readLines(file)
  expect_length(header, 1L)
  # the file's columns are the table's
  expect_identical(strsplit(header, "\t")[[1]], names(table))
})
