#ifndef TAVILOR_SCAN_SCOPE_H
#define TAVILOR_SCAN_SCOPE_H

// The scope list with which R calls a scan (ldScan, ldWindows, and the
// settings of the block, pruning, index-pair and matrix scans), decoded in
// one place. Its elements, each optional:
// - kind: "all", "band" (bandWidth, bandOffset) or "distance" (positions,
//   maxDistance); maxDistance alone for the windows of ldWindows;
// - minR2, maxPValue: the pairs kept;
// - lumpThreshold: the share below which rare alleles are lumped;
// - statistics: indices from 1 into statisticColumns;
// - fit ("maximum" or "em"), confidence, recombinationPoint: FitOptions;
// - kernelPath, fitEngine: the options Tavilor.kernelPath and
//   Tavilor.fitEngine for testing and comparison (R/options.R), read once
//   per scan in R: the kernel's instruction-set path by name (the best
//   available without one), and "direct" for the engine itself to fit every
//   pair;
// - ploidy, markerGroups: the ploidy groups of the markers and each group's
//   ploidy of the individuals (MarkerPanel::setPloidy), for ldScan.

#include "host/host.h"
#include "ldengine/pairStatistics.h"

#include <cmath>
#include <vector>

enum class ScanKind { all, band, distance };

struct ScanScope {
    ScanKind kind = ScanKind::all;
    int bandWidth = 0;
    int bandOffset = 1;
    const int *positions = nullptr;
    int maxDistance = 0;
    double minR2 = -HUGE_VAL;
    double maxPValue = HUGE_VAL;
    double lumpThreshold = 0;
    // the statistics asked for, in the order the results give them
    std::vector<int> statistics;
    FitOptions fit;
    bool directEngine = false;
    // the ploidy groups of the markers and each group's ploidy of the
    // individuals (MarkerPanel::setPloidy); none when nGroups is 0
    int nGroups = 0;
    const int *markerGroups = nullptr;
    const int *ploidy = nullptr;
};

// Throws HostError for a list without statistics or with one it does not know.
ScanScope readScanScope(SEXP scope);

// The fit options of a scope list (fit, confidence, recombinationPoint,
// kernelPath); the fit's test is left as it is.
FitOptions readFitOptions(SEXP scope);

// The kernel path of a scope list (element kernelPath).
KernelPath readKernelPath(SEXP scope);

// Whether a scope list asks the engine itself to fit every pair (element
// fitEngine = "direct").
bool readDirectEngine(SEXP scope);

#endif
