#ifndef TAVILOR_TWO_ALLELE_KERNEL_H
#define TAVILOR_TWO_ALLELE_KERNEL_H

// TwoAlleleKernel: Varnel's fit (SelectMarkers + TheWorks) of pairs of
// markers of two classes each, the vast majority of real data, a batch of
// pairs of one first marker at a time: the genotype tables by popcounts of
// the panel's bit planes, the EM of several pairs at once in vector lanes,
// the equilibrium fit, the statistics and the p-value.
//
// Conventions
// - Markers count from 0. One kernel per thread (it holds the scratch of a
//   batch); it reads the panel, which it does not own.
// - Numbers: the EM makes Varnel's floating-point operations in Varnel's
//   order, every stopping decision is Varnel's (taken from bounds on
//   approximate log-likelihoods where those settle it, from Varnel's own
//   log-likelihoods where they do not), the log-likelihoods of the estimates
//   and of equilibrium are Varnel's, and so are the statistics: every result
//   is Varnel's number, on every path.
// - Paths: the instruction sets a kernel uses (kernelBatch.h) are chosen at
//   run time, once, when a kernel is made: the path it is given, or the best
//   path available when this build or processor lacks that one
//   (kernelPaths.h).
// - Options: FitMethod::maximum fits each pair at the maximum of its
//   likelihood in closed form instead (exactFit.h; no EM runs, and the
//   numbers are the same on every path); without FitOptions::test chiSq,
//   pValue and lod are NaN; with FitOptions::confidence the bounds of D' are
//   added (dPrimeBounds.h).
// - No allocation per batch or pair; failures of the chi-square functions
//   throw EngineError.

#include "ldengine/kernelBatch.h"
#include "ldengine/kernelPaths.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairStatistics.h"

#include <memory>

// What a kernel has done, for the tests and the benchmarks.
struct KernelCounters {
    long long pairs = 0;          // pairs fitted
    long long steps = 0;          // EM steps
    long long exactDecisions = 0; // stops settled by Varnel's log-likelihoods
};

class TwoAlleleKernel {
public:
    explicit TwoAlleleKernel(KernelPath path, FitOptions options = FitOptions());

    // The pairs (first, seconds[k]) for k < count <= kernelBatchCapacity, all
    // of whose markers have two classes: accepted[k] is false when Varnel's
    // SelectMarkers would reject the pair (fewer than four typed
    // individuals), and out[k] holds the fit otherwise (its n is left alone).
    void fitBatch(const MarkerPanel &panel, int first, const int *seconds, int count,
                  PairStatistics *out, bool *accepted);

    KernelPath path() const { return chosen; }
    const KernelCounters &counters() const { return tally; }

    // The approximate logarithms of x[i], i < n, on which the EM's stopping
    // decisions rest, as this kernel's path computes them (for the tests).
    void approximateLogs(const double *x, int n, double *out) const;

private:
    // Without the haplotype fit (options.haplotypes false): the statistics of
    // the batch's genotype tables alone, the pairs accepted by the fit's rule.
    void tableStatistics(int count, PairStatistics *out, bool *accepted);

    KernelPath chosen;
    const KernelPathFunctions *functions; // of the chosen path
    FitOptions options;
    KernelCounters tally;
    std::unique_ptr<LaneBatch> batch;
};

#endif
