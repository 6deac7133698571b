readPed <- function(file, nLead = 6) {
    if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file))
        stop("'file' must be a single non-empty character string")
    if (!is.numeric(nLead) || length(nLead) != 1L || is.na(nLead) || nLead < 0 ||
        nLead != round(nLead) || nLead > .Machine$integer.max)
        stop("'nLead' must be a single non-negative whole number")
    nLead <- as.integer(nLead)
    path <- path.expand(file)
    if (!file.exists(path))
        stop(gettextf("pedigree file '%s' does not exist", file), call. = FALSE)
    if (dir.exists(path))
        stop(gettextf("pedigree file '%s' is a directory", file), call. = FALSE)
    if (file.access(path, 4L) != 0L)
        stop(gettextf("pedigree file '%s' is not readable", file), call. = FALSE)

    # nMarker starts below every value the routine writes, so an unwritten one tells that the
    # file could not be opened.
    unopened <- -2L
    # The one R error of the routine comes from a stream without positions, such as a pipe.
    dims <- tryCatch(
        .C(C_getDimOfFile, path, nLines = integer(1), nLead = nLead, nMarker = unopened,
           status = 0L),
        error = function(e)
            stop(gettextf("pedigree file '%s' cannot be read as a regular file: %s",
                          file, trimws(conditionMessage(e))), call. = FALSE))
    if (dims$status != 0L) {
        reason <- if (dims$nMarker == unopened) {
            "cannot be opened"
        } else if (dims$nMarker == -1L) {
            "does not contain ped data: it ends before the newline of its header line"
        } else {
            gettextf(paste("has a data line that is not %d leading fields and 2 x %d",
                           "allele codes, all non-negative integers (see the printed lines)"),
                     nLead, dims$nMarker)
        }
        stop(gettextf("pedigree file '%s' %s", file, reason), call. = FALSE)
    }
    nMarker <- dims$nMarker
    nLines <- dims$nLines
    nCols <- nLead + 2 * nMarker
    if (nCols > .Machine$integer.max)
        stop(gettextf("'nLead' and the %d markers of pedigree file '%s' make more than 2^31 - 1 fields per line",
                      nMarker, file), call. = FALSE)
    if (nCols * nLines > .Machine$integer.max)
        stop(gettextf("pedigree file '%s' has more fields than an integer vector can hold",
                      file), call. = FALSE)
    nCols <- as.integer(nCols)

    nameWidth <- longestHeaderToken(path)
    # NA marks every field that getPed leaves unread, so a short read cannot pass unseen.
    loaded <- .C(C_getPed, path, ped = rep(NA_integer_, nCols * nLines), nRows = nLines,
                 nCols = nCols, nNames = nMarker,
                 markerNames = rep(strrep(" ", nameWidth), nMarker), status = 0L,
                 NAOK = TRUE)
    if (loaded$status != 0L)
        stop(gettextf("pedigree file '%s' cannot be opened to load its data", file),
             call. = FALSE)

    fields <- matrix(loaded$ped, nrow = nLines, ncol = nCols, byrow = TRUE)
    # getDimOfFile counts a signed number as no field at all, so a negative value or an
    # unread field means that fields and columns no longer line up.
    bad <- which(is.na(fields) | fields < 0L, arr.ind = TRUE)
    if (nrow(bad) > 0L) {
        first <- bad[order(bad[, 1L], bad[, 2L])[1L], ]
        stop(gettextf(paste("pedigree file '%s' holds a field that is no non-negative",
                            "integer at data line %d, field %d"),
                      file, first[[1L]], first[[2L]]), call. = FALSE)
    }

    markerNames <- loaded$markerNames
    genotypes <- fields[, nLead + seq_len(2L * nMarker), drop = FALSE]
    colnames(genotypes) <- sprintf("%s.%d", rep(markerNames, each = 2L), 1:2)
    structure(list(markerNames = markerNames,
                   lead = fields[, seq_len(nLead), drop = FALSE],
                   genotypes = genotypes),
              class = "tavilorPed")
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
        if (length(bytes) == 0L)
            break
        newline <- match(as.raw(10L), bytes)
        if (!is.na(newline))
            bytes <- bytes[seq_len(newline - 1L)]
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
        if (!is.na(newline))
            break
    }
    longest
}
