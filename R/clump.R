## Clumping of association results (PLINK's --clump): index markers by
## increasing p-value, each taking the markers near it, associated and in LD
## with it, that no earlier clump took.

## PLINK's p-value classes of a clump's members: 0.05 or more, then
## [0.01, 0.05), [0.001, 0.01), [1e-4, 0.001) and below 1e-4.
.clumpClasses <- c(NSIG = Inf, S05 = 0.05, S01 = 0.01, S001 = 0.001, S0001 = 1e-4)

ldClump <- function(results, x, p1 = 1e-4, p2 = 0.01, r2 = 0.5, kb = 250,
                    statistic = c("haplotype", "genotype"),
                    chromosome = markerChromosomes(x), positions = markerPositions(x),
                    markerNames = NULL, threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  statistic <- match.arg(statistic)
  for (arg in c("p1", "p2", "r2")) {
    value <- get(arg)
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1)
      stop(sprintf("'%s' must be a single number between 0 and 1", arg), call. = FALSE)
  }
  if (!is.numeric(kb) || length(kb) != 1L || is.na(kb) || kb < 0)
    stop("'kb' must be a single non-negative number of kilobases", call. = FALSE)
  if (!is.data.frame(results) || !all(c("marker", "p") %in% names(results)))
    stop("'results' must be a data frame with the columns 'marker' and 'p'", call. = FALSE)
  if (!is.numeric(results$p))
    stop("'results$p' must hold numeric p-values", call. = FALSE)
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
  near <- lapply(neighbourMarkers(candidates, markers, kb * 1000),
                 function(n) n[!is.na(p[n])])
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
    vapply(seq_along(.clumpClasses), function(k) sum(q < bounds[k] & q >= bounds[k + 1L]),
           numeric(1))
  }, numeric(length(.clumpClasses))))
  if (!length(clumps)) classCounts <- matrix(0, 0L, length(.clumpClasses))
  colnames(classCounts) <- names(.clumpClasses)
  out <- data.frame(CHR = markers$chromosome[index], F = rep(1L, length(index)),
                    SNP = markers$names[index], BP = markers$positions[index],
                    P = p[index], TOTAL = lengths(lapply(clumps, `[[`, "linked")),
                    stringsAsFactors = FALSE)
  out <- cbind(out, as.data.frame(classCounts))
  for (name in names(.clumpClasses)) out[[name]] <- as.integer(out[[name]])
  out$SP2 <- vapply(clumps, function(clump) {
    if (!length(clump$members)) return("NONE")
    paste0(markers$names[clump$members], "(1)", collapse = ",")
  }, character(1))
  out
}
