## Readers of the genotype files geneticists hold: PLINK binary filesets
## (.bed/.bim/.fam), PLINK text filesets (.ped/.map) and VCF or BCF files.
## Each gives a "tavilorGenotypes" object, a list of
##   markers    data frame, one row per marker: chromosome (character),
##              marker (name), cM (genetic position, NA where the file has
##              none), position (base pair, integer), alleles (the marker's
##              alleles in code order, joined by commas: code k is the k-th);
##   samples    data frame, one row per individual: family, individual,
##              father, mother, sex (1 male, 2 female, 0 unknown) and
##              phenotype (NA for missing) for PLINK; individual and sex
##              (from the haploid calls on X, vcfSex) for VCF;
##   genotypes  the genotypes in one of two forms:
##              - PLINK's compact form, a raw matrix of ceiling(n / 4) rows and
##                one column per SNP holding the .bed block of each SNP
##                (two bits per individual: 00 allele-1 homozygote, 01
##                missing, 10 heterozygote, 11 allele-2 homozygote);
##              - allele codes in the package's layout, an integer matrix of
##                one row per individual and two columns per marker, codes
##                1..k, 0 missing, columns named "<marker>.1", "<marker>.2";
##              or NULL when the genotypes stay in the .bed file;
##   bedFile    the normalised path of that .bed file, else NULL;
##   calls      for VCF, the counts of missing calls (read as missing codes)
##              and of haploid calls (read as homozygotes, which the scans
##              fit as single haplotypes on X, Y and MT); for .ped, of
##              missing and half-missing genotypes; else NULL.
## The .bed codes decode to allele codes as snpStats decodes them: 00 to 1 1,
## 10 to 1 2, 11 to 2 2, 01 to 0 0.

## A marker pairs with at least a two-allele partner, and the engine fits at
## most 4096 two-marker haplotypes: a marker of more alleles than this could
## never be scanned, so the readers refuse it where they find it.
.maxMarkerAlleles <- 2048L

## PLINK's missing phenotypes.
.missingPhenotypes <- c("-9", "0", "NA", "na", "nan", "NaN")

# --- files ----------------------------------------------------------------

checkInputFile <- function(path, arg, what) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    stop(sprintf("'%s' must be the path of the %s", arg, what), call. = FALSE)
  }
  expanded <- path.expand(path)
  if (!file.exists(expanded)) {
    stop(sprintf("the %s '%s' does not exist", what, path), call. = FALSE)
  }
  if (dir.exists(expanded)) {
    stop(sprintf("the %s '%s' is a directory", what, path), call. = FALSE)
  }
  if (file.access(expanded, 4L) != 0L) {
    stop(sprintf("the %s '%s' is not readable", what, path), call. = FALSE)
  }
  normalizePath(expanded)
}

## The path of one file of a fileset: as given, else the prefix and extension.
filesetPath <- function(path, prefix, extension, arg) {
  if (!is.null(path)) {
    return(path)
  }
  if (is.null(prefix)) {
    stop(sprintf("give 'prefix' or '%s'", arg), call. = FALSE)
  }
  paste0(prefix, extension)
}

checkPrefix <- function(prefix, extensions) {
  if (is.null(prefix)) {
    return(NULL)
  }
  if (!is.character(prefix) || length(prefix) != 1L || is.na(prefix) || !nzchar(prefix)) {
    stop("'prefix' must be a single string, the path of the fileset without its extension",
      call. = FALSE
    )
  }
  # "data.bed" names the fileset "data" as well
  pattern <- paste0("\\.(", paste(extensions, collapse = "|"), ")$")
  sub(pattern, "", prefix)
}

## The layouts of the PLINK text files, as the native reader takes them: a
## kind ("text", "real", "whole" number or "phenotype", a real or one of the
## missing phenotypes) and a label for messages per field.
textLayout <- function(kinds, labels) list(kinds = kinds, labels = labels)

.sampleLayout <- textLayout(
  c(rep("text", 5L), "phenotype"),
  c(
    "family ID (1st field)", "individual ID (2nd field)", "father's ID (3rd field)",
    "mother's ID (4th field)", "sex (5th field)", "phenotype (6th field)"
  )
)

.bimLayout <- textLayout(
  c("text", "text", "real", "whole", "text", "text"),
  c(
    "chromosome (1st field)", "marker name (2nd field)", "genetic position (3rd field)",
    "base-pair position (4th field)", "allele 1 (5th field)", "allele 2 (6th field)"
  )
)

## A .map of 4 fields (chromosome, name, cM, position), or of 3 without cM.
.mapLayouts <- list(
  textLayout(
    c("text", "text", "real", "whole"),
    c(
      "chromosome (1st field)", "marker name (2nd field)",
      "genetic position (3rd field)", "base-pair position (last field)"
    )
  ),
  textLayout(
    c("text", "text", "whole"),
    c(
      "chromosome (1st field)", "marker name (2nd field)",
      "base-pair position (last field)"
    )
  )
)

## The columns of a .fam, .bim or .map, read where the file is (a pipe as it
## comes): fields split at runs of blanks and tabs, lines without fields
## skipped, every other line of the layout's field count.
readTextTable <- function(path, what, layouts) {
  .Call(C_readPlinkTable, path, what, layouts, .missingPhenotypes)
}

## The six leading fields of a .fam or .ped line as the sample table.
sampleTable <- function(columns) {
  sex <- match(columns[[5L]], c("1", "2"), nomatch = 0L)
  data.frame(
    family = columns[[1L]], individual = columns[[2L]], father = columns[[3L]],
    mother = columns[[4L]], sex = sex, phenotype = columns[[6L]],
    stringsAsFactors = FALSE
  )
}

readFam <- function(path) {
  sampleTable(readTextTable(path, ".fam file", list(.sampleLayout)))
}

readBim <- function(path) {
  columns <- readTextTable(path, ".bim file", list(.bimLayout))
  data.frame(
    chromosome = columns[[1L]], marker = columns[[2L]], cM = columns[[3L]],
    position = columns[[4L]], alleles = paste(columns[[5L]], columns[[6L]], sep = ","),
    stringsAsFactors = FALSE
  )
}

readMap <- function(path) {
  columns <- readTextTable(path, ".map file", .mapLayouts)
  cM <- if (length(columns) == 3L) rep(NA_real_, length(columns[[1L]])) else columns[[3L]]
  data.frame(
    chromosome = columns[[1L]], marker = columns[[2L]], cM = cM,
    position = columns[[length(columns)]], stringsAsFactors = FALSE
  )
}

## Stops unless the file is a regular one, for readers that need to seek in it.
checkRegularFile <- function(path, what, reader) {
  kind <- .Call(C_fileKind, path)
  if (kind != "regular") {
    stop(
      sprintf(
        "the %s '%s' is %s, not a regular file: %s reads it at any place, so save it to a file first",
        what, path, if (kind == "pipe") "a pipe" else "a device or socket", reader
      ),
      call. = FALSE
    )
  }
}

# --- the object -------------------------------------------------------------

newGenotypes <- function(markers, samples, genotypes = NULL, bedFile = NULL, calls = NULL) {
  rownames(markers) <- NULL
  rownames(samples) <- NULL
  structure(
    list(
      markers = markers, samples = samples, genotypes = genotypes,
      bedFile = bedFile, calls = calls
    ),
    class = "tavilorGenotypes"
  )
}

## "bed" (compact form in memory), "bedFile" (in the .bed file) or "codes".
genotypeForm <- function(x) {
  if (!is.null(x$bedFile)) {
    return("bedFile")
  }
  if (is.raw(x$genotypes)) "bed" else "codes"
}

nGenotypeIndividuals <- function(x) nrow(x$samples)

nGenotypeMarkers <- function(x) nrow(x$markers)

## The column names of allele codes: "<marker>.1", "<marker>.2".
alleleColumns <- function(markerNames) {
  if (!length(markerNames)) {
    return(character())
  }
  paste0(rep(markerNames, each = 2L), c(".1", ".2"))
}

## The .bed blocks of the given markers (1-based), from memory or the file.
bedBlocks <- function(x, markers) {
  if (!is.null(x$bedFile)) {
    return(.Call(
      C_readBedSnps, x$bedFile, nGenotypeIndividuals(x), nGenotypeMarkers(x),
      as.integer(markers)
    ))
  }
  blocks <- x$genotypes[, markers, drop = FALSE]
  dimnames(blocks) <- NULL
  blocks
}

## Genotype calls of the given markers of a .bed object, as a raw matrix of
## one row per individual and one column per marker: 0 missing, 1, 2, 3 for
## the allele codes 1 1, 1 2, 2 2 (the calls of a snpStats SnpMatrix).
genotypeCalls <- function(x, markers) {
  .Call(C_decodeBedSnps, bedBlocks(x, markers), nGenotypeIndividuals(x), FALSE)
}

## The allele codes of the given markers, in the package's layout.
genotypeCodes <- function(x, markers = seq_len(nGenotypeMarkers(x))) {
  if (genotypeForm(x) == "codes") {
    return(x$genotypes[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE])
  }
  codes <- .Call(C_decodeBedSnps, bedBlocks(x, markers), nGenotypeIndividuals(x), TRUE)
  dimnames(codes) <- list(x$samples$individual, alleleColumns(x$markers$marker[markers]))
  codes
}

## Two-bit .bed codes packed four to a byte from genotype calls (a raw
## matrix, one row per individual): call 0 to 01, 1 to 00, 2 to 10, 3 to 11.
packBedCalls <- function(calls) {
  nIndividuals <- nrow(calls)
  bytes <- (nIndividuals + 3L) %/% 4L
  codes <- matrix(1L, 4L * bytes, ncol(calls))
  codes[seq_len(nIndividuals), ] <- c(1L, 0L, 2L, 3L)[as.integer(calls) + 1L]
  # individual 4k + j of a block sits at bits 2j, 2j + 1 of byte k; the
  # padding after the last individual is 00
  codes[-seq_len(nIndividuals), ] <- 0L
  dim(codes) <- c(4L, bytes * ncol(calls))
  packed <- codes[1L, ] + 4L * codes[2L, ] + 16L * codes[3L, ] + 64L * codes[4L, ]
  matrix(as.raw(packed), bytes, ncol(calls))
}

## Indices from a subscript of individuals or markers: numbers, logicals or
## names; a name must pick one of 'names', else the message says what to do
## ('fix').
subscriptIndices <- function(index, names, what, fix) {
  all <- seq_along(names)
  if (is.null(index)) {
    return(all)
  }
  if (is.character(index)) {
    if (anyNA(index)) stop(sprintf("%s names must not be NA", what), call. = FALSE)
    found <- match(index, names)
    unknown <- unique(index[is.na(found)])
    if (length(unknown)) {
      stop(sprintf(
        "no %s is named %s (of %d in 'x')", what,
        quotedList(unknown), length(names)
      ), call. = FALSE)
    }
    repeated <- unique(index[index %in% names[duplicated(names)]])
    if (length(repeated)) {
      stop(sprintf(
        "%s %s name%s more than one %s of 'x': %s", what,
        quotedList(repeated), if (length(repeated) == 1L) "s" else "",
        what, fix
      ), call. = FALSE)
    }
    return(found)
  }
  if (!is.numeric(index) && !is.logical(index)) {
    stop(sprintf("a %s subscript must be numbers, logicals or names", what), call. = FALSE)
  }
  if (is.logical(index) && length(index) > length(names)) {
    stop(sprintf(
      "the logical %s subscript is longer than the %d %ss of 'x'", what,
      length(names), what
    ), call. = FALSE)
  }
  selected <- all[index]
  if (anyNA(selected)) {
    stop(sprintf("%s subscript out of bounds: there are %d", what, length(names)),
      call. = FALSE
    )
  }
  selected
}

## Up to the first three of some names, quoted, for messages.
quotedList <- function(names, most = 3L) {
  shown <- paste0("\"", utils::head(names, most), "\"", collapse = ", ")
  if (length(names) > most) {
    paste0(shown, sprintf(" and %d more", length(names) - most))
  } else {
    shown
  }
}

## The individuals a subscript picks: by number or logical, or by name: an
## individual id, or "family:individual" where the file has families (as
## individual ids of different families may repeat, and then only this names
## one of them).
sampleIndices <- function(index, samples) {
  fix <- "name them as \"family:individual\", or by number"
  if (!is.character(index) || is.null(samples$family)) {
    return(subscriptIndices(index, samples$individual, "individual", fix))
  }
  if (anyNA(index)) stop("individual names must not be NA", call. = FALSE)
  byKey <- match(index, paste(samples$family, samples$individual, sep = ":"))
  byId <- match(index, samples$individual)
  unknown <- unique(index[is.na(byKey) & is.na(byId)])
  if (length(unknown)) {
    stop(sprintf(
      "no individual is named %s (of %d in 'x')", quotedList(unknown),
      nrow(samples)
    ), call. = FALSE)
  }
  shared <- samples$individual[duplicated(samples$individual)]
  ambiguous <- unique(index[is.na(byKey) & index %in% shared])
  if (length(ambiguous)) {
    stop(
      sprintf(
        "individual %s name%s more than one individual of 'x': %s",
        quotedList(ambiguous), if (length(ambiguous) == 1L) "s" else "", fix
      ),
      call. = FALSE
    )
  }
  ifelse(is.na(byKey), byId, byKey)
}

## What to do about a marker name that several markers have.
.makeUnique <- paste(
  "make the names unique first, e.g.",
  "x$markers$marker <- make.unique(x$markers$marker), or select by number"
)

#' @rdname tavilorGenotypes
#' @export
`[.tavilorGenotypes` <- function(x, i, j, drop = FALSE) {
  individuals <- sampleIndices(if (missing(i)) NULL else i, x$samples)
  markers <- subscriptIndices(
    if (missing(j)) NULL else j, x$markers$marker, "marker",
    .makeUnique
  )
  takeGenotypes(x, individuals, markers)
}

## The object of the given individuals and markers (indices). The counts of
## calls read as missing are those of the file: they are kept while every
## marker and individual is, and left out of any smaller selection.
takeGenotypes <- function(x, individuals, markers) {
  if (!length(markers)) stop("the selection holds no marker", call. = FALSE)
  if (!length(individuals)) stop("the selection holds no individual", call. = FALSE)
  whole <- identical(individuals, seq_len(nGenotypeIndividuals(x))) &&
    identical(markers, seq_len(nGenotypeMarkers(x)))
  calls <- if (whole) x$calls
  samples <- x$samples[individuals, , drop = FALSE]
  markerTable <- x$markers[markers, , drop = FALSE]
  if (genotypeForm(x) == "codes") {
    codes <- genotypeCodes(x, markers)[individuals, , drop = FALSE]
    return(newGenotypes(markerTable, samples, codes, calls = calls))
  }
  blocks <- bedBlocks(x, markers)
  if (!identical(individuals, seq_len(nGenotypeIndividuals(x)))) {
    decoded <- .Call(C_decodeBedSnps, blocks, nGenotypeIndividuals(x), FALSE)
    blocks <- packBedCalls(decoded[individuals, , drop = FALSE])
  }
  newGenotypes(markerTable, samples, blocks, calls = calls)
}

## Regions as "chromosome", "chromosome:start-end", "chromosome:start-" or
## "chromosome:-end" (commas within numbers allowed, as in "10:1,000-2,000"),
## each as list(chromosome, start, end), the bounds included.
parseRegions <- function(region, chromosomes) {
  if (!is.character(region) || !length(region) || anyNA(region)) {
    stop(paste(
      "'region' must be regions such as \"10\", \"10:1000000-2000000\" or",
      "\"10:1000000-\""
    ), call. = FALSE)
  }
  lapply(region, function(text) {
    bad <- function(why) {
      stop(
        sprintf(paste(
          "'region' \"%s\" %s; write regions as \"10\",",
          "\"10:1000000-2000000\" or \"10:1000000-\""
        ), text, why),
        call. = FALSE
      )
    }
    parts <- regmatches(text, regexec("^([^:]+)(:([0-9,]*)-([0-9,]*))?$", text))[[1L]]
    if (!length(parts)) {
      # a chromosome whose name holds ":" is named whole
      if (text %in% chromosomes) {
        parts <- c(text, text, "", "", "")
      } else {
        bad("is not a chromosome or a range on one")
      }
    }
    chromosome <- parts[2L]
    if (!chromosome %in% chromosomes) {
      stop(sprintf(
        "'region' \"%s\": 'x' has no chromosome \"%s\" (it has %s)", text,
        chromosome, quotedList(unique(chromosomes), 6L)
      ), call. = FALSE)
    }
    bound <- function(value, default) {
      if (!nzchar(value)) {
        return(default)
      }
      value <- gsub(",", "", value, fixed = TRUE)
      if (!nzchar(value)) bad("has a malformed bound")
      as.double(value)
    }
    start <- bound(parts[4L], -Inf)
    end <- bound(parts[5L], Inf)
    if (nzchar(parts[3L]) && parts[3L] == ":-") bad("gives neither a start nor an end")
    if (start > end) {
      bad(sprintf(
        "starts after it ends (%s > %s)", formatBound(start),
        formatBound(end)
      ))
    }
    list(chromosome = chromosome, start = start, end = end)
  })
}

formatBound <- function(value) format(value, big.mark = ",", scientific = FALSE, trim = TRUE)

#' @rdname tavilorGenotypes
#' @export
subset.tavilorGenotypes <- function(x, markers = NULL, samples = NULL, chromosome = NULL,
                                    region = NULL, ...) {
  if (length(list(...))) {
    stop(sprintf(
      paste(
        "subset() of genotypes takes 'markers', 'samples', 'chromosome' and",
        "'region', not %s"
      ),
      paste0("'", names(list(...)), "'", collapse = ", ")
    ), call. = FALSE)
  }
  chromosomes <- as.character(x$markers$chromosome)
  keep <- rep(TRUE, nGenotypeMarkers(x))
  if (!is.null(markers)) {
    chosen <- subscriptIndices(markers, x$markers$marker, "marker", .makeUnique)
    keep <- seq_along(keep) %in% chosen
  }
  if (!is.null(chromosome)) {
    if (!is.atomic(chromosome) || !length(chromosome) || anyNA(chromosome)) {
      stop("'chromosome' must be the names of chromosomes of 'x'", call. = FALSE)
    }
    chromosome <- as.character(chromosome)
    unknown <- setdiff(chromosome, chromosomes)
    if (length(unknown)) {
      stop(sprintf(
        "'chromosome': 'x' has no chromosome %s (it has %s)", quotedList(unknown),
        quotedList(unique(chromosomes), 6L)
      ), call. = FALSE)
    }
    keep <- keep & chromosomes %in% chromosome
  }
  if (!is.null(region)) {
    inside <- rep(FALSE, length(keep))
    for (r in parseRegions(region, chromosomes)) {
      inside <- inside | chromosomes == r$chromosome & x$markers$position >= r$start &
        x$markers$position <= r$end
    }
    keep <- keep & inside
  }
  if (!any(keep)) {
    stop(paste(
      "the selection holds no marker: 'markers', 'chromosome' and 'region' have no",
      "marker in common"
    ), call. = FALSE)
  }
  individuals <- if (is.null(samples)) {
    seq_len(nGenotypeIndividuals(x))
  } else {
    sampleIndices(samples, x$samples)
  }
  takeGenotypes(x, individuals, which(keep))
}

#' @rdname tavilorGenotypes
#' @export
dim.tavilorGenotypes <- function(x) c(nGenotypeIndividuals(x), nGenotypeMarkers(x))

#' @title Genotypes Read from PLINK, VCF and BCF Files
#'
#' @description
#' What \code{\link{readPlink}}, \code{\link{readPlinkText}} and
#' \code{\link{readVcf}} return: the markers, the samples and their
#' genotypes, in PLINK's compact two-bit form or as allele codes. The scans
#' (\code{\link{ldAll}}, \code{\link{ldBand}}, \code{\link{ldDist}},
#' \code{\link{ldGenome}}) take such an object as it is: two-bit genotypes
#' go from their blocks (in memory, or read from the \code{.bed} file) into
#' the scan's own layout on the scan's threads, with no matrix of allele
#' codes made, and every scan's result carries the names, chromosomes,
#' positions and alleles of the markers (see Details).
#'
#' @param x a \code{"tavilorGenotypes"} object; for \code{markerPositions},
#'   \code{markerChromosomes} and \code{markerAlleles}, any genotype
#'   container.
#' @param i,samples the individuals to keep: numbers, a logical vector, or
#'   sample IDs: an individual ID, or \code{"family:individual"} for PLINK
#'   files (the only way to name an individual whose ID another family
#'   shares).
#' @param j,markers the markers to keep: numbers, a logical vector, or
#'   marker names.
#' @param drop ignored: a subset is always such an object.
#' @param chromosome \code{NULL}, or the chromosomes whose markers to keep
#'   (names as in \code{x$markers$chromosome}, e.g. \code{"10"} or
#'   \code{c("1", "X")}).
#' @param region \code{NULL}, or regions whose markers to keep, each
#'   \code{"chromosome"}, \code{"chromosome:start-end"},
#'   \code{"chromosome:start-"} or \code{"chromosome:-end"} in base pairs,
#'   both ends included; commas within numbers are allowed
#'   (\code{"10:1,000,000-2,000,000"}). Several regions keep the markers of
#'   any of them.
#' @param ... ignored by \code{print}; \code{subset} takes no other
#'   argument.
#'
#' @details
#' The object is a list of
#' \describe{
#'   \item{\code{markers}}{a data frame of one row per marker:
#'     \code{chromosome} (character), \code{marker} (its name), \code{cM}
#'     (the genetic position; \code{NA} where the file has none),
#'     \code{position} (the base-pair position, integer) and \code{alleles}
#'     (the marker's alleles in code order, separated by commas: allele code
#'     k is the k-th).}
#'   \item{\code{samples}}{a data frame of one row per individual: for PLINK
#'     files \code{family}, \code{individual}, \code{father}, \code{mother},
#'     \code{sex} (1 male, 2 female, 0 unknown) and \code{phenotype}
#'     (\code{NA} when missing); for VCF files \code{individual}, the sample
#'     ID, and \code{sex}, read off the haploid calls on X
#'     (\code{\link{readVcf}}).}
#'   \item{\code{genotypes}}{either PLINK's compact form, a raw matrix of
#'     \code{ceiling(n / 4)} rows (for n individuals) and one column per SNP,
#'     each column the SNP's block of the \code{.bed} file (two bits per
#'     individual, the low bits first: 00 homozygous for allele 1, 01
#'     missing, 10 heterozygous, 11 homozygous for allele 2); or allele codes
#'     in the layout of the scans, an integer matrix of one row per
#'     individual and two columns per marker (codes 1 to k, 0 missing),
#'     columns named \code{"<marker>.1"} and \code{"<marker>.2"}; or
#'     \code{NULL} when the genotypes were left in the \code{.bed} file.}
#'   \item{\code{bedFile}}{the normalised path of that \code{.bed} file, or
#'     \code{NULL}.}
#'   \item{\code{calls}}{the counts of the missing calls and of the haploid
#'     calls (read as homozygotes) of a VCF file, of the missing and
#'     half-missing genotypes of a \code{.ped} file (read as missing codes);
#'     \code{NULL} for \code{.bed} files.}
#' }
#' \code{\link{asGenotypeMatrix}} gives the genotypes as allele codes
#' (decoding the two-bit form, read from the file first if need be).
#' \code{dim} gives the numbers of individuals and markers.
#'
#' \code{x[i, j]} keeps individuals and markers in the order asked for;
#' \code{subset(x, markers, samples, chromosome, region)} keeps the markers
#' that all the given conditions select, in the order of \code{x}. Both keep
#' the form: a subset of two-bit genotypes stays two-bit (one left in the
#' file is read into memory). A name that is not in \code{x}, a name that
#' more than one marker or individual has, a malformed or reversed region, a
#' chromosome that \code{x} does not have and a selection of no marker or
#' no individual are errors that say so. The counts of \code{calls} are
#' those of the file: a subset of fewer markers or individuals leaves them
#' out (\code{NULL}).
#'
#' A scan of such an object (\code{\link{ldAll}}, \code{\link{ldBand}},
#' \code{\link{ldDist}}, \code{\link{ldGenome}}, \code{\link{ldSnp}},
#' \code{\link{ldMatrix}}, \code{\link{ldBlocks}}, \code{\link{ldPrune}},
#' \code{\link{ldClump}}) takes the marker names, chromosomes, positions
#' and alleles from it: the results of \code{ldAll}, \code{ldBand} and
#' \code{ldDist} hold them as \code{chromosomes}, \code{positions} and
#' \code{alleles}, so that \code{as.data.frame} gives the chromosome,
#' position and alleles of both markers of each pair, \code{print} and
#' \code{summary} say where the markers lie, \code{plot} draws the
#' position track and \code{ldBlocks} finds blocks without being given
#' them again. Positions and chromosomes given to a function win. Marker
#' names that repeat make the scans warn; where a name looks a marker up
#' (the \code{index} of \code{ldSnp}, the markers of \code{ldClump}'s
#' results, \code{ldValue}, subsetting) a repeated name is an error: make
#' the names unique, e.g. \code{x$markers$marker <-
#' make.unique(x$markers$marker)}.
#'
#' \code{markerPositions}, \code{markerChromosomes} and
#' \code{markerAlleles} give the base-pair positions, the chromosomes and
#' the alleles (joined by commas) of the markers of such an object, and
#' \code{NULL} for a container that holds none (a matrix, a data frame, a
#' pedigree of \code{\link{readPed}}, a \code{SnpMatrix}): give them to
#' \code{\link{ldDist}} and \code{\link{ldGenome}}.
#'
#' @return
#' \code{print} returns \code{x} invisibly; \code{dim} an integer vector of
#' two; \code{[} and \code{subset} a \code{"tavilorGenotypes"} object;
#' \code{markerPositions} an integer vector or \code{NULL};
#' \code{markerChromosomes} and \code{markerAlleles} a character vector or
#' \code{NULL}.
#'
#' @seealso
#' \code{\link{readPlink}}, \code{\link{readPlinkText}},
#' \code{\link{readVcf}}, \code{\link{asGenotypeMatrix}}.
#'
#' @examples
#' dir <- tempfile()
#' dir.create(dir)
#' base <- file.path(dir, "small")
#' writeLines(c("F1 I1 0 0 1 -9 A G C C", "F2 I2 0 0 2 2 G G C T",
#'            "F3 I3 0 0 1 1 A G T T", "F4 I4 0 0 2 1 A A C C",
#'            "F5 I5 0 0 1 2 G G T T", "F6 I6 0 0 2 1 A G C T"),
#'          paste0(base, ".ped"))
#' writeLines(c("1 rs1 0 1000", "1 rs2 0 2000"), paste0(base, ".map"))
#' x <- readPlinkText(base)
#' dim(x)
#' x[c("I3", "I1"), "rs2"]
#' subset(x, region = "1:1500-2500")
#' subset(x, samples = "F2:I2", chromosome = "1")
#' markerPositions(x)
#' # the pairs' table has the chromosomes, positions and alleles of the markers
#' as.data.frame(ldAll(x))
#' @aliases tavilorGenotypes markerPositions.default markerPositions.tavilorGenotypes
#' @aliases markerChromosomes.default markerChromosomes.tavilorGenotypes
#' @aliases markerAlleles.default markerAlleles.tavilorGenotypes
#' @rdname tavilorGenotypes
#' @export
print.tavilorGenotypes <- function(x, ...) {
  markers <- x$markers
  chromosomes <- unique(markers$chromosome)
  shown <- if (length(chromosomes) > 6L) {
    paste(c(utils::head(chromosomes, 5L), "..."), collapse = ", ")
  } else {
    paste(chromosomes, collapse = ", ")
  }
  counted <- function(n, what) sprintf("%d %s%s", n, what, if (n == 1L) "" else "s")
  cat(sprintf(
    "Genotypes of %s at %s on %s (%s)\n",
    counted(nGenotypeIndividuals(x), "individual"),
    counted(nGenotypeMarkers(x), "marker"),
    counted(length(chromosomes), "chromosome"), shown
  ))
  form <- genotypeForm(x)
  if (form == "bedFile") {
    cat(sprintf("  read from '%s' as needed\n", x$bedFile))
  } else if (form == "bed") {
    cat(sprintf(
      "  in PLINK's two-bit form (%s)\n",
      format(structure(as.double(length(x$genotypes)), class = "object_size"),
        units = "auto"
      )
    ))
  } else {
    nAlleles <- lengths(strsplit(markers$alleles, ",", fixed = TRUE))
    span <- if (length(nAlleles)) range(nAlleles) else c(0L, 0L)
    cat(sprintf(
      "  as allele codes, %s alleles per marker\n",
      if (span[1L] == span[2L]) span[1L] else paste(span, collapse = " to ")
    ))
  }
  calls <- x$calls[x$calls > 0 & names(x$calls) != "haploid"]
  if (length(calls)) {
    cat(sprintf(
      "  read as missing: %s\n",
      paste(
        sprintf(
          "%s %s",
          format(calls, big.mark = ",", trim = TRUE, scientific = FALSE),
          c(
            missing = "missing calls", haploid = "haploid calls",
            halfMissing = "half-missing genotypes"
          )[names(calls)]
        ),
        collapse = ", "
      )
    ))
  }
  haploid <- x$calls["haploid"]
  if (isTRUE(haploid > 0)) {
    cat(sprintf(
      "  %s haploid calls, each one haplotype on X, Y and MT, else a homozygote\n",
      format(haploid, big.mark = ",", trim = TRUE, scientific = FALSE)
    ))
  }
  invisible(x)
}

## A readPed() object: its size, the range of its allele codes and how many
## are missing, in place of both matrices.
#' @export
print.tavilorPed <- function(x, ...) {
  genotypes <- x$genotypes
  nMarker <- ncol(genotypes) %/% 2L
  counted <- function(n, what) {
    sprintf(
      "%s %s%s", format(n, big.mark = ",", scientific = FALSE),
      what, if (n == 1) "" else "s"
    )
  }
  cat(sprintf(
    "Pedigree genotypes of %s at %s (and %s per individual)\n",
    counted(nrow(genotypes), "individual"), counted(nMarker, "marker"),
    counted(ncol(x$lead), "leading field")
  ))
  typed <- !is.na(genotypes) & genotypes > 0L
  if (any(typed)) {
    alleles <- vapply(seq_len(nMarker), function(m) {
      columns <- c(2L * m - 1L, 2L * m)
      length(unique(genotypes[, columns][typed[, columns]]))
    }, integer(1))
    span <- function(values) {
      values <- range(values)
      if (values[1L] == values[2L]) values[1L] else paste(values, collapse = " to ")
    }
    cat(sprintf(
      "  allele codes %s, %s alleles per marker\n", span(genotypes[typed]),
      span(alleles)
    ))
  }
  cells <- length(genotypes)
  missing <- cells - sum(typed)
  cat(sprintf(
    "  missing: %s of %s allele codes%s\n", format(missing, big.mark = ","),
    format(cells, big.mark = ","),
    if (cells > 0) {
      sprintf(" (%s%%)", format(100 * missing / cells, digits = 3))
    } else {
      ""
    }
  ))
  invisible(x)
}

# --- hooks for the scans ------------------------------------------------------

## Marker positions and chromosomes of a genotype container, for the scans
## to use when none are given; NULL for containers that hold none.
#' @rdname tavilorGenotypes
#' @export
markerPositions <- function(x) UseMethod("markerPositions")
#' @export
markerPositions.default <- function(x) NULL
#' @export
markerPositions.tavilorGenotypes <- function(x) x$markers$position

#' @rdname tavilorGenotypes
#' @export
markerChromosomes <- function(x) UseMethod("markerChromosomes")
#' @export
markerChromosomes.default <- function(x) NULL
#' @export
markerChromosomes.tavilorGenotypes <- function(x) x$markers$chromosome

#' @rdname tavilorGenotypes
#' @export
markerAlleles <- function(x) UseMethod("markerAlleles")
#' @export
markerAlleles.default <- function(x) NULL
#' @export
markerAlleles.tavilorGenotypes <- function(x) x$markers$alleles

## Chromosomes that some individuals carry once, as PLINK treats them: X (23)
## and Y (24) in males, MT (26, M) in everyone, with or without a "chr"
## prefix; XY (25), the pseudo-autosomal region, is diploid like every other
## code. .ploidyBySex gives each one's copies in males, females and
## individuals of unknown sex: 1 haploid (a call is one known haplotype), 2
## diploid, 0 untyped (calls set missing). Like PLINK, individuals of unknown
## sex are diploid on X and untyped on Y.
.haploidChromosomes <- list(X = c("X", "23"), Y = c("Y", "24"), MT = c("MT", "26", "M"))
.ploidyBySex <- rbind(
  X = c(male = 1L, female = 2L, unknown = 2L),
  Y = c(male = 1L, female = 0L, unknown = 0L),
  MT = c(male = 1L, female = 1L, unknown = 1L)
)

## The kind ("X", "Y", "MT") of each chromosome code, NA for diploid ones.
haploidChromosomeKind <- function(chromosome) {
  code <- toupper(sub("^chr", "", as.character(chromosome), ignore.case = TRUE))
  kinds <- rep(names(.haploidChromosomes), lengths(.haploidChromosomes))
  kinds[match(code, unlist(.haploidChromosomes))]
}

## The ploidy of a reader's object for the native scan (MarkerPanel::
## setPloidy): a group per kind of chromosome that occurs, markerGroups (0 for
## diploid markers) and ploidy, one column of copies per group over the
## individuals, by their sex (1 male, 2 female, else unknown), and the
## markers' chromosomes for the message of the scan; NULL for
## anything else or when no marker lies on such a chromosome.
scanPloidy <- function(x) {
  if (!inherits(x, "tavilorGenotypes")) {
    return(NULL)
  }
  kind <- haploidChromosomeKind(x$markers$chromosome)
  kinds <- intersect(rownames(.ploidyBySex), kind)
  if (!length(kinds)) {
    return(NULL)
  }
  sex <- x$samples$sex
  if (is.null(sex)) sex <- rep(0L, nGenotypeIndividuals(x))
  column <- ifelse(sex %in% 1L, "male", ifelse(sex %in% 2L, "female", "unknown"))
  ploidy <- .ploidyBySex[kinds, column, drop = FALSE]
  ploidy <- matrix(as.integer(t(ploidy)), length(sex), length(kinds),
    dimnames = list(NULL, kinds)
  )
  groups <- match(kind, kinds)
  groups[is.na(groups)] <- 0L
  list(markerGroups = as.integer(groups), ploidy = ploidy, chromosomes = x$markers$chromosome)
}

## The message of a scan about the heterozygous calls of haploid individuals
## it set missing ('counts' per marker), naming their chromosomes.
reportHaploidHeterozygotes <- function(counts, chromosomes, scan) {
  total <- sum(counts)
  if (!length(counts) || total == 0) {
    return(invisible())
  }
  where <- unique(chromosomes[counts > 0])
  message(sprintf(
    "%s: %s heterozygous haploid calls set missing (chromosome%s %s)", scan,
    format(total, big.mark = ",", scientific = FALSE),
    if (length(where) > 1L) "s" else "", paste(where, collapse = ", ")
  ))
}

## The .bed genotypes of a reader's object as the native scans read them
## (scan/genotypeColumns.h): the blocks in memory, or the path of the .bed,
## whose SNPs the scan's threads read.
bedScanGenotypes <- function(x) {
  if (genotypeForm(x) == "bed") {
    list(blocks = x$genotypes, nIndividuals = nGenotypeIndividuals(x))
  } else {
    list(
      bedFile = x$bedFile, nIndividuals = nGenotypeIndividuals(x),
      nSnp = nGenotypeMarkers(x)
    )
  }
}

## The panel of ldGenome for a reader's object, in the shape of
## readGenomePanel(): .bed genotypes (in memory or in the file) are sliced
## into SnpMatrix-like calls window by window, so a panel read with
## load = FALSE is read from the file one window at a time; allele codes are
## sliced as a matrix. 'bedFile', 'nIndividuals' and 'nMarker' are what a
## native reader of the .bed needs (plink/bedFile.h).
genotypesPanel <- function(x, markerNames = NULL) {
  nMarker <- nGenotypeMarkers(x)
  names <- if (is.null(markerNames)) {
    x$markers$marker
  } else {
    checkMarkerNames(markerNames, nMarker)
  }
  if (genotypeForm(x) == "codes") {
    codes <- x$genotypes
    slice <- function(markers) {
      window <- codes[, as.vector(rbind(2L * markers - 1L, 2L * markers)), drop = FALSE]
      dimnames(window) <- NULL
      window
    }
    cellsPerMarker <- 2
  } else {
    slice <- function(markers) genotypeCalls(x, markers)
    cellsPerMarker <- 1
  }
  list(
    nMarker = nMarker, nIndividuals = nGenotypeIndividuals(x),
    cellsPerMarker = cellsPerMarker, markerNames = names, slice = slice,
    bedFile = x$bedFile
  )
}

# --- PLINK binary filesets ----------------------------------------------------

#' @title Read a PLINK Binary or Text Fileset
#'
#' @description
#' \code{readPlink} reads a PLINK binary fileset (\code{.bed}, \code{.bim},
#' \code{.fam}) with the genotypes kept in PLINK's two-bit form, or left in
#' the \code{.bed} file; \code{readPlinkText} reads a PLINK text fileset
#' (\code{.ped}, \code{.map}) into allele codes, keeping markers of any number
#' of alleles. Both give a \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}}
#' object, which every scan takes as it is.
#'
#' @param prefix the path of the fileset without its extension, a single
#'   string (a path ending in one of the fileset's extensions names the
#'   fileset too). Each file is \code{prefix} with its extension unless given
#'   by its own argument.
#' @param load \code{TRUE} to read the genotypes into memory (two bits per
#'   genotype); \code{FALSE} to read only the \code{.bim} and \code{.fam}
#'   and check the \code{.bed}, whose path the object keeps, so that the
#'   genotypes are read from the file when they are needed (by
#'   \code{\link{asGenotypeMatrix}}, by subsetting, by the threads of
#'   \code{\link{ldAll}}, \code{\link{ldBand}} and \code{\link{ldDist}},
#'   and window by window by \code{\link{ldGenome}}).
#' @param bed,bim,fam paths of the three files of a binary fileset, when
#'   they do not share \code{prefix}.
#' @param ped,map paths of the two files of a text fileset, when they do
#'   not share \code{prefix}.
#' @param missing the allele labels of the \code{.ped} that mark a missing
#'   allele, a character vector (PLINK's default, \code{"0"}).
#'
#' @details
#' The text files are read where they are, in chunks, with no copy made, and
#' the alleles of the \code{.ped} are coded while it is read, so that the
#' memory taken is about that of the allele codes. A text file may be a pipe
#' (a FIFO, or a shell's \code{<(zcat panel.ped.gz)}), read as its writer
#' writes it; the \code{.bed} must be a regular file, since its SNPs are read
#' at any place, and anything else than a regular file or a pipe is refused
#' before it is opened. An interrupt (Ctrl-C) stops any reading at once, also
#' the wait on a pipe that nobody writes to.
#'
#' Fields are separated by any run of blanks and tabs, as PLINK separates
#' them; lines without fields are skipped. The \code{.fam} (and the six
#' leading fields of each \code{.ped} line) give the family, individual,
#' father and mother IDs, the sex (1 male, 2 female, anything else 0 for
#' unknown) and the phenotype, with \code{-9}, \code{0} and \code{NA} read as
#' missing (\code{NA}). The sex and the chromosome codes tell the scans who
#' carries one copy of a marker: males on X (\code{X}, \code{23}) and Y
#' (\code{Y}, \code{24}), everyone on MT (\code{MT}, \code{26}); their
#' calls are fitted as known haplotypes and their heterozygous calls set
#' missing, as PLINK does (see \code{\link{ldAll}}). The \code{.bim} gives
#' the chromosome, marker name,
#' genetic position (cM), base-pair position and the two alleles of each SNP;
#' the \code{.map} the first four of these (a three-field \code{.map} has no
#' cM column).
#'
#' The \code{.bed} must be in SNP-major mode (every PLINK 1.9 and 2 writes it
#' so). Its first bytes, mode byte and size are checked against the counts of
#' the \code{.bim} and \code{.fam} before anything is read: a truncated file,
#' a file that is no \code{.bed}, an individual-major file, or line counts
#' that disagree with its size stop with an error that names the file and
#' what lies where. A line of the text files with the wrong number of fields,
#' or with a position or phenotype that is no number, stops with an error
#' that names the file and the line. A base-pair position is decimal digits
#' with an optional minus sign, within R's integer range; a genetic position
#' or phenotype a decimal number (digits with an optional sign, point and
#' exponent): \code{0x10}, \code{1e5} as a position, \code{Inf} or
#' \code{NaN} are errors, not numbers read in another notation. A NUL byte
#' makes a file no text file.
#'
#' The two-bit genotypes decode as snpStats decodes them: homozygous for
#' allele 1 (the 5th column of the \code{.bim}) to the allele codes 1 1, the
#' heterozygote to 1 2, homozygous for allele 2 to 2 2, and a missing call to
#' 0 0. So the LD of \code{readPlink(prefix)} is that of
#' \code{snpStats::read.plink(prefix)}.
#'
#' The alleles of each \code{.ped} marker are numbered from the rarest to the
#' commonest, and between alleles of equal count the one seen first in the
#' file gets the higher code: for two alleles, this is how PLINK 1.9 chooses
#' allele 1 and allele 2 when it writes a \code{.bed} from a \code{.ped}, so
#' a text fileset and the binary fileset PLINK makes of it read alike. Only a
#' marker with a single allele differs: it has the code 1 here, while PLINK
#' writes its allele as allele 2 beside the allele \code{"0"}. Markers of more
#' than two alleles (microsatellites, HLA types, linkage-format files with
#' the alleles 1, 2, ..., k) keep all their alleles; the column
#' \code{alleles} of the marker table lists them in code order. A genotype
#' with one missing allele is missing as a whole (it is counted as
#' half-missing). A marker of more than 2048 alleles, more than the LD engine
#' fits for one marker, is an error.
#'
#' @section Subsets and what scans carry:
#' Select markers and individuals as with a matrix, by number or by name,
#' \code{x[c("NA06985", "NA06993"), "rs2"]}, or with
#' \code{subset(x, markers, samples, chromosome, region)}: for example
#' \code{subset(x, region = "10:1000000-2000000")},
#' \code{subset(x, chromosome = c("1", "2"), samples = c("F1:NA06985"))}.
#' Individuals are named by their individual ID, or by
#' \code{"family:individual"} (needed where two families share an ID).
#' Unknown or repeated names, malformed or reversed regions, unknown
#' chromosomes and empty selections are errors that say what is wrong; see
#' \code{\link[=tavilorGenotypes]{tavilorGenotypes}}.
#'
#' The results of the scans of such an object carry its marker names,
#' chromosomes, positions and alleles: \code{as.data.frame(ldAll(x))} has
#' the columns \code{chromosome1}, \code{chromosome2}, \code{position1},
#' \code{position2}, \code{distance}, \code{alleles1} and \code{alleles2},
#' and \code{plot(ldAll(x), triangle = TRUE)} draws the position track,
#' without \code{positions = markerPositions(x)}.
#'
#' @return
#' A \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}} object. From
#' \code{readPlink}, its genotypes are the \code{.bed} blocks (a raw matrix of
#' one column per SNP), or \code{NULL} with the \code{.bed} path in
#' \code{bedFile} when \code{load = FALSE}. From \code{readPlinkText}, they
#' are allele codes, and \code{calls} counts the missing and the half-missing
#' genotypes.
#'
#' @seealso
#' \code{\link{readVcf}}, \code{\link{readPed}} for pedigree files
#' with a header line of marker names, \code{\link{asGenotypeMatrix}}.
#'
#' @examples
#' dir <- tempfile()
#' dir.create(dir)
#' base <- file.path(dir, "small")
#' writeLines(c("F1 NA06985 0 0 1 -9 A G C C 1 2",
#'            "F2 NA06991 0 0 2 2 G G C T 3 3",
#'            "F3 NA06993 0 0 1 1 A G T T 2 0",
#'            "F4 NA06994 0 0 2 0 A A C T 1 3",
#'            "F5 NA07000 0 0 1 1 A G C C 1 1",
#'            "F6 NA07019 0 0 2 2 G G T T 3 2",
#'            "F7 NA07022 0 0 1 1 A A C C 1 2",
#'            "F8 NA07029 0 0 2 1 A G C T 2 3"), paste0(base, ".ped"))
#' writeLines(c("1 rs1 0 1000", "1 rs2 0 2000", "1 ms1 0 5000"), paste0(base, ".map"))
#' x <- readPlinkText(base)
#' x  # the half-missing genotype "2 0" of F3 is missing as a whole
#' x$markers
#' asGenotypeMatrix(x)
#' ldAll(x)$dPrime
#' # a region, and the pairs with their chromosomes, positions and alleles
#' as.data.frame(ldAll(subset(x, region = "1:1-2500")))
#'
#' plink <- Sys.which("plink1.9")
#' if (nzchar(plink)) {
#' # the binary fileset PLINK makes of the two SNPs reads alike (PLINK
#' # refuses the half-missing genotype, so the microsatellite stays out)
#' writeLines(sub(" [0-9]+ [0-9]+$", "", readLines(paste0(base, ".ped"))),
#'            file.path(dir, "snps.ped"))
#' writeLines(readLines(paste0(base, ".map"))[1:2], file.path(dir, "snps.map"))
#' system2(plink, c("--file", file.path(dir, "snps"), "--make-bed",
#'                  "--out", base), stdout = FALSE)
#' y <- readPlink(base)
#' identical(asGenotypeMatrix(y), asGenotypeMatrix(x[, 1:2]))
#' readPlink(base, load = FALSE)
#' }
#' @rdname readPlink
#' @export
readPlink <- function(prefix = NULL, load = TRUE, bed = NULL, bim = NULL, fam = NULL) {
  prefix <- checkPrefix(prefix, c("bed", "bim", "fam"))
  load <- checkFlag(load, "load")
  bed <- checkInputFile(filesetPath(bed, prefix, ".bed", "bed"), "bed", ".bed file")
  bim <- checkInputFile(filesetPath(bim, prefix, ".bim", "bim"), "bim", ".bim file")
  fam <- checkInputFile(filesetPath(fam, prefix, ".fam", "fam"), "fam", ".fam file")
  checkRegularFile(bed, ".bed file", "readPlink()")
  markers <- readBim(bim)
  samples <- readFam(fam)
  nSnp <- nrow(markers)
  nIndividuals <- nrow(samples)
  .Call(C_checkBedFile, bed, nIndividuals, nSnp)
  if (!load) {
    return(newGenotypes(markers, samples, bedFile = bed))
  }
  blocks <- .Call(C_readBedSnps, bed, nIndividuals, nSnp, seq_len(nSnp))
  newGenotypes(markers, samples, blocks)
}

# --- PLINK text filesets -----------------------------------------------------

## The .ped is read where it is, in chunks, and each marker's alleles are
## coded while it is read (src/plinktext/plinkText.h): numbered from the
## rarest to the commonest, and between alleles of equal count the one seen
## first in the file gets the higher code, which is how PLINK 1.9 orders
## allele 1 and allele 2 when it writes a .bed from a .ped. A genotype with a
## missing allele is missing as a whole; the genotypes are unphased, so the
## smaller code comes first, as .bed genotypes decode.
#' @rdname readPlink
#' @export
readPlinkText <- function(prefix = NULL, ped = NULL, map = NULL, missing = "0") {
  prefix <- checkPrefix(prefix, c("ped", "map"))
  if (!is.character(missing) || anyNA(missing)) {
    stop("'missing' must be a character vector of the allele labels that mark a missing allele",
      call. = FALSE
    )
  }
  ped <- checkInputFile(filesetPath(ped, prefix, ".ped", "ped"), "ped", ".ped file")
  map <- checkInputFile(filesetPath(map, prefix, ".map", "map"), "map", ".map file")
  markers <- readMap(map)
  nMarker <- nrow(markers)
  read <- .Call(
    C_readPedText, ped, nMarker, .sampleLayout, .missingPhenotypes, missing,
    alleleColumns(markers$marker)
  )
  many <- which(read$nAlleles > .maxMarkerAlleles)
  if (length(many)) {
    m <- many[1L]
    stop(sprintf(
      paste(
        "the .ped file '%s' has %d alleles for marker %s (columns %d and %d),",
        "more than the %d that the LD engine fits for one marker"
      ),
      ped, read$nAlleles[m], markers$marker[m], 5L + 2L * m, 6L + 2L * m,
      .maxMarkerAlleles
    ), call. = FALSE)
  }
  samples <- sampleTable(read$lead)
  markers$alleles <- read$alleles
  newGenotypes(markers, samples, read$codes,
    calls = c(missing = read$missing, halfMissing = read$halfMissing)
  )
}

# --- VCF and BCF ---------------------------------------------------------------

#' @title Read the Genotype Calls of a VCF or BCF File
#'
#' @description
#' Reads the GT field of every sample of a VCF file (plain or bgzipped) or a
#' BCF file, of the whole file or of one region through its index, into
#' allele codes. A site with k alternative alleles becomes one marker of
#' k + 1 alleles, never k markers.
#'
#' @param file the path of the file, a single string. Plain VCF, bgzipped
#'   VCF and BCF are told apart by their content.
#' @param region \code{NULL} for the whole file, or one region as a single
#'   string: \code{"CHROM"}, \code{"CHROM:FROM"} or \code{"CHROM:FROM-TO"}
#'   (1-based, both ends included), read through the file's index (a
#'   \code{.tbi} or \code{.csi} beside a bgzipped VCF, a \code{.csi} beside
#'   a BCF, as \command{tabix} and \command{bcftools index} write them).
#'
#' @details
#' The file is read with htslib, the library of samtools and bcftools.
#' Tavilor is built with it when it is installed (on Debian, the package
#' \code{libhts-dev}); a Tavilor built without it stops here with a message
#' that says so.
#'
#' Allele index a of a call (0 for the REF allele, 1, 2, ... for the ALT
#' alleles in their order) becomes the allele code a + 1, so the codes of a
#' site run from 1 to its number of alleles; the column \code{alleles} of
#' the marker table lists the REF and ALT alleles in code order. Phase is
#' ignored (the scans are unphased); the two codes keep the order of the
#' call, where the genotypes are kept as allele codes (see Value). A call
#' with a missing allele (\code{./.}, \code{.}, \code{0/.}) is read as the
#' missing codes 0 0. A haploid call (\code{0}, \code{1}, ...: chromosome X
#' or Y of males, MT) of allele a is read as the homozygote a + 1, a + 1,
#' which the scans (\code{\link{ldAll}}, \code{\link{ldBand}},
#' \code{\link{ldDist}}) fit as one known haplotype on X, Y and MT (see
#' \code{\link{ldAll}}); on other chromosomes it counts as a homozygote.
#' How many missing and haploid calls there were is kept in the element
#' \code{calls} of the result and shown when it is printed. A site without
#' GT values has every call missing.
#'
#' A VCF does not state the samples' sex, so the sample table's \code{sex}
#' is read off the calls: 1 (male) for a sample with a haploid call on X (or
#' on Y, in a file without X), 2 (female) for the other samples of a file
#' with X (or Y) sites, and 0 (unknown) in a file without either. A sample
#' with haploid and diploid calls on X is thus a male, whose heterozygous
#' diploid calls there the scans set missing, as PLINK does.
#'
#' A marker is named by the ID column, or \code{"CHROM:POS"} where the ID is
#' \code{.}. VCF text is parsed by Tavilor itself, which reads the fixed
#' columns and the GT subfield of each sample and nothing else; BCF records
#' are read by htslib.
#'
#' A file without a FORMAT/GT field in its header, without samples, with a
#' record of other than the header's columns (the eight fixed ones, FORMAT
#' and one per sample: a record cut short or one of more samples than the
#' header names), with a POS that is not a whole number, a GT that is no
#' call, a call of more than two alleles, an allele index beyond its site's
#' alleles, or a site of more than 2048 alleles (more than the LD engine
#' fits for one marker) stops with an error that names the file and the
#' place: the line of VCF text read whole, else the record's number among
#' those read (in BCF, or through the index), with its chromosome and
#' position once they are read. So does a BCF record that holds another
#' number of samples than the header names, GT values that cannot be read
#' as calls (a header that declares GT other than a String), a region that
#' the file has no index for, whose chromosome the index does not know, or
#' that ends before it begins. Only regular files are read: a FIFO, a
#' device or a socket is refused before any reading, as their reading could
#' block beyond the reach of an interrupt.
#'
#' The reading can be interrupted (Ctrl-C) at any point: the reader looks
#' for an interrupt every tenth of a second, within a record too.
#'
#' @return
#' A \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}} object with the
#' sample table of the columns \code{individual} and \code{sex} (above), and
#' \code{calls}, the counts \code{c(missing = , haploid = )} of the missing
#' calls and of the haploid calls. When no
#' site of the file (or region) has more than two alleles, the genotypes
#' are kept in PLINK's compact two-bit form, as \code{\link{readPlink}}
#' keeps them (REF is allele 1, ALT allele 2), a thirty-second of the memory of
#' allele codes; \code{\link{asGenotypeMatrix}} decodes them, a
#' heterozygous call then giving the codes 1 2 whatever the order of its
#' alleles in the file (the scans are unphased, so the LD is the same).
#' Otherwise the genotypes are allele codes, rows named by the sample IDs.
#'
#' @seealso
#' \code{\link{readPlink}}, \code{\link{asGenotypeMatrix}}.
#'
#' @examples
#' vcf <- tempfile(fileext = ".vcf")
#' writeLines(c(
#' "##fileformat=VCFv4.2",
#' "##contig=<ID=6,length=171000000>",
#' '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
#' paste("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO",
#'       "FORMAT", "s1", "s2", "s3", "s4", sep = "\t"),
#' paste("6", "100", "rs1", "A", "G", ".", "PASS", ".", "GT",
#'       "0/0", "0|1", "1/1", "0/1", sep = "\t"),
#' paste("6", "250", ".", "C", "T,G,CA", ".", "PASS", ".", "GT",
#'       "1/2", "3|3", "./.", "0/2", sep = "\t")), vcf)
#' if (Tavilor:::hasVcfReader()) {
#' x <- readVcf(vcf)
#' x
#' x$markers
#' asGenotypeMatrix(x)
#' }
#' @rdname readVcf
#' @export
readVcf <- function(file, region = NULL) {
  path <- checkInputFile(file, "file", "VCF file")
  if (!is.null(region) &&
    (!is.character(region) || length(region) != 1L || is.na(region) || !nzchar(region))) {
    stop("'region' must be NULL or one region such as \"20\", \"20:1000000-2000000\"",
      call. = FALSE
    )
  }
  if (!hasVcfReader()) {
    stop(paste(
      "reading VCF and BCF files needs htslib, which this installation of Tavilor",
      "was built without: install it (on Debian: apt-get install libhts-dev) and",
      "reinstall Tavilor"
    ), call. = FALSE)
  }
  # called directly (as every native routine, its errors come without a
  # call): a wrapper's promise would keep a second reference to the
  # genotypes, which naming their dimensions would then copy
  read <- .Call(
    C_readVcfGenotypes, path, if (is.null(region)) "" else region,
    .maxMarkerAlleles
  )
  markerNames <- read$id
  unnamed <- markerNames == "."
  markerNames[unnamed] <- paste0(read$chromosome[unnamed], ":", read$position[unnamed])
  markers <- data.frame(
    chromosome = read$chromosome, marker = markerNames,
    cM = rep(NA_real_, length(markerNames)), position = read$position,
    alleles = read$alleles, stringsAsFactors = FALSE
  )
  # sites of at most two alleles come as .bed blocks (as readPlink keeps
  # them), else as allele codes; taken out of the list, so that naming the
  # dimensions of the codes copies nothing
  genotypes <- read$genotypes
  read$genotypes <- NULL
  if (!is.raw(genotypes)) {
    dimnames(genotypes) <- list(read$samples, alleleColumns(markerNames))
  }
  calls <- c(missing = read$missing, haploid = read$haploid)
  newGenotypes(markers, data.frame(
    individual = read$samples,
    sex = vcfSex(read$haploidCalls, read$chromosome),
    stringsAsFactors = FALSE
  ),
  genotypes,
  calls = calls
  )
}

## The sex of VCF samples, which a VCF does not state, from their haploid
## calls ('haploidCalls', one column per chromosome that has some): 1 (male)
## for a sample with a haploid call on X, or on Y where the file has no X;
## 2 for the others where the file has X (or Y) markers; else 0.
vcfSex <- function(haploidCalls, chromosomes) {
  sex <- rep(0L, nrow(haploidCalls))
  for (kind in c("Y", "X")) {
    if (!any(haploidChromosomeKind(unique(chromosomes)) %in% kind)) next
    own <- haploidChromosomeKind(colnames(haploidCalls)) %in% kind
    sex <- ifelse(rowSums(haploidCalls[, own, drop = FALSE]) > 0, 1L, 2L)
  }
  sex
}

## TRUE when the package was built with htslib, which readVcf needs.
hasVcfReader <- function() .Call(C_vcfReaderAvailable)
