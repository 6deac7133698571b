/*
 * Finds which instruction-set paths can run here and hands out their functions. The processor is
 * probed once, into a mask with one bit per KernelPath value, and every availability test reads
 * that mask. Requests by name or by enumerator both pass through usableKernelPath, so a path that
 * cannot run is replaced by the best one that can. The enum, the function table and the name list
 * must keep one order.
 */
#include "ldengine/kernelPaths.h"

#include <cstring>

namespace {

// The paths this build has and this processor runs, one bit per path, found
// once (a thread-safe initialisation, immutable afterwards).
unsigned detectPaths()
{
    unsigned paths = 1u << static_cast<int>(KernelPath::portable);
#if TAVILOR_POPCOUNT_PATH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt"))
        paths |= 1u << static_cast<int>(KernelPath::popcount);
#if TAVILOR_VECTOR_PATHS
    // AVX2 alone is not enough: without fma or popcnt the bit stays clear.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("popcnt"))
        paths |= 1u << static_cast<int>(KernelPath::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq"))
        paths |= 1u << static_cast<int>(KernelPath::avx512);
#endif
#endif
    return paths;
}

unsigned availablePaths()
{
    static const unsigned paths = detectPaths();
    return paths;
}

const KernelPathFunctions portableFunctions = {tabulatePortable, fitPortable,
                                               approximateLogsPortable, gridPointsPortable};

// In KernelPath order; a path this build lacks has the portable functions,
// which kernelPathFunctions never hands out for it (it is not available).
const KernelPathFunctions pathFunctions[nKernelPaths] = {
    portableFunctions,
#if TAVILOR_POPCOUNT_PATH
    {tabulatePopcount, fitPopcount, approximateLogsPopcount, gridPointsPopcount},
#else
    portableFunctions,
#endif
#if TAVILOR_VECTOR_PATHS
    {tabulateAvx2, fitAvx2, approximateLogsAvx2, gridPointsAvx2},
    {tabulateAvx512, fitAvx512, approximateLogsAvx512, gridPointsAvx512},
#else
    portableFunctions,
    portableFunctions,
#endif
};

const char *const pathNames[nKernelPaths] = {"portable", "popcount", "avx2", "avx512"};

} // namespace

const char *kernelPathName(KernelPath path)
{
    return pathNames[static_cast<int>(path)];
}

bool kernelPathAvailable(KernelPath path)
{
    // The shift binds tighter than the &: with a mask of binary 0111, avx2 (2) gives 1 and avx512
    // (3) gives 0.
    return availablePaths() >> static_cast<int>(path) & 1;
}

KernelPath bestKernelPath()
{
    // Later enumerators win, so the enum order is also the order of preference; portable needs no
    // test, as its bit is always set.
    for (int p = nKernelPaths - 1; p > 0; p--)
        if (kernelPathAvailable(static_cast<KernelPath>(p)))
            return static_cast<KernelPath>(p);
    return KernelPath::portable;
}

KernelPath usableKernelPath(KernelPath path)
{
    return kernelPathAvailable(path) ? path : bestKernelPath();
}

KernelPath kernelPathNamed(const char *name)
{
    // A known name is only a request: "avx512" on a processor that stops at avx2 gives avx2.
    if (name)
        for (int p = 0; p < nKernelPaths; p++)
            if (std::strcmp(name, pathNames[p]) == 0)
                return usableKernelPath(static_cast<KernelPath>(p));
    return bestKernelPath();
}

const KernelPathFunctions &kernelPathFunctions(KernelPath path)
{
    return pathFunctions[static_cast<int>(usableKernelPath(path))];
}
