#ifndef TAVILOR_PAIR_STATISTICS_H
#define TAVILOR_PAIR_STATISTICS_H

// The numbers of one fitted pair of markers: what the engine (Varnel) and the
// scans' fast fit (PairFitter) compute, the disequilibrium measures they
// share, and the one list of the statistics a scan writes, from which the
// result matrices, the window columns, the R tables and the text writer all
// take their names, types and order.
//
// Conventions: q holds the four estimated haplotype frequencies of two
// two-allele markers, first marker fastest: (1,1), (2,1), (1,2), (2,2).
// pA and pB are sample allele frequencies of the haplotype's two alleles.
// A statistic that a fit does not compute, or that is not defined for the
// pair, holds a quiet NaN; the scans turn it into R's NA.

#include "ldengine/kernelPaths.h"

#include <cmath>
#include <cstddef>
#include <limits>

struct PairStatistics {
    int nAlleles[2];
    // The allele classes that occur among the individuals typed at both
    // markers: at most nAlleles, and below 2 where the pair shows no variation
    // at a marker (no disequilibrium is defined then).
    int presentClasses[2];
    int nTyped;
    int df0;
    int df1;
    double chiSq;
    double pValue;
    double lod;
    double dPrime;
    double d;
    double delta2;
    double delta;
    // The bounds of D' (dPrimeBounds.h), for pairs of two two-allele markers
    // fitted with FitOptions::confidence.
    double dPrimeLower = std::numeric_limits<double>::quiet_NaN();
    double dPrimeUpper = std::numeric_limits<double>::quiet_NaN();
    // The genotype correlation (genotypeCorrelation.h) of two two-allele
    // markers and its square; NaN for other pairs.
    double genotypeR = std::numeric_limits<double>::quiet_NaN();
    double genotypeR2 = std::numeric_limits<double>::quiet_NaN();
    // The n column: the number of individuals of the scan (not nTyped, which
    // the LD report prints), set by the scan rather than by the fit.
    int n;
    // The degrees of freedom of the test, df0 - df1, set by the scan.
    int df;
};

// How the pairs of a scan are fitted. em: as the engine fits them, EM from
// uniform frequencies stopped by its relative 1e-6 rule (the default here and
// the fit of the .C routines). maximum: at the maximum of the likelihood
// (exactFit.h), the estimate every peer reports and the R functions'
// default. test: the likelihood-ratio test (chiSq, pValue, lod) as well; a
// fit without it may leave them NaN and skip their work. confidence: the
// bounds of D' as well (dPrimeBounds.h). recombinationPoint: with
// confidence, a grid index k (0..100) or -1 for none: a pair whose upper
// bound is found cheaply to be at most x_k gets the bounds (0, x_k) in place
// of its own, all that the classes of haplotype blocks need of it.
// kernelPath: the instruction-set path of the two-allele kernel
// (kernelPaths.h), by default the best one; every path gives the same numbers.
enum class FitMethod { em, maximum };

struct FitOptions {
    FitMethod method = FitMethod::em;
    bool test = true;
    bool confidence = false;
    int recombinationPoint = -1;
    // false: only statistics of the genotype table are asked for
    // (fromGenotypeTable), and the kernel's pairs skip the fit of haplotype
    // frequencies, whose statistics it leaves NaN
    bool haplotypes = true;
    KernelPath kernelPath = bestKernelPath();
};

enum class StatisticType { real, integer };

// The fit option without which a statistic is not computed.
enum class StatisticNeeds { nothing, test, confidence };

struct StatisticColumn {
    const char *name;
    const char *alias; // the other name R accepts for it (PLINK's), or null
    StatisticType type;
    std::size_t offset; // of the value in PairStatistics
    StatisticNeeds needs;
};

// The statistics of a scan's results: the first eight in the order of the
// result matrices of the .C routines, which write no others.
constexpr StatisticColumn statisticColumns[] = {
    {"delta", "r", StatisticType::real, offsetof(PairStatistics, delta), StatisticNeeds::nothing},
    {"delta2", "r2", StatisticType::real, offsetof(PairStatistics, delta2),
     StatisticNeeds::nothing},
    {"dPrime", nullptr, StatisticType::real, offsetof(PairStatistics, dPrime),
     StatisticNeeds::nothing},
    {"d", nullptr, StatisticType::real, offsetof(PairStatistics, d), StatisticNeeds::nothing},
    {"chiSq", nullptr, StatisticType::real, offsetof(PairStatistics, chiSq),
     StatisticNeeds::test},
    {"pValue", nullptr, StatisticType::real, offsetof(PairStatistics, pValue),
     StatisticNeeds::test},
    {"n", nullptr, StatisticType::integer, offsetof(PairStatistics, n), StatisticNeeds::nothing},
    {"lod", nullptr, StatisticType::real, offsetof(PairStatistics, lod), StatisticNeeds::test},
    {"nTyped", nullptr, StatisticType::integer, offsetof(PairStatistics, nTyped),
     StatisticNeeds::nothing},
    {"df", nullptr, StatisticType::integer, offsetof(PairStatistics, df),
     StatisticNeeds::nothing},
    {"genotypeR", nullptr, StatisticType::real, offsetof(PairStatistics, genotypeR),
     StatisticNeeds::nothing},
    {"genotypeR2", nullptr, StatisticType::real, offsetof(PairStatistics, genotypeR2),
     StatisticNeeds::nothing},
    {"dPrimeLower", nullptr, StatisticType::real, offsetof(PairStatistics, dPrimeLower),
     StatisticNeeds::confidence},
    {"dPrimeUpper", nullptr, StatisticType::real, offsetof(PairStatistics, dPrimeUpper),
     StatisticNeeds::confidence},
};
constexpr int nStatistics = sizeof(statisticColumns) / sizeof(statisticColumns[0]);

// The statistics a scan is asked for, as a set of indices into
// statisticColumns: all of them unless told otherwise.
class StatisticMask {
public:
    static StatisticMask none() { return StatisticMask(0u); }
    StatisticMask() : bits((1u << nStatistics) - 1u) {}

    bool has(int statistic) const { return (bits >> statistic & 1u) != 0; }
    void add(int statistic) { bits |= 1u << statistic; }

    // Whether some statistic of the set needs the fit option.
    bool needs(StatisticNeeds option) const
    {
        for (int s = 0; s < nStatistics; s++)
            if (has(s) && statisticColumns[s].needs == option)
                return true;
        return false;
    }

private:
    explicit StatisticMask(unsigned bits) : bits(bits) {}
    unsigned bits;
};
static_assert(nStatistics <= 32, "a StatisticMask holds at most 32 statistics");

// Whether the statistic comes from the genotype table of the pair alone (its
// counts of typed individuals, its degrees of freedom and the genotype
// correlation), without the fit of haplotype frequencies.
inline bool fromGenotypeTable(int statistic)
{
    std::size_t offset = statisticColumns[statistic].offset;
    return offset == offsetof(PairStatistics, n) || offset == offsetof(PairStatistics, nTyped) ||
           offset == offsetof(PairStatistics, df) ||
           offset == offsetof(PairStatistics, genotypeR) ||
           offset == offsetof(PairStatistics, genotypeR2);
}

// Whether a scan fitted with these options computes the statistic.
inline bool statisticComputed(int statistic, const FitOptions &options)
{
    switch (statisticColumns[statistic].needs) {
    case StatisticNeeds::test: return options.test;
    case StatisticNeeds::confidence: return options.confidence;
    default: return true;
    }
}

// A fit without the test: chiSq, pValue and lod not computed.
inline void withoutTest(PairStatistics *fit)
{
    fit->chiSq = std::numeric_limits<double>::quiet_NaN();
    fit->pValue = std::numeric_limits<double>::quiet_NaN();
    fit->lod = std::numeric_limits<double>::quiet_NaN();
}

inline double realStatistic(const PairStatistics &pair, int statistic)
{
    return *reinterpret_cast<const double *>(reinterpret_cast<const char *>(&pair) +
                                             statisticColumns[statistic].offset);
}

inline int integerStatistic(const PairStatistics &pair, int statistic)
{
    return *reinterpret_cast<const int *>(reinterpret_cast<const char *>(&pair) +
                                          statisticColumns[statistic].offset);
}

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
