## LD scans: argument checks shared by the scan functions, the call into the
## native scan and the result object. The genotype matrix goes to the native
## scan as it is: its codes are checked, lumped and laid out there, on the
## scan's threads, and the result matrices are allocated there once.

## The statistics of a scan, with their types ("double", "integer"), as the
## native code lists them: the one list the result matrices, the genome table
## and its file follow. Its attributes give the other name of some statistics
## (alias: PLINK's "r" and "r2") and the fit option each needs ("nothing",
## "test" or "confidence").
statisticTable <- function() .Call(C_statisticTable)
statisticTypes <- function() {
  table <- statisticTable()
  attributes(table) <- list(names = names(table))
  table
}
statisticNames <- function() names(statisticTable())

## The statistics a scan returns, by the 'statistics' argument of the scans:
## names or aliases, each statistic once, in the order the result gives them;
## NULL for every statistic the fit computes. Asking for the bounds of D'
## computes them (confidence = TRUE), and confidence = TRUE adds them. Gives
## the names and the fit options.
chooseStatistics <- function(statistics, fit) {
  table <- statisticTable()
  names <- names(table)
  needs <- stats::setNames(attr(table, "needs"), names)
  bounds <- names[needs == "confidence"]
  if (is.null(statistics)) {
    chosen <- names[needs != "confidence"]
  } else {
    aliases <- attr(table, "alias")
    byName <- c(stats::setNames(names, names), stats::setNames(names, aliases)[!is.na(aliases)])
    chosen <- if (is.character(statistics) && !anyNA(statistics)) byName[statistics]
    if (!length(chosen) || anyNA(chosen) || anyDuplicated(chosen)) {
      valid <- ifelse(is.na(aliases), sprintf("\"%s\"", names),
                      sprintf("\"%s\" (or \"%s\")", names, aliases))
      stop(sprintf("'statistics' must be NULL or name some of %s, each once",
                   paste(valid, collapse = ", ")), call. = FALSE)
    }
    chosen <- unname(chosen)
  }
  fit$confidence <- fit$confidence || any(chosen %in% bounds)
  if (fit$confidence) chosen <- union(chosen, bounds)
  list(statistics = chosen, fit = fit)
}

## The messages about allele codes, which the dosage guard's begin as: odd
## columns (checked here), and the native check's (names notWhole,
## aboveLimit, negative), which name the argument 'x'.
oddColumnsMessage <- function(arg, nColumns) {
  sprintf("'%s' must have two columns per marker, but has an odd number of columns (%d)",
          arg, nColumns)
}
codeCheckMessage <- function(name, arg = "x") {
  sub("'x'", sprintf("'%s'", arg), .Call(C_codeCheckMessages)[[name]], fixed = TRUE)
}

## What R itself checks of a genotype matrix: its kind and shape. Every code
## is checked by the native scan, in the same pass that reads it.
checkGenotypeMatrix <- function(x, arg = "x") {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x))))
    stop(sprintf("'%s' must be an integer matrix of allele codes", arg), call. = FALSE)
  if (ncol(x) %% 2L != 0L) stop(oddColumnsMessage(arg, ncol(x)), call. = FALSE)
  if (as.double(nrow(x)) * ncol(x) > .Machine$integer.max)
    stop(sprintf("'%s' has more than 2^31 - 1 elements", arg), call. = FALSE)
  invisible(x)
}

## Marker names: as given, else from the column names of each marker's first
## column, without the allele suffix of names like "rs1.1", "rs1.2" (also
## "_1"/"_2", haplo.stats' ".a1"/".a2", "a"/"b" and "A"/"B").
resolveMarkerNames <- function(x, markerNames) {
  nMarker <- scanMarkerCount(x)
  if (!is.null(markerNames)) return(checkMarkerNames(markerNames, nMarker))
  # the names asGenotypeMatrix() would give its columns, without the suffix
  if (inherits(x, "tavilorGenotypes")) return(if (nMarker > 0L) x$markers$marker)
  columns <- colnames(x)
  if (is.null(columns) || nMarker == 0L) return(NULL)
  first <- columns[c(TRUE, FALSE)]
  second <- columns[c(FALSE, TRUE)]
  for (suffix in list(c("1", "2"), c("a1", "a2"), c("a", "b"), c("A", "B"))) {
    if (!isTRUE(all(endsWithSuffix(first, suffix[1]))) ||
        !isTRUE(all(endsWithSuffix(second, suffix[2]))))
      next
    # plain string operations: a regular expression over every column name
    # costs tens of milliseconds on a genome's markers
    stem1 <- substr(first, 1L, nchar(first) - nchar(suffix[1]) - 1L)
    stem2 <- substr(second, 1L, nchar(second) - nchar(suffix[2]) - 1L)
    if (identical(stem1, stem2)) return(stem1)
  }
  first
}

## Whether each name ends in "." or "_" and then suffix.
endsWithSuffix <- function(names, suffix) {
  endsWith(names, paste0(".", suffix)) | endsWith(names, paste0("_", suffix))
}

checkResultSize <- function(rows, nMarker) {
  if (as.double(rows) * nMarker > .Machine$integer.max)
    stop(sprintf("the result matrices of %d markers would exceed 2^31 - 1 cells; %s",
                 nMarker, "scan fewer markers at a time"), call. = FALSE)
}

## Progress of a scan through progressr, paced so that it costs the scan
## nothing that shows. The native scan calls 'report(done, total)' at every
## poll (at most every 50 ms, from the calling thread, while the workers go
## on) and once at the end with done = total; ldGenome's futures call it as
## their runs come back. The bar appears once the scan has run for 'delay'
## seconds (1.5 unless the option Tavilor.progressDelay says otherwise) and
## looks like needing at least as long again: a scan that is nearly done by
## then shows none. From then on progressr hears at most every half second,
## and never more often than keeps its handlers (which may take any time) to
## 2% of the time, and at the end with the whole amount, so that the bar
## reaches 100%. The progressor is made in the frame 'envir' (the scan
## function's), which finishes it when it returns; 'clock' gives seconds.
## The bar has at most .progressSteps steps: progressr's handlers take time in
## proportion to the steps of an update.
.progressSteps <- 1000

scanProgress <- function(envir, delay = as.double(getOption("Tavilor.progressDelay", 1.5)),
                         clock = function() proc.time()[["elapsed"]]) {
  started <- clock()
  progressor <- NULL
  steps <- 0
  shown <- 0
  nextReport <- 0
  report <- function(done, total) {
    now <- clock()
    finished <- done >= total
    if (is.null(progressor)) {
      running <- now - started
      if (finished || running < delay || done > 0 && running * (total - done) / done < delay)
        return(invisible())
      steps <<- min(total, .progressSteps)
      progressor <<- progressr::progressor(steps = steps, envir = envir)
    } else if (!finished && now < nextReport) {
      return(invisible())
    }
    amount <- if (finished) steps - shown else floor(done * steps / total) - shown
    if (amount > 0) progressor(amount = amount)
    shown <<- shown + amount
    # the next report waits for half a second, or 49 times as long as this
    # one took
    ended <- clock()
    nextReport <<- ended + max(0.5, 49 * (ended - now))
    invisible()
  }
  list(report = report)
}

## The call shared by the three scans: checks, the native scan, and the
## result object. 'x' is what scanGenotypes() gives; 'scope' tells the native
## scan which pairs to evaluate and 'rows' the number of rows of its result
## matrices.
runLDScan <- function(scope, scan, x, lumpThreshold, verbose, markerNames, threads, rows,
                      fit, exact, confidence, statistics, rowNames = NULL, extra = list(),
                      envir = parent.frame(), ploidy = NULL) {
  twoBit <- isTwoBitGenotypes(x)
  if (!twoBit) checkGenotypeMatrix(x)
  lumpThreshold <- checkThreshold(lumpThreshold)
  verbose <- checkFlag(verbose, "verbose")
  threads <- checkThreads(threads)
  chosen <- chooseStatistics(statistics, fitOptions(fit, exact, confidence))
  fit <- chosen$fit
  scope <- c(scope, fit, list(statistics = match(chosen$statistics, statisticNames()),
                              lumpThreshold = lumpThreshold), fitHooks())
  markerNames <- resolveMarkerNames(x, markerNames)
  warnRepeatedNames(markerNames)
  nMarker <- scanMarkerCount(x)
  checkResultSize(rows, nMarker)
  scope$ploidy <- ploidy$ploidy
  scope$markerGroups <- ploidy$markerGroups
  # the genotypes come back as the scan read them when it recodes them (NA
  # too, which a pass of its own to find would cost more than it tells)
  copiesGenotypes <- !twoBit && (is.double(x) || lumpThreshold > 0)
  memory <- scanMemory(if (twoBit) nGenotypeIndividuals(x) else nrow(x), nMarker, rows,
                       statisticTypes()[chosen$statistics], copiesGenotypes)
  checkScanMemory(scan, memory, rows, nMarker)
  dimnames <- list(if (is.null(rowNames)) markerNames else rowNames, markerNames)
  if (is.null(dimnames[[1]]) && is.null(dimnames[[2]])) dimnames <- NULL
  out <- .Call(C_ldScan, if (twoBit) bedScanGenotypes(x) else x, scope, verbose, threads,
               scanProgress(envir), dimnames)
  if (!is.null(ploidy))
    reportHaploidHeterozygotes(out$haploidHeterozygotes, ploidy$chromosomes,
                               c(all = "ldAll", band = "ldBand", distance = "ldDist")[[scan]])
  # the genotypes as the scan read them: x itself (a readPlink() object stays
  # in its two-bit form) unless lumping recoded some marker or x held NA or
  # doubles
  genotypes <- out$genotypes
  if (is.null(genotypes)) {
    genotypes <- x
  } else {
    dimnames(genotypes) <- dimnames(x)
  }
  structure(c(out[chosen$statistics],
              list(genotypes = genotypes, markerNames = markerNames, scan = scan,
                   skipped = out$skipped), fit, extra),
            class = "tavilorLD")
}

## How the pairs are fitted: at the maximum of each pair's likelihood (the
## default: the estimate PLINK, snpStats and haplo.stats report), or by the EM
## from uniform frequencies with its relative 1e-6 stopping rule ("em": the
## numbers of the .C routines), with or without the bounds of D'
## (confidence). 'exact', the argument of earlier releases, names the same
## choice (TRUE "maximum", FALSE "em"); NULL leaves it to 'fit', and the two
## given at once must agree.
.fitMethods <- c("maximum", "em")

fitOptions <- function(fit, exact, confidence) {
  given <- !identical(fit, .fitMethods)
  if (!is.character(fit) || length(fit) != 1L && given || !fit[1] %in% .fitMethods)
    stop("'fit' must be \"maximum\" or \"em\"", call. = FALSE)
  fit <- fit[1]
  if (!is.null(exact)) {
    implied <- if (checkFlag(exact, "exact")) "maximum" else "em"
    if (given && implied != fit)
      stop(sprintf("'exact = %s' means fit = \"%s\", but 'fit' is \"%s\": give only 'fit'",
                   exact, implied, fit), call. = FALSE)
    fit <- implied
  }
  list(fit = fit, confidence = checkFlag(confidence, "confidence"))
}

## The filters of ldDist and ldGenome: NULL keeps every pair.
checkFilter <- function(value, arg) {
  if (is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1)
    stop(sprintf("'%s' must be NULL or a single number between 0 and 1", arg), call. = FALSE)
  as.double(value)
}

## What a reader's object (readPlink, readPlinkText, readVcf) tells of its
## markers, for the result of a scan to carry: their chromosomes, positions
## and alleles; nothing for containers that hold none (plain matrices).
carriedMarkers <- function(x) {
  if (!inherits(x, "tavilorGenotypes")) return(list())
  list(chromosomes = as.character(markerChromosomes(x)), positions = markerPositions(x),
       alleles = markerAlleles(x))
}

ldAll <- function(x, lumpThreshold = 0, verbose = FALSE, markerNames = NULL,
                  threads = ldThreads(), exact = NULL, confidence = FALSE,
                  statistics = NULL, fit = c("maximum", "em"), minMaf = 0, dosage = NULL) {
  ploidy <- scanPloidy(x)
  carried <- carriedMarkers(x)
  x <- withoutRareMarkers(scanGenotypes(x, dosage), checkMinMaf(minMaf), checkThreads(threads))
  nMarker <- scanMarkerCount(x)
  runLDScan(list(kind = "all"), "all", x, lumpThreshold, verbose, markerNames, threads,
            rows = if (is.null(nMarker)) 0L else nMarker, fit = fit, exact = exact,
            confidence = confidence, statistics = statistics, extra = carried,
            ploidy = ploidy)
}

ldBand <- function(x, bandWidth, bandOffset = 1L, lumpThreshold = 0, verbose = FALSE,
                   markerNames = NULL, threads = ldThreads(), exact = NULL,
                   confidence = FALSE, statistics = NULL, fit = c("maximum", "em"),
                   minMaf = 0, dosage = NULL) {
  ploidy <- scanPloidy(x)
  carried <- carriedMarkers(x)
  x <- withoutRareMarkers(scanGenotypes(x, dosage), checkMinMaf(minMaf), checkThreads(threads))
  bandWidth <- checkWholeNumber(bandWidth, "bandWidth", allowNegative = FALSE)
  bandOffset <- checkWholeNumber(bandOffset, "bandOffset")
  # the farthest neighbour, bandWidth - bandOffset + 1, names a row and must be an integer
  if (as.double(bandWidth) - bandOffset + 1 > .Machine$integer.max)
    stop("'bandOffset' must keep the neighbours of the band within the 32-bit integer range",
         call. = FALSE)
  if (!is.null(scanMarkerCount(x))) checkResultSize(bandWidth, scanMarkerCount(x))
  # row R of column m holds the pair of marker m with marker m + neighbour[R]
  neighbour <- seq_len(bandWidth) - bandOffset + 1L
  rowNames <- ifelse(neighbour > 0L, paste0("+", neighbour), as.character(neighbour))
  runLDScan(list(kind = "band", bandWidth = bandWidth, bandOffset = bandOffset), "band", x,
            lumpThreshold, verbose, markerNames, threads, rows = bandWidth,
            fit = fit, exact = exact, confidence = confidence, statistics = statistics,
            rowNames = rowNames,
            extra = c(list(bandWidth = bandWidth, bandOffset = bandOffset, neighbour = neighbour),
                      carried),
            ploidy = ploidy)
}

ldDist <- function(x, positions = markerPositions(x), maxDistance, lumpThreshold = 0,
                   verbose = FALSE, markerNames = NULL, threads = ldThreads(), minR2 = NULL,
                   maxPValue = NULL, exact = NULL, confidence = FALSE, statistics = NULL,
                   fit = c("maximum", "em"), minMaf = 0, dosage = NULL) {
  force(positions)
  ploidy <- scanPloidy(x)
  carried <- carriedMarkers(x)
  x <- withoutRareMarkers(scanGenotypes(x, dosage), checkMinMaf(minMaf), checkThreads(threads))
  nMarker <- scanMarkerCount(x)
  # without genotypes, the scan refuses x itself once the positions pass
  positions <- checkPositions(positions, if (is.null(nMarker)) length(positions) else nMarker)
  maxDistance <- checkWholeNumber(maxDistance, "maxDistance")
  minR2 <- checkFilter(minR2, "minR2")
  maxPValue <- checkFilter(maxPValue, "maxPValue")
  runLDScan(list(kind = "distance", positions = positions, maxDistance = maxDistance,
                 minR2 = minR2, maxPValue = maxPValue),
            "distance", x, lumpThreshold, verbose, markerNames, threads,
            rows = if (is.null(nMarker)) 0L else nMarker, fit = fit, exact = exact,
            confidence = confidence, statistics = statistics,
            extra = c(list(positions = positions, maxDistance = maxDistance, minR2 = minR2,
                           maxPValue = maxPValue),
                      # the positions given win over those of a reader's object
                      carried[setdiff(names(carried), "positions")]),
            ploidy = ploidy)
}
