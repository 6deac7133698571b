## The number of threads a scan runs on: decided here alone. A scan's
## 'threads' argument defaults to ldThreads(), and the .C scan routines,
## called by name, ask it too.

#' @title The number of threads the LD scans use
#'
#' @description
#' The default of the \code{threads} argument of \code{\link{ldAll}},
#' \code{\link{ldBand}}, \code{\link{ldDist}} and \code{\link{ldGenome}}, and
#' the thread count of the \code{.C} scan routines when they are called by
#' name.
#'
#' @details
#' The option \code{Tavilor.threads} when it is set (a whole number from 1 to
#' 1024, the most threads a scan runs on), otherwise \code{\link[parallelly]{availableCores}()}, which
#' honours the option \code{mc.cores}, the limits of cgroups and job
#' schedulers, and the limit of two cores that \command{R CMD check} sets. On
#' the workers of \code{future}'s multisession and multicore plans it is 1,
#' so that a scan run in a future does not compete with the other workers.
#'
#' Every scan gives the same cells, tables, files and LD report whatever the
#' number of threads. The threads are started for each scan and have ended
#' when it returns; only the calling thread calls R. A scan stops within a
#' fraction of a second when the user interrupts it (Ctrl-C, or Esc in the
#' R GUIs), with R's ordinary interrupt condition, and leaves no thread and no
#' memory behind.
#'
#' @return
#' The number of threads, an integer.
#'
#' @seealso
#' \code{\link{ldAll}}, \code{\link{ldGenome}}, and
#' \code{\link{Tavilor-options}} for the options that choose how the pairs
#' are fitted, for testing and comparison.
#'
#' @examples
#' ldThreads()
#' old <- options(Tavilor.threads = 2)
#' ldThreads()
#' options(old)
#' @rdname ldThreads
#' @export
ldThreads <- function() {
  threads <- getOption("Tavilor.threads")
  if (is.null(threads)) {
    return(as.integer(parallelly::availableCores()))
  }
  checkThreads(threads, "option 'Tavilor.threads'")
}

## At most this many threads, whatever is asked for: the native code's limit.
maxThreads <- function() .Call(C_threadLimit)

checkThreads <- function(threads, what = "'threads'") {
  limit <- maxThreads()
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
    threads != trunc(threads) || threads < 1 || threads > limit) {
    stop(sprintf("%s must be a whole number of threads from 1 to %d", what, limit),
      call. = FALSE
    )
  }
  as.integer(threads)
}
