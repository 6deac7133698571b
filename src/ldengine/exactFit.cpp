#include "ldengine/exactFit.h"

#include <cmath>
#include <limits>

#include "ldengine/pairStatistics.h"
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
//
// The log-likelihood of haplotype frequencies q is, up to a constant that
// no comparison needs,
//   L(q) = sum_k n_k log q_k + h log(q0 q3 + q1 q2),
// nine genotypes in five logarithms. The test compares it with equilibrium,
// e_k the products of the sample allele frequencies, term by term:
//   chiSq / 2 = sum_k n_k log(q_k / e_k) + h log(Q(q) / Q(e)),
// which is an exact 0 where the typed individuals leave a marker without
// variation (then q_k and e_k are the same quotient of the same counts).

namespace {

// G and G' of the phase share u, with the counts scaled by 1 / h:
//   G(u) / h^2 = (1 - u)(a0 + u)(a3 + u) - u (b1 - u)(b2 - u)
//             = a0 a3 + c1 u + c2 u^2 - 2 u^3.
struct PhaseCubic {
    double a0, a3, b1, b2; // n0 / h, n3 / h, n1 / h + 1, n2 / h + 1
    double c1, c2;

    PhaseCubic(const double *n, double inverseH)
        : a0(n[0] * inverseH), a3(n[3] * inverseH), b1(n[1] * inverseH + 1.0),
          b2(n[2] * inverseH + 1.0), c1(a0 + a3 - a0 * a3 - b1 * b2), c2(1.0 - a0 - a3 + b1 + b2)
    {
    }

    // From the factored form, which loses nothing to cancellation at the
    // ends of the range.
    double value(double u) const
    {
        return (1.0 - u) * (a0 + u) * (a3 + u) - u * (b1 - u) * (b2 - u);
    }
    double slope(double u) const { return c1 + 2.0 * c2 * u - 6.0 * u * u; }

    // One EM step from u: where Newton's method starts.
    double emStep(double u) const
    {
        double inPhase = (a0 + u) * (a3 + u), outOfPhase = (b1 - u) * (b2 - u);
        return inPhase / (inPhase + outOfPhase);
    }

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
    // G(hi)): Newton steps from one EM step off the middle of the stretch,
    // kept inside the shrinking bracket, halving it where a step would leave
    // it, until a Newton step is at most phaseStepTolerance or the bracket
    // below 1e-15 (u lies in [0, 1]). Newton's method converges
    // quadratically, so that past such a step the error is of the order of
    // its square times |G''/G'|.
    double root(double lo, double hi, double valueLo, double valueHi) const
    {
        if (valueLo == 0.0)
            return lo;
        if (valueHi == 0.0)
            return hi;
        double start = emStep(0.5 * (lo + hi));
        double u = start > lo && start < hi ? start : 0.5 * (lo + hi);
        for (int iteration = 0; iteration < 100; iteration++) {
            double g = value(u);
            if (g == 0.0)
                return u;
            if (g > 0.0)
                lo = u;
            else
                hi = u;
            double step = g / slope(u);
            double next = u - step;
            if (!(next > lo && next < hi)) {
                next = 0.5 * (lo + hi);
                step = 1.0;
            }
            if (std::fabs(step) <= phaseStepTolerance || hi - lo <= 1e-15)
                return next;
            u = next;
        }
        return u;
    }
};

// The haplotype frequencies at phase share u, divided as the sample allele
// frequencies are, so that a marker without variation gives q_k = e_k.
void frequenciesAt(double u, const double *n, double h, double twoN, double *q)
{
    double inPhase = h * u, outOfPhase = h * (1.0 - u);
    q[0] = (n[0] + inPhase) / twoN;
    q[1] = (n[1] + outOfPhase) / twoN;
    q[2] = (n[2] + outOfPhase) / twoN;
    q[3] = (n[3] + inPhase) / twoN;
}

// L(q) - L(r), term by term; a haplotype without fixed copies adds nothing,
// and with copies its frequency is positive in both, as is Q where h > 0.
double logLikelihoodRatio(const double *n, double h, const double *q, const double *r)
{
    double sum = 0.0;
    for (int k = 0; k < 4; k++)
        if (n[k] != 0.0)
            sum += n[k] * std::log(q[k] / r[k]);
    if (h != 0.0)
        sum += h * std::log((q[0] * q[3] + q[1] * q[2]) / (r[0] * r[3] + r[1] * r[2]));
    return sum;
}

} // namespace

void fitPairAtMaximum(LaneBatch &b, int p, bool test)
{
    double t[9];
    for (int g = 0; g < 9; g++)
        t[g] = b.counts[g][p];
    // Haplotype counts fixed by the genotypes; genotype g has code g % 3 + 1
    // at the first marker and g / 3 + 1 at the second.
    double n[4] = {2.0 * t[0] + t[1] + t[3], 2.0 * t[2] + t[1] + t[5],
                   2.0 * t[6] + t[3] + t[7], 2.0 * t[8] + t[5] + t[7]};
    double h = t[4];
    double twoN = 2.0 * b.nTyped[p];

    // Sample allele frequencies of the typed individuals, as the EM fit
    // computes them.
    double hom0 = t[0] + t[3] + t[6], het0 = t[1] + t[4] + t[7], alt0 = t[2] + t[5] + t[8];
    double hom1 = t[0] + t[1] + t[2], het1 = t[3] + t[4] + t[5], alt1 = t[6] + t[7] + t[8];
    double p0a = (2.0 * hom0 + het0) / twoN, p0b = (het0 + 2.0 * alt0) / twoN;
    double p1a = (2.0 * hom1 + het1) / twoN, p1b = (het1 + 2.0 * alt1) / twoN;

    double q[4];
    if (h == 0.0) {
        frequenciesAt(0.0, n, h, twoN, q);
    } else {
        // The local maxima: the roots where G falls through 0, one on each
        // falling stretch between the turning points. An end of the range is
        // a maximum only where G is 0 there (G(0) >= 0 >= G(1)), and then it
        // is the root of its stretch.
        PhaseCubic cubic(n, 1.0 / h);
        double ends[4] = {0.0};
        int nEnds = 1 + cubic.turningPoints(ends + 1);
        ends[nEnds++] = 1.0;
        double maxima[2];
        int nMaxima = 0;
        double valueLo = cubic.value(ends[0]);
        for (int i = 0; i + 1 < nEnds; i++) {
            double valueHi = cubic.value(ends[i + 1]);
            if (valueLo >= 0.0 && valueHi <= 0.0 && nMaxima < 2)
                maxima[nMaxima++] = cubic.root(ends[i], ends[i + 1], valueLo, valueHi);
            valueLo = valueHi;
        }
        // Should rounding hide every crossing, the better end stands in.
        if (nMaxima == 0) {
            maxima[nMaxima++] = 0.0;
            maxima[nMaxima++] = 1.0;
        }
        frequenciesAt(maxima[0], n, h, twoN, q);
        if (nMaxima == 2) {
            double other[4];
            frequenciesAt(maxima[1], n, h, twoN, other);
            if (logLikelihoodRatio(n, h, other, q) > 0.0)
                for (int k = 0; k < 4; k++)
                    q[k] = other[k];
        }
    }

    // The statistics, as the EM fit computes them from its estimates: the
    // correlation of the estimates, D and D', and the test against
    // equilibrium.
    double delta = 0.0, delta2 = 0.0;
    correlationOfEstimates(q, &delta, &delta2);
    b.delta[p] = delta;
    b.delta2[p] = delta2;
    double dPrime = 0.0, diff = 0.0, equilibrium[4];
    for (int k = 0; k < 4; k++) {
        double pA = k % 2 ? p0b : p0a;
        double pB = k / 2 ? p1b : p1a;
        equilibrium[k] = pA * pB;
        diff = q[k] - equilibrium[k];
        dPrime += dPrimeShare(pA, pB, diff);
    }
    b.dPrime[p] = dPrime;
    b.d[p] = diff;
    b.steps[p] = 0.0;
    if (!test) {
        b.chiSq[p] = std::numeric_limits<double>::quiet_NaN();
        b.lod[p] = std::numeric_limits<double>::quiet_NaN();
        b.pValue[p] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    double halfChiSq = logLikelihoodRatio(n, h, q, equilibrium);
    b.chiSq[p] = 2.0 * halfChiSq;
    b.lod[p] = halfChiSq / b.ln10;
    b.pValue[p] = oneDegreePValue(b.chiSq[p]);
}
