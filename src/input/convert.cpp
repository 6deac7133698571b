// Genotype strings to allele codes: each byte of each string becomes the 1-based number of
// the first level whose first character equals it.
#include "input/input.h"

#include <climits>

#include <R_ext/Utils.h>

extern "C" SEXP convert2(SEXP source, SEXP levels, SEXP byrow)
{
    if (TYPEOF(source) != STRSXP || XLENGTH(source) == 0)
        Rf_errorcall(R_NilValue, "source must be a vector of type character");
    if (TYPEOF(levels) != STRSXP || XLENGTH(levels) == 0)
        Rf_errorcall(R_NilValue, "levels must be a vector of type character");
    if (TYPEOF(byrow) != LGLSXP || XLENGTH(byrow) != 1)
        Rf_errorcall(R_NilValue, "byrow must a length 1 vector be of type logical");

    // NA_LOGICAL is nonzero and so selects one string per row, like TRUE.
    const int byRow = LOGICAL(byrow)[0] != 0;
    const R_xlen_t nSource = XLENGTH(source);
    const R_xlen_t nLevels = XLENGTH(levels);
    R_xlen_t maxLen = 0;
    for (R_xlen_t j = 0; j < nSource; ++j) {
        const R_xlen_t len = XLENGTH(STRING_ELT(source, j));
        if (len > maxLen)
            maxLen = len;
    }
    // A matrix has int dimensions; anything larger would wrap around in the allocation.
    if (nSource > INT_MAX || maxLen > INT_MAX)
        Rf_errorcall(R_NilValue, "source is too large for an integer matrix");

    // First characters fetched once: STRING_ELT is a function call outside R itself, and the
    // inner loop would otherwise pay it for every level of every character.
    char *firstChars = R_alloc(nLevels, 1);
    for (R_xlen_t l = 0; l < nLevels; ++l)
        firstChars[l] = CHAR(STRING_ELT(levels, l))[0];

    int nprot = 0;
    SEXP codes = PROTECT(byRow ? Rf_allocMatrix(INTSXP, (int)nSource, (int)maxLen)
                               : Rf_allocMatrix(INTSXP, (int)maxLen, (int)nSource));
    ++nprot;
    int *cells = INTEGER(codes);
    for (R_xlen_t j = 0; j < nSource; ++j) {
        R_CheckUserInterrupt();
        SEXP text = STRING_ELT(source, j);
        const char *chars = CHAR(text);
        const R_xlen_t len = XLENGTH(text);
        for (R_xlen_t k = 0; k < maxLen; ++k) {
            int code = NA_INTEGER;
            if (k < len) {
                for (R_xlen_t l = 0; l < nLevels; ++l) {
                    if (chars[k] == firstChars[l]) {
                        code = (int)(l + 1);
                        break;
                    }
                }
            }
            cells[byRow ? j + k * nSource : k + j * maxLen] = code;
        }
    }
    UNPROTECT(nprot);
    return codes;
}
