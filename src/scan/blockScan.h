#ifndef TAVILOR_BLOCK_SCAN_H
#define TAVILOR_BLOCK_SCAN_H

// PLINK 1.9's haplotype blocks of the markers of one chromosome, in position
// order (blockScan.cpp says how), with the rules the entry decoded
// (src/entries/blockEntries.cpp). Runs inside the entry's guarded scope and
// returns list(first, last, unbounded, frequent), kept by kept.

#include "host/host.h"
#include "ldengine/blockClasses.h"
#include "ldengine/kernelPaths.h"

struct BlockRules {
    BlockClassRules classes;
    int maxDistance;
    double informativeFraction;
    double smallBlockSpans[2]; // infinite without limits
    double lumpThreshold;
    KernelPath kernelPath;
};

struct BlockRequest {
    SEXP genotypes;
    SEXP markers;   // of the genotypes, from 1, in position order
    SEXP positions; // of those markers
    BlockRules rules;
    double minMaf; // NaN: every marker is frequent enough
    int threads;
    SEXP progress;
};

SEXP runBlocks(const BlockRequest &request, KeptObjects &kept);

#endif
