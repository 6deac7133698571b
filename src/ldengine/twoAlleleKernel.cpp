#include "ldengine/twoAlleleKernel.h"
#include "ldengine/chisq.h"
#include "ldengine/dPrimeBounds.h"
#include "ldengine/genotypeCorrelation.h"

#include <cmath>

#include "ldengine/separateRounding.h"

TwoAlleleKernel::TwoAlleleKernel(KernelPath path, FitOptions options)
    : chosen(usableKernelPath(path)), functions(&kernelPathFunctions(chosen)), options(options),
      batch(new LaneBatch())
{
    double uniform[4] = {0.25, 0.25, 0.25, 0.25};
    twoByTwoGenotypeFrequencies(uniform, batch->uniform);
    for (int g = 0; g < 9; g++)
        batch->uniformLogs[g] = std::log(batch->uniform[g]);
    batch->ln10 = std::log(10.0);
    batch->lnGammaHalf = gammln(0.5);
    for (int j = 0; j < 16; j++) {
        batch->logInverse[j] = 1.0 / (1.0 + (j + 0.5) / 16);
        batch->logMinusLog[j] = -std::log(batch->logInverse[j]);
    }
}

void TwoAlleleKernel::approximateLogs(const double *x, int n, double *out) const
{
    functions->approximateLogs(*batch, x, n, out);
}

void TwoAlleleKernel::fitBatch(const MarkerPanel &panel, int first, const int *seconds,
                               int count, PairStatistics *out, bool *accepted)
{
    LaneBatch &b = *batch;
    functions->tabulate(panel, first, seconds, count, b.tables);
    b.nTables = count;
    b.atMaximum = options.method == FitMethod::maximum;
    b.test = options.test;
    b.exactDecisions = 0;
    functions->fit(b);

    for (int k = 0; k < count; k++)
        accepted[k] = b.accepted[k] != 0;
    tally.pairs += b.nPairs;
    tally.exactDecisions += b.exactDecisions;
    for (int p = 0; p < b.nPairs; p++) {
        tally.steps += static_cast<long long>(b.steps[p]);
        PairStatistics &s = out[b.partner[p]];
        int nTyped = static_cast<int>(b.nTyped[p]);
        s.nAlleles[0] = 2;
        s.nAlleles[1] = 2;
        s.nTyped = nTyped;
        s.df0 = nTyped - 2;
        s.df1 = nTyped - 4 + 1;
        s.chiSq = b.chiSq[p];
        s.pValue = b.pValue[p];
        s.lod = b.lod[p];
        s.dPrime = b.dPrime[p];
        s.d = b.d[p];
        s.delta2 = b.delta2[p];
        s.delta = b.delta[p];
        if (options.confidence)
            dPrimeBounds(b.tables[b.partner[p]], s.d, &s.dPrimeLower, &s.dPrimeUpper, chosen,
                         options.recombinationPoint);
        genotypeCorrelation(b.tables[b.partner[p]], &s.genotypeR, &s.genotypeR2);
    }
}
