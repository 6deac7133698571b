#include "ldengine/twoAlleleKernel.h"
#include "ldengine/chisq.h"
#include "ldengine/dPrimeBounds.h"
#include "ldengine/exactFit.h"
#include "ldengine/genotypeCorrelation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ldengine/separateRounding.h"

namespace {

int tableSum(const int *table)
{
    int sum = 0;
    for (int g = 0; g < 9; g++)
        sum += table[g];
    return sum;
}

// The pairs (first, seconds[k]) of two markers of ploidy groups
// (markerPanel.h): haploid[k] is set, observed[k] gets the pair's table as
// tabulated, and tables[k] becomes the table whose likelihood is the square
// of the pair's. An individual haploid at both markers carries the one
// haplotype of its homozygous call (a known haplotype, frequency p), a
// diploid one a genotype (probability P); with H the table of the haploid
// calls (the panel's haploidCalls(), tabulated on the same path), doubling
// the diploid counts, 2 (T - H) + H = 2 T - H, gives 2 log L = sum 2 log P +
// sum log p^2: the same maximum and the same EM steps. False, haploid[] and
// observed[] then unset, when no pair is of groups.
bool countHaploidCalls(KernelPath path, const MarkerPanel &panel, int first, const int *seconds,
                       int count, int (*tables)[9], bool *haploid, int (*observed)[9])
{
    // a batch shares its first marker: a diploid one makes every pair diploid
    if (panel.ploidyGroup(first) == 0)
        return false;
    int partners[kernelBatchCapacity];
    int which[kernelBatchCapacity];
    int nHaploid = 0;
    for (int k = 0; k < count; k++) {
        haploid[k] = panel.ploidyGroup(seconds[k]) != 0;
        if (haploid[k]) {
            which[nHaploid] = k;
            partners[nHaploid++] = panel.haploidIndex(seconds[k]);
        }
    }
    if (nHaploid == 0)
        return false;
    int calls[kernelBatchCapacity][9];
    genotypeTables(path, *panel.haploidCalls(), panel.haploidIndex(first), partners, nHaploid,
                   calls);
    for (int j = 0; j < nHaploid; j++) {
        int *table = tables[which[j]];
        std::memcpy(observed[which[j]], table, sizeof observed[which[j]]);
        for (int g = 0; g < 9; g++)
            table[g] = 2 * table[g] - calls[j][g];
    }
    return true;
}

} // namespace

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
    if (!options.haplotypes) {
        tableStatistics(count, out, accepted);
        return;
    }
    bool haploid[kernelBatchCapacity];
    int observed[kernelBatchCapacity][9];
    bool anyHaploid =
        countHaploidCalls(chosen, panel, first, seconds, count, b.tables, haploid, observed);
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
        int k = b.partner[p];
        PairStatistics &s = out[k];
        const int *table = anyHaploid && haploid[k] ? observed[k] : b.tables[k];
        int nTyped = anyHaploid && haploid[k] ? tableSum(table) : static_cast<int>(b.nTyped[p]);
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
        if (anyHaploid && haploid[k]) {
            // the table fitted counts every log-likelihood twice
            s.chiSq = 0.5 * s.chiSq;
            s.lod = 0.5 * s.lod;
            if (options.test)
                s.pValue = b.atMaximum ? oneDegreePValue(s.chiSq) : chidist(s.chiSq, 1.0);
            if (options.confidence)
                dPrimeBounds(b.tables[k], s.d, &s.dPrimeLower, &s.dPrimeUpper, chosen,
                             options.recombinationPoint, nullptr, 0.5);
        } else if (options.confidence) {
            dPrimeBounds(table, s.d, &s.dPrimeLower, &s.dPrimeUpper, chosen,
                         options.recombinationPoint);
        }
        genotypeCorrelation(table, &s.genotypeR, &s.genotypeR2);
    }
}

void TwoAlleleKernel::tableStatistics(int count, PairStatistics *out, bool *accepted)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < count; k++) {
        const int *table = batch->tables[k];
        int nTyped = tableSum(table);
        // the fit's own rule (loadTables): fewer typed individuals than the
        // four haplotypes reject the pair
        accepted[k] = nTyped >= 4;
        if (!accepted[k])
            continue;
        tally.pairs++;
        PairStatistics &s = out[k];
        s.nAlleles[0] = 2;
        s.nAlleles[1] = 2;
        s.nTyped = nTyped;
        s.df0 = nTyped - 2;
        s.df1 = nTyped - 4 + 1;
        s.chiSq = s.pValue = s.lod = s.dPrime = s.d = s.delta2 = s.delta = none;
        s.dPrimeLower = s.dPrimeUpper = none;
        genotypeCorrelation(table, &s.genotypeR, &s.genotypeR2);
    }
}
