#ifndef TAVILOR_SELECTION_SCANS_H
#define TAVILOR_SELECTION_SCANS_H

// The scans behind marker selection, run on genotypes as the scans read them
// (genotypeColumns.h) with the settings their entries decoded
// (src/entries/selectionEntries.cpp): pruning by LD (markerPruning.cpp),
// allele counts, index markers against their partners (indexPairs.cpp) and
// full correlation matrices (correlationMatrix.cpp). Each runs inside its
// entry's guarded scope and returns its R result, kept by kept; markers count
// from 0.

#include "host/host.h"
#include "ldengine/kernelPaths.h"

// How ldPrune() prunes (markerPruning.cpp says how the windows run).
struct PruneRule {
    int window;
    int step;
    double threshold;
    bool bases;     // window in bases rather than markers
    bool haplotype; // r2 of the haplotype frequencies rather than of the genotypes
    KernelPath kernelPath;
};

// Whether each marker is kept (a logical vector): chromosomes and positions
// are lists of each chromosome's markers in position order and of their
// positions; maf the minor allele frequency of every marker, or NULL.
SEXP pruneMarkers(SEXP x, SEXP chromosomes, SEXP positions, SEXP maf, const PruneRule &rule,
                  int threads, SEXP progress, KeptObjects &kept);

// The allele counts of every marker (the columns of alleleCounts()).
SEXP alleleCountsOf(SEXP x, int threads, SEXP progress, KeptObjects &kept);

// The statistics of the pairs (indices[k], partners[[k]][p]), as the unnamed
// list of the vectors of pairColumns.
const int nPairColumns = 6;
extern const char *const pairColumns[nPairColumns];
SEXP indexPairs(SEXP x, SEXP indices, SEXP partners, KernelPath kernelPath, int threads,
                SEXP progress, KeptObjects &kept);

// The full matrix of the genotype correlations, or of the haplotype ones.
SEXP correlationMatrix(SEXP x, bool haplotype, KernelPath path, int threads, SEXP progress,
                       KeptObjects &kept);

#endif
