// Tab-separated text of a table of pairs, for ldGenome's output file.

#include "ldscan/scan.h"

#include <R.h>
#include <Rinternals.h>

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

// The longest text of a double in its shortest exact form, as in
// "-2.2250738585072014e-308", and of an int.
const std::size_t longestDouble = 24;
const std::size_t longestInt = 11;

char *putText(char *out, const char *text, std::size_t length)
{
    std::memcpy(out, text, length);
    return out + length;
}

// Missing and non-finite values are written as R writes them, so that
// read.table and friends read them back as NA, NaN and Inf.
char *putDouble(char *out, double value)
{
    if (ISNA(value))
        return putText(out, "NA", 2);
    if (std::isnan(value))
        return putText(out, "NaN", 3);
    if (std::isinf(value))
        return value > 0 ? putText(out, "Inf", 3) : putText(out, "-Inf", 4);
    return std::to_chars(out, out + longestDouble, value).ptr;
}

char *putInt(char *out, int value)
{
    if (value == NA_INTEGER)
        return putText(out, "NA", 2);
    return std::to_chars(out, out + longestInt, value).ptr;
}

} // namespace

// One line per row of the columns (character, integer or double vectors of
// one length), fields separated by tabs. Doubles are written in the shortest
// form that reads back as the same double; strings are written as they are.
extern "C" SEXP formatRows(SEXP columns)
{
    if (TYPEOF(columns) != VECSXP || XLENGTH(columns) == 0)
        Rf_error("'columns' must be a non-empty list of vectors");
    R_xlen_t nColumns = XLENGTH(columns);
    R_xlen_t nRows = XLENGTH(VECTOR_ELT(columns, 0));
    double bound = 0;
    for (R_xlen_t c = 0; c < nColumns; c++) {
        SEXP column = VECTOR_ELT(columns, c);
        if (XLENGTH(column) != nRows)
            Rf_error("the columns must all have the same length");
        switch (TYPEOF(column)) {
        case STRSXP:
            for (R_xlen_t r = 0; r < nRows; r++) {
                SEXP text = STRING_ELT(column, r);
                bound += text == NA_STRING ? 2 : static_cast<double>(LENGTH(text));
            }
            break;
        case INTSXP:
            bound += static_cast<double>(longestInt) * nRows;
            break;
        case REALSXP:
            bound += static_cast<double>(longestDouble) * nRows;
            break;
        default:
            Rf_error("the columns must be character, integer or double vectors");
        }
        bound += nRows;  // a tab or the end of the line
    }
    if (bound > R_XLEN_T_MAX)
        Rf_error("the rows are too long for one text");

    SEXP text = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(bound)));
    char *start = reinterpret_cast<char *>(RAW(text));
    char *out = start;
    for (R_xlen_t r = 0; r < nRows; r++)
        for (R_xlen_t c = 0; c < nColumns; c++) {
            SEXP column = VECTOR_ELT(columns, c);
            switch (TYPEOF(column)) {
            case STRSXP: {
                SEXP field = STRING_ELT(column, r);
                out = field == NA_STRING ? putText(out, "NA", 2)
                                         : putText(out, CHAR(field), LENGTH(field));
                break;
            }
            case INTSXP:
                out = putInt(out, INTEGER(column)[r]);
                break;
            default:
                out = putDouble(out, REAL(column)[r]);
            }
            *out++ = c + 1 < nColumns ? '\t' : '\n';
        }
    R_xlen_t length = out - start;
    if (length < XLENGTH(text))
        text = Rf_lengthgets(text, length);
    UNPROTECT(1);
    return text;
}


namespace {

// Copies what is left of 'source' to 'target' within the kernel, where
// Linux can (the file positions move on as bytes are copied). False when it
// cannot, or stops early: the copy then goes on through a buffer.
bool copyInKernel(std::FILE *target, std::FILE *source)
{
#if defined(__linux__)
    for (;;) {
        ssize_t copied = copy_file_range(fileno(source), nullptr, fileno(target), nullptr,
                                         std::size_t(1) << 30, 0);
        if (copied == 0)
            return true;
        if (copied < 0)
            return false;
    }
#else
    (void) target;
    (void) source;
    return false;
#endif
}

// Copies all of 'source' to the end of 'target' through 'buffer'; returns
// what failed, or null.
const char *appendBytes(std::FILE *target, std::FILE *source, char *buffer,
                        std::size_t bufferSize)
{
    if (copyInKernel(target, source))
        return nullptr;
    std::size_t got;
    while ((got = std::fread(buffer, 1, bufferSize, source)) > 0)
        if (std::fwrite(buffer, 1, got, target) != got)
            return "cannot write to";
    if (std::ferror(source))
        return "cannot read the part for";
    return nullptr;
}

} // namespace

// Appends the file 'source' to the file 'target' (both paths). ldGenome
// joins the parts its workers wrote this way; a buffer of a few megabytes
// copies at the speed of the file system's cache, where file.append's small
// one does not.
extern "C" SEXP appendFile(SEXP target, SEXP source)
{
    if (!Rf_isString(target) || XLENGTH(target) != 1 || !Rf_isString(source) ||
        XLENGTH(source) != 1 || STRING_ELT(target, 0) == NA_STRING ||
        STRING_ELT(source, 0) == NA_STRING)
        Rf_error("'target' and 'source' must be single file names");
    // both names are R_alloc'ed, so they outlive every early return below
    const char *targetName = Rf_translateChar(STRING_ELT(target, 0));
    const char *sourceName = Rf_translateChar(STRING_ELT(source, 0));
    std::FILE *in = std::fopen(sourceName, "rb");
    if (!in)
        Rf_error("cannot open the part file '%s': %s", sourceName, std::strerror(errno));
    // not opened for appending, which the kernel's copy refuses
    std::FILE *out = std::fopen(targetName, "r+b");
    if (out && std::fseek(out, 0, SEEK_END) != 0) {
        std::fclose(out);
        out = nullptr;
    }
    if (!out) {
        int cause = errno;
        std::fclose(in);
        Rf_error("cannot open the output file '%s': %s", targetName, std::strerror(cause));
    }
    const std::size_t bufferSize = 1 << 22;
    char *buffer = static_cast<char *>(std::malloc(bufferSize));
    const char *failure = buffer ? appendBytes(out, in, buffer, bufferSize)
                                 : "no memory to copy to";
    std::free(buffer);
    std::fclose(in);
    if (std::fclose(out) != 0 && !failure)
        failure = "cannot write to";
    if (failure)
        Rf_error("%s the output file '%s'", failure, targetName);
    return R_NilValue;
}
