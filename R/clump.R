## Clumping of association results (PLINK's --clump): index markers by
## increasing p-value, each taking the markers near it, associated and in LD
## with it, that no earlier clump took.

## PLINK's p-value classes of a clump's members: 0.05 or more, then
## [0.01, 0.05), [0.001, 0.01), [1e-4, 0.001) and below 1e-4.
.clumpClasses <- c(NSIG = Inf, S05 = 0.05, S01 = 0.01, S001 = 0.001, S0001 = 1e-4)

#' @title Clump association results by LD, as PLINK's --clump
#'
#' @description
#' Group the markers of an association study into clumps around index
#' markers: by increasing p-value, each marker of p-value at most \code{p1}
#' not yet in a clump becomes an index and takes into its clump the markers
#' within \code{kb} kilobases of it, of p-value at most \code{p2}, whose
#' r-squared with it is at least \code{r2}, that no earlier clump took. The
#' defaults and the columns of the result are PLINK 1.9's, and so are the
#' clumps.
#'
#' @param results the association results: a data frame with the columns
#'   \code{marker} (names as in \code{x}) and \code{p} (p-values). Markers
#'   not in \code{x}, and rows with a missing p-value, take no part.
#' @param x the genotypes, in any form \code{\link{alleleFrequencies}}
#'   takes.
#' @param p1 the largest p-value of an index marker.
#' @param p2 the largest p-value of a clump's member (PLINK's
#'   \code{SP2}).
#' @param r2 the smallest r-squared of a member with its index.
#' @param kb the largest distance of a member from its index, in kilobases
#'   (1000 bases).
#' @param statistic \code{"haplotype"}, the squared correlation of the
#'   haplotype frequencies at the maximum of the likelihood (\code{delta2},
#'   the r-squared PLINK clumps by), or \code{"genotype"}, that of allele counts
#'   (\code{genotypeR2}).
#' @param chromosome,positions the chromosome and position (in bases) of
#'   each marker; by default those of a reader's object. Clumps never span
#'   two chromosomes.
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param threads the number of threads the pairs are fitted on.
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#'
#' @details
#' Index candidates are taken in order of p-value, ties in input order. An
#' index's neighbours in LD whose p-value exceeds \code{p2} are counted in
#' its clump's p-value classes (and \code{TOTAL}) but are not members; like
#' the members, they are not counted again by later clumps, as PLINK does.
#'
#' @return
#' A data frame of one row per clump, in the order of their index markers'
#' p-values, with PLINK's columns: \code{CHR}, \code{F} (always 1),
#' \code{SNP} (the index), \code{BP} (its position), \code{P} (its p-value),
#' \code{TOTAL} (the markers counted in the clump besides the index),
#' \code{NSIG} (of p-value 0.05 or more), \code{S05} (0.01 to 0.05),
#' \code{S01} (0.001 to 0.01), \code{S001} (1e-4 to 0.001), \code{S0001}
#' (below 1e-4; each class includes its lower limit) and \code{SP2}, the
#' members as PLINK writes them (\code{"rs1(1),rs2(1)"}, in position order,
#' or \code{"NONE"}).
#'
#' @seealso
#' \code{\link{ldSnp}}, \code{\link{ldPrune}}.
#'
#' @examples
#' set.seed(1)
#' copies <- matrix(0L, 600, 40)
#' copies[, 1] <- sample(1:2, 600, replace = TRUE)
#' for (m in 2:40)
#' copies[, m] <- ifelse(runif(600) < 0.85, copies[, m - 1],
#'                       sample(1:2, 600, replace = TRUE))
#' codes <- matrix(0L, 300, 80)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' colnames(codes) <- paste0(rep(paste0("snp", 1:40), each = 2), c(".1", ".2"))
#' # a trait that follows marker 20
#' dose <- codes[, 39] + codes[, 40] - 2
#' trait <- dose + rnorm(300)
#' p <- apply(codes[, c(TRUE, FALSE)] + codes[, c(FALSE, TRUE)], 2, function(g)
#' summary(lm(trait ~ g))$coefficients[2, 4])
#' results <- data.frame(marker = paste0("snp", 1:40), p = p)
#' ldClump(results, codes, positions = 5000 * (1:40))
#' @keywords htest
#' @rdname ldClump
#' @export
ldClump <- function(results, x, p1 = 1e-4, p2 = 0.01, r2 = 0.5, kb = 250,
                    statistic = c("haplotype", "genotype"),
                    chromosome = markerChromosomes(x), positions = markerPositions(x),
                    markerNames = NULL, threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  statistic <- match.arg(statistic)
  for (arg in c("p1", "p2", "r2")) {
    value <- get(arg)
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1) {
      stop(sprintf("'%s' must be a single number between 0 and 1", arg), call. = FALSE)
    }
  }
  if (!is.numeric(kb) || length(kb) != 1L || is.na(kb) || kb < 0) {
    stop("'kb' must be a single non-negative number of kilobases", call. = FALSE)
  }
  if (!is.data.frame(results) || !all(c("marker", "p") %in% names(results))) {
    stop("'results' must be a data frame with the columns 'marker' and 'p'", call. = FALSE)
  }
  if (!is.numeric(results$p)) {
    stop("'results$p' must hold numeric p-values", call. = FALSE)
  }
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  markers <- markerTable(x, genotypes, chromosome, positions)

  ## results of markers not in x, or without a p-value, take no part
  stopIfAmbiguous(as.character(results$marker), markers$names, "results$marker")
  at <- match(as.character(results$marker), markers$names)
  usable <- !is.na(at) & !is.na(results$p)
  p <- rep(NA_real_, genotypes$nMarker)
  p[at[usable]] <- results$p[usable]
  candidates <- which(!is.na(p) & p <= p1)
  candidates <- candidates[order(p[candidates], candidates)]
  ## the pairs of every candidate index with its neighbours that have a
  ## p-value, in one native call; the greedy pass then only looks them up
  near <- lapply(
    neighbourMarkers(candidates, markers, kb * 1000),
    function(n) n[!is.na(p[n])]
  )
  pairs <- indexPairStatistics(genotypes, candidates, near, threads)
  value <- pairs[[if (statistic == "haplotype") "delta2" else "genotypeR2"]]
  inLd <- !is.na(value) & value >= r2
  offsets <- c(0L, cumsum(lengths(near)))
  ## a clump takes its neighbours in LD that no earlier clump took: those of
  ## p at most p2 as its members (SP2), all of them in its counts by p-value
  ## class
  clumped <- logical(genotypes$nMarker)
  clumps <- list()
  for (k in seq_along(candidates)) {
    i <- candidates[k]
    if (clumped[i]) next
    clumped[i] <- TRUE
    linked <- near[[k]][inLd[offsets[k] + seq_along(near[[k]])] & !clumped[near[[k]]]]
    members <- linked[p[linked] <= p2]
    clumped[linked] <- TRUE
    clumps[[length(clumps) + 1L]] <- list(index = i, linked = linked, members = members)
  }
  index <- vapply(clumps, `[[`, integer(1), "index")
  classCounts <- t(vapply(clumps, function(clump) {
    q <- p[clump$linked]
    bounds <- c(.clumpClasses, 0)
    vapply(
      seq_along(.clumpClasses), function(k) sum(q < bounds[k] & q >= bounds[k + 1L]),
      numeric(1)
    )
  }, numeric(length(.clumpClasses))))
  if (!length(clumps)) classCounts <- matrix(0, 0L, length(.clumpClasses))
  colnames(classCounts) <- names(.clumpClasses)
  out <- data.frame(
    CHR = markers$chromosome[index], F = rep(1L, length(index)),
    SNP = markers$names[index], BP = markers$positions[index],
    P = p[index], TOTAL = lengths(lapply(clumps, `[[`, "linked")),
    stringsAsFactors = FALSE
  )
  out <- cbind(out, as.data.frame(classCounts))
  for (name in names(.clumpClasses)) out[[name]] <- as.integer(out[[name]])
  out$SP2 <- vapply(clumps, function(clump) {
    if (!length(clump$members)) {
      return("NONE")
    }
    paste0(markers$names[clump$members], "(1)", collapse = ",")
  }, character(1))
  out
}
