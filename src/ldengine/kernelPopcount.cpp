// The popcount path of the two-allele kernel: the portable code compiled for
// x86-64 processors with a popcount instruction.

#include "ldengine/kernelBatch.h"
#include "ldengine/engineError.h"
#include "ldengine/exactFit.h"

#if TAVILOR_POPCOUNT_PATH

#include "ldengine/markerPanel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__clang__)
#pragma clang fp contract(off)
#pragma clang attribute push(__attribute__((target("popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("popcnt")
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// The target option set above lets the builtin become the popcnt instruction, so this may run only
// where detectPaths found it.
inline int countBits(std::uint64_t x)
{
    return __builtin_popcountll(x);
}

#include "ldengine/scalarLanes.h"
#include "ldengine/laneKernel.h"
#define TAVILOR_GRID_LANES 2
#include "ldengine/gridLanes.h"

} // namespace

void tabulatePopcount(const MarkerPanel &panel, int first, const int *seconds, int count,
                      int (*tables)[9])
{
    tabulateWords(panel, first, seconds, count, tables);
}

void fitPopcount(LaneBatch &batch)
{
    // Outputs are indexed by accepted pair, not by table: if the middle one of three tables has 3
    // typed individuals, it fails the 3.5 threshold, nPairs is 2 and partner holds 0 and 2. The EM
    // fit with test set throws EngineError if a p-value has not converged after 100 iterations.
    fitInLanes(batch);
}

void approximateLogsPopcount(const LaneBatch &batch, const double *x, int n, double *out)
{
    // A short last register is padded with its own first input, and only n results are written.
    approximateLogs(batch, x, n, out);
}

void gridPointsPopcount(const GridModel &model, int first, int count, double reference,
                     GridValues *out)
{
    gridPointsInLanes(model, first, count, reference, out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
