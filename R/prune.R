## LD pruning: the greedy rule of PLINK's --indep-pairwise, natively, on each
## chromosome's markers in position order (src/scan/markerPruning.cpp).

#' @title Prune markers in LD, as PLINK's --indep-pairwise
#'
#' @description
#' Select a set of markers without strong LD between near markers, before a
#' PCA or a relatedness estimate: within a window that slides along each
#' chromosome, of every pair of markers whose r-squared exceeds a threshold,
#' the one of the smaller minor allele frequency is removed. With its
#' defaults this is PLINK 1.9's \code{--indep-pairwise 50 5 0.2}, and it
#' keeps the same markers.
#'
#' @param x the genotypes, in any form \code{\link{alleleFrequencies}}
#'   takes. A \code{\link{readPlink}(load = FALSE)} object is read from its
#'   \code{.bed} file without an allele-code matrix, so genome-wide panels
#'   are pruned from the file.
#' @param window the size of the window: a number of markers (at least 2),
#'   or with \code{unit = "bases"} a span in bases (PLINK's \code{250kb} is
#'   \code{window = 250000, unit = "bases"}), the window then holding the
#'   markers at most \code{window} bases after its first.
#' @param step the number of markers by which the window moves.
#' @param threshold pairs whose r-squared exceeds this lose a marker.
#' @param unit whether \code{window} counts markers or bases.
#' @param statistic \code{"genotype"}, the squared correlation of allele
#'   counts (\code{genotypeR2}, as PLINK), or \code{"haplotype"}, the squared
#'   correlation of the haplotype frequencies at the maximum of the
#'   likelihood (\code{delta2} of the scans).
#' @param chromosome the chromosome of each marker; by default that of a
#'   reader's object, else all markers lie on one chromosome. Each
#'   chromosome is pruned on its own.
#' @param positions the position of each marker, by which the markers of a
#'   chromosome are ordered (ties in input order); by default those of a
#'   reader's object, else the input order. Needed for windows in bases.
#' @param markerNames optional marker names; by default those of \code{x}.
#' @param threads the number of threads: chromosomes are pruned in parallel
#'   (see \code{\link{ldThreads}}). The result does not depend on it. On a
#'   plan whose futures are jobs (a batch scheduler through
#'   \pkg{future.batchtools}, \pkg{future.callr}, a \code{cluster} plan;
#'   see \code{\link{ldGenome}}) the chromosomes are pruned a few per job,
#'   each job on the threads of its node and with the genotypes of its
#'   chromosomes only (read from the \code{.bed} by the job for
#'   \code{readPlink(load = FALSE)}); the result is the same.
#' @param dosage as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
#'   or data frame of dosages, \code{FALSE} a matrix of allele codes without
#'   the check that stops dosages.
#'
#' @details
#' On each chromosome a window starts at the first marker and then at every
#' \code{step}-th. Within a window, passes are made until one removes
#' nothing: in a pass, each marker still kept, in order, is compared in
#' order with the later markers still kept that it has not yet been
#' compared with, up to the first pair whose r-squared exceeds
#' \code{threshold}; of that pair the marker with the smaller minor allele
#' frequency (\code{\link{alleleFrequencies}}) is removed, however slight
#' the difference (the frequencies are compared as the fractions of allele
#' copies they are), and the later one when they are equal. Each pair is thus
#' compared once. The r-squared of a pair is over the individuals typed at
#' both.
#'
#' Each chromosome's genotypes are held a run of markers at a time (a few
#' windows' worth), so that the \code{.bed} of \code{readPlink(load = FALSE)}
#' is read a run at a time and never held whole.
#'
#' Markers without variation (minor allele frequency 0, or none typed) are
#' removed, as PLINK does. Markers of more than two alleles are never
#' compared, so always kept.
#'
#' @return
#' A list: \code{kept} and \code{removed}, the names (or numbers) of the
#' markers kept and removed, in input order (PLINK's \code{.prune.in} and
#' \code{.prune.out}; \code{writeLines(pruned$kept, "x.prune.in")} writes
#' the file), and \code{isKept}, a logical vector, one per marker.
#'
#' @seealso
#' \code{\link{ldClump}}, \code{\link{alleleFrequencies}}.
#'
#' @examples
#' set.seed(1)
#' # 30 markers in runs of linked neighbours: each copies its left neighbour's
#' # alleles four times out of five
#' copies <- matrix(0L, 400, 30)
#' copies[, 1] <- sample(1:2, 400, replace = TRUE)
#' for (m in 2:30)
#' copies[, m] <- ifelse(runif(400) < 0.8, copies[, m - 1],
#'                       sample(1:2, 400, replace = TRUE))
#' codes <- matrix(0L, 200, 60)
#' codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
#' codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
#' pruned <- ldPrune(codes, window = 10, step = 2, threshold = 0.2)
#' pruned$kept
#' # a window of 5 kb over markers 1 kb apart
#' ldPrune(codes, window = 5000, step = 1, unit = "bases",
#'       positions = 1000 * (1:30))$kept
#' @keywords manip
#' @rdname ldPrune
#' @export
ldPrune <- function(x, window = 50L, step = 5L, threshold = 0.2,
                    unit = c("markers", "bases"), statistic = c("genotype", "haplotype"),
                    chromosome = markerChromosomes(x), positions = markerPositions(x),
                    markerNames = NULL, threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  unit <- match.arg(unit)
  statistic <- match.arg(statistic)
  window <- checkWholeNumber(window, "window", allowNegative = FALSE)
  if (window < (if (unit == "markers") 2L else 1L)) {
    stop(sprintf("'window' must be at least %s", if (unit == "markers") {
      "2 markers"
    } else {
      "1 base"
    }), call. = FALSE)
  }
  step <- checkWholeNumber(step, "step", allowNegative = FALSE)
  if (step < 1L) stop("'step' must be at least 1", call. = FALSE)
  if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold) ||
    threshold < 0 || threshold > 1) {
    stop("'threshold' must be a single number between 0 and 1", call. = FALSE)
  }
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  nMarker <- genotypes$nMarker
  if (is.null(chromosome)) chromosome <- rep(1L, nMarker)
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  if (is.null(positions)) {
    if (unit == "bases") {
      stop("'positions' must be given for a window in bases", call. = FALSE)
    }
    positions <- seq_len(nMarker)
  }
  positions <- checkPositions(positions, nMarker)

  ## two-bit genotypes type both copies or none: the native prune counts
  ## their frequencies from the genotype counts it lays out anyway. A
  ## frequency is one quotient of counts, so that equal fractions tie exactly
  ## (the later marker goes) and the slightest difference decides, as in PLINK
  maf <- NULL
  if (!isTwoBitGenotypes(x)) {
    counts <- .Call(C_alleleCounts, genotypes$native, threads, scanProgress(environment()))
    copies <- counts[, 3L]
    maf <- ifelse(copies > 0L, (copies - counts[, 4L]) / copies, 0) # none typed: no variation
  }
  key <- match(chromosome, unique(chromosome))
  byPosition <- order(key, positions, seq_len(nMarker))
  runs <- split(byPosition, key[byPosition])
  names(runs) <- NULL
  settings <- list(
    window = window, step = step, threshold = as.double(threshold),
    bases = unit == "bases", haplotype = statistic == "haplotype",
    kernelPath = fitHooks()$kernelPath
  )
  if (isJobPlan()) {
    kept <- pruneJobs(genotypes, runs, positions, maf, settings)
  } else {
    kept <- .Call(
      C_ldPruneScan, genotypes$native, lapply(runs, function(run) run - 1L),
      lapply(runs, function(run) positions[run]), maf, settings, threads,
      scanProgress(environment())
    )
  }
  labels <- if (is.null(genotypes$markerNames)) seq_len(nMarker) else genotypes$markerNames
  list(kept = labels[kept], removed = labels[!kept], isKept = kept)
}

## The chromosomes pruned in jobs of a job plan (isJobPlan), a few
## chromosomes of about equal work per job (genomeJobs, the work of a
## chromosome its markers times the window times the individuals): each job
## gets the genotypes of its markers only (a .bed left on disk it reads
## itself) and prunes them as one process would; the result is the same.
pruneJobs <- function(genotypes, runs, positions, maf, settings) {
  nIndividuals <- if (is.matrix(genotypes$native)) {
    nrow(genotypes$native)
  } else {
    genotypes$native$nIndividuals
  }
  span <- if (settings$bases) 1 else settings$window
  work <- vapply(runs, function(run) length(run) * as.double(span) * nIndividuals, numeric(1))
  jobs <- genomeJobs(work, jobMinutes = 5, windowsPerFuture = NULL)
  inputs <- lapply(jobs, function(job) {
    markers <- sort(unlist(runs[job]))
    list(
      genotypes = nativeSlice(genotypes$native, markers), markers = markers,
      runs = lapply(runs[job], function(run) match(run, markers) - 1L),
      positions = lapply(runs[job], function(run) positions[run]),
      maf = if (!is.null(maf)) maf[markers], settings = settings
    )
  })
  results <- runChromosomeJobs(inputs, pruneJob)
  kept <- logical(length(positions))
  for (j in seq_along(inputs)) kept[inputs[[j]]$markers] <- results[[j]]
  kept
}

## Runs in a job of pruneJobs (defined here, not there, so that the job
## carries no more than its input).
pruneJob <- function(input, perNode) {
  .Call(
    C_ldPruneScan, jobGenotypes(input$genotypes), input$runs, input$positions,
    input$maf, input$settings, jobThreads(perNode), NULL
  )
}
