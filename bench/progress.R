# The cost of progress: each scan with progress off, with progressr's
# txtprogressbar handler (writing to a file) and with a handler that sleeps
# half a second at every call (initiate, update, finish):
#   B1: all pairs of the first 2,000 SNPs of for.exercise (ldAll),
#   chromosome 10: every pair within 500 kb of the 28,501 SNPs of
#       for.exercise (ldGenome from the .bed through readPlink(load = FALSE),
#       the table written to a file, as bench/genome.R runs it),
# on one thread and on all, with the bar's delay as it is by default (1.5 s)
# and with none (Tavilor.progressDelay = 0: the bar from the first poll). The
# runs of a case alternate between the three handlers, REPEATS times
# (default 3), in one process; the figure of each is the median wall time of
# the call, and the cost of a handler is its median over that of progress
# off, less one. For the sleeping handler it also prints the handler's calls
# per scan and the seconds spent in them, and whether every scan that showed
# a bar brought it to its end (the sum of the updates' amounts is the
# progressor's steps).
#
# Usage: Rscript bench/progress.R CACHE_DIR [REPEATS]   (after bench/prepare-data.R)

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 1:2)
  stop("usage: Rscript bench/progress.R CACHE_DIR [REPEATS]", call. = FALSE)
cacheDir <- normalizePath(args[[1]], mustWork = TRUE)
repeats <- if (length(args) == 2L) as.integer(args[[2]]) else 3L
suppressPackageStartupMessages(library(Tavilor))
options(progressr.enable = TRUE)
cores <- parallelly::availableCores()

b1 <- readRDS(file.path(cacheDir, "exercise-2000.rds"))$genotypes
chromosome10 <- readPlink(file.path(cacheDir, "exercise-all"), load = FALSE)
table <- tempfile(fileext = ".tsv")
scans <- list(
  B1 = function(threads) ldAll(b1, threads = threads),
  "chromosome 10" = function(threads)
    ldGenome(chromosome10, maxDistance = 500000L, threads = threads, file = table))

# the sleeping handler keeps count of its calls and of the time they take
slept <- new.env()
sleeping <- function(type) {
  force(type)
  function(...) {
    started <- proc.time()[["elapsed"]]
    Sys.sleep(0.5)
    slept$calls <- slept$calls + 1
    slept$seconds <- slept$seconds + proc.time()[["elapsed"]] - started
  }
}
handlers <- list(
  txtprogressbar = function()
    progressr::handler_txtprogressbar(file = file(tempfile(), "w")),
  sleeping = function()
    progressr::make_progression_handler("sleeping", reporter = list(
      initiate = sleeping("initiate"), update = sleeping("update"),
      finish = sleeping("finish"))))

# One timed scan; with a handler, also whether a bar was shown and reached
# its end.
timeScan <- function(scan, threads, handler) {
  steps <- amount <- 0
  slept$calls <- 0
  slept$seconds <- 0
  invisible(gc())
  started <- proc.time()[["elapsed"]]
  if (is.null(handler)) {
    scan(threads)
  } else {
    withCallingHandlers(
      progressr::with_progress(scan(threads), handlers = handler()),
      progression = function(condition) {
        if (identical(condition$type, "initiate")) steps <<- condition$steps
        if (identical(condition$type, "update")) amount <<- amount + condition$amount
      })
  }
  list(seconds = proc.time()[["elapsed"]] - started, shown = steps > 0,
       reached = steps == 0 || amount == steps, calls = slept$calls, slept = slept$seconds)
}

cat(sprintf("%d cores; median of %d runs; cost = handler's time / time off - 1\n\n", cores,
            repeats))
cat(sprintf("%-14s %7s %6s %7s %8s %8s %8s %8s %6s %8s %7s\n", "case", "threads", "delay",
            "off_s", "txt_s", "txt_cost", "sleep_s", "sl_cost", "calls", "in_hdlr", "shown"))
for (name in names(scans)) {
  for (threads in unique(c(1L, cores))) {
    for (delay in c(1.5, 0)) {
      options(Tavilor.progressDelay = delay)
      runs <- list(off = list(), txtprogressbar = list(), sleeping = list())
      for (k in seq_len(repeats)) {
        runs$off[[k]] <- timeScan(scans[[name]], threads, NULL)
        for (handler in names(handlers))
          runs[[handler]][[k]] <- timeScan(scans[[name]], threads, handlers[[handler]])
      }
      median_ <- function(handler, field)
        stats::median(vapply(runs[[handler]], `[[`, numeric(1), field))
      off <- median_("off", "seconds")
      txt <- median_("txtprogressbar", "seconds")
      sleep <- median_("sleeping", "seconds")
      shown <- c(runs$txtprogressbar, runs$sleeping)
      if (!all(vapply(shown, `[[`, logical(1), "reached")))
        cat("  a bar did not reach its end\n")
      cat(sprintf("%-14s %7d %6.1f %7.2f %8.2f %7.1f%% %8.2f %7.1f%% %6.0f %8.2f %4d/%d\n",
                  name, threads, delay, off, txt, 100 * (txt / off - 1), sleep,
                  100 * (sleep / off - 1), median_("sleeping", "calls"),
                  median_("sleeping", "slept"),
                  sum(vapply(shown, `[[`, logical(1), "shown")), length(shown)))
    }
  }
}
unlink(table)
