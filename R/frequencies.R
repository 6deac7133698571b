## Allele frequencies of each marker, from the genotypes as the scans read
## them (allele codes, or the two-bit .bed blocks of a readPlink() object,
## loaded or in the file), counted natively on the scan's threads.

## The genotypes of x as the native marker routines take them, with the
## marker names (a warning when names repeat, unless 'warn' is FALSE);
## 'dosage' as the scans take it.
markerGenotypes <- function(x, markerNames = NULL, warn = TRUE, dosage = NULL) {
  x <- scanGenotypes(x, dosage)
  if (!isTwoBitGenotypes(x)) checkGenotypeMatrix(x)
  markerNames <- resolveMarkerNames(x, markerNames)
  if (warn) warnRepeatedNames(markerNames)
  list(
    native = if (isTwoBitGenotypes(x)) bedScanGenotypes(x) else x,
    nMarker = scanMarkerCount(x), markerNames = markerNames
  )
}

#' @title Allele frequencies and minor allele frequency of each marker
#'
#' @description
#' Count the typed alleles of every marker and give their frequencies and
#' the minor allele frequency, from the genotypes in any form the scans take.
#' \code{\link{ldPrune}} uses these frequencies to choose which marker of a
#' pair goes.
#'
#' @param x the genotypes: a \code{\link{readPlink}} object (loaded or left
#'   in the \code{.bed} file, read in its two-bit form), a
#'   \code{\link{readPlinkText}} or \code{\link{readVcf}} object, a snpStats
#'   \code{SnpMatrix}, or a matrix of allele codes (two columns per marker,
#'   0 missing).
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param threads the number of threads to count on (see
#'   \code{\link{ldThreads}}).
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#'
#' @details
#' Every typed allele counts, over all individuals; a missing allele code
#' (0) does not. For PLINK and VCF data allele 1 is the first allele of the
#' marker's \code{alleles} (PLINK's A1 column), allele 2 the second.
#'
#' @return
#' A data frame of one row per marker: \code{marker} (its name, or number),
#' \code{alleles} (the largest allele code, 2 for a two-allele marker,
#' whether or not both alleles occur), \code{copies} (the typed allele
#' copies), \code{frequency1}, \code{frequency2} (the shares of alleles 1
#' and 2 among them) and \code{maf}, one minus the frequency of the most
#' common allele: for two alleles the smaller of the two frequencies. The
#' frequencies are \code{NA} for a marker without a typed allele.
#'
#' @seealso
#' \code{\link{ldPrune}}, and PLINK's \code{--freq}.
#'
#' @examples
#' set.seed(1)
#' codes <- matrix(sample(1:2, 40 * 6, replace = TRUE, prob = c(0.7, 0.3)), 40, 6)
#' codes[1:4, 1:2] <- 0L  # four individuals untyped at the first marker
#' alleleFrequencies(codes)
#' @keywords manip
#' @rdname alleleFrequencies
#' @export
alleleFrequencies <- function(x, markerNames = NULL, threads = ldThreads(), dosage = NULL) {
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  frequencyTable(genotypes, threads)
}

frequencyTable <- function(genotypes, threads, envir = parent.frame()) {
  counts <- .Call(C_alleleCounts, genotypes$native, threads, scanProgress(envir))
  copies <- counts[, 3L]
  frequency <- function(column) ifelse(copies > 0L, counts[, column] / copies, NA_real_)
  data.frame(
    marker = if (is.null(genotypes$markerNames)) {
      seq_len(genotypes$nMarker)
    } else {
      genotypes$markerNames
    },
    alleles = counts[, 5L], copies = copies,
    frequency1 = frequency(1L), frequency2 = frequency(2L),
    maf = 1 - frequency(4L), stringsAsFactors = FALSE
  )
}

## The markers a scan keeps under 'minMaf': all of them when minMaf is 0.
checkMinMaf <- function(minMaf) {
  if (!is.numeric(minMaf) || length(minMaf) != 1L || is.na(minMaf) || minMaf < 0 ||
    minMaf > 0.5) {
    stop("'minMaf' must be a single number between 0 and 0.5", call. = FALSE)
  }
  as.double(minMaf)
}

## The genotypes of a scan with 'minMaf' applied: the genotypes of the
## markers whose minor allele frequency is below it made missing, so that
## their pairs have no values, as PLINK's --maf takes them out. x is what
## scanGenotypes() gives, or a SnpMatrix; unchanged when no marker is rare.
withoutRareMarkers <- function(x, minMaf, threads) {
  if (minMaf == 0) {
    return(x)
  }
  native <- if (inherits(x, "SnpMatrix")) asGenotypeMatrix(x) else x
  maf <- frequencyTable(markerGenotypes(native, warn = FALSE), threads)$maf
  rare <- which(!is.na(maf) & maf < minMaf)
  if (!length(rare)) {
    return(x)
  }
  if (inherits(x, "SnpMatrix")) {
    x@.Data[, rare] <- as.raw(0L)
    return(x)
  }
  if (isTwoBitGenotypes(x)) {
    # two-bit code 01 is missing: 0x55 holds four of them
    blocks <- bedBlocks(x, seq_len(nGenotypeMarkers(x)))
    blocks[, rare] <- as.raw(0x55)
    x$genotypes <- blocks
    x$bedFile <- NULL
    return(x)
  }
  x[, as.vector(rbind(2L * rare - 1L, 2L * rare))] <- 0L
  x
}
