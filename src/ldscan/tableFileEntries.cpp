// The output file of ldGenome as an R object: an external pointer to a
// TableFile, so that every run of windows, whatever process scanned it, is
// written through one handle, and a handle that R collects before it was
// committed discards its file.

#include "host/host.h"
#include "ldscan/scan.h"
#include "ldscan/tableFile.h"

#include <string>

namespace {

// Rf_install gives the same symbol for the same name, so a tag can be compared by pointer in
// tableFileOf and tableDiscard, and the symbol itself needs no protection from the collector.
SEXP tableTag()
{
    return Rf_install("TavilorTableFile");
}

// Runs from R's collector, at the end of the session, or directly from tableDiscard. Clearing the
// address makes a repeated run delete a null pointer, which does nothing.
void finalizeTableFile(SEXP handle)
{
    delete static_cast<TableFile *>(R_ExternalPtrAddr(handle));
    R_ClearExternalPtr(handle);
}

} // namespace

// Throws a C++ exception, so it is to be called inside runGuarded. A cleared address, as left by a
// commit or a discard, is refused just like an object of another type.
TableFile *tableFileOf(SEXP handle)
{
    if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != tableTag() ||
        !R_ExternalPtrAddr(handle))
        throw HostError("'file' handle is not an open output file");
    return static_cast<TableFile *>(R_ExternalPtrAddr(handle));
}

extern "C" SEXP tableOpen(SEXP path, SEXP header)
{
    if (!Rf_isString(path) || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING ||
        TYPEOF(header) != RAWSXP)
        Rf_error("'path' must be a file name and 'header' a raw vector");
    // The handle and its finalizer exist before the file is opened, because creating them can
    // raise an R error that would skip the release of an open TableFile.
    SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, tableTag(), R_NilValue));
    R_RegisterCFinalizerEx(handle, finalizeTableFile, TRUE);
    const char *target = Rf_translateChar(STRING_ELT(path, 0));
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        std::string error;
        TableFile *file = TableFile::open(target, &error);
        if (!file)
            throw HostError(error);
        // The handle takes ownership before the header is written, so a failed write leaves the
        // file to the finalizer.
        R_SetExternalPtrAddr(handle, file);
        if (!file->write(reinterpret_cast<const char *>(RAW(header)),
                         static_cast<std::size_t>(XLENGTH(header)), &error))
            throw HostError(error);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return handle;
}

extern "C" SEXP tableWrite(SEXP handle, SEXP text)
{
    if (TYPEOF(text) != RAWSXP)
        Rf_error("'text' must be a raw vector");
    HostOutcome outcome = runGuarded([&] {
        std::string error;
        if (!tableFileOf(handle)->write(reinterpret_cast<const char *>(RAW(text)),
                                        static_cast<std::size_t>(XLENGTH(text)), &error))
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
        // Success or not, the file is deleted and the handle cleared: a failed commit cannot be
        // repeated, and a later tableWrite is refused.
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
    // Other objects are ignored without an error, and a handle already committed holds null, so
    // discarding is harmless in cleanup code.
    if (TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrTag(handle) == tableTag())
        finalizeTableFile(handle);
    return R_NilValue;
}
