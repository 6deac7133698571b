#ifndef TAVILOR_EXACT_FIT_H
#define TAVILOR_EXACT_FIT_H

// The maximum of the likelihood for a pair of two two-allele markers, for the
// scans' exact = TRUE: the haplotype frequencies at the largest of the local
// maxima, and the statistics that follow from them as the default fit computes
// them from its EM estimates.
//
// Conventions: table[g] counts the individuals typed at both markers with
// genotype g = (code0 - 1) + 3 (code1 - 1), code 1 = 1/1, 2 = 1/2, 3 = 2/2,
// code0 of the first marker (kernelBatch.h); haplotypes 0 = (1,1), 1 = (2,1),
// 2 = (1,2), 3 = (2,2). The table must hold at least one individual.
// fitTwoAlleleExactly rewrites chiSq, pValue, lod, dPrime, d, delta2 and
// delta of *fit and leaves nAlleles, nTyped, df0, df1 and n alone (the
// default fit of the pair has set them all; its d, where that fit left the
// haplotype frequencies, is where the search for the maximum starts). The
// chi-square functions throw EngineError.

#include "ldengine/pairStatistics.h"

void fitTwoAlleleExactly(const int table[9], PairStatistics *fit);

#endif
