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
        sprintf("\"%s\" (or \"%s\")", names, aliases)
      )
      stop(sprintf(
        "'statistics' must be NULL or name some of %s, each once",
        paste(valid, collapse = ", ")
      ), call. = FALSE)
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
  sprintf(
    "'%s' must have two columns per marker, but has an odd number of columns (%d)",
    arg, nColumns
  )
}
codeCheckMessage <- function(name, arg = "x") {
  sub("'x'", sprintf("'%s'", arg), .Call(C_codeCheckMessages)[[name]], fixed = TRUE)
}

## What R itself checks of a genotype matrix: its kind and shape. Every code
## is checked by the native scan, in the same pass that reads it.
checkGenotypeMatrix <- function(x, arg = "x") {
  if (!is.matrix(x) || !(is.integer(x) || is.double(x) || is.logical(x) && all(is.na(x)))) {
    stop(sprintf("'%s' must be an integer matrix of allele codes", arg), call. = FALSE)
  }
  if (ncol(x) %% 2L != 0L) stop(oddColumnsMessage(arg, ncol(x)), call. = FALSE)
  if (as.double(nrow(x)) * ncol(x) > .Machine$integer.max) {
    stop(sprintf("'%s' has more than 2^31 - 1 elements", arg), call. = FALSE)
  }
  invisible(x)
}

## Marker names: as given, else from the column names of each marker's first
## column, without the allele suffix of names like "rs1.1", "rs1.2" (also
## "_1"/"_2", haplo.stats' ".a1"/".a2", "a"/"b" and "A"/"B").
resolveMarkerNames <- function(x, markerNames) {
  nMarker <- scanMarkerCount(x)
  if (!is.null(markerNames)) {
    return(checkMarkerNames(markerNames, nMarker))
  }
  # the names asGenotypeMatrix() would give its columns, without the suffix
  if (inherits(x, "tavilorGenotypes")) {
    return(if (nMarker > 0L) x$markers$marker)
  }
  columns <- colnames(x)
  if (is.null(columns) || nMarker == 0L) {
    return(NULL)
  }
  first <- columns[c(TRUE, FALSE)]
  second <- columns[c(FALSE, TRUE)]
  for (suffix in list(c("1", "2"), c("a1", "a2"), c("a", "b"), c("A", "B"))) {
    if (!isTRUE(all(endsWithSuffix(first, suffix[1]))) ||
      !isTRUE(all(endsWithSuffix(second, suffix[2])))) {
      next
    }
    # plain string operations: a regular expression over every column name
    # costs tens of milliseconds on a genome's markers
    stem1 <- substr(first, 1L, nchar(first) - nchar(suffix[1]) - 1L)
    stem2 <- substr(second, 1L, nchar(second) - nchar(suffix[2]) - 1L)
    if (identical(stem1, stem2)) {
      return(stem1)
    }
  }
  first
}

## Whether each name ends in "." or "_" and then suffix.
endsWithSuffix <- function(names, suffix) {
  endsWith(names, paste0(".", suffix)) | endsWith(names, paste0("_", suffix))
}

checkResultSize <- function(rows, nMarker) {
  if (as.double(rows) * nMarker > .Machine$integer.max) {
    stop(sprintf(
      "the result matrices of %d markers would exceed 2^31 - 1 cells; %s",
      nMarker, "scan fewer markers at a time"
    ), call. = FALSE)
  }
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
      if (finished || running < delay || done > 0 && running * (total - done) / done < delay) {
        return(invisible())
      }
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
  scope <- c(scope, fit, list(
    statistics = match(chosen$statistics, statisticNames()),
    lumpThreshold = lumpThreshold
  ), fitHooks())
  markerNames <- resolveMarkerNames(x, markerNames)
  warnRepeatedNames(markerNames)
  nMarker <- scanMarkerCount(x)
  checkResultSize(rows, nMarker)
  scope$ploidy <- ploidy$ploidy
  scope$markerGroups <- ploidy$markerGroups
  # the genotypes come back as the scan read them when it recodes them (NA
  # too, which a pass of its own to find would cost more than it tells)
  copiesGenotypes <- !twoBit && (is.double(x) || lumpThreshold > 0)
  memory <- scanMemory(
    if (twoBit) nGenotypeIndividuals(x) else nrow(x), nMarker, rows,
    statisticTypes()[chosen$statistics], copiesGenotypes
  )
  checkScanMemory(scan, memory, rows, nMarker)
  dimnames <- list(if (is.null(rowNames)) markerNames else rowNames, markerNames)
  if (is.null(dimnames[[1]]) && is.null(dimnames[[2]])) dimnames <- NULL
  out <- .Call(
    C_ldScan, if (twoBit) bedScanGenotypes(x) else x, scope, verbose, threads,
    scanProgress(envir), dimnames
  )
  if (!is.null(ploidy)) {
    reportHaploidHeterozygotes(
      out$haploidHeterozygotes, ploidy$chromosomes,
      c(all = "ldAll", band = "ldBand", distance = "ldDist")[[scan]]
    )
  }
  # the genotypes as the scan read them: x itself (a readPlink() object stays
  # in its two-bit form) unless lumping recoded some marker or x held NA or
  # doubles
  genotypes <- out$genotypes
  if (is.null(genotypes)) {
    genotypes <- x
  } else {
    dimnames(genotypes) <- dimnames(x)
  }
  structure(
    c(
      out[chosen$statistics],
      list(
        genotypes = genotypes, markerNames = markerNames, scan = scan,
        skipped = out$skipped
      ), fit, extra
    ),
    class = "tavilorLD"
  )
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
  if (!is.character(fit) || length(fit) != 1L && given || !fit[1] %in% .fitMethods) {
    stop("'fit' must be \"maximum\" or \"em\"", call. = FALSE)
  }
  fit <- fit[1]
  if (!is.null(exact)) {
    implied <- if (checkFlag(exact, "exact")) "maximum" else "em"
    if (given && implied != fit) {
      stop(sprintf(
        "'exact = %s' means fit = \"%s\", but 'fit' is \"%s\": give only 'fit'",
        exact, implied, fit
      ), call. = FALSE)
    }
    fit <- implied
  }
  list(fit = fit, confidence = checkFlag(confidence, "confidence"))
}

## The filters of ldDist and ldGenome: NULL keeps every pair.
checkFilter <- function(value, arg) {
  if (is.null(value)) {
    return(NULL)
  }
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1) {
    stop(sprintf("'%s' must be NULL or a single number between 0 and 1", arg), call. = FALSE)
  }
  as.double(value)
}

## What a reader's object (readPlink, readPlinkText, readVcf) tells of its
## markers, for the result of a scan to carry: their chromosomes, positions
## and alleles; nothing for containers that hold none (plain matrices).
carriedMarkers <- function(x) {
  if (!inherits(x, "tavilorGenotypes")) {
    return(list())
  }
  list(
    chromosomes = as.character(markerChromosomes(x)), positions = markerPositions(x),
    alleles = markerAlleles(x)
  )
}

#' @title Pairwise linkage disequilibrium between markers
#'
#' @description
#' Estimate two-marker haplotype frequencies by maximum likelihood (by
#' default at the maximum of each pair's likelihood, or by an EM loop started
#' from uniform frequencies and stopped by its own rule) and test them
#' against linkage equilibrium, for every pair of markers (\code{ldAll}), for a band of
#' neighbouring markers (\code{ldBand}) or for pairs whose positions lie
#' within a distance (\code{ldDist}).
#'
#' @param x an integer matrix of allele codes (a double matrix of whole
#'   numbers is accepted): one row per individual and two columns per marker.
#'   Codes are \code{1, 2, ..., k}, at most \eqn{2^{20}} (1048576);
#'   \code{0} or \code{NA} (also \code{NaN}) marks a missing code. An
#'   individual enters a pair only when both codes at both markers are
#'   present. A pedigree from \code{\link{readPed}}, a character matrix
#'   of genotypes such as \code{"A/G"}, a snpStats \code{SnpMatrix} and the
#'   objects of the file readers are accepted too (see
#'   \code{\link{asGenotypeMatrix}}); a \code{\link{readPlink}} object's
#'   two-bit genotypes, in memory or left in the \code{.bed} file, are read
#'   as they are, without a matrix of allele codes, with the results of a
#'   scan of \code{asGenotypeMatrix(x)}.
#' @param lumpThreshold a number between 0 and 1. For markers with more than
#'   two allele codes, alleles are renumbered by decreasing frequency and every
#'   allele with at most \code{lumpThreshold} times the number of non-missing
#'   copies (truncated to a whole number) is merged into one last class.
#'   With 0, alleles are only renumbered.
#' @param verbose \code{TRUE} to print the LD report (one line per evaluated
#'   pair) on R's console, where \code{capture.output} and \code{sink} catch
#'   it; its column N is the pair's \code{nTyped}.
#' @param markerNames optional marker names. By default they are taken from
#'   the column names of \code{x}: the name of each marker's first column,
#'   without an allele suffix such as \code{".1"}/\code{".2"}.
#' @param bandWidth number of rows of the band matrices (a whole number,
#'   0 or more).
#' @param bandOffset places the neighbours in the rows: row \code{R} of the
#'   column of marker \code{m} holds the pair of \code{m} with marker
#'   \code{m + R - bandOffset + 1}. With the default 1, row \code{k} holds the
#'   \code{k}-th marker to the right; an offset above \code{bandWidth} keeps
#'   only markers to the left. Any 32-bit integer is allowed for which the
#'   farthest neighbour, \code{bandWidth - bandOffset + 1}, is one too.
#' @param positions one position per marker (whole numbers, any order); by
#'   default those of a \code{\link{readPlink}} or \code{\link{readVcf}}
#'   object (\code{\link{markerPositions}}).
#' @param maxDistance the largest position difference of a pair that is
#'   evaluated; a pair exactly \code{maxDistance} apart is evaluated, and a
#'   negative value evaluates no pair.
#' @param threads the number of threads that fit the pairs (a whole number
#'   from 1 to the limit that \code{\link{ldThreads}} states); by default \code{\link{ldThreads}()}, the option
#'   \code{Tavilor.threads} or else the cores available. The results do not
#'   depend on it.
#' @param minR2,maxPValue filters of the distance scan (\code{NULL}, the
#'   default, keeps every pair): only pairs with r-squared at least
#'   \code{minR2} (so no pair without r-squared) and a p-value at most
#'   \code{maxPValue} are kept; the others are left \code{NA}, as if not
#'   evaluated, and counted in \code{skipped}. Numbers between 0 and 1.
#' @param exact the name of earlier releases for \code{fit}, kept for the
#'   code that uses it: \code{TRUE} is \code{fit = "maximum"}, \code{FALSE}
#'   is \code{fit = "em"} (where earlier releases fitted by the EM unless
#'   told \code{exact = TRUE}, they now fit at the maximum unless told
#'   \code{exact = FALSE}). \code{NULL}, the default, leaves the choice to
#'   \code{fit}; given together with \code{fit}, the two must agree.
#' @param confidence \code{TRUE} to add the bounds of D', the matrices
#'   \code{dPrimeLower} and \code{dPrimeUpper} (see Details).
#' @param statistics the statistics the scan computes and returns: a
#'   character vector naming some of \code{"delta"}, \code{"delta2"},
#'   \code{"dPrime"}, \code{"d"}, \code{"chiSq"}, \code{"pValue"},
#'   \code{"n"}, \code{"lod"}, \code{"nTyped"}, \code{"df"},
#'   \code{"genotypeR"}, \code{"genotypeR2"}, \code{"dPrimeLower"} and
#'   \code{"dPrimeUpper"}, each once; PLINK's names \code{"r"} and
#'   \code{"r2"} stand for \code{"delta"} and \code{"delta2"}. The
#'   default \code{NULL} returns all of them but the bounds of D'. Only the
#'   matrices of these statistics are allocated and returned, in the order
#'   named; naming a bound of D' computes both (as \code{confidence =
#'   TRUE}), and \code{confidence = TRUE} adds them to the statistics named.
#'   A scan that returns none of \code{chiSq}, \code{pValue} and
#'   \code{lod} skips the test against linkage equilibrium (unless
#'   \code{maxPValue} or \code{verbose} needs it), which makes the scan of
#'   two-allele markers faster: \code{statistics = c("r2", "dPrime")} is
#'   what PLINK's \code{--r2 dprime} writes.
#' @param fit how each pair is fitted: \code{"maximum"} (the default) at the
#'   maximum of its likelihood, the estimate that PLINK, snpStats and
#'   haplo.stats report; \code{"em"} by the EM from uniform haplotype
#'   frequencies, stopped when the log-likelihood changes by at most a
#'   relative \eqn{10^{-6}}, which is what the \code{.C} routines
#'   (\code{getLD} ...) and the LD report compute, and which on flat
#'   likelihoods can stop far from the maximum (see Details).
#' @param minMaf markers whose minor allele frequency
#'   (\code{\link{alleleFrequencies}}) is below this take no part, as
#'   PLINK's \code{--maf} leaves them out: their genotypes are scanned as
#'   missing, so their pairs are \code{NA} (counted in \code{skipped} as
#'   \code{noAlleleCode}), and the result's \code{genotypes} hold them so.
#'   0, the default, keeps every marker.
#' @param dosage \code{NULL} (the default), \code{TRUE} or \code{FALSE}, passed
#'   to \code{\link{asGenotypeMatrix}}: \code{TRUE} reads \code{x}, a numeric
#'   matrix or data frame, as dosages (one column per SNP, 0, 1 or 2 copies of
#'   allele 2), \code{FALSE} as allele codes without the check that stops
#'   dosages, and \code{NULL} leaves that check on. \code{TRUE} is refused for
#'   the objects of the readers and a \code{SnpMatrix}, which hold allele codes.
#'
#' @details
#' Before a scan allocates its result, it compares the memory the result
#' matrices need (one matrix of the returned cells per statistic: 8 bytes a
#' cell for a double, 4 for an integer) and its working set (the genotypes laid
#' out in bit planes, and their copy where the scan recodes them) with what the
#' process may still allocate: the least of the free memory
#' (\code{MemAvailable} of \file{/proc/meminfo}), what the process's
#' address-space and data limits (\command{ulimit -v}, \command{ulimit -d})
#' and the memory limit of its cgroup leave, and the option
#' \code{Tavilor.availableMemory} (a number of bytes), which lowers that
#' ceiling for users who want to keep memory for other work and for tests. A
#' scan that does not fit stops at once with the size it needs and what is
#' available, and names what fits: the widest \code{ldBand(bandWidth =)}
#' that fits, \code{\link{ldGenome}} with \code{maxDistance}, which keeps
#' only the pairs within the distance, or \code{ldGenome(file =)}, which
#' writes them to a file. \code{ldDist} keeps its pairs in matrices of all
#' pairs, so it needs the memory of \code{ldAll}.
#'
#' For two markers with two alleles each, \code{delta} is the correlation
#' coefficient of the estimated haplotype frequencies and \code{delta2} its
#' square (r-squared); for a pair with a marker of more (or fewer) than two
#' allele classes they are not defined and are \code{NA} (the LD report and
#' the \code{.C} routines print and write the engine's 0). \code{dPrime} is the
#' multi-allelic D' (the frequency-weighted sum of |D| / Dmax over all
#' haplotypes, which is |D'| for two alleles), and \code{d} is the
#' disequilibrium of the haplotype made of the last allele of each marker.
#' \code{chiSq} is the likelihood-ratio statistic against linkage equilibrium
#' with \code{df} degrees of freedom, \code{pValue} its upper tail
#' probability and \code{lod} the same comparison as a LOD score. With
#' \code{fit = "em"} \code{df} is the engine's \code{(k1 - 1)(k2 - 1)} for
#' markers of \code{k1} and \code{k2} allele classes (their largest codes,
#' after lumping); with \code{fit = "maximum"}, the default, \code{k1} and \code{k2} count the
#' classes present among the individuals typed at both markers, the
#' parameters the fit has (for \code{TAP2} with \code{B} of haplo.stats'
#' \code{hla.demo}, without lumping, 112 rather than 116).
#'
#' A pair where either marker shows a single allele class among the
#' individuals typed at both has no disequilibrium to measure: \code{delta},
#' \code{delta2}, \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue},
#' \code{lod}, \code{df} and the bounds of D' are \code{NA} (\code{n} and
#' \code{nTyped} are kept), whichever fit, in every scan and in the tables
#' and files of \code{\link{ldGenome}}, as snpStats' \code{ld()} gives
#' \code{NA} for all its statistics and PLINK 1.9 writes no line for such a
#' pair. This holds whether the absent allele is the first or the second, so
#' a \code{.bed} file and the allele codes of the same genotypes give the
#' same result. The LD report and the \code{.C} routines keep the engine's
#' numbers (0 for the measures, a p-value of 1).
#'
#' How far \code{fit = "em"} can be from the maximum: the EM loop stops when the
#' log-likelihood changes by at most a relative \eqn{10^{-6}} between two
#' steps. Where the likelihood is steep that is close to its maximum, but
#' where it is flat (a rare allele, few double heterozygotes, weak evidence
#' of LD) the loop can stop far from it, even one step from the uniform
#' start, and understate D' badly. On snpStats' \code{ceph.1mb} (90
#' individuals, 603 SNPs, all 181,503 pairs) 385 pairs differ from the
#' maximum by more than 0.05 in D' (by up to 0.998) and 10 of them by more
#' than 0.01 in r-squared (up to 0.055); each of them has a p-value of 0.19
#' or more. The worst, rs7291429 with rs7289964, gets r-squared
#' \eqn{2.7 \times 10^{-7}}{2.7e-7} and D' 0.002, where the maximum has 0.055
#' and 1. On the first 2,000 SNPs of \code{for.exercise} (1000 individuals,
#' 1,997,001 pairs) 2,554 pairs differ by more than 0.05 in D' and none by
#' more than 0.01 in r-squared (at most 0.0054); the rarer allele of these
#' pairs has a median frequency of 0.018 (0.14 over all pairs), their D' at
#' the maximum a median of 0.98, and 525 of them have a p-value below 0.05
#' (117 below 0.01). PLINK and snpStats report the maximum.
#'
#' With \code{fit = "maximum"}, the default, every pair is fitted at the
#' maximum of its likelihood. For two markers of two alleles each, every
#' genotype but the double heterozygote fixes the haplotypes of its
#' individual, so the likelihood depends on the share of the double
#' heterozygotes in each phase only; its stationary points are the roots of
#' a cubic, which is solved directly (no EM runs first), and of these roots
#' and the two ends of the range the most likely is taken, so that where the
#' likelihood has two local maxima the larger is found. For a pair with a
#' marker of one or of more than two allele classes the EM runs,
#' accelerated by squared extrapolation, from the uniform start (that of
#' \code{fit = "em"}) until no haplotype frequency changes by
#' \eqn{10^{-10}} or more and the log-likelihood by \eqn{10^{-9}} or more in
#' a step, and again from starts that flip the phase of double heterozygotes
#' the EM cannot move: a class of individuals with the same two-marker
#' genotype whose more likely phase is made of haplotypes that hardly anyone
#' else carries (from the uniform start the phases of an individual with two
#' alleles seen nowhere else stay equally likely for ever; elsewhere a rare
#' haplotype pair keeps the phase that made it likely). The most likely of
#' the fixed points is taken. On the 208 fits of the pairs of haplo.stats'
#' \code{hla.demo} at \code{lumpThreshold} 0, 0.01, 0.02 and 0.05 this finds
#' 10 maxima above the EM run to convergence from the uniform start, by up
#' to log 2 in the log-likelihood (for \code{DPB} with \code{DQB} at
#' \code{lumpThreshold = 0.02} D' 0.2947 rather than 0.2856, chi-square
#' 89.42 rather than 88.60), and every fit but one is at least as likely as
#' the best of 12 random starts (\code{DPB} with \code{A} at
#' \code{lumpThreshold = 0.01}: 0.13 below in chi-square; a likelihood of
#' many local maxima has no search short of all phases that is sure to find
#' the largest). \code{delta}, \code{delta2}, \code{dPrime}, \code{d},
#' \code{chiSq}, \code{pValue} and \code{lod} then follow from these
#' frequencies as they follow from the EM's estimates with \code{fit =
#' "em"}; \code{nTyped} and \code{n} are the same for both fits, and the
#' degrees of freedom count the classes present (above). r-squared and D'
#' agree with snpStats' \code{ld()} within \eqn{10^{-9}} and
#' \eqn{10^{-8}} on every pair of \code{ceph.1mb} and of the first 2,000 SNPs
#' of \code{for.exercise}, and on \code{yri.1mb} but for two pairs whose
#' maximum lies at D' = 1, which snpStats' iterations approach to
#' \eqn{3 \times 10^{-8}}{3e-8}. The \code{verbose} report prints the fit
#' the scan makes (with \code{fit = "maximum"} it prints no count of EM
#' steps). The result records the fit in its element \code{fit}, and
#' \code{print} and \code{summary} name it.
#'
#' Chromosomes that some individuals carry once are fitted as PLINK fits
#' them, when \code{x} is an object of \code{\link{readPlink}},
#' \code{\link{readPlinkText}} or \code{\link{readVcf}} (which know the
#' markers' chromosomes and the individuals' sex; a plain genotype matrix is
#' read as diploid throughout). On X (chromosome code \code{X}, \code{23}
#' or \code{chrX}) males (sex 1) are haploid and females and individuals of
#' unknown sex diploid; on Y (\code{Y}, \code{24}, \code{chrY}) males are
#' haploid and everyone else untyped (their calls are set missing); on MT
#' (\code{MT}, \code{26}, \code{M}, \code{chrM}) everyone is haploid; XY
#' (\code{25}), the pseudo-autosomal region, is diploid like the autosomes.
#' A haploid individual's call (a homozygote in a \file{.bed}, a haploid
#' call \code{0} or \code{1} in a VCF) is one known haplotype; its
#' heterozygous calls are set missing, and the scan says how many, and on
#' which chromosomes, in a message. For a pair of two such markers the
#' log-likelihood of haplotype frequencies \eqn{p_{ab}}{p_ab} is
#' \deqn{\sum_{\mathrm{diploid}} \log P(g_1, g_2) + \sum_{\mathrm{haploid}}
#' \log p_{ab}}{sum over diploid individuals of log P(g1, g2) + sum over
#' haploid individuals of log p_ab,}
#' where \eqn{P(g_1, g_2)}{P(g1, g2)} is the probability of a diploid
#' individual's genotypes at the two markers (the sum over its phases of the
#' products of two haplotype frequencies) and \eqn{p_{ab}}{p_ab} the
#' frequency of the haplotype a haploid individual carries. Its maximum (the
#' default fit: the haploid calls join the known haplotypes, the double
#' heterozygotes stay the only ambiguous genotypes, the haplotypes number
#' \eqn{2 N_{\mathrm{diploid}} + N_{\mathrm{haploid}}}{2 N_diploid +
#' N_haploid}) and the EM (\code{fit = "em"}, whose steps count the haploid
#' haplotypes with the others) are found as for autosomes, and \code{chiSq},
#' \code{pValue} and \code{lod} test the same likelihood against
#' equilibrium (allele frequencies counted over the same haplotypes).
#' \code{nTyped} counts the individuals typed at both markers, haploid ones
#' included; \code{genotypeR} correlates the calls as they are, a haploid
#' individual's as a homozygote; the bounds of D' (\code{confidence = TRUE})
#' read the grid likelihood with the same haploid terms, the allele
#' frequencies counted over the same haplotypes. Pairs with a marker of more
#' than two alleles (VCF sites) take the same likelihood. r-squared and D'
#' agree with PLINK 1.9's \code{--r2 dprime} on X within its printed
#' digits. \code{ldGenome}, \code{ldBlocks}, \code{ldPrune},
#' \code{ldClump}, \code{ldMatrix} and \code{ldSnp} still read every
#' chromosome as diploid. A pair of
#' markers of which only one is haploid in some individuals (X with an
#' autosome) reads the haploid calls as diploid homozygotes, as PLINK does.
#'
#' A pair is skipped, and its cells stay \code{NA}, when one of the markers
#' has no allele code or when fewer individuals are typed at both markers
#' than there are two-marker haplotypes. Pairs whose two markers have, once
#' lumped, so many allele classes that the fit would need more than 4096
#' haplotypes are refused with an error before the scan starts.
#'
#' With \code{confidence = TRUE}, \code{dPrimeLower} and \code{dPrimeUpper}
#' bound D' as Gabriel et al. (2002) bound it for haplotype blocks: they are
#' the 5th and 95th percentiles of the likelihood of D'. The allele
#' frequencies are held at the pair's sample frequencies (of the individuals
#' typed at both markers), D = D' Dmax takes the sign of the estimated D
#' (\code{d}), and the likelihood of the pair's genotypes (Hardy-Weinberg
#' proportions, a double heterozygote in either phase) at D' = 0, 0.01, ...,
#' 1 is normalised over these 101 values. \code{dPrimeLower} is the largest
#' of them with at most 5\% of the likelihood strictly below it,
#' \code{dPrimeUpper} the smallest with at least 95\% strictly below it (or
#' 1 where none has): both read off the same cumulative share, which puts the
#' upper bound one grid step above the point at or below which 95\% lie, as
#' the haplotype blocks of PLINK 1.9 read it, so that the thresholds of
#' \code{\link{ldBlocks}} mean what they mean there. So
#' both are multiples of 0.01 (they compare exactly with thresholds such as
#' the blocks' 0.7, 0.9 and 0.98), \code{dPrimeLower <= dPrimeUpper}, and
#' either may be 0 or 1. The grid points whose likelihood cannot matter are
#' not evaluated, which leaves the bounds those of the full grid. The bounds
#' are \code{NA} for pairs with a marker of more than two allele classes (no
#' bounds of the multi-allelic D' are computed), where D' is not defined (a
#' marker with a single allele among the individuals typed at both), and for
#' skipped pairs. They cost several times the plain scan (see the package's
#' \file{bench/README.md}).
#'
#' The pairs are fitted on \code{threads} threads of this R process; every
#' cell, and every line of the \code{verbose} report (printed in scan order),
#' is the same for any number of threads. Ctrl-C (Esc in the R GUIs) stops a
#' scan within a fraction of a second, as it stops R code, and leaves no
#' thread and no memory behind. A scan that has run for a second and a half
#' (the option \code{Tavilor.progressDelay}, in seconds) and looks like
#' needing at least as long again reports its progress through
#' \pkg{progressr}; a bar shows once progress handlers are enabled, for
#' example with \code{progressr::handlers(global = TRUE)} or inside
#' \code{progressr::with_progress()}. The scan never waits for the handlers:
#' they hear of progress at most every half second (less often for handlers
#' that take long, so that they take at most 2\% of the time) and at the end
#' with the whole amount, so that the bar reaches its end.
#'
#' @return
#' An object of class \code{"tavilorLD"}: a list with the matrices of the
#' \code{statistics} asked for, by default \code{delta}, \code{delta2},
#' \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue}, \code{n} (the
#' number of individuals of \code{x}, an integer matrix), \code{lod},
#' \code{nTyped} (the number of individuals typed at both markers of the
#' pair, an integer matrix), \code{df} (the degrees of freedom of
#' \code{chiSq}, an integer matrix), \code{genotypeR} and \code{genotypeR2}
#' (the correlation of the two markers' counts of allele 2 over the
#' individuals typed at both, and its square: PLINK's \code{--r} and
#' \code{--r2}, bigsnpr's \code{snp_cor}; computed from the genotype table
#' without a fit, \code{NA} for pairs with a marker of other than two
#' alleles or without variation), and with \code{confidence = TRUE}
#' \code{dPrimeLower} and \code{dPrimeUpper}, the bounds of D' (see
#' Details), and no element for a statistic not asked for; \code{exact}
#' and \code{confidence}, how the pairs were fitted; \code{skipped}, the
#' pairs in
#' scope without values, by reason (\code{noAlleleCode}: a marker without any
#' allele code; \code{fewTyped}: fewer individuals typed at both markers than
#' two-marker haplotypes, which \code{lumpThreshold} can cure by merging rare
#' alleles; \code{filteredOut}: left out by \code{minR2} or
#' \code{maxPValue}); \code{genotypes}, the genotypes the scan
#' read (\code{x} itself when it is an integer matrix without \code{NA} and
#' lumping recoded no marker, otherwise a new integer matrix with 0 for
#' missing codes and the lumped codes; for a \code{\link{readPlink}}
#' object, that object, whose allele codes \code{\link{asGenotypeMatrix}}
#' gives); \code{markerNames}; and \code{scan},
#' one of \code{"all"}, \code{"band"}, \code{"distance"}. The scan of a
#' reader's object (\code{\link{readPlink}}, \code{\link{readPlinkText}},
#' \code{\link{readVcf}}) also returns the markers' \code{chromosomes},
#' \code{positions} (for \code{ldDist}, those given) and \code{alleles},
#' which \code{as.data.frame}, \code{print}, \code{summary}, \code{plot}
#' and \code{\link{ldBlocks}} use; the scan of a matrix returns none of
#' them. Marker names that repeat give a warning that names them: give
#' unique ones (\code{markerNames = make.unique(names)}).
#'
#' For \code{ldAll} and \code{ldDist} the matrices are square, one row and
#' column per marker; the pair of markers \code{i < j} is in row \code{i},
#' column \code{j}, and every other cell is \code{NA}. \code{ldDist} also
#' returns \code{positions} and \code{maxDistance}.
#'
#' For \code{ldBand} the matrices have \code{bandWidth} rows and one column
#' per marker; \code{neighbour[R]} (also the row names) tells which
#' neighbour row \code{R} holds, so a pair can appear twice, once in the
#' column of each marker, with the same values. \code{bandWidth} and
#' \code{bandOffset} are returned too.
#'
#' @references
#' Gabriel SB, Schaffner SF, Nguyen H, et al. (2002) The structure of
#' haplotype blocks in the human genome. \emph{Science} 296, 2225--2229.
#'
#' @seealso
#' \code{\link{print.tavilorLD}}, \code{\link{as.data.frame.tavilorLD}} and
#' \code{\link{plot.tavilorLD}} to look at a result.
#'
#' @examples
#' set.seed(1)
#' haplotypes <- matrix(sample(1:2, 400, replace = TRUE), 100, 4)
#' haplotypes[, 2] <- ifelse(runif(100) < 0.9, haplotypes[, 1], haplotypes[, 2])
#' # two haplotypes per individual make the genotypes of 50 individuals
#' first <- haplotypes[c(TRUE, FALSE), ]
#' second <- haplotypes[c(FALSE, TRUE), ]
#' x <- cbind(first[, 1], second[, 1], first[, 2], second[, 2],
#'          first[, 3], second[, 3], first[, 4], second[, 4])
#' r <- ldAll(x, markerNames = c("m1", "m2", "m3", "m4"))
#' r
#' round(r$delta2, 3)
#' ldBand(x, bandWidth = 1)$dPrime
#' # the bounds of D' of markers 1 and 2, whose D' is about 0.86
#' bounded <- ldAll(x, confidence = TRUE)
#' bounded$dPrimeLower[1, 2]; bounded$dPrimeUpper[1, 2]
#' ldDist(x, positions = c(100, 250, 900, 1000), maxDistance = 200)$pValue
#' # r-squared and D' alone, as PLINK's --r2 dprime gives them
#' names(ldAll(x, statistics = c("r2", "dPrime")))
#' @rdname ldAll
#' @export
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
    ploidy = ploidy
  )
}

#' @rdname ldAll
#' @export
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
  if (as.double(bandWidth) - bandOffset + 1 > .Machine$integer.max) {
    stop("'bandOffset' must keep the neighbours of the band within the 32-bit integer range",
      call. = FALSE
    )
  }
  if (!is.null(scanMarkerCount(x))) checkResultSize(bandWidth, scanMarkerCount(x))
  # row R of column m holds the pair of marker m with marker m + neighbour[R]
  neighbour <- seq_len(bandWidth) - bandOffset + 1L
  rowNames <- ifelse(neighbour > 0L, paste0("+", neighbour), as.character(neighbour))
  runLDScan(list(kind = "band", bandWidth = bandWidth, bandOffset = bandOffset), "band", x,
    lumpThreshold, verbose, markerNames, threads,
    rows = bandWidth,
    fit = fit, exact = exact, confidence = confidence, statistics = statistics,
    rowNames = rowNames,
    extra = c(
      list(bandWidth = bandWidth, bandOffset = bandOffset, neighbour = neighbour),
      carried
    ),
    ploidy = ploidy
  )
}

#' @rdname ldAll
#' @export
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
  runLDScan(
    list(
      kind = "distance", positions = positions, maxDistance = maxDistance,
      minR2 = minR2, maxPValue = maxPValue
    ),
    "distance", x, lumpThreshold, verbose, markerNames, threads,
    rows = if (is.null(nMarker)) 0L else nMarker, fit = fit, exact = exact,
    confidence = confidence, statistics = statistics,
    extra = c(
      list(
        positions = positions, maxDistance = maxDistance, minR2 = minR2,
        maxPValue = maxPValue
      ),
      # the positions given win over those of a reader's object
      carried[setdiff(names(carried), "positions")]
    ),
    ploidy = ploidy
  )
}
