## The number of threads a scan runs on: decided here alone. A scan's
## 'threads' argument defaults to ldThreads(), and the .C scan routines,
## called by name, ask it too.

ldThreads <- function() {
  threads <- getOption("Tavilor.threads")
  if (is.null(threads)) return(as.integer(parallelly::availableCores()))
  checkThreads(threads, "option 'Tavilor.threads'")
}

## At most this many threads, whatever is asked for: the native code's limit.
maxThreads <- function() .Call(C_threadLimit)

checkThreads <- function(threads, what = "'threads'") {
  limit <- maxThreads()
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads != trunc(threads) || threads < 1 || threads > limit)
    stop(sprintf("%s must be a whole number of threads from 1 to %d", what, limit),
         call. = FALSE)
  as.integer(threads)
}
