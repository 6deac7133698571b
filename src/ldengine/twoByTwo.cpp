// Varnel's genotype frequencies and log-likelihood of two markers of two
// classes (kernelBatch.h), which the two-allele kernel and every
// instruction-set path share.
#include "ldengine/kernelBatch.h"

#include <cmath>

#include "ldengine/separateRounding.h"

void twoByTwoGenotypeFrequencies(const double *f, double *gf)
{
    gf[0] = 1e-30 + f[0] * f[0];
    gf[1] = 1e-30 + 2.0 * (f[0] * f[1]);
    gf[2] = 1e-30 + f[1] * f[1];
    gf[3] = 1e-30 + 2.0 * (f[0] * f[2]);
    gf[4] = (1e-30 + 2.0 * (f[0] * f[3])) + 2.0 * (f[1] * f[2]);
    gf[5] = 1e-30 + 2.0 * (f[1] * f[3]);
    gf[6] = 1e-30 + f[2] * f[2];
    gf[7] = 1e-30 + 2.0 * (f[2] * f[3]);
    gf[8] = 1e-30 + f[3] * f[3];
}

double exactTwoByTwoLogLikelihood(const double *counts, const double *frequencies)
{
    double sum = 0.0;
    for (int g = 0; g < 9; g++)
        if (counts[g] != 0.0)
            sum += counts[g] * std::log(frequencies[g]);
    return sum;
}
