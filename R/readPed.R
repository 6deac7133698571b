#' @title Read a Pedigree Text File
#'
#' @description
#' Reads a pedigree text file of marker names and integer fields into the
#' marker names, the leading fields and a genotype matrix that the LD scan
#' functions take as it is.
#'
#' @param file path of the file, a single character string.
#' @param nLead number of leading fields of every data line before the allele
#'   codes, a single non-negative whole number. The usual six are family,
#'   individual, father, mother, sex and affection status; the file itself does
#'   not say how many there are.
#'
#' @details
#' Line 1 of the file is the header: one name per marker. Every later line is
#' one individual: \code{nLead} leading fields, then the two allele codes of
#' each marker in header order. Data fields are non-negative integers in
#' decimal digits; 0 is a missing allele code. Every line ends with a newline.
#'
#' The file is checked before it is loaded, by these rules:
#' \itemize{
#'   \item Only the blank separates fields; a tab is no separator, so
#'     tab-separated lines count too few fields.
#'   \item A field begins at a letter or digit that starts its line or follows
#'     a blank. A sign, point, tab or carriage return neither begins nor
#'     separates a field, so a negative number counts as no field and a
#'     carriage return before the newline changes nothing. A header name that
#'     does not begin with a letter or digit is not counted as a marker.
#'   \item A letter in a data line is an error.
#'   \item The data end at the first empty line (or line of blanks), or at the
#'     end of the file; nothing after it is looked at. A last line without its
#'     newline is ignored; a header without one makes the file unusable.
#' }
#' The checking routine prints what it finds wrong (the field counts, or the
#' line and column of a letter) on R's console (where \code{capture.output}
#' and \code{sink} catch it), and
#' \code{readPed} then stops with an error that names the file. The loader reads
#' the fields in file order, across lines, so every data field is then checked
#' in the file: a field that is no non-negative integer in decimal digits (such
#' as \code{1.5} or \code{2-3}, which the checking rules let pass as one
#' field), or a data line that a tab or other white space splits into another
#' number of fields than the blanks do, stops \code{readPed} with an error that
#' names the field as it stands, its data line, its field on that line and its
#' line in the file. Every field is kept as an R integer:
#' a number above 2147483647 (\code{.Machine$integer.max}), such as an ID of
#' 3000000000, stops \code{readPed} with an error that names its line (the
#' header being line 1, so data line \eqn{k} is line \eqn{k + 1}) and its field
#' (counted from 1, the leading fields included); recode such numbers in the
#' file.
#'
#' The file must be ASCII or UTF-8 text. A UTF-8 byte-order mark (the bytes
#' EF BB BF that some editors write first) is skipped, so the first marker name
#' is read as it stands. UTF-16 and UTF-32 text, recognised by its byte-order
#' mark or by the NUL bytes of its header line, is refused with an error that
#' names the encoding and gives an \command{iconv} command that converts the
#' file to UTF-8; saving it as UTF-8 from the program that wrote it does as well.
#'
#' The file is read twice (its shape, then its fields), so it must be a regular
#' file: a pipe (FIFO) or a device is refused before it is opened, so that a
#' pipe nobody writes to cannot keep \code{readPed} waiting. An interrupt
#' (Ctrl-C) stops the reading at once.
#'
#' A PLINK \code{.ped} file has no header line: every line holds six leading
#' fields and then two alleles per marker, often letters, and its markers are
#' listed in the \code{.map} beside it. Such a file is recognised before it is
#' checked, by a first line of six fields and then allele labels (letters,
#' digits, \code{.}, \code{*}, \code{-}), together with a \code{.map} beside
#' it (the same name with the extension \code{.map}) that lists as many
#' markers, or a second line of the same kind that \code{readPed} would refuse
#' anyway: one with a letter, or one of as many fields as the first. Fields
#' are split there at blanks, tabs and carriage returns, as PLINK splits them,
#' and only the first megabyte of the file is looked at. \code{readPed} then
#' stops, printing nothing, with an error that names
#' \code{\link{readPlinkText}}, the reader of PLINK text filesets, and the
#' call that reads the file.
#'
#' Printed, the object shows its numbers of individuals, markers and leading
#' fields, the range of its allele codes and of the alleles per marker, and
#' how many allele codes are missing, in place of its matrices.
#'
#' @return
#' A list of class \code{"tavilorPed"} with
#' \item{markerNames}{the header names, a character vector.}
#' \item{lead}{an integer matrix of the leading fields, one row per individual
#'   and \code{nLead} columns.}
#' \item{genotypes}{an integer matrix of allele codes, one row per individual
#'   and two columns per marker, named \code{"<name>.1"} and
#'   \code{"<name>.2"}; \code{\link{ldAll}} takes the marker names from them.}
#'
#' @seealso
#' \code{\link{ldAll}}, \code{\link{convertGenotypes}},
#' \code{\link{readPlinkText}} for PLINK \code{.ped} and \code{.map} files
#'
#' @examples
#' path <- system.file("extdata", "example.ped", package = "Tavilor")
#' ped <- readPed(path)
#' ped
#' ped$markerNames
#' head(ped$lead)
#' ld <- ldAll(ped$genotypes)
#' round(ld$dPrime, 2)
#' @keywords file
#' @rdname readPed
#' @export
readPed <- function(file, nLead = 6) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop("'file' must be a single non-empty character string")
  }
  if (!is.numeric(nLead) || length(nLead) != 1L || is.na(nLead) || nLead < 0 ||
    nLead != round(nLead) || nLead > .Machine$integer.max) {
    stop("'nLead' must be a single non-negative whole number")
  }
  nLead <- as.integer(nLead)
  path <- path.expand(file)
  if (!file.exists(path)) {
    stop(gettextf("pedigree file '%s' does not exist", file), call. = FALSE)
  }
  if (dir.exists(path)) {
    stop(gettextf("pedigree file '%s' is a directory", file), call. = FALSE)
  }
  if (file.access(path, 4L) != 0L) {
    stop(gettextf("pedigree file '%s' is not readable", file), call. = FALSE)
  }
  # The file is read twice (its shape, then its fields), which a pipe cannot give; opened,
  # a pipe nobody writes to would wait for a writer beyond the reach of an interrupt.
  kind <- .Call(C_fileKind, path)
  if (kind != "regular") {
    stop(
      gettextf(
        paste(
          "pedigree file '%s' is %s, not a regular file: readPed() reads",
          "the file twice, so save its contents to a file first"
        ),
        file, if (kind == "pipe") "a pipe" else "a device or socket"
      ),
      call. = FALSE
    )
  }
  refuseWideEncoding(path, file)
  refusePlinkPed(path, file)

  # nMarker starts below every value the routine writes, so an unwritten one tells that the
  # file could not be opened.
  unopened <- -2L
  # The one R error of the routine comes from a stream without positions, such as a pipe.
  dims <- tryCatch(
    .C(C_getDimOfFile, path,
      nLines = integer(1), nLead = nLead, nMarker = unopened,
      status = 0L
    ),
    error = function(e) {
      stop(gettextf(
        "pedigree file '%s' cannot be read as a regular file: %s",
        file, trimws(conditionMessage(e))
      ), call. = FALSE)
    }
  )
  if (dims$status != 0L) {
    reason <- if (dims$nMarker == unopened) {
      "cannot be opened"
    } else if (dims$nMarker == -1L) {
      "does not contain ped data: it ends before the newline of its header line"
    } else {
      gettextf(
        paste(
          "has a data line that is not %d leading fields and 2 x %d",
          "allele codes, all non-negative integers (see the printed lines)"
        ),
        nLead, dims$nMarker
      )
    }
    stop(gettextf("pedigree file '%s' %s", file, reason), call. = FALSE)
  }
  nMarker <- dims$nMarker
  nLines <- dims$nLines
  nCols <- nLead + 2 * nMarker
  if (nCols > .Machine$integer.max) {
    stop(gettextf(
      "'nLead' and the %d markers of pedigree file '%s' make more than 2^31 - 1 fields per line",
      nMarker, file
    ), call. = FALSE)
  }
  if (nCols * nLines > .Machine$integer.max) {
    stop(gettextf(
      "pedigree file '%s' has more fields than an integer vector can hold",
      file
    ), call. = FALSE)
  }
  nCols <- as.integer(nCols)

  nameWidth <- longestHeaderToken(path)
  # NA marks every field that getPed leaves unread, so a short read cannot pass unseen.
  loaded <- .C(C_getPed, path,
    ped = rep(NA_integer_, nCols * nLines), nRows = nLines,
    nCols = nCols, nNames = nMarker,
    markerNames = rep(strrep(" ", nameWidth), nMarker), status = 0L,
    NAOK = TRUE
  )
  if (loaded$status == -1L) {
    stop(gettextf("pedigree file '%s' cannot be opened to load its data", file),
      call. = FALSE
    )
  }
  # getPed reads fields in file order, across lines: a field such as 1.5 or 2-3 stops it
  # elsewhere than at its own place or reads as two numbers, and a tab splits a field, so
  # every data field is checked in the file, where its place is known.
  stopAtBadField(path, file, nMarker, nLead, nLines, nCols, loaded$markerNames)
  fields <- matrix(loaded$ped, nrow = nLines, ncol = nCols, byrow = TRUE)

  markerNames <- loaded$markerNames
  genotypes <- fields[, nLead + seq_len(2L * nMarker), drop = FALSE]
  colnames(genotypes) <- sprintf("%s.%d", rep(markerNames, each = 2L), 1:2)
  structure(
    list(
      markerNames = markerNames,
      lead = fields[, seq_len(nLead), drop = FALSE],
      genotypes = genotypes
    ),
    class = "tavilorPed"
  )
}

# The error of the first field of the file's data lines that is no non-negative integer of
# R's range, or of the first data line whose white space gives another number of fields.
stopAtBadField <- function(path, file, nMarker, nLead, nLines, nCols, markerNames) {
  place <- .Call(C_locatePedField, path, nMarker, as.integer(nLines), nCols)
  if (is.null(place)) {
    return(invisible())
  }
  line <- place$line
  field <- place$field
  where <- if (line == 1) {
    gettextf("line 1 (the header line), field %.0f", field)
  } else {
    gettextf("data line %.0f, field %.0f (line %.0f of the file)", line - 1, field, line)
  }
  if (place$kind == "count") {
    stop(gettextf(
      paste(
        "pedigree file '%s' has %.0f fields on data line %.0f (line %.0f of",
        "the file) when tabs and other white space separate fields as",
        "blanks do, where %d are expected: separate fields by blanks only"
      ),
      file, field, line - 1, line, nCols
    ), call. = FALSE)
  }
  if (place$kind == "beyond") {
    what <- if (field <= nLead) {
      "a leading field"
    } else {
      gettextf(
        "allele code %d of marker '%s'", (field - nLead + 1) %% 2 + 1,
        markerNames[(field - nLead + 1) %/% 2]
      )
    }
    stop(
      gettextf(
        paste(
          "pedigree file '%s' holds a number above %d, beyond R's integer",
          "range, at line %.0f (data line %.0f), field %.0f (%s):",
          "readPed() keeps every field as an integer, so recode such",
          "numbers in the file"
        ),
        file, .Machine$integer.max, line, line - 1, field, what
      ),
      call. = FALSE
    )
  }
  stop(gettextf(paste(
    "pedigree file '%s' holds a field that is no non-negative integer at",
    "%s: \"%s\""
  ), file, where, place$text), call. = FALSE)
}

# Text in UTF-16 or UTF-32 reads as no markers and no lines, so it is refused, named by its
# byte-order mark or by the NUL bytes of its header line. (A UTF-8 byte-order mark is skipped
# by the native reader.) Only the first 4096 bytes are looked at, enough for either sign, and
# never more than the file's size: a pipe has size 0, so none of the bytes that the native
# reader must see is taken from it.
refuseWideEncoding <- function(path, file) {
  size <- file.size(path)
  if (is.na(size) || size == 0) {
    return(invisible())
  }
  bytes <- as.integer(readBin(path, "raw", n = min(size, 4096)))
  marks <- list(
    "UTF-32LE" = c(0xFF, 0xFE, 0, 0), "UTF-32BE" = c(0, 0, 0xFE, 0xFF),
    "UTF-16LE" = c(0xFF, 0xFE), "UTF-16BE" = c(0xFE, 0xFF)
  )
  for (encoding in names(marks)) {
    mark <- marks[[encoding]]
    if (length(bytes) >= length(mark) && all(bytes[seq_along(mark)] == mark)) {
      stopWideEncoding(file, path, gettextf(
        "is %s text (it begins with the byte-order mark %s)", encoding,
        paste(sprintf("%02X", mark), collapse = " ")
      ), sub("LE|BE", "", encoding))
    }
  }
  newline <- match(10L, bytes)
  header <- if (is.na(newline)) bytes else bytes[seq_len(newline - 1L)]
  # UTF-16LE text of Latin letters and digits has its NULs on the odd offsets (from 0), on
  # nearly every one, UTF-16BE on the even ones. Scattered NULs are not named UTF-16.
  nulOffsets <- which(header == 0L) - 1L
  if (length(nulOffsets) == 0L) {
    return(invisible())
  }
  for (parity in 0:1) {
    if (all(nulOffsets %% 2L == parity) &&
      length(nulOffsets) >= sum(seq_along(header) %% 2L != parity) / 2) {
      encoding <- if (parity == 1L) "UTF-16LE" else "UTF-16BE"
      stopWideEncoding(file, path, gettextf(paste(
        "looks like %s text without a byte-order mark (its header line has a NUL in",
        "every other byte)"
      ), encoding), encoding)
    }
  }
  stopWideEncoding(file, path, paste(
    "holds NUL bytes in its header line, so it is no ASCII or UTF-8 text",
    "(UTF-16 or UTF-32 text, or a binary file?)"
  ), NULL)
}

# A PLINK .ped has no header line: each line is six leading fields and then two alleles per
# marker, often letters, and its markers are listed in the .map beside it. readPed() would take
# its first line for marker names and stop at the first letter or field count, so it is
# recognised before the checking routine runs: a first line of six fields and then allele
# labels, with either a .map beside the file that lists as many markers, or a second line of
# the same kind that readPed() refuses anyway: one with a letter (a data line holds digits
# only), or one of as many fields (a data line holds nLead fields and two more for each name of
# the header). Fields are split at blanks, tabs and carriage returns, as PLINK splits them.
# Only the file's first megabyte is looked at, so that the look costs nothing next to reading
# the file; lines cut off there are judged by what they show.
refusePlinkPed <- function(path, file) {
  lines <- leadingLines(path)
  if (length(lines) == 0L || !isPlinkRecord(lines[[1L]]$bytes)) {
    return(invisible())
  }
  first <- lines[[1L]]
  nFields <- length(fieldStarts(first$bytes))
  nMarker <- (nFields - 6L) / 2
  if (first$complete && nMarker != round(nMarker)) {
    return(invisible())
  }
  map <- sub("(\\.[^./]*)?$", ".map", path)
  besideMap <- first$complete && file.exists(map) && !dir.exists(map) &&
    sum(nzchar(trimws(readLines(map, warn = FALSE, skipNul = TRUE)))) == nMarker
  second <- if (length(lines) == 2L) lines[[2L]]
  refusedAnyway <- !is.null(second) && isPlinkRecord(second$bytes) &&
    (any(isLetter(second$bytes)) || first$complete && second$complete &&
      length(fieldStarts(second$bytes)) == nFields)
  if (!besideMap && !refusedAnyway) {
    return(invisible())
  }
  reader <- if (besideMap && grepl("\\.ped$", file)) {
    gettextf("readPlinkText(\"%s\")", sub("\\.ped$", "", file))
  } else {
    gettextf("readPlinkText(ped = \"%s\", map = <its .map file>)", file)
  }
  stop(gettextf(
    paste(
      "pedigree file '%s' looks like a PLINK .ped file: six leading fields",
      "and then two alleles per marker on every line, without readPed()'s",
      "header line of marker names%s. Read it with %s"
    ),
    file, if (besideMap) {
      gettextf(
        ", and the .map beside it lists its %.0f markers",
        nMarker
      )
    } else {
      ""
    },
    reader
  ), call. = FALSE)
}

# The first two lines among the first `limit` bytes of the file, each as list(bytes, complete):
# its bytes without the newline, and whether it ends there (at its newline or at the end of the
# file) rather than at the limit. Empty lines are no lines.
leadingLines <- function(path, limit = 2^20) {
  bytes <- readBin(path, "raw", limit)
  ends <- which(bytes == as.raw(10L))
  atEnd <- length(bytes) < limit
  lines <- list()
  from <- 1L
  for (k in 1:2) {
    end <- if (length(ends) >= k) ends[k] else length(bytes) + 1L
    if (end <= from) {
      break
    }
    lines[[k]] <- list(bytes = bytes[from:(end - 1L)], complete = length(ends) >= k || atEnd)
    from <- end + 1L
  }
  lines
}

# Where the fields of a line (a raw vector) begin, fields split at blanks, tabs and carriage
# returns.
fieldStarts <- function(bytes) {
  blank <- bytes == as.raw(32L) | bytes == as.raw(9L) | bytes == as.raw(13L)
  which(!blank & c(TRUE, blank[-length(blank)]))
}

isLetter <- function(bytes) {
  codes <- as.integer(bytes)
  codes >= 65L & codes <= 90L | codes >= 97L & codes <= 122L
}

# Whether a line (a raw vector) is six fields and then at least two of allele labels (letters,
# digits and . * -).
isPlinkRecord <- function(bytes) {
  starts <- fieldStarts(bytes)
  if (length(starts) < 8L) {
    return(FALSE)
  }
  labels <- as.integer(bytes[starts[7L]:length(bytes)])
  all(isLetter(bytes[starts[7L]:length(bytes)]) | labels >= 48L & labels <= 57L |
    labels %in% c(46L, 42L, 45L, 9L, 13L, 32L))
}

# `from` is the encoding for iconv (without LE/BE where a byte-order mark tells it, so that
# iconv drops the mark), or NULL when it is unknown.
stopWideEncoding <- function(file, path, finding, from) {
  converted <- sub("(\\.[^./]*)?$", ".utf8\\1", path)
  fix <- if (is.null(from)) {
    "save it as UTF-8 text"
  } else {
    gettextf(
      "save it as UTF-8 text, e.g. with: iconv -f %s -t UTF-8 %s > %s", from,
      shQuote(path), shQuote(converted)
    )
  }
  stop(gettextf(
    "pedigree file '%s' %s; readPed() reads ASCII or UTF-8 text only: %s",
    file, finding, fix
  ), call. = FALSE)
}

# Byte length of the longest white-space delimited token of the first line: getPed reads the
# marker names as such tokens, all of them from that line. Read as raw bytes in chunks, so that
# NUL bytes and very long lines are measured like any other.
longestHeaderToken <- function(path) {
  whiteSpace <- as.raw(c(9:13, 32))
  con <- file(path, "rb")
  on.exit(close(con))
  longest <- 0L
  current <- 0L
  repeat {
    bytes <- readBin(con, "raw", 65536L)
    if (length(bytes) == 0L) {
      break
    }
    newline <- match(as.raw(10L), bytes)
    if (!is.na(newline)) {
      bytes <- bytes[seq_len(newline - 1L)]
    }
    gaps <- which(bytes %in% whiteSpace)
    if (length(gaps) == 0L) {
      current <- current + length(bytes)
    } else {
      runs <- diff(c(0L, gaps)) - 1L
      runs[1L] <- runs[1L] + current
      longest <- max(longest, runs)
      current <- length(bytes) - gaps[length(gaps)]
    }
    longest <- max(longest, current)
    if (!is.na(newline)) {
      break
    }
  }
  longest
}
