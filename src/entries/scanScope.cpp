/*
 * Decodes the R list that describes a scan into plain C++ settings. Elements are found by name,
 * and an absent threshold leaves the default of ScanScope, while statistics must be an integer
 * vector or HostError is thrown. readScanScope does the whole decoding through the narrower
 * readers, which entries needing less call directly. The pointers it stores lead into R's own
 * vectors, so the list has to outlive the ScanScope.
 */
#include "entries/scanScope.h"

#include <cstring>

namespace {

// The one string of a list's element, null when it is not one.
const char *stringElement(SEXP list, const char *name)
{
    SEXP value = listElement(list, name);
    // An absent element arrives as R_NilValue and fails the type test, so STRING_ELT only ever
    // sees a string vector of length 1.
    if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        return nullptr;
    return CHAR(STRING_ELT(value, 0));
}

bool isString(SEXP list, const char *name, const char *value)
{
    const char *element = stringElement(list, name);
    return element && std::strcmp(element, value) == 0;
}

std::vector<int> requestedStatistics(SEXP scope)
{
    SEXP statistics = listElement(scope, "statistics");
    if (TYPEOF(statistics) != INTSXP)
        throw HostError("a scan was given no statistics to compute");
    std::vector<int> requested;
    for (R_xlen_t k = 0; k < XLENGTH(statistics); k++) {
        // R counts from 1 and statisticColumns from 0: 1 becomes 0, and nStatistics becomes the
        // last valid index, nStatistics - 1.
        int s = INTEGER(statistics)[k] - 1;
        if (s < 0 || s >= nStatistics)
            throw HostError("a scan was asked for a statistic it does not know");
        requested.push_back(s);
    }
    return requested;
}

} // namespace

KernelPath readKernelPath(SEXP scope)
{
    return kernelPathNamed(stringElement(scope, "kernelPath"));
}

bool readDirectEngine(SEXP scope)
{
    return isString(scope, "fitEngine", "direct");
}

FitOptions readFitOptions(SEXP scope)
{
    FitOptions fit;
    // Any other value, or none, keeps the default method of FitOptions.
    if (isString(scope, "fit", "maximum"))
        fit.method = FitMethod::maximum;
    fit.confidence = listFlag(scope, "confidence");
    SEXP recombinationPoint = listElement(scope, "recombinationPoint");
    if (recombinationPoint != R_NilValue)
        fit.recombinationPoint = Rf_asInteger(recombinationPoint);
    fit.kernelPath = readKernelPath(scope);
    return fit;
}

ScanScope readScanScope(SEXP scope)
{
    ScanScope read;
    if (isString(scope, "kind", "band")) {
        read.kind = ScanKind::band;
        read.bandWidth = Rf_asInteger(listElement(scope, "bandWidth"));
        read.bandOffset = Rf_asInteger(listElement(scope, "bandOffset"));
    } else if (isString(scope, "kind", "distance")) {
        read.kind = ScanKind::distance;
        read.positions = INTEGER(listElement(scope, "positions"));
    }
    // Read outside the branches on kind, since ldWindows gives a maxDistance without a kind.
    if (listElement(scope, "maxDistance") != R_NilValue)
        read.maxDistance = Rf_asInteger(listElement(scope, "maxDistance"));
    if (listElement(scope, "minR2") != R_NilValue)
        read.minR2 = Rf_asReal(listElement(scope, "minR2"));
    if (listElement(scope, "maxPValue") != R_NilValue)
        read.maxPValue = Rf_asReal(listElement(scope, "maxPValue"));
    if (listElement(scope, "lumpThreshold") != R_NilValue)
        read.lumpThreshold = Rf_asReal(listElement(scope, "lumpThreshold"));
    read.statistics = requestedStatistics(scope);
    read.fit = readFitOptions(scope);
    read.directEngine = readDirectEngine(scope);
    SEXP ploidy = listElement(scope, "ploidy");
    if (ploidy != R_NilValue) {
        // One column per ploidy group; without the matrix nGroups stays 0 and markerGroups is not
        // read.
        read.nGroups = Rf_ncols(ploidy);
        read.ploidy = INTEGER(ploidy);
        read.markerGroups = INTEGER(listElement(scope, "markerGroups"));
    }
    return read;
}
