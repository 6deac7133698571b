#ifndef TAVILOR_SCAN_H
#define TAVILOR_SCAN_H

// The LD scan routines: getLD (all pairs), getLDband (a band of neighbours)
// and getLDdist (pairs within a distance), reached from R through .C.
//
// Conventions
// - Every argument points at element 0 of an R vector owned by the caller;
//   nothing is validated here (the R functions are the guard).
// - Markers count from 0 inside and from 1 in the printed LD report.
// - Result matrices are column-major like R's: square of side nMarker
//   (cell of pair i < j at i + j * nMarker) for getLD and getLDdist; band
//   matrices of bandWidth rows (row R, counted from 1, of column m at
//   (R - 1) + m * bandWidth) for getLDband. Cells of pairs that are not
//   evaluated keep what the caller put there.
// - The lumping pass recodes the caller's genotype matrix in place.
// - getLDwindow (.Call) is the distance scan of one window of ldGenome: it
//   lays out its own copy of the window's genotypes and returns the pairs it
//   keeps as R vectors, marker indices counted from 1 within the window.
//   formatRows (.Call) writes such a table as tab-separated text (a raw
//   vector owned by R) for ldGenome's output file; appendFile (.Call) joins
//   to that file the parts of it that workers wrote.

#include <Rinternals.h>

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

SEXP getLDwindow(SEXP genotypes, SEXP positions, SEXP maxDistance, SEXP lumpThreshold,
                 SEXP ranks, SEXP core);

SEXP formatRows(SEXP columns);

SEXP appendFile(SEXP target, SEXP source);

}

#endif
