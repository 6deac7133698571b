#ifndef TAVILOR_EXACT_FIT_H
#define TAVILOR_EXACT_FIT_H

// The maximum of the likelihood for a pair of two two-allele markers, in
// closed form from the pair's genotype table alone (no EM runs first): the
// haplotype frequencies at the largest of the local maxima, and the
// statistics that follow from them, computed as the EM fit computes them
// from its estimates.
//
// Conventions: pair p of a batch whose pairs are selected (kernelBatch.h),
// with counts[g][p] the individuals typed at both markers with genotype g =
// (code0 - 1) + 3 (code1 - 1), code 1 = 1/1, 2 = 1/2, 3 = 2/2, code0 of the
// first marker, and nTyped[p] >= 1 their sum; haplotypes 0 = (1,1), 1 =
// (2,1), 2 = (1,2), 3 = (2,2). fitPairAtMaximum writes the pair's dPrime, d,
// delta2 and delta, and with test its chiSq, lod and pValue; without test
// these are NaN and the log-likelihoods are not computed. The numbers do not
// depend on the instruction-set path: this file is compiled once, without
// contraction, and the kernel's lanes make the same operations
// (laneKernel.h).

#include "ldengine/kernelBatch.h"

#include <cmath>

void fitPairAtMaximum(LaneBatch &batch, int p, bool test);

// Newton's method for the phase share stops after a step of at most this
// (or where its bracket is below 1e-15); the step past it is taken.
const double phaseStepTolerance = 1e-13;

// The upper tail of the chi-square distribution with one degree of freedom
// at max(chiSq, 0), erfc(sqrt(chiSq / 2)) by the C library: exact to a few
// roundings, where the EM fit's p-value is the engine's series and continued
// fraction (accurate to a relative 3e-7), and cheaper.
inline double oneDegreePValue(double chiSq)
{
    return chiSq > 0.0 ? std::erfc(std::sqrt(0.5 * chiSq)) : 1.0;
}

#endif
