# Runs a table of calls in one child R process (runInChild), so that a call that crashes R
# fails the test instead of ending the run, with R's guard bytes around .C arguments turned
# on. Each call's outcome is kept: `error` (the message, or NULL) and `value`. The child
# writes the number of each row before running it, so that a crash names its row.
runRowsInChild <- function(rows, setup = character()) {
  dir <- withr::local_tempdir()
  job <- file.path(dir, "rows.rds")
  progress <- file.path(dir, "progress")
  results <- file.path(dir, "results.rds")
  saveRDS(lapply(rows, `[[`, "call"), job)
  child <- runInChild(c(
    "options(CBoundsCheck = TRUE, warn = 1)",
    setup,
    sprintf("calls <- readRDS(%s)", deparse(job)),
    "outcomes <- vector('list', length(calls))",
    "for (i in seq_along(calls)) {",
    sprintf("  cat(i, '\\n', file = %s, append = TRUE)", deparse(progress)),
    "  outcomes[[i]] <- tryCatch(list(value = eval(calls[[i]], globalenv()), error = NULL),",
    "                            error = function(e) list(value = NULL, error = conditionMessage(e)))",
    "}",
    sprintf("saveRDS(outcomes, %s)", deparse(results))
  ))
  if (child$status != 0L || !file.exists(results)) {
    reached <- if (file.exists(progress)) as.integer(readLines(progress)) else integer()
    last <- if (length(reached)) rows[[max(reached)]]$label else "(before the first row)"
    stop(sprintf("the child R process ended with status %d at row '%s'", child$status, last))
  }
  readRDS(results)
}

# One row: a label, the call, and either the pattern that the error message must match (it
# names the argument) or a function of the value holding the expectations of the
# documented result.
badInput <- function(label, call, error = NULL, result = NULL) {
  list(label = label, call = call, error = error, result = result)
}

expectRowOutcomes <- function(rows, outcomes) {
  for (k in seq_along(rows)) {
    row <- rows[[k]]
    outcome <- outcomes[[k]]
    if (!is.null(row$error)) {
      expect(
        !is.null(outcome$error),
        sprintf("%s: no error, expected one matching \"%s\"", row$label, row$error)
      )
      if (!is.null(outcome$error)) {
        expect_match(outcome$error, row$error, fixed = TRUE, label = row$label)
      }
    } else {
      expect(
        is.null(outcome$error),
        sprintf("%s: unexpected error \"%s\"", row$label, outcome$error)
      )
      if (is.null(outcome$error)) row$result(outcome$value, row$label)
    }
  }
}

# Runs code in a child R with gctorture on, so that every allocation collects garbage and an
# unprotected object is reclaimed at once, then `check` with it off; returns the child's exit
# status and its standard error, where R reports an unbalanced PROTECT as "stack imbalance".
runUnderGctorture <- function(code, check = character()) {
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Tavilor))", "gctorture(TRUE)", code,
    "gctorture(FALSE)", check
  ), script)
  errors <- withr::local_tempfile()
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
    stdout = FALSE, stderr = errors,
    env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  )
  list(status = status, stderr = readLines(errors))
}
