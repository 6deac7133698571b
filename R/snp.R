## Index markers against their neighbours: ldSnp(), for regional plots, and
## the pairs of ldClump(), fitted natively (src/scan/indexPairs.cpp).

## The markers of x as these functions use them: names, chromosomes,
## positions and alleles (NULL where x does not have them).
markerTable <- function(x, genotypes, chromosome, positions) {
  nMarker <- genotypes$nMarker
  if (is.null(chromosome)) chromosome <- rep(1L, nMarker)
  chromosome <- checkMarkerVector(chromosome, "chromosome", nMarker, "chromosome names")
  if (is.null(positions))
    stop("'positions' must be given: the base-pair position of each marker", call. = FALSE)
  positions <- checkPositions(positions, nMarker)
  alleles <- if (inherits(x, "tavilorGenotypes") && !is.null(x$markers$alleles))
    x$markers$alleles else rep(NA_character_, nMarker)
  list(names = if (is.null(genotypes$markerNames)) as.character(seq_len(nMarker)) else
         genotypes$markerNames,
       chromosome = chromosome, positions = positions, alleles = alleles)
}

## Marker numbers of 'index' (names or numbers), checked.
markerIndices <- function(index, names, arg) {
  if (is.character(index)) {
    stopIfAmbiguous(index, names, arg)
    found <- match(index, names)
    if (anyNA(found))
      stop(sprintf("'%s' names markers that are not in 'x': %s", arg,
                   paste(utils::head(index[is.na(found)], 3L), collapse = ", ")), call. = FALSE)
    return(found)
  }
  if (!is.numeric(index) || anyNA(index) || any(index != trunc(index)) || any(index < 1) ||
      any(index > length(names)))
    stop(sprintf("'%s' must be marker names or numbers from 1 to %d", arg, length(names)),
         call. = FALSE)
  as.integer(index)
}

## The partners of each index marker on its chromosome within maxDistance
## bases, but itself, in position order (ties in input order).
neighbourMarkers <- function(index, markers, maxDistance) {
  key <- match(markers$chromosome, unique(markers$chromosome))
  byPosition <- order(key, markers$positions, seq_along(key))
  sortedKey <- key[byPosition]
  sortedPositions <- as.double(markers$positions[byPosition])
  ## chromosome and position as one sortable number: chromosomes far apart
  span <- max(abs(sortedPositions), 0) * 4 + maxDistance + 1
  place <- sortedKey * span + sortedPositions
  centre <- key[index] * span + as.double(markers$positions[index])
  first <- findInterval(centre - maxDistance, place, left.open = TRUE) + 1L
  last <- findInterval(centre + maxDistance, place)
  lapply(seq_along(index), function(k) {
    near <- if (first[k] <= last[k]) byPosition[first[k]:last[k]] else integer(0)
    near[near != index[k]]
  })
}

## The statistics of the pairs (index[k], partners[[k]][p]), as columns.
indexPairStatistics <- function(genotypes, index, partners, threads, envir = parent.frame()) {
  .Call(C_ldIndexPairs, genotypes$native, as.integer(index - 1L),
        lapply(partners, function(p) as.integer(p - 1L)), fitHooks(), threads,
        scanProgress(envir))
}

ldSnp <- function(x, index, maxDistance = 500000L, chromosome = markerChromosomes(x),
                  positions = markerPositions(x), markerNames = NULL,
                  threads = ldThreads(), dosage = NULL) {
  force(chromosome)
  force(positions)
  threads <- checkThreads(threads)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance", allowNegative = FALSE)
  genotypes <- markerGenotypes(x, markerNames, dosage = dosage)
  markers <- markerTable(x, genotypes, chromosome, positions)
  index <- markerIndices(index, markers$names, "index")
  partners <- neighbourMarkers(index, markers, maxDistance)
  pairs <- indexPairStatistics(genotypes, index, partners, threads)
  first <- rep(index, lengths(partners))
  second <- unlist(partners)
  if (is.null(second)) second <- integer(0)
  data.frame(index = markers$names[first], chromosome = markers$chromosome[second],
             indexPosition = markers$positions[first], indexAlleles = markers$alleles[first],
             marker = markers$names[second], position = markers$positions[second],
             alleles = markers$alleles[second],
             distance = markers$positions[second] - markers$positions[first],
             r = pairs$genotypeR, r2 = pairs$genotypeR2, delta = pairs$delta,
             delta2 = pairs$delta2, dPrime = pairs$dPrime, nTyped = pairs$nTyped,
             stringsAsFactors = FALSE)
}
