#ifndef TAVILOR_PAIR_STATISTICS_H
#define TAVILOR_PAIR_STATISTICS_H

// The disequilibrium measures of a fitted pair of markers, shared by the
// engine (Varnel::TheWorks) and the scans' fast fit (PairFitter), which must
// give the same numbers to the last bit.
//
// Conventions: q holds the four estimated haplotype frequencies of two
// two-allele markers, first marker fastest: (1,1), (2,1), (1,2), (2,2).
// pA and pB are sample allele frequencies of the haplotype's two alleles.

#include <cmath>

// The correlation coefficient of the estimates and its square, left at 0 when
// the product of the four marginal frequencies is too small to divide by.
inline void correlationOfEstimates(const double *q, double *delta, double *delta2)
{
    double prod = (q[0] + q[2]) * (q[1] + q[3]) * (q[0] + q[1]) * (q[2] + q[3]);
    if (prod > 1e-7) {
        double D = q[0] * q[3] - q[1] * q[2];
        *delta = D / std::sqrt(prod);
        *delta2 = D * D / prod;
    }
}

// One haplotype's share of the multi-allelic D': its expected frequency times
// its disequilibrium diff scaled by the largest value diff could take; none
// when diff is negligible.
inline double dPrimeShare(double pA, double pB, double diff)
{
    if (std::fabs(diff) <= 1e-7)
        return 0.0;
    double dMax;
    if (diff >= 0.0)
        dMax = std::fmin(pA * (1.0 - pB), pB * (1.0 - pA));
    else
        dMax = std::fmin(pA * pB, (1.0 - pA) * (1.0 - pB));
    return pA * pB * std::fabs(diff / (dMax + 1e-30));
}

#endif
