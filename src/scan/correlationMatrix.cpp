// The scan of ldCorrelationMatrix (entries/selectionEntries.cpp): the full
// symmetric matrix of the signed correlation of every pair of markers, for
// ldMatrix(): the genotype correlation (genotypeCorrelation.h) from the
// kernel's genotype tables, or the correlation of the estimated haplotype
// frequencies (delta) as the scans fit it. Unit diagonal; NA for pairs that
// have none (a marker of other than two alleles, a marker without variation,
// too few typed individuals), and on the diagonal of markers without variation
// or of other than two alleles. Each pair is computed once and written to both
// of its cells; rows of pairs run in parallel, so the matrix does not depend on
// the thread count.

#include "scan/selectionScans.h"
#include "host/host.h"
#include "ldengine/genotypeCorrelation.h"
#include "ldengine/pairFit.h"
#include "ldengine/twoAlleleKernel.h"
#include "scan/genotypeColumns.h"
#include "scan/scanSteps.h"
#include "scan/selectionFit.h"
#include "scan/sinks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

SEXP correlationMatrix(SEXP x, bool haplotype, KernelPath path, int threads, SEXP progress,
                       KeptObjects &kept)
{
    HostPoll poll(kept.token, progress);
    GenotypeColumns genotypes(x);
    int nMarker = genotypes.nMarker();
    genotypes.requireValidCodes(threads, poll);
    MarkerPanel panel(genotypes.nIndividuals(), nMarker);
    layOutMarkers(genotypes, panel, nullptr, nMarker, threads, poll);
    RunOptions options;
    options.threads = threads;

    // A marker of two classes varies when individuals are typed with two of
    // its three genotypes; the others have no correlation, not even their own.
    auto varies = [&panel](int m) {
        if (panel.classes(m) != 2)
            return false;
        int genotypesSeen = 0;
        for (int c = 0; c < 3; c++) {
            const std::uint64_t *plane = panel.planes(m) + c * panel.planeWords();
            bool seen = false;
            for (int w = 0; w < panel.nWords() && !seen; w++)
                seen = plane[w] != 0;
            genotypesSeen += seen;
        }
        return genotypesSeen >= 2;
    };
    SEXP result = kept.allocateMatrix(REALSXP, nMarker, nMarker);
    double *r = REAL(result);
    std::size_t side = static_cast<std::size_t>(nMarker);
    int workers = UnitRunner::workersFor(static_cast<std::size_t>(nMarker), threads);
    std::vector<std::unique_ptr<PairFitter>> fitters(workers);
    if (haplotype)
        for (auto &fitter : fitters)
            fitter.reset(new PairFitter(panel, selectionFit(path)));
    RunResult filled = UnitRunner::run(
        static_cast<std::size_t>(nMarker),
        [&](std::size_t row, UnitContext &context) {
            int i = static_cast<int>(row);
            r[row * side + row] = varies(i) ? 1.0 : missingReal();
            int tables[kernelBatchCapacity][9];
            PairStatistics fits[kernelBatchCapacity];
            bool accepted[kernelBatchCapacity];
            int seconds[kernelBatchCapacity];
            for (int start = i + 1; start < nMarker; start += kernelBatchCapacity) {
                int count = std::min(kernelBatchCapacity, nMarker - start);
                for (int k = 0; k < count; k++)
                    seconds[k] = start + k;
                bool twoClasses = panel.classes(i) == 2;
                if (haplotype && twoClasses) {
                    fitters[context.worker()]->fitRow(i, seconds, count, fits, accepted);
                } else if (twoClasses) {
                    // the kernel tabulates markers of two classes only
                    int nTwo = 0;
                    int two[kernelBatchCapacity];
                    for (int k = 0; k < count; k++)
                        if (panel.classes(seconds[k]) == 2)
                            two[nTwo++] = seconds[k];
                    genotypeTables(path, panel, i, two, nTwo, tables);
                    for (int k = 0, t = 0; k < count; k++) {
                        accepted[k] = panel.classes(seconds[k]) == 2;
                        if (accepted[k]) {
                            double r2;
                            genotypeCorrelation(tables[t++], &fits[k].genotypeR, &r2);
                        }
                    }
                }
                for (int k = 0; k < count; k++) {
                    double value = missingReal();
                    if (twoClasses && accepted[k] && panel.classes(seconds[k]) == 2) {
                        double v = haplotype ? fits[k].delta : fits[k].genotypeR;
                        // delta is 0 where the fit cannot divide (pairFit.h)
                        if (!std::isnan(v))
                            value = v;
                    }
                    std::size_t j = static_cast<std::size_t>(seconds[k]);
                    r[j * side + row] = value;
                    r[row * side + j] = value;
                }
                if (!context.keepGoing())
                    return;
            }
        },
        [&](std::size_t) {},
        [&](std::size_t done) { return poll(static_cast<double>(done), nMarker); }, options);
    settle(filled, poll);
    poll.finish(nMarker);
    return result;
}
