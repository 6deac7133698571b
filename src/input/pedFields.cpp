// The check of readPed behind getPed, and the place it names: getPed reads fields in file
// order across lines and stops at the first that is no number, so a field such as 1.5 or
// 2-3 either stops it at another place, counted in its fields, than the field's own, or is
// read as two numbers that put every later field out of place; and a tab, which
// getDimOfFile takes for no separator, splits fields for getPed.
#include "input/input.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>

namespace {

// A field as a message may show it: at most 40 bytes, other bytes than printable ASCII as
// \xNN.
void appendShown(std::string &shown, int c)
{
    if (shown.size() >= 40)
        return;
    if (c >= 32 && c < 127) {
        shown += static_cast<char>(c);
    } else {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += escaped;
    }
}

} // namespace

extern "C" SEXP locatePedField(SEXP path, SEXP nNames, SEXP nRows, SEXP nCols)
{
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        Rf_errorcall(R_NilValue, "'path' must be a single string");
    if (TYPEOF(nNames) != INTSXP || XLENGTH(nNames) != 1 || INTEGER(nNames)[0] < 0)
        Rf_errorcall(R_NilValue, "'nNames' must be a single non-negative integer");
    if (TYPEOF(nRows) != INTSXP || XLENGTH(nRows) != 1 || INTEGER(nRows)[0] < 0 ||
        TYPEOF(nCols) != INTSXP || XLENGTH(nCols) != 1 || INTEGER(nCols)[0] < 0)
        Rf_errorcall(R_NilValue, "'nRows' and 'nCols' must be single non-negative integers");
    const long long nameCount = INTEGER(nNames)[0];
    const long long rowCount = INTEGER(nRows)[0];
    const long long colCount = INTEGER(nCols)[0];
    FILE *stream = openPedFile(CHAR(STRING_ELT(path, 0)));
    if (stream == NULL)
        return R_NilValue;

    // the found field, kept in plain variables: R is called only once the file is closed
    bool found = false;
    const char *kind = "field";
    double foundLine = 0;
    double foundField = 0;
    char shownField[256] = "";

    long long line = 1;
    long long fieldOnLine = 0;
    long long fieldsRead = 0;
    auto lastPoll = std::chrono::steady_clock::now();
    // the header's names may end on a later line (they are white-space delimited), so the
    // data lines are those after the line of the last name
    long long firstDataLine = nameCount == 0 ? 2 : 0;
    int c = getc(stream);
    while (c != EOF && !found) {
        if (isspace(c)) {
            if (c == '\n') {
                if (firstDataLine && line >= firstDataLine && fieldOnLine != colCount) {
                    found = true;
                    kind = "count";
                    foundLine = static_cast<double>(line);
                    foundField = static_cast<double>(fieldOnLine);
                    break;
                }
                if (firstDataLine && line - firstDataLine + 1 >= rowCount)
                    break;
                line++;
                fieldOnLine = 0;
                if (pollDue(lastPoll))
                    pollInterrupts(stream);
            }
            c = getc(stream);
            continue;
        }
        fieldOnLine++;
        bool digits = true;
        long long magnitude = 0;
        std::string shown;
        for (; c != EOF && !isspace(c); c = getc(stream)) {
            appendShown(shown, c);
            digits = digits && isdigit(c);
            if (digits && magnitude <= INT_MAX)
                magnitude = 10 * magnitude + (c - '0');
        }
        if (fieldsRead++ < nameCount) {
            if (fieldsRead == nameCount)
                firstDataLine = line + 1;
            continue;
        }
        if (!digits || magnitude > INT_MAX) {
            found = true;
            kind = digits ? "beyond" : "field";
            foundLine = static_cast<double>(line);
            foundField = static_cast<double>(fieldOnLine);
            snprintf(shownField, sizeof shownField, "%s%s", shown.c_str(),
                     shown.size() >= 40 ? "..." : "");
        }
    }
    fclose(stream);
    if (!found)
        return R_NilValue;
    const char *names[] = {"line", "field", "text", "kind"};
    SEXP place = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP placeNames = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int k = 0; k < 4; k++)
        SET_STRING_ELT(placeNames, k, Rf_mkChar(names[k]));
    Rf_setAttrib(place, R_NamesSymbol, placeNames);
    SET_VECTOR_ELT(place, 0, Rf_ScalarReal(foundLine));
    SET_VECTOR_ELT(place, 1, Rf_ScalarReal(foundField));
    SET_VECTOR_ELT(place, 2, Rf_mkString(shownField));
    SET_VECTOR_ELT(place, 3, Rf_mkString(kind));
    UNPROTECT(2);
    return place;
}
