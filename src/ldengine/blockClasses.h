#ifndef TAVILOR_BLOCK_CLASSES_H
#define TAVILOR_BLOCK_CLASSES_H

// The classes of pairs of two-allele markers in PLINK 1.9's haplotype blocks
// (R/blocks.R, plinkPairClasses, states the rule), straight from a pair's
// genotype table: the sign of D at the maximum of the likelihood
// (exactFit.h), the bounds of D' from its grid likelihood (dPrimeBounds.h,
// with the shortcut of the grid point of recombination, the walk of the grid
// stopped once the class is known), and the class read off the bounds with
// the same comparisons as the R rule, so that both give the same class for
// every table. No EM: the default fit's estimates are not needed.
//
// Conventions: tables as kernelBatch.h lays them out; d is the number of
// markers between the pair's two (1 for neighbours), counted among the
// markers that take part. No allocation, no exception; any thread.

#include "ldengine/markerPanel.h"
#include "ldengine/twoAlleleKernel.h"

struct BlockClassRules {
    double strongLower;        // the lower bound of strong LD
    double strongUpper;        // the upper bound of strong LD
    double recombinationUpper; // below it: strong evidence of recombination
    double smallBlockLower[2]; // hi of d = 1 and lo of d <= 3
    int recombinationPoint;    // the grid index of the shortcut, or -1
};

// The class 0 .. 6 of a pair, or -1 for a pair without bounds (fewer than four
// individuals typed at both markers, or D' not defined), which counts as
// class 1 but does not make its markers take part.
// scratch: a batch whose pair 0 the fit of the maximum may use (one per
// thread).
int plinkPairClass(const int table[9], int d, const BlockClassRules &rules, KernelPath path,
                   LaneBatch &scratch);

#endif
