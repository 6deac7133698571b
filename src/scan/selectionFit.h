#ifndef TAVILOR_SELECTION_FIT_H
#define TAVILOR_SELECTION_FIT_H

// How ldPrune(), ldClump(), ldSnp() and ldMatrix() fit the pairs whose
// haplotype statistics they use: at the maximum of the likelihood, as the
// scans do by default (and PLINK does), without the test against linkage
// equilibrium, which none of them reports; on the kernel path given.

#include "ldengine/pairStatistics.h"

inline FitOptions selectionFit(KernelPath kernelPath)
{
    FitOptions options;
    options.kernelPath = kernelPath;
    options.method = FitMethod::maximum;
    options.test = false;
    return options;
}

#endif
