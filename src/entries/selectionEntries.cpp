// The .Call entries of marker selection: ldPruneScan and alleleCounts for
// ldPrune() and alleleFrequencies(), ldIndexPairs for ldSnp() and ldClump(),
// ldCorrelationMatrix for ldMatrix(). Each decodes its settings and runs
// the scan of src/scan/selectionScans.h in a guarded scope.

#include "entries/routines.h"
#include "entries/scanScope.h"
#include "host/host.h"
#include "scan/selectionScans.h"

namespace {

PruneRule pruneRuleOf(SEXP settings)
{
    PruneRule rule;
    rule.window = INTEGER(listElement(settings, "window"))[0];
    rule.step = INTEGER(listElement(settings, "step"))[0];
    rule.threshold = REAL(listElement(settings, "threshold"))[0];
    rule.bases = listFlag(settings, "bases");
    rule.haplotype = listFlag(settings, "haplotype");
    rule.kernelPath = readKernelPath(settings);
    return rule;
}

} // namespace

// chromosomes: a list of integer vectors, each chromosome's markers (from 0)
// in position order; positions: a list of their positions alike; maf: the
// minor allele frequency of every marker, or NULL for two-bit genotypes;
// settings: list(window, step, threshold, bases, haplotype, kernelPath:
// scanScope.h). Returns whether each marker is kept.
extern "C" SEXP ldPruneScan(SEXP x, SEXP chromosomes, SEXP positions, SEXP maf, SEXP settings,
                            SEXP threads, SEXP progress)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = pruneMarkers(x, chromosomes, positions, maf, pruneRuleOf(settings),
                              INTEGER(threads)[0], progress, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}

// The allele counts of every marker: an integer matrix of one row per marker
// and the columns allele1, allele2 (copies of codes 1 and 2), copies (all
// typed allele copies), mostCommon (copies of the most common allele) and
// alleles (the largest code).
extern "C" SEXP alleleCounts(SEXP x, SEXP threads, SEXP progress)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = alleleCountsOf(x, INTEGER(threads)[0], progress, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}

// indices: the index markers (from 0); partners: a list of one integer vector
// of markers (from 0) per index marker. Returns the list of statistic vectors
// named as pairColumns, the pairs of the first index marker first. scope:
// list(kernelPath) (scanScope.h).
extern "C" SEXP ldIndexPairs(SEXP x, SEXP indices, SEXP partners, SEXP scope, SEXP threads,
                             SEXP progress)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, nPairColumns + 2));
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = indexPairs(x, indices, partners, readKernelPath(scope), INTEGER(threads)[0],
                            progress, kept);
        hostCall(token, [&] {
            SEXP names = PROTECT(Rf_allocVector(STRSXP, nPairColumns));
            for (int c = 0; c < nPairColumns; c++)
                SET_STRING_ELT(names, c, Rf_mkChar(pairColumns[c]));
            Rf_setAttrib(result, R_NamesSymbol, names);
            UNPROTECT(1);
            return R_NilValue;
        });
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}

// scope: list(kernelPath) (scanScope.h).
extern "C" SEXP ldCorrelationMatrix(SEXP x, SEXP haplotype, SEXP scope, SEXP threads,
                                    SEXP progress)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = correlationMatrix(x, LOGICAL(haplotype)[0] == TRUE, readKernelPath(scope),
                                   INTEGER(threads)[0], progress, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}
