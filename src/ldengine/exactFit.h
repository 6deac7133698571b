#ifndef TAVILOR_EXACT_FIT_H
#define TAVILOR_EXACT_FIT_H

// The fit of a pair of two two-allele markers at the maximum of its
// likelihood (FitOptions::exact), in place of the EM's estimates.
//
// Conventions: table[g] counts the typed individuals of two-marker genotype
// g = (code0 - 1) + 3 (code1 - 1), code0 of the first marker (kernelBatch.h).
// fit holds the default fit of the pair; its estimates and the statistics
// that follow from them (delta, delta2, dPrime, d, chiSq, pValue, lod) are
// replaced, the counts (nTyped, df, nAlleles) kept.

#include "ldengine/pairStatistics.h"

void fitTwoAlleleExactly(const int table[9], PairStatistics *fit);

#endif
