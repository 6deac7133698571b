#ifndef TAVILOR_KERNEL_PATHS_H
#define TAVILOR_KERNEL_PATHS_H

// The instruction-set paths of the two-allele kernel (kernelBatch.h): which
// of them this build has and this processor runs, and the functions of each,
// in one table, so that a caller picks a path once and calls through it.
//
// Conventions
// - A path is asked for by name (portable, popcount, avx2 or avx512); a path
//   this build or processor lacks, or any other name, gives the best path
//   available. Every path computes the same numbers.
// - The paths available are found once, on first use, and never change.

#include "ldengine/kernelBatch.h"

enum class KernelPath { portable, popcount, avx2, avx512 };
const int nKernelPaths = 4;

const char *kernelPathName(KernelPath path);
// Built into this library and supported by this processor.
bool kernelPathAvailable(KernelPath path);
KernelPath bestKernelPath();
// path itself when available, else the best path.
KernelPath usableKernelPath(KernelPath path);
// The usable path of that name; the best path for null or any other name.
KernelPath kernelPathNamed(const char *name);

// What every path implements (kernelBatch.h says what each computes).
struct KernelPathFunctions {
    void (*tabulate)(const MarkerPanel &panel, int first, const int *seconds, int count,
                     int (*tables)[9]);
    void (*fit)(LaneBatch &batch);
    void (*approximateLogs)(const LaneBatch &batch, const double *x, int n, double *out);
    void (*gridPoints)(const GridModel &model, int first, int count, double reference,
                       GridValues *out);
};

// The functions of usableKernelPath(path).
const KernelPathFunctions &kernelPathFunctions(KernelPath path);

// The likelihoods of D' grid points (kernelBatch.h) on a path's vector lanes.
inline void gridPoints(KernelPath path, const GridModel &model, int first, int count,
                       double reference, GridValues *out)
{
    kernelPathFunctions(path).gridPoints(model, first, count, reference, out);
}

// The genotype tables of the pairs (first, seconds[k]) of markers of two
// classes, k < count <= kernelBatchCapacity, by a path's popcounts: tables[k][g]
// counts genotype g (kernelBatch.h) among the individuals typed at both.
inline void genotypeTables(KernelPath path, const MarkerPanel &panel, int first,
                           const int *seconds, int count, int (*tables)[9])
{
    kernelPathFunctions(path).tabulate(panel, first, seconds, count, tables);
}

#endif
