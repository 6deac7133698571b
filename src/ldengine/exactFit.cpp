#include "ldengine/exactFit.h"
#include "ldengine/chisq.h"
#include "ldengine/kernelBatch.h"

#include <cmath>

// The statistics are computed with the default fit's operations in its order.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

// Every genotype but the double heterozygote fixes the haplotypes of its
// individual, so the counts n[k] of the four haplotypes outside the h double
// heterozygotes are known; the likelihood depends on the phase of the double
// heterozygotes only. Every fixed point of the EM, and so the maximum (no EM
// step lowers the likelihood, and the step's image is the segment below),
// has the haplotype counts
//   c0 = n0 + h u, c3 = n3 + h u, c1 = n1 + h (1 - u), c2 = n2 + h (1 - u)
// for some u in [0, 1], the share of the double heterozygotes in phase
// (1,1)/(2,2). Along this segment the derivative of the log-likelihood has
// the sign of
//   G(u) = (1 - u) c0 c3 - u c1 c2,
// the EM's new u, c0 c3 / (c0 c3 + c1 c2), less u, times the positive
// c0 c3 + c1 c2. G is a cubic with G(0) = n0 n3 >= 0 and G(1) = -n1 n2 <= 0;
// its roots in [0, 1] are the stationary points, and where it has three
// there are two local maxima. The roots are bracketed between the turning
// points of G and refined by Newton's method kept inside the bracket, and
// of the roots and the two ends the one of largest likelihood is taken.

namespace {

// G and G' of the phase share u, with the counts scaled by 1 / h:
//   G(u) / h^2 = (1 - u)(a0 + u)(a3 + u) - u (b1 - u)(b2 - u)
//             = a0 a3 + c1 u + c2 u^2 - 2 u^3.
struct PhaseCubic {
    double a0, a3, b1, b2; // n0 / h, n3 / h, n1 / h + 1, n2 / h + 1
    double c1, c2;

    PhaseCubic(const double *n, double h)
        : a0(n[0] / h), a3(n[3] / h), b1(n[1] / h + 1.0), b2(n[2] / h + 1.0),
          c1(a0 + a3 - a0 * a3 - b1 * b2), c2(1.0 - a0 - a3 + b1 + b2)
    {
    }

    // From the factored form, which loses nothing to cancellation at the
    // ends of the range.
    double value(double u) const
    {
        return (1.0 - u) * (a0 + u) * (a3 + u) - u * (b1 - u) * (b2 - u);
    }
    double slope(double u) const { return c1 + 2.0 * c2 * u - 6.0 * u * u; }

    // The turning points of G in (0, 1), ascending: roots of
    // 6 u^2 - 2 c2 u - c1, by the form that avoids cancellation.
    int turningPoints(double *points) const
    {
        double discriminant = c2 * c2 + 6.0 * c1;
        if (!(discriminant > 0.0))
            return 0;
        double root = std::sqrt(discriminant);
        double big = (c2 + (c2 >= 0.0 ? root : -root)) / 6.0;
        double other = big != 0.0 ? -c1 / (6.0 * big) : 0.0;
        double lo = std::fmin(big, other), hi = std::fmax(big, other);
        int count = 0;
        if (lo > 0.0 && lo < 1.0)
            points[count++] = lo;
        if (hi > 0.0 && hi < 1.0 && hi != lo)
            points[count++] = hi;
        return count;
    }

    // The root in [lo, hi], where G changes sign (valueLo and valueHi are G
    // at the ends, of opposite signs or one of them 0): Newton steps that
    // stay inside the shrinking bracket, bisection where they do not, until
    // the bracket is a few units of the last place wide.
    double root(double lo, double hi, double valueLo, double valueHi) const
    {
        if (valueLo == 0.0)
            return lo;
        if (valueHi == 0.0)
            return hi;
        bool fallsAtLo = valueLo > 0.0;
        double u = 0.5 * (lo + hi);
        for (int iteration = 0; iteration < 200; iteration++) {
            double g = value(u);
            if (g == 0.0)
                return u;
            if ((g > 0.0) == fallsAtLo)
                lo = u;
            else
                hi = u;
            if (hi - lo <= 4e-16 * std::fmax(1.0, hi))
                break;
            double s = slope(u);
            double next = s != 0.0 ? u - g / s : lo;
            if (!(next > lo && next < hi))
                next = 0.5 * (lo + hi);
            u = next;
        }
        return 0.5 * (lo + hi);
    }
};

// The haplotype frequencies at phase share u, and the log-likelihood of the
// genotype counts there as the default fit computes it.
double logLikelihoodAt(double u, const double *n, double h, double twoN, const double *counts,
                       double *q)
{
    double inPhase = h * u, outOfPhase = h * (1.0 - u);
    q[0] = (n[0] + inPhase) / twoN;
    q[1] = (n[1] + outOfPhase) / twoN;
    q[2] = (n[2] + outOfPhase) / twoN;
    q[3] = (n[3] + inPhase) / twoN;
    double gf[9];
    twoByTwoGenotypeFrequencies(q, gf);
    return exactTwoByTwoLogLikelihood(counts, gf);
}

} // namespace

void fitTwoAlleleExactly(const int table[9], PairStatistics *fit)
{
    double counts[9];
    double nTyped = 0.0;
    for (int g = 0; g < 9; g++) {
        counts[g] = table[g];
        nTyped += counts[g];
    }
    const double *t = counts;
    // Haplotype counts fixed by the genotypes; genotype g has code g % 3 + 1
    // at the first marker and g / 3 + 1 at the second.
    double n[4] = {2.0 * t[0] + t[1] + t[3], 2.0 * t[2] + t[1] + t[5],
                   2.0 * t[6] + t[3] + t[7], 2.0 * t[8] + t[5] + t[7]};
    double h = t[4];
    double twoN = 2.0 * nTyped;

    double q[4];
    double logLikelihoodMle;
    if (h == 0.0) {
        logLikelihoodMle = logLikelihoodAt(0.0, n, h, twoN, counts, q);
    } else {
        PhaseCubic cubic(n, h);
        // The ends of the range, then the roots between the turning points.
        double candidates[5] = {0.0, 1.0};
        int nCandidates = 2;
        double ends[4] = {0.0};
        int nEnds = 1 + cubic.turningPoints(ends + 1);
        ends[nEnds++] = 1.0;
        double valueLo = cubic.value(ends[0]);
        for (int i = 0; i + 1 < nEnds; i++) {
            double valueHi = cubic.value(ends[i + 1]);
            if ((valueLo >= 0.0 && valueHi <= 0.0) || (valueLo <= 0.0 && valueHi >= 0.0))
                candidates[nCandidates++] = cubic.root(ends[i], ends[i + 1], valueLo, valueHi);
            valueLo = valueHi;
        }
        logLikelihoodMle = -HUGE_VAL;
        for (int i = 0; i < nCandidates; i++) {
            double at[4];
            double logLikelihood = logLikelihoodAt(candidates[i], n, h, twoN, counts, at);
            if (logLikelihood > logLikelihoodMle || i == 0) {
                logLikelihoodMle = logLikelihood;
                for (int k = 0; k < 4; k++)
                    q[k] = at[k];
            }
        }
    }

    // The statistics, as the default fit computes them from its estimates:
    // sample allele frequencies of the typed individuals, the correlation of
    // the estimates, D and D', and the equilibrium fit.
    double hom0 = t[0] + t[3] + t[6], het0 = t[1] + t[4] + t[7], alt0 = t[2] + t[5] + t[8];
    double hom1 = t[0] + t[1] + t[2], het1 = t[3] + t[4] + t[5], alt1 = t[6] + t[7] + t[8];
    double p0a = (2.0 * hom0 + het0) / twoN, p0b = (het0 + 2.0 * alt0) / twoN;
    double p1a = (2.0 * hom1 + het1) / twoN, p1b = (het1 + 2.0 * alt1) / twoN;

    fit->delta = 0.0;
    fit->delta2 = 0.0;
    correlationOfEstimates(q, &fit->delta, &fit->delta2);
    fit->dPrime = 0.0;
    double equilibrium[4];
    for (int k = 0; k < 4; k++) {
        double pA = k % 2 ? p0b : p0a;
        double pB = k / 2 ? p1b : p1a;
        equilibrium[k] = pA * pB;
        double diff = q[k] - equilibrium[k];
        fit->d = diff;
        fit->dPrime += dPrimeShare(pA, pB, diff);
    }
    double gf[9];
    twoByTwoGenotypeFrequencies(equilibrium, gf);
    double logLikelihoodNull = exactTwoByTwoLogLikelihood(counts, gf);

    double ln10 = std::log(10.0);
    fit->chiSq = 2.0 * (logLikelihoodMle - logLikelihoodNull);
    fit->lod = logLikelihoodMle / ln10 - logLikelihoodNull / ln10;
    if (fit->df1 >= fit->df0)
        fit->pValue = 1.0;
    else
        fit->pValue = chidist(fit->chiSq > 0.0 ? fit->chiSq : 0.0, fit->df0 - fit->df1);
}
