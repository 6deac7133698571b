# The memory check before a scan allocates its result: a scan whose result matrices do not
# fit what the process may allocate stops with the size it needs, what is available and the
# scans that fit; one that fits runs as before.

# The bytes of a scan's result matrices as R holds them: each matrix's cells times the bytes
# of its type.
resultBytes <- function(result) {
  matrices <- if (is.matrix(result)) {
    list(result)
  } else {
    result[intersect(names(result), Tavilor:::statisticNames())]
  }
  sum(vapply(matrices, function(m) length(m) * if (is.integer(m)) 4 else 8, numeric(1)))
}

memoryScans <- list(
  all = list(scan = function(x) ldAll(x), name = "ldAll()"),
  allTwoStatistics = list(
    scan = function(x) ldAll(x, statistics = c("r2", "n")),
    name = "ldAll()"
  ),
  band = list(scan = function(x) ldBand(x, bandWidth = 6), name = "ldBand()"),
  distance = list(
    scan = function(x) ldDist(x, seq_len(ncol(x) / 2) * 10, maxDistance = 30),
    name = "ldDist()"
  ),
  confidence = list(
    scan = function(x) ldAll(x, confidence = TRUE, fit = "em"),
    name = "ldAll()"
  ),
  matrix = list(scan = function(x) ldMatrix(x), name = "ldMatrix()")
)

test_that("a scan whose result does not fit the memory left stops before it runs", {
  set.seed(3)
  x <- chainGenotypes(40, 30)
  for (label in names(memoryScans)) {
    case <- memoryScans[[label]]
    full <- case$scan(x)
    needed <- resultBytes(full)
    # a ceiling a byte below the result alone: the result cannot be allocated
    withr::with_options(list(Tavilor.availableMemory = needed - 1), {
      error <- tryCatch(case$scan(x), error = identity)
      expect_s3_class(error, "error")
      message <- conditionMessage(error)
      expect_match(message, sprintf(
        "%s of 30 markers needs [0-9.]+ [kM]?B of memory",
        gsub("([()])", "\\\\\\1", case$name)
      ), info = label)
      expect_match(message, sprintf(
        "but %s are available \\(under options\\(Tavilor",
        Tavilor:::formatBytes(needed - 1)
      ), info = label)
      expect_match(message, "ldGenome(file =)", fixed = TRUE, info = label)
      expect_null(conditionCall(error))
    })
    # twice the result and a megabyte of working set to spare: the scan runs unchanged
    withr::with_options(
      list(Tavilor.availableMemory = 2 * needed + 1e6),
      expect_identical(case$scan(x), full, info = label)
    )
  }
})

test_that("the refusal names the widest band that fits, and that band fits", {
  set.seed(4)
  x <- chainGenotypes(40, 50)
  band <- ldBand(x, bandWidth = 3)
  # room for the scan's working set and a band of 3.5 rows
  perRow <- resultBytes(band) / 3
  ceiling <- Tavilor:::panelBytes(40, 50) + 3.5 * perRow
  withr::local_options(Tavilor.availableMemory = ceiling)
  for (scan in list(
    function() ldAll(x), function() ldBand(x, bandWidth = 10),
    function() ldDist(x, seq_len(50), maxDistance = 5)
  )) {
    expect_error(scan(), "ldBand(bandWidth = 3), the widest band that fits", fixed = TRUE)
  }
  expect_identical(ldBand(x, bandWidth = 3), band)
  expect_error(ldBand(x, bandWidth = 4), "ldBand() of 50 markers needs", fixed = TRUE)
})

test_that("the memory ceiling option is checked", {
  x <- chainGenotypes(10, 3)
  for (bad in list("1e9", -1, NA_real_, c(1, 2))) {
    withr::with_options(
      list(Tavilor.availableMemory = bad),
      expect_error(ldAll(x), "'Tavilor.availableMemory' must be NULL or a number of bytes",
        fixed = TRUE
      )
    )
  }
})

test_that("the memory the system leaves is read from its limits", {
  figures <- .Call(Tavilor:::C_systemMemory)
  expect_named(figures, c("available", "addressSpace", "dataSegment", "cgroup"))
  skip_if_not(file.exists("/proc/meminfo"), "no /proc/meminfo")
  meminfo <- readLines("/proc/meminfo")
  kb <- as.numeric(sub("\\D*(\\d+).*", "\\1", grep("^MemAvailable:", meminfo, value = TRUE)))
  # the free memory changes between the two reads, by far less than a tenth of it
  expect_lt(abs(figures[["available"]] - 1024 * kb), 0.1 * 1024 * kb)
})

test_that("under ulimit -v the scan is refused by its size, and nothing is allocated", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  # AddressSanitizer (tools/sanitize.sh preloads it) maps its shadow memory beyond any such
  # cap, and reports a failed allocation instead of letting the scan raise it
  skip_if(
    grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE),
    "the sanitizer's shadow memory does not fit an address-space cap"
  )
  dir <- withr::local_tempdir()
  # 3,600 markers of 4 individuals: result matrices of about 1.1 GB, each of at most 104 MB
  nMarker <- 3600
  script <- file.path(dir, "scan.R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Tavilor))",
    sprintf("file.create(%s)", deparse(file.path(dir, "started"))),
    "status <- function(field) as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1',",
    "  grep(paste0('^', field), readLines('/proc/self/status'), value = TRUE))) * 1024",
    sprintf("x <- matrix(rep(1:2, 4 * %d), 4)", nMarker),
    "scanError <- function() tryCatch({ ldAll(x, threads = 1); 'no error' },",
    "                                  error = conditionMessage)",
    "size <- status('VmSize')",
    "before <- status('VmPeak')",
    "checked <- scanError()",
    "checkedGrowth <- status('VmPeak') - before",
    "## without the check, the native allocation fails on its own, part way",
    "assignInNamespace('checkScanMemory', function(...) invisible(), 'Tavilor')",
    "native <- scanError()",
    "nativeGrowth <- status('VmPeak') - before",
    "saveRDS(list(size = size, checked = checked, checkedGrowth = checkedGrowth,",
    sprintf(
      "             native = native, nativeGrowth = nativeGrowth), %s)",
      deparse(file.path(dir, "out.rds"))
    )
  ), script)
  runChild <- function(limit) {
    ulimit <- if (is.null(limit)) "" else sprintf("ulimit -v %.0f && ", limit / 1024)
    child <- processx::run("sh", c("-c", sprintf(
      "%sexec %s --vanilla %s", ulimit,
      shQuote(file.path(R.home("bin"), "Rscript")),
      shQuote(script)
    )),
    env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")),
    error_on_status = FALSE
    )
    skip_if(
      child$status != 0L && !file.exists(file.path(dir, "started")),
      "R does not start under the address-space cap"
    )
    expect_identical(child$status, 0L, info = child$stderr)
    out <- readRDS(file.path(dir, "out.rds"))
    unlink(file.path(dir, c("out.rds", "started")))
    out
  }
  # the child's own address space before its scans, then a limit of 700 MB above it: less
  # than the result needs, more than several of its matrices
  size <- runChild(NULL)$size
  out <- runChild(size + 700e6)
  perCell <- resultBytes(ldAll(matrix(rep(1:2, 4 * 10), 4))) / 100
  expect_match(out$checked, "^ldAll\\(\\) of 3,600 markers needs [0-9.]+ GB of memory")
  needed <- as.numeric(sub("^.* needs ([0-9.]+) GB.*$", "\\1", out$checked))
  # the size is printed to 0.1 GB; the working set of 4 individuals is under 1 MB
  expect_lt(abs(needed - perCell * nMarker^2 / 1e9), 0.06)
  expect_match(out$checked, "(left under the process's address-space limit, ulimit -v)",
    fixed = TRUE
  )
  expect_match(out$checked, "ldGenome(file =)", fixed = TRUE)
  # refused by the check, the address space did not grow by one result matrix (52 MB and
  # more); the native scan without the check allocated several before it failed
  expect_lt(out$checkedGrowth, 50e6)
  expect_gt(out$nativeGrowth, 200e6)
  expect_match(out$native, "not enough memory for the LD scan: scan fewer pairs at a time",
    fixed = TRUE
  )
  expect_match(out$native, "ldGenome(file =)", fixed = TRUE)
})
