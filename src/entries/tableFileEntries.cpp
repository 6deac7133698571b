// The output file of ldGenome as an R object: the check of its path before
// the scan (tableTarget), and an external pointer to a TableFile, so that
// every run of windows, whatever process scanned it, is written through one
// handle, and a handle that R collects before it was committed discards its
// file.

#include "entries/routines.h"
#include "host/host.h"
#include "scan/tableFile.h"

#include <string>
#include <vector>

namespace {

SEXP tableTag()
{
    return Rf_install("TavilorTableFile");
}

void finalizeTableFile(SEXP handle)
{
    delete static_cast<TableFile *>(R_ExternalPtrAddr(handle));
    R_ClearExternalPtr(handle);
}

// The paths of a character vector in the native encoding (R's enc2native()):
// as the file system takes them.
std::vector<std::string> pathsOf(SEXP paths)
{
    std::vector<std::string> read;
    for (R_xlen_t k = 0; k < XLENGTH(paths); k++)
        if (STRING_ELT(paths, k) != NA_STRING)
            read.push_back(CHAR(STRING_ELT(paths, k)));
    return read;
}

bool isPath(SEXP path)
{
    return Rf_isString(path) && XLENGTH(path) == 1 && STRING_ELT(path, 0) != NA_STRING;
}

} // namespace

TableFile *tableFileOf(SEXP handle)
{
    if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != tableTag() ||
        !R_ExternalPtrAddr(handle))
        throw HostError("'file' handle is not an open output file");
    return static_cast<TableFile *>(R_ExternalPtrAddr(handle));
}

// list(path, error): the file that path leads to, where the table may be
// written, or why it may not (for R to raise, naming the argument).
extern "C" SEXP tableTarget(SEXP path, SEXP inputs)
{
    if (!isPath(path) || !Rf_isString(inputs))
        Rf_errorcall(R_NilValue, "'path' must be a file name and 'inputs' a character vector");
    const char *given = Rf_translateChar(STRING_ELT(path, 0));
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("path"));
    SET_STRING_ELT(names, 1, Rf_mkChar("error"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        TableTarget target;
        std::string error;
        bool resolved = TableFile::resolve(given, pathsOf(inputs), &target, &error);
        SEXP text = hostCall(token, [&] {
            return Rf_mkString(resolved ? target.path.c_str() : error.c_str());
        });
        SET_VECTOR_ELT(result, resolved ? 0 : 1, text);
    });
    outcome.raise(token);
    UNPROTECT(3);
    return result;
}

// Opens the output file at path, gzip if compressed, and writes its header
// (text, or bytes as they are in a binary file, which is never compressed).
extern "C" SEXP tableOpen(SEXP path, SEXP header, SEXP inputs, SEXP compressed)
{
    if (!isPath(path) || TYPEOF(header) != RAWSXP || !Rf_isString(inputs) ||
        !Rf_isLogical(compressed) || XLENGTH(compressed) != 1 ||
        LOGICAL(compressed)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "'path' must be a file name, 'header' a raw vector, 'inputs' a character "
                 "vector and 'compressed' TRUE or FALSE");
    bool gzip = LOGICAL(compressed)[0] == TRUE;
    SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, tableTag(), R_NilValue));
    R_RegisterCFinalizerEx(handle, finalizeTableFile, TRUE);
    const char *target = Rf_translateChar(STRING_ELT(path, 0));
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        std::string error;
        TableFile *file = TableFile::open(target, pathsOf(inputs), gzip, &error);
        if (!file)
            throw HostError(error);
        R_SetExternalPtrAddr(handle, file);
        if (!file->write(reinterpret_cast<const char *>(RAW(header)),
                         static_cast<std::size_t>(XLENGTH(header)), &error))
            throw HostError(error);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return handle;
}

// Writes text to the file, or with encoded TRUE bytes already in the file's
// encoding: gzip members (a scan's threads compressed) or binary records.
extern "C" SEXP tableWrite(SEXP handle, SEXP text, SEXP encoded)
{
    if (TYPEOF(text) != RAWSXP || !Rf_isLogical(encoded) || XLENGTH(encoded) != 1)
        Rf_errorcall(R_NilValue, "'text' must be a raw vector and 'encoded' TRUE or FALSE");
    bool asIs = LOGICAL(encoded)[0] == TRUE;
    HostOutcome outcome = runGuarded([&] {
        std::string error;
        TableFile *file = tableFileOf(handle);
        const char *data = reinterpret_cast<const char *>(RAW(text));
        std::size_t size = static_cast<std::size_t>(XLENGTH(text));
        if (!(asIs ? file->writeEncoded(data, size, &error) : file->write(data, size, &error)))
            throw HostError(error);
    });
    outcome.raise(R_NilValue);
    return R_NilValue;
}

extern "C" SEXP tableCommit(SEXP handle)
{
    HostOutcome outcome = runGuarded([&] {
        TableFile *file = tableFileOf(handle);
        std::string error;
        bool committed = file->commit(&error);
        delete file;
        R_ClearExternalPtr(handle);
        if (!committed)
            throw HostError(error);
    });
    outcome.raise(R_NilValue);
    return R_NilValue;
}

extern "C" SEXP tableDiscard(SEXP handle)
{
    if (TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrTag(handle) == tableTag())
        finalizeTableFile(handle);
    return R_NilValue;
}
