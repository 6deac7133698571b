## The genotype containers the scans accept, each turned into the genotype
## matrix they work on: one row per individual, two integer allele codes per
## marker, columns named "<marker>.1" and "<marker>.2" when the container
## names its markers (the scans take the marker names from there).

#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix <- function(x, ...) UseMethod("asGenotypeMatrix")

## Anything that is no genotype container passes unchanged, for the scans to
## refuse with their message.
#' @title Genotype containers as the scans see them
#'
#' @description
#' Turn a genotype container into the matrix of allele codes that
#' \code{\link{ldAll}}, \code{\link{ldBand}} and \code{\link{ldDist}} scan:
#' one row per individual, two columns per marker. The scans call it on
#' their argument \code{x}, so every form below can be given to them
#' directly.
#'
#' @param x a numeric matrix of allele codes (returned as it is) or of
#'   dosages; a pedigree read by \code{\link{readPed}}; genotypes read by
#'   \code{\link{readPlink}}, \code{\link{readPlinkText}} or
#'   \code{\link{readVcf}}; a character matrix or a data frame of
#'   character or factor columns with one genotype per individual and marker
#'   (one column per marker); a \code{SnpMatrix} of the snpStats package, or
#'   the raw matrix that a subset of one becomes when snpStats is not
#'   loaded.
#' @param dosage for a numeric matrix or data frame: \code{TRUE} to read it
#'   as dosages, one column per SNP; \code{FALSE} to read it as allele codes
#'   without the dosage check; \code{NULL} (the default) to read it as
#'   allele codes unless it looks like dosages, which is an error.
#' @param ... ignored.
#'
#' @details
#' Genotype strings hold two one-character alleles, side by side
#' (\code{"AG"}) or separated by one of \code{/ | , ; :} or a blank
#' (\code{"A/G"}, \code{"A|G"}, \code{"A G"}). \code{NA}, \code{""} and the
#' alleles \code{0}, \code{N}, \code{-}, \code{?} and \code{.} are missing.
#' Each marker's alleles are coded \code{1, 2, ...} in sorted order, through
#' \code{\link{convertGenotypes}}.
#'
#' A \code{SnpMatrix} call AA becomes the codes 1 1, AB 1 2 and BB 2 2; a
#' missing call 0 0. Uncertain calls are refused. A raw matrix is read as
#' such calls (0 to 3), as a subset of a \code{SnpMatrix} taken while
#' snpStats is not loaded arrives as one; a raw matrix with larger values
#' is refused with a message to attach snpStats.
#'
#' Genotypes read from files are decoded from PLINK's two-bit form (read from
#' the \code{.bed} file first when they were left there) as a
#' \code{SnpMatrix} is: homozygous for allele 1 to 1 1, heterozygous to 1 2,
#' homozygous for allele 2 to 2 2.
#'
#' A dosage is the number of copies of allele 2 at a SNP: 0 becomes the
#' allele codes 1 1, 1 becomes 1 2, 2 becomes 2 2 and \code{NA} the missing
#' codes 0 0; a fractional dosage (an expected count from imputation) is
#' rounded to the nearest of these, as \code{round} rounds. This is the
#' count that \code{as(x, "numeric")} gives for a \code{SnpMatrix} (allele
#' B), so the two read alike. A value outside 0 to 2 is an error naming its
#' row and column.
#'
#' Read as allele codes, a dosage matrix would pair up its SNPs into markers
#' and make every homozygote of allele 1 a missing code. So a numeric matrix
#' holding only values from 0 to 2 is refused (with a message that says to
#' give \code{dosage = TRUE}, or \code{dosage = FALSE} for allele codes)
#' when it looks like dosages: some values are fractional; or it has an odd
#' number of columns; or at least a quarter of its zeros stand without the
#' zero of their partner column (missing allele codes come in pairs, both
#' codes of a genotype) and the share of such zeros differs between columns
#' beyond chance (a chi-square test, p below 1e-6; zeros dropped one code at
#' a time fall alike on every column, homozygotes follow each SNP's allele
#' frequency). Only the leading columns of at most 2^22 cells are examined.
#' Allele codes above 2 are never taken for dosages. \code{dosage = FALSE}
#' marks the matrix (attribute \code{"alleleCodes"}) so that the scans
#' skip the check too. On real data (\code{bench/dosage-guard.R}), no window
#' of 10 to 200 markers of HapMap allele codes, and neither the example
#' pedigree nor the \code{hla.demo} loci, is refused, while windows of 10
#' SNPs of HapMap dosages are refused 75 to 100 per cent of the time, and
#' windows of 50 or more at least 89 per cent of the time.
#'
#' Marker names come along: the names \code{"<marker>.1"} and
#' \code{"<marker>.2"} of the columns, from which the scans take the marker
#' names, are built from the pedigree header, the column names of a
#' character matrix or the SNP names of a \code{SnpMatrix}.
#'
#' @return
#' An integer matrix of allele codes (a numeric matrix of allele codes
#' is returned unchanged, with the attribute \code{"alleleCodes"} when
#' \code{dosage = FALSE}).
#'
#' @examples
#' genotypes <- cbind(rs1 = c("A/G", "G/G", "A/A", NA, "A/G"),
#'                  rs2 = c("CT", "TT", "CC", "CT", "CC"))
#' asGenotypeMatrix(genotypes)
#' ldAll(genotypes[rep(1:5, 10), ])$delta2
#' if (requireNamespace("snpStats", quietly = TRUE)) {
#' data("ld.example", package = "snpStats")
#' ldBand(ceph.1mb[, 1:20], bandWidth = 5)
#' # dosages (copies of allele B) of the same SNPs
#' dosages <- as(ceph.1mb[, 1:20], "numeric")
#' try(ldAll(dosages))
#' ldBand(asGenotypeMatrix(dosages, dosage = TRUE), bandWidth = 5)
#' }
#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.default <- function(x, ...) x

#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.tavilorPed <- function(x, ...) x$genotypes

## The genotypes of a reader's object (readPlink, readPlinkText, readVcf) as
## allele codes; .bed genotypes are decoded (read from the file first when
## they were not loaded).
#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.tavilorGenotypes <- function(x, ...) genotypeCodes(x)

## The genotypes as ldAll, ldBand and ldDist take them: a readPlink() object
## in PLINK's two-bit form (loaded or left in the .bed file) as it is, for
## the native scan to lay its blocks out into bit planes on the scan's
## threads, with no allele-code matrix made; anything else as the genotype
## matrix of asGenotypeMatrix(), 'dosage' (the scans' argument) passed on.
scanGenotypes <- function(x, dosage = NULL) {
  dosage <- checkDosage(dosage, x)
  if (isTwoBitGenotypes(x)) x else asGenotypeMatrix(x, dosage = dosage)
}

## The scans' 'dosage': NULL (the guard decides), TRUE (a matrix or data frame
## of dosages, one column per SNP) or FALSE (allele codes, without the guard).
## Only a plain matrix or data frame can hold dosages; every other genotype
## container holds allele codes or calls.
checkDosage <- function(dosage, x) {
  if (is.null(dosage)) {
    return(NULL)
  }
  if (!is.logical(dosage) || length(dosage) != 1L || is.na(dosage)) {
    stop("'dosage' must be TRUE, FALSE or NULL", call. = FALSE)
  }
  plain <- is.data.frame(x) || is.matrix(x) && !isS4(x)
  if (dosage && !plain) {
    stop(sprintf(paste0(
      "'dosage = TRUE' reads a numeric matrix or data frame of dosages, ",
      "one column per SNP; 'x' is a %s, which holds allele codes: leave ",
      "'dosage' out"
    ), class(x)[1L]), call. = FALSE)
  }
  dosage
}

isTwoBitGenotypes <- function(x) {
  inherits(x, "tavilorGenotypes") && genotypeForm(x) != "codes"
}

## The number of markers of the genotypes of a scan or of its result (an
## allele-code matrix or a readPlink() object in two-bit form); NULL for
## anything else, which the scans refuse.
scanMarkerCount <- function(x) {
  if (inherits(x, "tavilorGenotypes")) {
    return(nGenotypeMarkers(x))
  }
  if (is.matrix(x)) {
    return(ncol(x) %/% 2L)
  }
  NULL
}

#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.data.frame <- function(x, dosage = NULL, ...) {
  textual <- vapply(x, function(column) is.character(column) || is.factor(column), logical(1))
  if (length(textual) && all(textual)) {
    return(asGenotypeMatrix(as.matrix(data.frame(lapply(x, as.character),
      check.names = FALSE
    )), dosage = dosage))
  }
  if (all(vapply(x, is.numeric, logical(1)))) {
    return(asGenotypeMatrix(as.matrix(x), dosage = dosage))
  }
  stop("'x' must be a data frame of genotype strings or of allele codes, not of both",
    call. = FALSE
  )
}

## Allele marks that stand for a missing allele, and the separators that may
## stand between the two alleles of a genotype.
.missingAlleles <- c("0", "N", "-", "?", ".")
.alleleSeparator <- "[/| ,;:]"

## Numeric matrices are allele codes and pass unchanged (the scans check
## them), unless they look like dosages (looksLikeDosages), which stops with
## a message that says what to call: 'dosage = TRUE' reads them as dosages,
## 'dosage = FALSE' as allele codes without that check (the matrix is then
## marked with the attribute "alleleCodes", so that the scans skip it too).
## A raw matrix holds the calls of a SnpMatrix that lost its class (a subset
## taken without snpStats loaded).
## Character matrices hold genotype strings, one column per marker: "A/G",
## "A|G", "A G" or "AG", one character per allele; NA, "" and the missing
## marks above code a missing genotype or allele. Each marker's alleles are
## numbered 1, 2, ... in sorted order, so that a two-allele marker gets the
## codes 1 and 2 whatever letters it uses (the engine reads larger codes as
## further alleles).
#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.matrix <- function(x, dosage = NULL, ...) {
  if (!is.null(dosage)) dosage <- checkFlag(dosage, "dosage")
  if (isTRUE(dosage)) {
    return(dosageCodes(x))
  }
  if (is.raw(x)) {
    return(snpCallCodes(x))
  }
  if (!is.character(x)) {
    if (identical(dosage, FALSE)) {
      attr(x, "alleleCodes") <- TRUE
    } else {
      stopIfDosages(x)
    }
    return(x)
  }
  pairs <- gsub(.alleleSeparator, "", x)
  pairs[is.na(pairs) | pairs == ""] <- "00"
  bad <- nchar(pairs, type = "bytes") != 2L
  if (any(bad)) {
    stop(sprintf(paste0(
      "'x' must be an integer matrix of allele codes or a character matrix ",
      "of genotypes, each two one-character alleles such as \"A/G\" or ",
      "\"AG\"; \"%s\" is neither"
    ), x[bad][1]), call. = FALSE)
  }
  nMarker <- ncol(x)
  codes <- matrix(0L, nrow(x), 2L * nMarker)
  for (m in seq_len(nMarker)) {
    alleles <- unique(c(substr(pairs[, m], 1L, 1L), substr(pairs[, m], 2L, 2L)))
    levels <- sort(setdiff(alleles, .missingAlleles), method = "radix")
    if (!length(levels)) next
    marker <- convertGenotypes(pairs[, m], levels, byrow = TRUE)
    marker[is.na(marker)] <- 0L
    codes[, c(2L * m - 1L, 2L * m)] <- marker
  }
  if (!is.null(colnames(x))) {
    colnames(codes) <- paste0(rep(colnames(x), each = 2L), c(".1", ".2"))
  }
  rownames(codes) <- rownames(x)
  codes
}

## A snpStats SnpMatrix holds one raw call per individual and SNP: 0 missing,
## 1, 2, 3 for the genotypes AA, AB, BB. Allele A becomes code 1, B code 2.
## Uncertain calls (codes above 3) have no two alleles and are refused.
#' @rdname asGenotypeMatrix
#' @export
asGenotypeMatrix.SnpMatrix <- function(x, ...) {
  calls <- as.integer(x@.Data)
  if (any(calls > 3L)) {
    stop("'x' holds uncertain SnpMatrix calls, which have no allele codes", call. = FALSE)
  }
  callCodes(calls, dim(x), rownames(x), colnames(x))
}

## A raw matrix of SnpMatrix calls, as a subset of a SnpMatrix taken without
## snpStats loaded gives (it keeps the dimnames).
snpCallCodes <- function(x) {
  calls <- as.integer(x)
  if (any(calls > 3L)) {
    stop(paste(
      "'x' is a raw matrix with values above 3, so not the calls of a SnpMatrix",
      "that can be read without snpStats: attach snpStats (library(snpStats))",
      "before subsetting a SnpMatrix, or give the SnpMatrix itself"
    ), call. = FALSE)
  }
  callCodes(calls, dim(x), rownames(x), colnames(x))
}

## Allele codes of SnpMatrix calls (an integer vector, column by column).
callCodes <- function(calls, dims, individualNames, snpNames) {
  nSnp <- dims[2L]
  codes <- matrix(0L, dims[1L], 2L * nSnp,
    dimnames = list(
      individualNames,
      if (!is.null(snpNames)) alleleColumns(snpNames)
    )
  )
  codes[, 2L * seq_len(nSnp) - 1L] <- c(0L, 1L, 1L, 2L)[calls + 1L]
  codes[, 2L * seq_len(nSnp)] <- c(0L, 1L, 2L, 2L)[calls + 1L]
  codes
}

## Dosages, one column per SNP holding the number of copies of allele 2 (0,
## 1 or 2; NA missing), as allele codes: 0 to 1 1, 1 to 1 2, 2 to 2 2, NA to
## 0 0. Fractional dosages (imputed, expected counts) are rounded to the
## nearest call.
dosageCodes <- function(x) {
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x) && all(is.na(x)))) {
    stop("'dosage = TRUE' needs a numeric matrix of dosages, one column per SNP",
      call. = FALSE
    )
  }
  calls <- round(x)
  bad <- which(!is.na(x) & (!is.finite(x) | calls < 0 | calls > 2), arr.ind = TRUE)
  if (length(bad)) {
    where <- bad[order(bad[, 2L], bad[, 1L])[1L], ]
    stop(
      sprintf(paste(
        "dosages must lie between 0 and 2 (or be NA); 'x' holds %s in row %d,",
        "column %d"
      ), format(x[where[1L], where[2L]]), where[1L], where[2L]),
      call. = FALSE
    )
  }
  calls <- as.integer(calls)
  calls[is.na(calls)] <- -1L
  nSnp <- ncol(x)
  codes <- matrix(0L, nrow(x), 2L * nSnp,
    dimnames = list(
      rownames(x),
      if (!is.null(colnames(x))) alleleColumns(colnames(x))
    )
  )
  codes[, 2L * seq_len(nSnp) - 1L] <- c(0L, 1L, 1L, 2L)[calls + 2L]
  codes[, 2L * seq_len(nSnp)] <- c(0L, 1L, 2L, 2L)[calls + 2L]
  codes
}

## The guard against dosages read as allele codes. A dosage matrix has one
## column per SNP and the values 0, 1 and 2, where 0 is a homozygote; read
## as allele codes, pairs of SNPs become markers and every 0 a missing code.
## Real missing allele codes come a genotype at a time (both codes of a
## marker 0), so zeros without their partner are rare in allele codes;
## where they are common, they are either missing codes dropped one at a
## time (test data), which fall alike on every column, or dosages, whose
## zeros follow each SNP's allele frequency. So a numeric matrix looks like
## dosages when it holds only values from 0 to 2 and either some are
## fractional, or it has an odd number of columns, or at least a quarter of
## its zeros lack their partner and the share of such zeros differs between
## columns beyond chance (a chi-square test of equal shares, p < 1e-6).
## Only the leading columns of at most .dosageCheckCells cells are looked
## at, so that the guard costs the same for any size of matrix (the scans
## read every code once, natively): the share is a property of the whole
## matrix.
.dosageCheckCells <- 2^20

looksLikeDosages <- function(x) dosageEvidence(x) != "none"

## What makes x look like dosages: "fractional", "odd" (number of columns),
## "zeros" (the test above), or "none".
dosageEvidence <- function(x) {
  if (!is.matrix(x) || !is.numeric(x) || !length(x)) {
    return("none")
  }
  nColumns <- min(ncol(x), max(2L, 2L * (.dosageCheckCells %/% (2 * nrow(x)))))
  block <- x[, seq_len(nColumns), drop = FALSE]
  # min and max read the values without a copy (range would make one)
  smallest <- suppressWarnings(min(block, na.rm = TRUE))
  largest <- suppressWarnings(max(block, na.rm = TRUE))
  if (!is.finite(smallest) || !is.finite(largest) || smallest < 0 || largest > 2) {
    return("none")
  }
  if (is.double(block) && any(block != trunc(block), na.rm = TRUE)) {
    return("fractional")
  }
  if (ncol(x) %% 2L == 1L) {
    return("odd")
  }
  # zeros (0 or NA) per column and of both columns of each marker, counted
  # natively in one pass
  counts <- .Call(C_codeZeros, x, as.integer(nColumns))
  zeros <- counts$zeros
  both <- counts$both
  odd <- seq(1L, nColumns, by = 2L)
  partner <- as.vector(rbind(odd + 1L, odd))
  lone <- zeros - rep(both, each = 2L)
  anyZero <- sum(zeros[odd] + zeros[odd + 1L] - both)
  if (anyZero == 0 || sum(lone) / anyZero < 0.25) {
    return("none")
  }
  # the share of zeros among the individuals whose partner code is not 0
  typed <- nrow(block) - zeros[partner]
  lone <- lone[typed > 0]
  typed <- typed[typed > 0]
  share <- sum(lone) / sum(typed)
  if (length(typed) < 2L || share <= 0 || share >= 1) {
    return("none")
  }
  statistic <- sum((lone - typed * share)^2 / (typed * share * (1 - share)))
  if (stats::pchisq(statistic, length(typed) - 1L, lower.tail = FALSE) < 1e-6) {
    "zeros"
  } else {
    "none"
  }
}

## The message of the guard, for the evidence found; it begins as the scans'
## own messages about odd columns and fractional codes do.
dosageMessage <- function(x, arg = "x", evidence = dosageEvidence(x)) {
  what <- switch(evidence,
    odd = paste0(oddColumnsMessage(arg, ncol(x)), ", and its values 0, 1 and 2 look like dosages"),
    fractional = paste0(
      codeCheckMessage("notWhole", arg),
      ", and its values between 0 and 2 look like dosages"
    ),
    sprintf("'%s' looks like a matrix of dosages", arg)
  )
  sprintf(
    paste0(
      "%s (one column per SNP, holding 0, 1 or 2 copies of allele 2), not allele ",
      "codes (two columns per marker, 0 for a missing code): scan with ",
      "'dosage = TRUE' (or give asGenotypeMatrix(%s, dosage = TRUE) to the scans), ",
      "or with 'dosage = FALSE' if these are allele codes"
    ),
    what, arg
  )
}

## For the scans: stops when x looks like dosages and is not marked as allele
## codes.
stopIfDosages <- function(x, arg = "x") {
  if (isTRUE(attr(x, "alleleCodes"))) {
    return(invisible(x))
  }
  evidence <- dosageEvidence(x)
  if (evidence != "none") stop(dosageMessage(x, arg, evidence), call. = FALSE)
  invisible(x)
}
