## Memory before a scan: the bytes a scan's result and working set take,
## against what this process may still allocate, compared before anything is
## allocated, so that a scan too large for the machine stops at once with its
## size and the scans that fit, instead of failing part way or being ended by
## the system.

## What the process may still allocate, in bytes, and the limit that says so
## (a name of .memoryLimits): the least of the free memory, what the
## address-space and data limits and the cgroup's memory limit leave (read
## natively, src/host/systemMemory.cpp), and the option
## Tavilor.availableMemory, a lower ceiling of the user's (or a test's).
## Inf where none can be read.
memoryAvailable <- function() {
  figures <- .Call(C_systemMemory)
  ceiling <- getOption("Tavilor.availableMemory")
  if (!is.null(ceiling)) {
    if (!is.numeric(ceiling) || length(ceiling) != 1L || is.na(ceiling) || ceiling < 0) {
      stop("the option 'Tavilor.availableMemory' must be NULL or a number of bytes",
        call. = FALSE
      )
    }
    figures <- c(figures, option = as.double(ceiling))
  }
  figures <- figures[!is.na(figures)]
  if (!length(figures)) {
    return(list(bytes = Inf, limit = NA_character_))
  }
  list(bytes = min(figures), limit = names(figures)[which.min(figures)])
}

.memoryLimits <- c(
  available = "free memory, MemAvailable of /proc/meminfo",
  addressSpace = "left under the process's address-space limit, ulimit -v",
  dataSegment = "left under the process's data-segment limit, ulimit -d",
  cgroup = "left under the memory limit of the process's cgroup",
  option = "under options(Tavilor.availableMemory)"
)

formatBytes <- function(bytes) {
  format(structure(as.double(bytes), class = "object_size"), units = "auto", standard = "SI")
}

## The bytes of the bit planes a scan lays the genotypes of its markers out
## in: three planes of 64-bit words per marker, each padded to a multiple of
## 8 words (src/ldengine/markerPanel.h).
panelBytes <- function(nIndividuals, nMarker) {
  3 * 8 * 8 * ceiling(nIndividuals / 512) * as.double(nMarker)
}

## The memory of a scan whose result is one matrix of rows x nMarker cells
## of each of 'types' ("double", "integer"; a statistic's type): the result
## matrices, and the working set, the bit planes and, where the scan hands
## back the genotypes as it read them ('copiesGenotypes': codes recoded by
## lumping, NA or doubles), their integer copy.
scanMemory <- function(nIndividuals, nMarker, rows, types, copiesGenotypes = FALSE) {
  cellBytes <- sum(c(double = 8, integer = 4)[types])
  list(
    result = as.double(rows) * nMarker * cellBytes, cellBytes = cellBytes,
    nMatrices = length(types),
    working = panelBytes(nIndividuals, nMarker) +
      if (copiesGenotypes) 2 * 4 * as.double(nIndividuals) * nMarker else 0
  )
}

## Stops before a scan whose memory (scanMemory()) exceeds what is available,
## with both sizes and what fits instead: 'scan' is "all", "band", "distance"
## or "matrix".
checkScanMemory <- function(scan, memory, rows, nMarker, available = memoryAvailable()) {
  needed <- memory$result + memory$working
  if (needed <= available$bytes) {
    return(invisible())
  }
  scanFunction <- c(
    all = "ldAll()", band = "ldBand()", distance = "ldDist()",
    matrix = "ldMatrix()"
  )[[scan]]
  room <- available$bytes - memory$working
  elsewhere <- paste(
    "pairs within a distance with ldGenome(maxDistance =), which keeps",
    "only those pairs, or all of them into a file with ldGenome(file =)"
  )
  advice <- if (scan == "matrix") {
    fitting <- floor(sqrt(max(room, 0) / memory$cellBytes))
    sprintf("%s; or %s", if (fitting >= 2) {
      sprintf("an ldMatrix() of %d markers fits", fitting)
    } else {
      "no ldMatrix() fits"
    }, elsewhere)
  } else {
    width <- floor(max(room, 0) / (memory$cellBytes * nMarker))
    band <- if (width >= 1 && (scan != "band" || width < rows)) {
      sprintf(
        "neighbouring markers with ldBand(bandWidth = %.0f), the widest band that fits, ",
        min(width, .Machine$integer.max)
      )
    }
    sprintf(
      "scan fewer pairs at a time: %s%s; fewer 'statistics' also need less",
      band, elsewhere
    )
  }
  stop(
    sprintf(
      paste(
        "%s of %s markers needs %s of memory (%d result matri%s of %s x %s",
        "cells, %s, and %s to lay out the genotypes), but %s are available (%s):",
        "%s"
      ),
      scanFunction, format(nMarker, big.mark = ","), formatBytes(needed),
      memory$nMatrices, if (memory$nMatrices == 1L) "x" else "ces",
      format(rows, big.mark = ","), format(nMarker, big.mark = ","),
      formatBytes(memory$result), formatBytes(memory$working),
      formatBytes(available$bytes), .memoryLimits[[available$limit]], advice
    ),
    call. = FALSE
  )
}
