// Test-only entries into the two-allele kernel: which instruction-set paths
// this processor runs, the fast fit of every pair of a genotype matrix next
// to the engine's own (with the EM steps and the stopping decisions the
// kernel took on exact log-likelihoods), the fit at the maximum with and
// without the test, the kernel's approximate logarithms, and the D' bounds
// of a genotype table or of given grid likelihoods. The kernel's path is the
// one the last argument names (the option Tavilor.kernelPath as the tests set
// it; NULL for the best path).
#include "ldengine/Varnel.h"
#include "ldengine/dPrimeBounds.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"
#include "ldengine/twoAlleleKernel.h"

#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char *statisticNames[] = {"nTyped", "df0", "df1", "chiSq", "pValue", "lod",
                                "dPrime", "d",   "delta2", "delta"};
const int nColumns = 10;

void putStatistics(const PairStatistics &s, double *row, R_xlen_t stride)
{
    double values[nColumns] = {double(s.nTyped), double(s.df0), double(s.df1), s.chiSq,
                               s.pValue,         s.lod,         s.dPrime,      s.d,
                               s.delta2,         s.delta};
    for (int c = 0; c < nColumns; c++)
        row[c * stride] = values[c];
}

SEXP namedList(std::vector<std::pair<const char *, SEXP>> items)
{
    SEXP list = PROTECT(Rf_allocVector(VECSXP, items.size()));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, items.size()));
    for (std::size_t i = 0; i < items.size(); i++) {
        SET_VECTOR_ELT(list, i, items[i].second);
        SET_STRING_ELT(names, i, Rf_mkChar(items[i].first));
    }
    Rf_setAttrib(list, R_NamesSymbol, names);
    UNPROTECT(2);
    return list;
}

// The path of a name, NULL or one string.
KernelPath pathNamed(SEXP name)
{
    return kernelPathNamed(TYPEOF(name) == STRSXP && XLENGTH(name) == 1
                               ? CHAR(STRING_ELT(name, 0))
                               : nullptr);
}

} // namespace

extern "C" SEXP kernelPathsAvailable()
{
    SEXP available = PROTECT(Rf_allocVector(LGLSXP, nKernelPaths));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, nKernelPaths));
    for (int p = 0; p < nKernelPaths; p++) {
        KernelPath path = static_cast<KernelPath>(p);
        LOGICAL(available)[p] = kernelPathAvailable(path);
        SET_STRING_ELT(names, p, Rf_mkChar(kernelPathName(path)));
    }
    Rf_setAttrib(available, R_NamesSymbol, names);
    UNPROTECT(2);
    return available;
}

// The path a fitter made now would take.
extern "C" SEXP kernelRequestedPath(SEXP path)
{
    return Rf_mkString(kernelPathName(pathNamed(path)));
}

// genotypes: the engine's layout, an integer matrix of 2 * nMarker rows (two
// codes per marker) and one column per individual. Every pair i < j is fitted
// by the fast fit, pair by pair (wholeRows FALSE: the kernel's steps and
// exact decisions per pair) or a row of partners at a time (wholeRows TRUE,
// all partners of i in one fitRow call), and by the engine.
extern "C" SEXP kernelComparePairs(SEXP genotypes, SEXP wholeRows, SEXP kernelPath)
{
    char message[256] = "";
    {
        int stride = Rf_nrows(genotypes);
        int nIndividuals = Rf_ncols(genotypes);
        int nMarker = stride / 2;
        const int *codes = INTEGER(genotypes);
        R_xlen_t nPairs = static_cast<R_xlen_t>(nMarker) * (nMarker - 1) / 2;
        SEXP first = PROTECT(Rf_allocVector(INTSXP, nPairs));
        SEXP second = PROTECT(Rf_allocVector(INTSXP, nPairs));
        SEXP fastAccepted = PROTECT(Rf_allocVector(LGLSXP, nPairs));
        SEXP engineAccepted = PROTECT(Rf_allocVector(LGLSXP, nPairs));
        SEXP fast = PROTECT(Rf_allocMatrix(REALSXP, nPairs, nColumns));
        SEXP engine = PROTECT(Rf_allocMatrix(REALSXP, nPairs, nColumns));
        SEXP fastSteps = PROTECT(Rf_allocVector(INTSXP, nPairs));
        SEXP engineSteps = PROTECT(Rf_allocVector(INTSXP, nPairs));
        SEXP exactDecisions = PROTECT(Rf_allocVector(INTSXP, nPairs));
        SEXP totals = PROTECT(Rf_allocVector(REALSXP, 3));
        SEXP path = PROTECT(Rf_allocVector(STRSXP, 1));
        for (R_xlen_t k = 0; k < nPairs * nColumns; k++)
            REAL(fast)[k] = REAL(engine)[k] = NA_REAL;
        try {
            MarkerPanel panel(nIndividuals, nMarker);
            for (int m = 0; m < nMarker; m++)
                panel.setMarker(m, codes + 2 * m, codes + 2 * m + 1, stride);
            FitOptions options;
            options.kernelPath = pathNamed(kernelPath);
            PairFitter fitter(panel, options);
            Varnel varnel;
            SET_STRING_ELT(path, 0, Rf_mkChar(kernelPathName(fitter.kernelPath())));
            std::vector<int> partners;
            std::vector<PairStatistics> fits(nMarker);
            std::unique_ptr<bool[]> accepted(new bool[nMarker > 0 ? nMarker : 1]);
            R_xlen_t k = 0;
            for (int i = 0; i < nMarker; i++) {
                partners.clear();
                for (int j = i + 1; j < nMarker; j++)
                    partners.push_back(j);
                if (LOGICAL(wholeRows)[0])
                    fitter.fitRow(i, partners.data(), static_cast<int>(partners.size()),
                                  fits.data(), accepted.get());
                for (std::size_t q = 0; q < partners.size(); q++, k++) {
                    int j = partners[q];
                    INTEGER(first)[k] = i + 1;
                    INTEGER(second)[k] = j + 1;
                    KernelCounters before = fitter.kernelCounters();
                    if (!LOGICAL(wholeRows)[0])
                        fitter.fitRow(i, &j, 1, &fits[q], &accepted[q]);
                    KernelCounters after = fitter.kernelCounters();
                    bool inKernel = after.pairs > before.pairs;
                    INTEGER(fastSteps)[k] = inKernel ? int(after.steps - before.steps) : NA_INTEGER;
                    INTEGER(exactDecisions)[k] =
                        inKernel ? int(after.exactDecisions - before.exactDecisions) : NA_INTEGER;
                    LOGICAL(fastAccepted)[k] = accepted[q];
                    if (accepted[q])
                        putStatistics(fits[q], REAL(fast) + k, nPairs);
                    int pair[2] = {i, j};
                    LOGICAL(engineAccepted)[k] =
                        varnel.SelectMarkers(pair, codes, nIndividuals, stride, 2);
                    INTEGER(engineSteps)[k] = NA_INTEGER;
                    if (LOGICAL(engineAccepted)[k]) {
                        varnel.TheWorks();
                        putStatistics(statisticsOf(varnel), REAL(engine) + k, nPairs);
                        INTEGER(engineSteps)[k] = varnel.emSteps;
                    }
                }
            }
            const KernelCounters &all = fitter.kernelCounters();
            REAL(totals)[0] = double(all.pairs);
            REAL(totals)[1] = double(all.steps);
            REAL(totals)[2] = double(all.exactDecisions);
        } catch (const std::exception &error) {
            std::strncpy(message, error.what(), sizeof message - 1);
        } catch (...) {
            std::strncpy(message, "unknown failure", sizeof message - 1);
        }
        SEXP columnNames = PROTECT(Rf_allocVector(STRSXP, nColumns));
        for (int c = 0; c < nColumns; c++)
            SET_STRING_ELT(columnNames, c, Rf_mkChar(statisticNames[c]));
        SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(dimnames, 1, columnNames);
        Rf_setAttrib(fast, R_DimNamesSymbol, dimnames);
        Rf_setAttrib(engine, R_DimNamesSymbol, dimnames);
        if (!message[0]) {
            SEXP result = namedList({{"first", first}, {"second", second},
                                     {"fastAccepted", fastAccepted},
                                     {"engineAccepted", engineAccepted}, {"fast", fast},
                                     {"engine", engine}, {"fastSteps", fastSteps},
                                     {"engineSteps", engineSteps},
                                     {"exactDecisions", exactDecisions}, {"totals", totals},
                                     {"path", path}});
            UNPROTECT(13);
            return result;
        }
        UNPROTECT(13);
    }
    Rf_error("%s", message);
}

// The fit at the maximum of every pair i < j of a genotype matrix (pairs in
// that order, whole rows per call), with or without the test; rows of
// rejected pairs stay NA.
extern "C" SEXP kernelMaximumFits(SEXP genotypes, SEXP test, SEXP kernelPath)
{
    char message[256] = "";
    {
        const int *codes = INTEGER(genotypes);
        int stride = Rf_nrows(genotypes);
        int nIndividuals = Rf_ncols(genotypes);
        int nMarker = stride / 2;
        R_xlen_t nPairs = R_xlen_t(nMarker) * (nMarker - 1) / 2;
        SEXP fits = PROTECT(Rf_allocMatrix(REALSXP, nPairs, nColumns));
        for (R_xlen_t k = 0; k < nPairs * nColumns; k++)
            REAL(fits)[k] = NA_REAL;
        try {
            MarkerPanel panel(nIndividuals, nMarker);
            for (int m = 0; m < nMarker; m++)
                panel.setMarker(m, codes + 2 * m, codes + 2 * m + 1, stride);
            FitOptions options;
            options.method = FitMethod::maximum;
            options.test = LOGICAL(test)[0] == TRUE;
            options.kernelPath = pathNamed(kernelPath);
            PairFitter fitter(panel, options);
            std::vector<int> partners;
            std::vector<PairStatistics> row(nMarker);
            std::unique_ptr<bool[]> accepted(new bool[nMarker > 0 ? nMarker : 1]);
            R_xlen_t k = 0;
            for (int i = 0; i < nMarker; i++) {
                partners.clear();
                for (int j = i + 1; j < nMarker; j++)
                    partners.push_back(j);
                fitter.fitRow(i, partners.data(), static_cast<int>(partners.size()), row.data(),
                              accepted.get());
                for (std::size_t q = 0; q < partners.size(); q++, k++)
                    if (accepted[q])
                        putStatistics(row[q], REAL(fits) + k, nPairs);
            }
        } catch (const std::exception &error) {
            std::strncpy(message, error.what(), sizeof message - 1);
        }
        SEXP columnNames = PROTECT(Rf_allocVector(STRSXP, nColumns));
        for (int c = 0; c < nColumns; c++)
            SET_STRING_ELT(columnNames, c, Rf_mkChar(statisticNames[c]));
        SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(dimnames, 1, columnNames);
        Rf_setAttrib(fits, R_DimNamesSymbol, dimnames);
        UNPROTECT(3);
        if (!message[0])
            return fits;
    }
    Rf_error("%s", message);
}

extern "C" SEXP kernelApproximateLogs(SEXP x, SEXP path)
{
    R_xlen_t n = XLENGTH(x);
    SEXP result = PROTECT(Rf_allocVector(REALSXP, n));
    TwoAlleleKernel kernel(pathNamed(path));
    kernel.approximateLogs(REAL(x), static_cast<int>(n), REAL(result));
    UNPROTECT(1);
    return result;
}

// The D' bounds of one genotype table (9 integer counts) and D: c(lower,
// upper), on the kernel path the last argument names.
extern "C" SEXP dPrimeBoundsOfTable(SEXP table, SEXP d, SEXP path)
{
    if (TYPEOF(table) != INTSXP || XLENGTH(table) != 9)
        Rf_error("'table' must be an integer vector of 9 genotype counts");
    for (int g = 0; g < 9; g++)
        if (INTEGER(table)[g] == NA_INTEGER || INTEGER(table)[g] < 0)
            Rf_error("'table' must hold counts of 0 or more");
    if (TYPEOF(d) != REALSXP || XLENGTH(d) != 1)
        Rf_error("'d' must be one number");
    SEXP bounds = PROTECT(Rf_allocVector(REALSXP, 2));
    dPrimeBounds(INTEGER(table), REAL(d)[0], &REAL(bounds)[0], &REAL(bounds)[1],
                 pathNamed(path));
    UNPROTECT(1);
    return bounds;
}

// The same rule on given likelihoods of the 101 grid points, for the tests of
// its ties: c(lower, upper).
extern "C" SEXP dPrimeBoundsOfShares(SEXP likelihood)
{
    if (TYPEOF(likelihood) != REALSXP || XLENGTH(likelihood) != gridSteps + 1)
        Rf_error("'likelihood' must be a numeric vector of %d grid likelihoods", gridSteps + 1);
    double total = 0.0;
    for (int k = 0; k <= gridSteps; k++) {
        double value = REAL(likelihood)[k];
        if (!(value >= 0.0) || !std::isfinite(value))
            Rf_error("'likelihood' must hold finite numbers of 0 or more");
        total += value;
    }
    if (!(total > 0.0))
        Rf_error("'likelihood' must not be all 0");
    SEXP bounds = PROTECT(Rf_allocVector(REALSXP, 2));
    dPrimeBoundsOfLikelihoods(REAL(likelihood), &REAL(bounds)[0], &REAL(bounds)[1]);
    UNPROTECT(1);
    return bounds;
}
