# Progress never holds a scan up: the workers go on while the calling thread
# is in a progress handler, progressr hears rarely (at most every half
# second, less often for slow handlers) and at the end with the whole
# amount, and a bar that is shown always reaches its end.

# The progression conditions a call signals, as list(type, amount, steps).
progressionsOf <- function(expr, onUpdate = function() NULL) {
  seen <- list()
  withCallingHandlers(expr, progression = function(condition) {
    seen[[length(seen) + 1L]] <<- list(
      type = condition$type, amount = condition$amount,
      steps = condition$steps
    )
    if (identical(condition$type, "update")) onUpdate()
  })
  seen
}
updatesOf <- function(seen) {
  vapply(Filter(function(p) identical(p$type, "update"), seen), `[[`, numeric(1), "amount")
}
stepsOf <- function(seen) {
  initiated <- Filter(function(p) identical(p$type, "initiate"), seen)
  if (length(initiated)) initiated[[1]]$steps else 0
}

test_that("progress is paced by the clock: late, rare, slower for slow handlers, whole", {
  withr::local_options(progressr.enable = TRUE)
  # each case: the delay, the reports (done, total) at given times, how long
  # each update keeps the handler busy, and the updates progressr must hear
  cases <- list(
    list(
      name = "a scan done before the delay shows nothing", delay = 1.5,
      at = c(0.5, 1.0, 1.4), done = c(30, 60, 100), total = 100, busy = 0,
      updates = numeric(), steps = 0
    ),
    list(
      name = "a scan nearly done at the delay shows nothing", delay = 1.5,
      at = c(1.0, 1.6, 1.9), done = c(60, 90, 100), total = 100, busy = 0,
      updates = numeric(), steps = 0
    ),
    list(
      name = "updates at most every half second, then the rest", delay = 1.5,
      at = c(1.6, 1.8, 2.0, 2.2, 2.5, 2.6), done = c(10, 20, 25, 30, 35, 100),
      total = 100, busy = 0, updates = c(10, 20, 70), steps = 100
    ),
    list(
      name = "a handler busy for 1 s is heard again after 49 s", delay = 0,
      at = c(0, 10, 30, 50.1, 60), done = c(1, 2, 3, 4, 10), total = 10, busy = 1,
      updates = c(1, 3, 6), steps = 10
    ),
    list(
      name = "at most a thousand steps", delay = 0, at = c(0, 1, 2),
      done = c(0, 5e6, 1e7), total = 1e7, busy = 0, updates = c(500, 500), steps = 1000
    )
  )
  for (case in cases) {
    now <- 0
    progress <- scanProgress(environment(), delay = case$delay, clock = function() now)
    seen <- progressionsOf(
      {
        for (k in seq_along(case$at)) {
          now <- case$at[k]
          progress$report(case$done[k], case$total)
        }
      },
      onUpdate = function() now <<- now + case$busy
    )
    expect_identical(updatesOf(seen), case$updates, label = case$name)
    expect_identical(stepsOf(seen), case$steps, label = case$name)
  }
})

test_that("with a slow handler the scans hear of progress rarely, reach the end, same results", {
  withr::local_options(progressr.enable = TRUE, Tavilor.progressDelay = 0)
  set.seed(31)
  nMarker <- 300L
  x <- randomGenotypes(100L, rep(c(2L, 3L), nMarker / 2L))
  positions <- seq(10L, by = 10L, length.out = nMarker)
  scans <- list(
    ldAll = function(threads) ldAll(x, threads = threads)$delta2,
    ldDist = function(threads) ldDist(x, positions, 5000, threads = threads)$dPrime,
    ldGenome = function(threads) {
      ldGenome(x, rep(1L, nMarker), positions, 5000,
        windowSize = 50,
        threads = threads
      )$delta2
    }
  )
  for (name in names(scans)) {
    plain <- scans[[name]](1L)
    for (threads in c(1L, 3L)) {
      result <- NULL
      # a handler that takes a fifth of a second at every update: after the
      # first, the next would wait ten seconds, longer than these scans take
      seen <- progressionsOf(result <- scans[[name]](threads),
        onUpdate = function() Sys.sleep(0.2)
      )
      label <- sprintf("%s on %d threads", name, threads)
      expect_identical(result, plain, label = label)
      expect_gt(stepsOf(seen), 0)
      expect_identical(sum(updatesOf(seen)), stepsOf(seen), label = label)
      expect_lte(length(updatesOf(seen)), 2L)
    }
  }
})

test_that("a scan shorter than the delay shows no progress at all", {
  withr::local_options(progressr.enable = TRUE, Tavilor.progressDelay = 60)
  set.seed(32)
  x <- randomGenotypes(30L, rep(2L, 20L))
  expect_identical(progressionsOf(ldAll(x, threads = 2L)), list())
  file <- file.path(withr::local_tempdir(), "pairs.tsv")
  expect_identical(progressionsOf(ldGenome(x, rep(1L, 20), 1:20, 5, file = file)), list())
})

test_that("workers never wait for a calling thread that is away, but for held memory", {
  dll <- loadNativeHarness("runner-harness.cpp", "parallel/unitRunner.cpp")
  run <- function(...) .Call(getNativeSymbolInfo("runAway", dll), ...)
  n <- 200L
  # the calling thread stays away until every unit is done or 20 s pass:
  # 200 units of 2 ms take well under a second on any thread count here
  cases <- list(
    list(name = "four workers", threads = 4L, free = FALSE),
    list(name = "one worker beside the calling thread", threads = 1L, free = TRUE)
  )
  for (case in cases) {
    outcome <- run(n, case$threads, case$free, 0L, -1, 20)
    expect_identical(outcome$finishedWhileAway, n, label = case$name)
    expect_identical(outcome$delivered, seq_len(n) - 1L, label = case$name)
    expect_true(outcome$finished, label = case$name)
  }
  # results of 100 bytes each and a bound of 1000: workers stop once eleven
  # results wait (and at most the four running finish), until the calling
  # thread is back and delivers them; then the run goes on to its end
  outcome <- run(n, 4L, FALSE, 100L, 1000, 1)
  expect_lte(outcome$finishedWhileAway, 11L + 4L)
  expect_identical(outcome$delivered, seq_len(n) - 1L)
  expect_true(outcome$finished)
})
