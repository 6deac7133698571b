// ldPlinkBlocks (.Call): PLINK 1.9's haplotype blocks of the markers of one
// chromosome (src/scan/blockScan.h), with the block rules of R/blocks.R
// decoded here.

#include "entries/routines.h"
#include "entries/scanScope.h"
#include "host/host.h"
#include "scan/blockScan.h"

#include <limits>

namespace {

// Scalars pass through Rf_asInteger and Rf_asReal, so an integer or a double from R will do. The
// pairs are read with REAL() directly and must be double vectors of at least two values.
BlockRules blockRulesOf(SEXP list)
{
    BlockRules rules;
    rules.maxDistance = Rf_asInteger(listElement(list, "maxDistance"));
    rules.informativeFraction = Rf_asReal(listElement(list, "informativeFraction"));
    rules.classes.strongLower = Rf_asReal(listElement(list, "strongLower"));
    rules.classes.strongUpper = Rf_asReal(listElement(list, "strongUpper"));
    rules.classes.recombinationUpper = Rf_asReal(listElement(list, "recombinationUpper"));
    SEXP lower = listElement(list, "smallBlockLower");
    rules.classes.smallBlockLower[0] = REAL(lower)[0];
    rules.classes.smallBlockLower[1] = REAL(lower)[1];
    SEXP point = listElement(list, "recombinationPoint");
    // NULL is stored as -1 and any other value as its integer, so later code tells the two cases
    // apart by the sign.
    rules.classes.recombinationPoint = point == R_NilValue ? -1 : Rf_asInteger(point);
    SEXP spans = listElement(list, "smallBlockSpans");
    // NULL spans become infinite for both sizes, so no finite distance exceeds them.
    for (int k = 0; k < 2; k++)
        rules.smallBlockSpans[k] =
            spans == R_NilValue ? std::numeric_limits<double>::infinity() : REAL(spans)[k];
    rules.lumpThreshold = Rf_asReal(listElement(list, "lumpThreshold"));
    rules.kernelPath = readKernelPath(list);
    return rules;
}

} // namespace

extern "C" SEXP ldPlinkBlocks(SEXP genotypes, SEXP markers, SEXP positions, SEXP rules,
                              SEXP minMaf, SEXP threads, SEXP progress)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 8));
    SEXP result = R_NilValue;
    // The rules are decoded inside the guard, so an error there is held in the outcome like one of
    // the scan. It is raised only after the request and the kept objects have gone out of scope.
    HostOutcome outcome = runGuarded([&] {
        BlockRequest request = {genotypes, markers, positions, blockRulesOf(rules),
                                Rf_asReal(minMaf), INTEGER(threads)[0], progress};
        KeptObjects kept(keptList, token);
        result = runBlocks(request, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}
