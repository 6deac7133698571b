// The portable path of the two-allele kernel: plain C++ for any platform.

#include "ldengine/kernelBatch.h"
#include "ldengine/engineError.h"
#include "ldengine/exactFit.h"
#include "ldengine/markerPanel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ldengine/separateRounding.h"

namespace {

// Without an instruction for it (x86-64 before popcnt), a count of bits by
// halves, nibbles and bytes beats the library call a builtin would make.
inline int countBits(std::uint64_t x)
{
#if (defined(__GNUC__) || defined(__clang__)) && !defined(__x86_64__)
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

#include "ldengine/scalarLanes.h"
#include "ldengine/laneKernel.h"
#define TAVILOR_GRID_LANES 2
#include "ldengine/gridLanes.h"

} // namespace

void tabulatePortable(const MarkerPanel &panel, int first, const int *seconds, int count,
                      int (*tables)[9])
{
    tabulateWords(panel, first, seconds, count, tables);
}

void fitPortable(LaneBatch &batch)
{
    fitInLanes(batch);
}

void approximateLogsPortable(const LaneBatch &batch, const double *x, int n, double *out)
{
    approximateLogs(batch, x, n, out);
}

void gridPointsPortable(const GridModel &model, int first, int count, double reference,
                     GridValues *out)
{
    gridPointsInLanes(model, first, count, reference, out);
}
