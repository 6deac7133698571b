## Checks of arguments shared by the user-facing functions; each stops
## with a message that names the argument.

checkWholeNumber <- function(value, arg, allowNegative = TRUE) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || !is.finite(value) ||
    value != trunc(value) || abs(value) > .Machine$integer.max ||
    (!allowNegative && value < 0)) {
    stop(sprintf(
      "'%s' must be a single %swhole number that fits a 32-bit integer", arg,
      if (allowNegative) "" else "non-negative "
    ), call. = FALSE)
  }
  as.integer(value)
}

checkFlag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("'%s' must be TRUE or FALSE", arg), call. = FALSE)
  }
  value
}

checkThreshold <- function(lumpThreshold) {
  if (!is.numeric(lumpThreshold) || length(lumpThreshold) != 1L || is.na(lumpThreshold) ||
    lumpThreshold < 0 || lumpThreshold > 1) {
    stop("'lumpThreshold' must be a single number between 0 and 1", call. = FALSE)
  }
  as.double(lumpThreshold)
}

checkPositions <- function(positions, nMarker) {
  if (!is.numeric(positions) || length(positions) != nMarker) {
    stop(sprintf(
      "'positions' must be a numeric vector of %d positions, one per marker",
      nMarker
    ), call. = FALSE)
  }
  if (anyNA(positions) || any(!is.finite(positions)) || any(positions != trunc(positions)) ||
    any(abs(positions) > .Machine$integer.max)) {
    stop("'positions' must be whole numbers that fit a 32-bit integer, without NA",
      call. = FALSE
    )
  }
  as.integer(positions)
}

checkMarkerNames <- function(markerNames, nMarker) {
  if (!is.character(markerNames) || length(markerNames) != nMarker || anyNA(markerNames)) {
    stop(sprintf(
      "'markerNames' must be a character vector of %d names, one per marker",
      nMarker
    ), call. = FALSE)
  }
  markerNames
}

## Repeated marker names leave pairs and tables naming two markers alike: the
## scans warn, saying which names repeat and how to make them unique.
warnRepeatedNames <- function(markerNames) {
  repeated <- repeatedNames(markerNames)
  if (!length(repeated)) {
    return(invisible())
  }
  warning(sprintf(
    paste(
      "%s: results name these markers alike; give unique names, e.g.",
      "markerNames = make.unique(names), or rename the markers of 'x'"
    ),
    describeRepeats(markerNames, repeated)
  ), call. = FALSE)
}

## Names that more than one marker has; empty names (of a matrix whose columns
## are partly named) name no marker and do not count.
repeatedNames <- function(markerNames) {
  repeated <- unique(markerNames[duplicated(markerNames)])
  repeated[nzchar(repeated)]
}

## "marker names repeat: "rs1" (markers 1, 4), ..." for the repeated names.
describeRepeats <- function(markerNames, repeated = repeatedNames(markerNames)) {
  where <- vapply(
    utils::head(repeated, 3L), function(name) {
      sprintf("\"%s\" (markers %s)", name, paste(which(markerNames == name), collapse = ", "))
    },
    ""
  )
  sprintf(
    "marker names repeat: %s%s", paste(where, collapse = ", "),
    if (length(repeated) > 3L) sprintf(" and %d more", length(repeated) - 3L) else ""
  )
}

## Stops when a marker name used to look markers up names more than one.
stopIfAmbiguous <- function(index, markerNames, arg) {
  if (!is.character(index)) {
    return(invisible())
  }
  ambiguous <- unique(index[index %in% repeatedNames(markerNames)])
  if (length(ambiguous)) {
    stop(sprintf(
      paste(
        "'%s' names markers by names that 'x' gives more than one marker",
        "(%s): give their numbers, or make the names unique first, e.g.",
        "markerNames = make.unique(names)"
      ), arg,
      describeRepeats(markerNames, ambiguous)
    ), call. = FALSE)
  }
}
