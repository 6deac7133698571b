## LD pruning: the greedy rule of PLINK's --indep-pairwise, natively, on each
## chromosome's markers in position order (src/scan/markerPruning.cpp).

ldPrune <- function(x, window = 50L, step = 5L, threshold = 0.2,
                    unit = c("markers", "bases"), statistic = c("genotype", "haplotype"),
                    chromosome = markerChromosomes(x), positions = markerPositions(x),
                    markerNames = NULL, threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  unit <- match.arg(unit)
  statistic <- match.arg(statistic)
  window <- checkWholeNumber(window, "window", allowNegative = FALSE)
  if (window < (if (unit == "markers") 2L else 1L))
    stop(sprintf("'window' must be at least %s", if (unit == "markers") "2 markers" else
                 "1 base"), call. = FALSE)
  step <- checkWholeNumber(step, "step", allowNegative = FALSE)
  if (step < 1L) stop("'step' must be at least 1", call. = FALSE)
  if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold) ||
      threshold < 0 || threshold > 1)
    stop("'threshold' must be a single number between 0 and 1", call. = FALSE)
  threads <- checkThreads(threads)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  nMarker <- genotypes$nMarker
  if (is.null(chromosome)) chromosome <- rep(1L, nMarker)
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  if (is.null(positions)) {
    if (unit == "bases")
      stop("'positions' must be given for a window in bases", call. = FALSE)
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
  settings <- list(window = window, step = step, threshold = as.double(threshold),
                   bases = unit == "bases", haplotype = statistic == "haplotype",
                   kernelPath = fitHooks()$kernelPath)
  if (isJobPlan()) {
    kept <- pruneJobs(genotypes, runs, positions, maf, settings)
  } else {
    kept <- .Call(C_ldPruneScan, genotypes$native, lapply(runs, function(run) run - 1L),
                  lapply(runs, function(run) positions[run]), maf, settings, threads,
                  scanProgress(environment()))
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
  nIndividuals <- if (is.matrix(genotypes$native)) nrow(genotypes$native) else
    genotypes$native$nIndividuals
  span <- if (settings$bases) 1 else settings$window
  work <- vapply(runs, function(run) length(run) * as.double(span) * nIndividuals, numeric(1))
  jobs <- genomeJobs(work, jobMinutes = 5, windowsPerFuture = NULL)
  inputs <- lapply(jobs, function(job) {
    markers <- sort(unlist(runs[job]))
    list(genotypes = nativeSlice(genotypes$native, markers), markers = markers,
         runs = lapply(runs[job], function(run) match(run, markers) - 1L),
         positions = lapply(runs[job], function(run) positions[run]),
         maf = if (!is.null(maf)) maf[markers], settings = settings)
  })
  results <- runChromosomeJobs(inputs, pruneJob)
  kept <- logical(length(positions))
  for (j in seq_along(inputs)) kept[inputs[[j]]$markers] <- results[[j]]
  kept
}

## Runs in a job of pruneJobs (defined here, not there, so that the job
## carries no more than its input).
pruneJob <- function(input, perNode) {
  .Call(C_ldPruneScan, jobGenotypes(input$genotypes), input$runs, input$positions,
        input$maf, input$settings, jobThreads(perNode), NULL)
}
