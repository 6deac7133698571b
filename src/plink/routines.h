#ifndef TAVILOR_PLINK_ROUTINES_H
#define TAVILOR_PLINK_ROUTINES_H

// The .Call routines of the PLINK reader (bedRoutines.cpp), over BedFile.
//
// Conventions
// - path is a character vector whose first element is the .bed path (R has
//   expanded it); nIndividuals and nSnp are the line counts of the .fam and
//   the .bim, as integers; snps are 1-based integer SNP indices.
// - checkBedFile returns NULL once the file passed BedFile::open's checks.
// - readBedSnps returns a raw matrix of bytesPerSnp rows and one column per
//   selected SNP: the .bed blocks of those SNPs, as the file holds them.
// - decodeBedSnps takes such a matrix and returns, with asCodes FALSE, a raw
//   matrix of genotype calls (nIndividuals rows, one column per SNP, the
//   calls of bedFile.h); with asCodes TRUE, an integer matrix of allele
//   codes (nIndividuals rows, two columns per SNP: 1 1, 1 2, 2 2, and 0 0
//   for a missing call).
// - Every failure is an R error, raised once the C++ objects of the call are
//   gone; its message names the file and the place.

#include <Rinternals.h>

extern "C" {

SEXP checkBedFile(SEXP path, SEXP nIndividuals, SEXP nSnp);

SEXP readBedSnps(SEXP path, SEXP nIndividuals, SEXP nSnp, SEXP snps);

SEXP decodeBedSnps(SEXP blocks, SEXP nIndividuals, SEXP asCodes);

}

#endif
