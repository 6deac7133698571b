#ifndef TAVILOR_SCAN_ROUTINES_H
#define TAVILOR_SCAN_ROUTINES_H

// The LD scan routines R calls.
//
// - getLD (all pairs), getLDband (a band of neighbours) and getLDdist (pairs
//   within a distance) are the .C routines: the genotype matrix in the
//   engine's layout (one row of `stride` ints per individual, lumped in place),
//   the caller's result matrices (square of side nMarker, cell of pair i < j
//   at i + j * nMarker; band matrices of bandWidth rows, row R (from 1) of
//   column m at (R - 1) + m * bandWidth). Cells of pairs that are not
//   evaluated keep what the caller put there. Markers count from 0 inside and
//   from 1 in the printed LD report.
// - ldScan (.Call) is the same three scans on a genotype matrix as R holds it
//   (one row per individual, two columns per marker), for ldAll, ldBand and
//   ldDist; it allocates the result matrices itself, only those of the
//   statistics its scope asks for. Every .Call scan reads its scope list
//   with the one decoder of scanScope.h.
// - ldWindows (.Call, windowEntries.cpp) scans the windows of ldGenome: the
//   pairs each window keeps, as columns, as text, or written to an output
//   file (tableTarget checks its path before the scan; tableOpen, tableWrite,
//   tableCommit, tableDiscard), with the statistics its scope asks for alone.
// - ldPlinkBlocks (.Call) finds PLINK 1.9's haplotype blocks of one
//   chromosome's markers from their genotypes (blockEntries.cpp).
// - statisticTable (.Call) gives R the names, types, aliases and needs of the
//   statistics.
// - ldPruneScan and alleleCounts (.Call) prune markers by LD and count their
//   alleles, for ldPrune() and alleleFrequencies().

#include <Rinternals.h>

class TableFile;

// The TableFile behind an output-file handle (throws HostError if none).
TableFile *tableFileOf(SEXP handle);

extern "C" {

void getLD(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
           double *lumpThreshold, int *verbose, double *deltaMatrix,
           double *delta2Matrix, double *dPrimeMatrix, double *dMatrix,
           double *chiSqMatrix, double *pValueMatrix, int *nMatrix,
           double *lodMatrix);

void getLDband(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
               int *bandWidth, int *bandOffset, double *lumpThreshold, int *verbose,
               double *deltaMatrix, double *delta2Matrix, double *dPrimeMatrix,
               double *dMatrix, double *chiSqMatrix, double *pValueMatrix,
               int *nMatrix, double *lodMatrix);

void getLDdist(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
               int *positions, int *maxDistance, double *lumpThreshold, int *verbose,
               double *deltaMatrix, double *delta2Matrix, double *dPrimeMatrix,
               double *dMatrix, double *chiSqMatrix, double *pValueMatrix,
               int *nMatrix, double *lodMatrix);

SEXP ldScan(SEXP x, SEXP scope, SEXP verbose, SEXP threads, SEXP progress, SEXP dimnames);

SEXP ldWindows(SEXP genotypes, SEXP markerIndex, SEXP windows, SEXP positions, SEXP scope,
               SEXP threads, SEXP progress, SEXP output);

SEXP ldPlinkBlocks(SEXP genotypes, SEXP markers, SEXP positions, SEXP rules, SEXP minMaf,
                   SEXP threads, SEXP progress);

SEXP tableTarget(SEXP path, SEXP inputs);
SEXP tableOpen(SEXP path, SEXP header, SEXP inputs, SEXP compressed);
SEXP tableWrite(SEXP handle, SEXP text, SEXP encoded);
SEXP tableCommit(SEXP handle);
SEXP tableDiscard(SEXP handle);

SEXP statisticTable();
SEXP threadLimit();
SEXP codeCheckMessages();

// ldPrune() and alleleFrequencies() (selectionEntries.cpp).
SEXP ldPruneScan(SEXP x, SEXP chromosomes, SEXP positions, SEXP maf, SEXP settings,
                 SEXP threads, SEXP progress);
SEXP alleleCounts(SEXP x, SEXP threads, SEXP progress);
// Index markers against their partners, for ldSnp() and ldClump() (selectionEntries.cpp).
SEXP ldIndexPairs(SEXP x, SEXP indices, SEXP partners, SEXP scope, SEXP threads,
                  SEXP progress);
// The full matrix of ldMatrix() (selectionEntries.cpp).
SEXP ldCorrelationMatrix(SEXP x, SEXP haplotype, SEXP scope, SEXP threads, SEXP progress);

}

#endif
