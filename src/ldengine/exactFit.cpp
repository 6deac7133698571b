#include "ldengine/exactFit.h"
#include "ldengine/chisq.h"
#include "ldengine/kernelBatch.h"

#include <cmath>

#include "ldengine/separateRounding.h"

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
// there are two local maxima, the roots where G falls through 0. Each is
// bracketed between the turning points of G and refined by Newton's method
// kept inside the bracket; of two maxima the more likely is taken.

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

    // The root in [lo, hi] of a stretch on which G falls (G(lo) >= 0 >=
    // G(hi)), from start when it lies inside: Newton steps kept inside the
    // shrinking bracket, halving it where a step would leave it, until a
    // step or the bracket is below 1e-15 (u lies in [0, 1]).
    double root(double lo, double hi, double valueLo, double valueHi, double start) const
    {
        if (valueLo == 0.0)
            return lo;
        if (valueHi == 0.0)
            return hi;
        double u = start > lo && start < hi ? start : 0.5 * (lo + hi);
        for (int iteration = 0; iteration < 100; iteration++) {
            double g = value(u);
            if (g == 0.0)
                return u;
            if (g > 0.0)
                lo = u;
            else
                hi = u;
            double next = u - g / slope(u);
            if (!(next > lo && next < hi))
                next = 0.5 * (lo + hi);
            if (std::fabs(next - u) <= 1e-15 || hi - lo <= 1e-15)
                return next;
            u = next;
        }
        return u;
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

    // Sample allele frequencies of the typed individuals.
    double hom0 = t[0] + t[3] + t[6], het0 = t[1] + t[4] + t[7], alt0 = t[2] + t[5] + t[8];
    double hom1 = t[0] + t[1] + t[2], het1 = t[3] + t[4] + t[5], alt1 = t[6] + t[7] + t[8];
    double p0a = (2.0 * hom0 + het0) / twoN, p0b = (het0 + 2.0 * alt0) / twoN;
    double p1a = (2.0 * hom1 + het1) / twoN, p1b = (het1 + 2.0 * alt1) / twoN;

    double q[4];
    double logLikelihoodMle;
    if (h == 0.0) {
        logLikelihoodMle = logLikelihoodAt(0.0, n, h, twoN, counts, q);
    } else {
        // The local maxima: the roots where G falls through 0, one on each
        // falling stretch between the turning points. An end of the range is
        // a maximum only where G is 0 there (G(0) >= 0 >= G(1)), and then it
        // is the root of its stretch.
        PhaseCubic cubic(n, h);
        // The default fit's phase share, from its d = q3 - p0b p1b: mostly
        // close to a maximum, so that Newton's method starts there.
        double start = (twoN * (fit->d + p0b * p1b) - n[3]) / h;
        double ends[4] = {0.0};
        int nEnds = 1 + cubic.turningPoints(ends + 1);
        ends[nEnds++] = 1.0;
        double maxima[2];
        int nMaxima = 0;
        double valueLo = cubic.value(ends[0]);
        for (int i = 0; i + 1 < nEnds; i++) {
            double valueHi = cubic.value(ends[i + 1]);
            if (valueLo >= 0.0 && valueHi <= 0.0 && nMaxima < 2)
                maxima[nMaxima++] = cubic.root(ends[i], ends[i + 1], valueLo, valueHi, start);
            valueLo = valueHi;
        }
        // Should rounding hide every crossing, the better end stands in.
        if (nMaxima == 0) {
            maxima[nMaxima++] = 0.0;
            maxima[nMaxima++] = 1.0;
        }
        logLikelihoodMle = logLikelihoodAt(maxima[0], n, h, twoN, counts, q);
        if (nMaxima == 2) {
            double other[4];
            double logLikelihood = logLikelihoodAt(maxima[1], n, h, twoN, counts, other);
            if (logLikelihood > logLikelihoodMle) {
                logLikelihoodMle = logLikelihood;
                for (int k = 0; k < 4; k++)
                    q[k] = other[k];
            }
        }
    }

    // The statistics, as the default fit computes them from its estimates:
    // the correlation of the estimates, D and D', and the equilibrium fit.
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
    // The test of two two-allele markers has one degree of freedom.
    static const double lnGammaHalf = gammln(0.5);
    int df = fit->df0 - fit->df1;
    if (df <= 0)
        fit->pValue = 1.0;
    else
        fit->pValue = chidistGivenLnGamma(fit->chiSq > 0.0 ? fit->chiSq : 0.0, df,
                                          df == 1 ? lnGammaHalf : gammln(df * 0.5));
}
