## The genotype containers the scans accept, each turned into the genotype
## matrix they work on: one row per individual, two integer allele codes per
## marker, columns named "<marker>.1" and "<marker>.2" when the container
## names its markers (the scans take the marker names from there).

asGenotypeMatrix <- function(x, ...) UseMethod("asGenotypeMatrix")

## Numeric matrices pass unchanged: the scans check them. So does anything
## that is no genotype container, for the scans to refuse with their message.
asGenotypeMatrix.default <- function(x, ...) x

asGenotypeMatrix.tavilorPed <- function(x, ...) x$genotypes

asGenotypeMatrix.data.frame <- function(x, ...) {
  textual <- vapply(x, function(column) is.character(column) || is.factor(column), logical(1))
  if (length(textual) && all(textual))
    return(asGenotypeMatrix(as.matrix(data.frame(lapply(x, as.character),
                                                 check.names = FALSE))))
  if (all(vapply(x, is.numeric, logical(1)))) return(as.matrix(x))
  stop("'x' must be a data frame of genotype strings or of allele codes, not of both",
       call. = FALSE)
}

## Allele marks that stand for a missing allele, and the separators that may
## stand between the two alleles of a genotype.
.missingAlleles <- c("0", "N", "-", "?", ".")
.alleleSeparator <- "[/| ,;:]"

## Genotype strings, one column per marker: "A/G", "A|G", "A G" or "AG", one
## character per allele; NA, "" and the missing marks above code a missing
## genotype or allele. Each marker's alleles are numbered 1, 2, ... in sorted
## order, so that a two-allele marker gets the codes 1 and 2 whatever letters
## it uses (the engine reads larger codes as further alleles).
asGenotypeMatrix.matrix <- function(x, ...) {
  if (!is.character(x)) return(x)
  pairs <- gsub(.alleleSeparator, "", x)
  pairs[is.na(pairs) | pairs == ""] <- "00"
  bad <- nchar(pairs, type = "bytes") != 2L
  if (any(bad))
    stop(sprintf(paste0("'x' must be an integer matrix of allele codes or a character matrix ",
                        "of genotypes, each two one-character alleles such as \"A/G\" or ",
                        "\"AG\"; \"%s\" is neither"), x[bad][1]), call. = FALSE)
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
  if (!is.null(colnames(x)))
    colnames(codes) <- paste0(rep(colnames(x), each = 2L), c(".1", ".2"))
  rownames(codes) <- rownames(x)
  codes
}

## A snpStats SnpMatrix holds one raw call per individual and SNP: 0 missing,
## 1, 2, 3 for the genotypes AA, AB, BB. Allele A becomes code 1, B code 2.
## Uncertain calls (codes above 3) have no two alleles and are refused.
asGenotypeMatrix.SnpMatrix <- function(x, ...) {
  calls <- as.integer(x@.Data)
  if (any(calls > 3L))
    stop("'x' holds uncertain SnpMatrix calls, which have no allele codes", call. = FALSE)
  nSnp <- ncol(x)
  codes <- matrix(0L, nrow(x), 2L * nSnp, dimnames = list(rownames(x), NULL))
  codes[, 2L * seq_len(nSnp) - 1L] <- c(0L, 1L, 1L, 2L)[calls + 1L]
  codes[, 2L * seq_len(nSnp)] <- c(0L, 1L, 2L, 2L)[calls + 1L]
  if (!is.null(colnames(x)))
    colnames(codes) <- paste0(rep(colnames(x), each = 2L), c(".1", ".2"))
  codes
}
