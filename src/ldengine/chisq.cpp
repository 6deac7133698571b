/*
 * Computes the upper tail of the chi-square distribution as Q(df / 2, x / 2), the regularised
 * upper incomplete gamma function. The power series serves small x and the continued fraction
 * large x, and both take ln Gamma(a) as an argument, so gammq computes it while
 * chidistGivenLnGamma accepts a stored one. A loop that has not converged after ITMAX passes
 * throws instead of returning an estimate.
 */
#include "ldengine/chisq.h"
#include "ldengine/engineError.h"

#include <cmath>

#include "ldengine/separateRounding.h"

namespace {
const int ITMAX = 100;
const double EPS = 3.0e-7;
const double FPMIN = 1.0e-30;
}

double gammln(double x)
{
    static const double coefficients[6] = {
        76.18009172947146,     -86.50532032941678,
        24.01409824083091,     -1.231739572450155,
        0.001208650973866179,  -5.395239384953e-6};
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    double y = x;
    for (double c : coefficients) {
        y += 1.0;
        ser += c / y;
    }
    // Dividing by x steps back from Gamma(x + 1) to Gamma(x), so x must be above 0.
    return std::log(2.5066282746310007 * ser / x) - tmp;
}

namespace {

// The series and the continued fraction given ln Gamma(a), which depends on
// a alone: a scan that meets the same degrees of freedom again and again
// computes it once (chidistGivenLnGamma).
double seriesP(double a, double x, double lnGamma)
{
    if (x <= 0.0) {
        if (x < 0.0)
            throw EngineError("x less than 0 in gamma series routine (gser)");
        return 0.0;
    }
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    for (int n = 1; n <= ITMAX; n++) {
        ap += 1.0;
        // For a = 1, x = 1 the terms run 1, 1/2, 1/6 and sum towards e - 1, which the final factor
        // 1/e turns into 1 - 1/e.
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * EPS)
            return sum * std::exp(-x + a * std::log(x) - lnGamma);
    }
    throw EngineError("a too large, ITMAX too small in gamma series routine (gser)");
}

double continuedFractionQ(double a, double x, double lnGamma)
{
    double b = x + 1.0 - a;
    double c = 1.0 / FPMIN;
    double d = 1.0 / b;
    double h = d;
    bool converged = false;
    for (int i = 1; i <= ITMAX; i++) {
        // For a = 1 the first an is 0, so del is 1 and the loop ends at once with h = 1 / x,
        // giving Q = exp(-x).
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // Keeps the reciprocal of d below finite; c gets the same floor because the next pass
        // divides by it.
        if (std::fabs(d) < FPMIN)
            d = FPMIN;
        c = b + an / c;
        if (std::fabs(c) < FPMIN)
            c = FPMIN;
        d = 1.0 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < EPS) {
            converged = true;
            break;
        }
    }
    if (!converged)
        throw EngineError("a too large, ITMAX too small in gamma countinued fraction (gcf)");
    return std::exp(-x + a * std::log(x) - lnGamma) * h;
}

double gammqGivenLnGamma(double a, double x, double lnGamma)
{
    if (x < 0.0 || a <= 0.0)
        throw EngineError("Invalid arguments in routine gammq");
    // Below a + 1 the series converges quickly; above it P nears 1, and 1 - P would lose a small
    // tail to cancellation.
    if (x < a + 1.0)
        return 1.0 - seriesP(a, x, lnGamma);
    return continuedFractionQ(a, x, lnGamma);
}

} // namespace

void gser(double *result, double a, double x, double *lnGamma)
{
    *lnGamma = gammln(a);
    *result = seriesP(a, x, *lnGamma);
}

void gcf(double *result, double a, double x, double *lnGamma)
{
    *lnGamma = gammln(a);
    *result = continuedFractionQ(a, x, *lnGamma);
}

double gammq(double a, double x)
{
    return gammqGivenLnGamma(a, x, gammln(a));
}

double chidist(double x, double df)
{
    return gammq(df * 0.5, x * 0.5);
}

double chidistGivenLnGamma(double x, double df, double lnGammaHalfDf)
{
    return gammqGivenLnGamma(df * 0.5, x * 0.5, lnGammaHalfDf);
}
