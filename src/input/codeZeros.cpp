// Zeros of the leading columns of a numeric matrix, for the dosage guard of
// asGenotypeMatrix(): one pass over the columns in pairs, where R's logical
// matrices and column sums would make several.

#include "input/input.h"

#include <cmath>

namespace {

// Expects column-major data and fills nColumns elements of zeros and nColumns / 2 of both; isZero
// decides per element type what counts, so missing codes are counted as well.
template <class Code, class IsZero>
void countZeros(const Code *x, R_xlen_t nRows, int nColumns, IsZero isZero, double *zeros,
                double *both)
{
    for (int p = 0; p < nColumns / 2; p++) {
        // With 5 rows, pair p = 1 starts at x + 10 and its second column at x + 15.
        const Code *first = x + 2 * p * nRows, *second = first + nRows;
        R_xlen_t firstZeros = 0, secondZeros = 0, bothZeros = 0;
        for (R_xlen_t i = 0; i < nRows; i++) {
            bool a = isZero(first[i]), b = isZero(second[i]);
            firstZeros += a;
            secondZeros += b;
            // Rows (0, 0), (0, 1), (NA, 0) give 3 and 2 zeros, and 2 rows where both are.
            bothZeros += a && b;
        }
        zeros[2 * p] = static_cast<double>(firstZeros);
        zeros[2 * p + 1] = static_cast<double>(secondZeros);
        both[p] = static_cast<double>(bothZeros);
    }
}

} // namespace

extern "C" SEXP codeZeros(SEXP x, SEXP columns)
{
    if ((TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP) || !Rf_isMatrix(x))
        Rf_errorcall(R_NilValue, "x must be an integer or double matrix");
    if (TYPEOF(columns) != INTSXP || XLENGTH(columns) != 1)
        Rf_errorcall(R_NilValue, "columns must be one integer");
    int nColumns = INTEGER(columns)[0];
    // An odd count would leave the last column without a partner; 0 is accepted and yields two
    // empty vectors.
    if (nColumns == NA_INTEGER || nColumns < 0 || nColumns % 2 != 0 || nColumns > Rf_ncols(x))
        Rf_errorcall(R_NilValue, "columns must be an even number of columns of x");
    R_xlen_t nRows = Rf_nrows(x);
    SEXP counts = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP zeros = Rf_allocVector(REALSXP, nColumns);
    // Attached before the next allocation, which may collect garbage: counts is the only protected
    // object, and it keeps its elements alive.
    SET_VECTOR_ELT(counts, 0, zeros);
    SEXP both = Rf_allocVector(REALSXP, nColumns / 2);
    SET_VECTOR_ELT(counts, 1, both);
    SEXP names = Rf_allocVector(STRSXP, 2);
    Rf_setAttrib(counts, R_NamesSymbol, names);
    SET_STRING_ELT(names, 0, Rf_mkChar("zeros"));
    SET_STRING_ELT(names, 1, Rf_mkChar("both"));
    // Integer NA is an ordinary int value to compare with, whereas a double NA is a NaN, which
    // equals nothing and needs isnan.
    if (TYPEOF(x) == INTSXP)
        countZeros(INTEGER(x), nRows, nColumns,
                   [](int code) { return code == 0 || code == NA_INTEGER; }, REAL(zeros),
                   REAL(both));
    else
        countZeros(REAL(x), nRows, nColumns,
                   [](double code) { return code == 0 || std::isnan(code); }, REAL(zeros),
                   REAL(both));
    UNPROTECT(1);
    return counts;
}
