# Fixtures for the packed vectors and the bit-vector handle. Their native code
# writes on R's console, caught here by captureConsole() (helper-console.R).

# Runs scripts of the test-only entry point bitArrayVector_exercise (one
# command per string; see src/bitvector/exercise.cpp). Each script gets its
# own objects. Returns, per script, a list of blocks, one per command:
# `command`, `trace` (what the class wrote on standard output while running
# it) and `result` (the outcome, lines joined by "\n"). The standard error
# lines of all scripts come back as attribute "stderr".
exercise <- function(...) {
  scripts <- list(...)
  run <- captureConsole(
    for (s in scripts) {
      invisible(.C("bitArrayVector_exercise", as.character(s), length(s),
        PACKAGE = "Tavilor"
      ))
    },
    stderr = "separate"
  )
  stopifnot(run$status == 0L)
  blocks <- parseBlocks(run$lines)
  sizes <- lengths(scripts)
  stopifnot(length(blocks) == sum(sizes))
  grouped <- split(blocks, rep(seq_along(sizes), sizes))
  names(grouped) <- names(scripts)
  if (length(scripts) == 1L && is.null(names(scripts))) grouped <- grouped[[1L]]
  structure(grouped, stderr = run$errors)
}

# Collects the handles that are no longer referenced (those of earlier tests
# among them) with their destructor lines unseen, so that a capture after it
# shows only the handles of its own code.
collectHandles <- function() invisible(captureConsole(gc()))

parseBlocks <- function(lines) {
  starts <- which(startsWith(lines, "## "))
  ends <- c(starts[-1L] - 1L, length(lines))
  Map(function(from, to) {
    body <- if (to > from) lines[(from + 1L):to] else character()
    at <- which(startsWith(body, "=> "))[1L]
    stopifnot(!is.na(at))
    result <- body[at:length(body)]
    result[1L] <- substring(result[1L], 4L)
    list(
      command = substring(lines[from], 4L),
      trace = body[seq_len(at - 1L)],
      result = paste(result, collapse = "\n")
    )
  }, starts, ends)
}

results <- function(blocks) vapply(blocks, `[[`, "", "result")

# Decimal text for unsigned 32-bit values held in doubles.
u32 <- function(x) sprintf("%.0f", x)

# Reference packing: element k of `values` at bits k*nbits .. k*nbits+nbits-1
# of the bit string whose bit p is bit p %% 32 of word p %/% 32, lowest bit
# first. Returns the words as doubles.
packWords <- function(values, nbits) {
  nWords <- ceiling(length(values) * nbits / 32)
  bits <- integer(nWords * 32)
  for (k in seq_along(values)) {
    v <- values[k]
    for (b in seq_len(nbits)) {
      bits[(k - 1) * nbits + b] <- v %% 2
      v <- v %/% 2
    }
  }
  if (nWords == 0) {
    return(numeric())
  }
  colSums(matrix(bits, nrow = 32) * 2^(0:31))
}

# Eight lower-case hexadecimal digits of unsigned 32-bit values held in doubles.
hexU32 <- function(x) {
  paste0(sprintf("%04x", as.integer(x %/% 65536)), sprintf("%04x", as.integer(x %% 65536)))
}

# The self-test driver's element dump: entries "[i]:v " with a line end after
# every eighth entry and one more after the last.
elementDump <- function(values, hex = FALSE) {
  shown <- if (hex) hexU32(values) else u32(values)
  entries <- sprintf("[%d]:%s ", seq_along(values) - 1L, shown)
  lines <- vapply(split(entries, (seq_along(entries) - 1L) %/% 8L), paste, "",
    collapse = ""
  )
  if (length(values) %% 8L == 0L) lines <- c(lines, "")
  unname(lines)
}

# The self-test driver's word dump: every word as 8 hex digits and "-".
wordDump <- function(words) paste0(hexU32(words), "-", collapse = "")
