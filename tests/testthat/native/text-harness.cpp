// Test-only entry into the text of the genome table's doubles, which the
// package writes only from inside its window scan.
#include "scan/pairText.h"

#include <R.h>
#include <Rinternals.h>

#include <charconv>

// As the table writes them, or (shortest TRUE) in their plain shortest form.
extern "C" SEXP formatDoubles(SEXP values, SEXP shortest)
{
    R_xlen_t n = XLENGTH(values);
    SEXP text = PROTECT(Rf_allocVector(STRSXP, n));
    char buffer[longestDoubleText];
    for (R_xlen_t k = 0; k < n; k++) {
        char *end = LOGICAL(shortest)[0]
                        ? std::to_chars(buffer, buffer + longestDoubleText, REAL(values)[k]).ptr
                        : putDouble(buffer, REAL(values)[k]);
        SET_STRING_ELT(text, k, Rf_mkCharLen(buffer, static_cast<int>(end - buffer)));
    }
    UNPROTECT(1);
    return text;
}
