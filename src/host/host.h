#ifndef TAVILOR_HOST_H
#define TAVILOR_HOST_H

// The boundary between R and the package's C++: what every native entry
// uses so that no C++ exception and no R long jump ever crosses C++ objects.
//
// Conventions
// - An entry keeps every C++ object inside one call of runGuarded(), which
//   catches everything, copies the message into a plain buffer and returns;
//   only then, with every C++ object gone, does the entry raise the R error or
//   let an R unwind go on (HostOutcome::raise).
// - Errors are raised without a call (Rf_errorcall(R_NilValue, ...)), as the
//   R functions' own checks stop with call. = FALSE: the R function that made
//   the native call is internal, and its call would tell the user nothing.
// - R API calls made inside that scope go through hostCall(), which runs them
//   under R_UnwindProtect: a long jump out of R (an error, an interrupt) turns
//   into the C++ exception HostUnwind, and the jump resumes in raise() once
//   the objects are gone. R objects made inside the scope are kept alive by a
//   list the entry protects (KeptObjects).
// - Everything here runs on the calling thread; worker threads never call R.

#include "host/nativeVectors.h"
#include "messages/outOfMemory.h"

#include <R.h>
#include <Rinternals.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

// The element of an R list by name, R_NilValue when it has none.
inline SEXP listElement(SEXP list, const char *name)
{
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(list) != VECSXP || TYPEOF(names) != STRSXP)
        return R_NilValue;
    for (R_xlen_t k = 0; k < XLENGTH(list); k++)
        if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0)
            return VECTOR_ELT(list, k);
    return R_NilValue;
}

// A TRUE/FALSE element of an R list by name: false when it has none.
inline bool listFlag(SEXP list, const char *name)
{
    SEXP value = listElement(list, name);
    return TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] == TRUE;
}

// An R long jump held back until the C++ objects it would skip are gone.
struct HostUnwind {};

// A failure whose message is R's to read as it stands.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HostOutcome {
public:
    char message[1024] = "";
    bool unwinding = false;

    // Raises what the guarded scope left: resumes an R unwind (the token
    // passed to hostCall), or raises the copied message as an R error.
    // Returns only when the scope succeeded.
    void raise(SEXP token) const
    {
        if (unwinding)
            R_ContinueUnwind(token);
        if (message[0])
            Rf_errorcall(R_NilValue, "%s", message);
    }
};

template <class Body>
HostOutcome runGuarded(Body body)
{
    HostOutcome outcome;
    auto copy = [&outcome](const char *text) {
        std::snprintf(outcome.message, sizeof outcome.message, "%s", text);
    };
    try {
        body();
    } catch (const HostUnwind &) {
        outcome.unwinding = true;
    } catch (const std::bad_alloc &) {
        copy(outOfMemoryMessage);
    } catch (const std::exception &error) {
        copy(error.what());
    } catch (...) {
        copy("an unknown failure in the package's native code");
    }
    return outcome;
}

namespace hostDetail {
template <class Call>
struct Pending {
    Call *call;
    SEXP result;
};
template <class Call>
SEXP runCall(void *data)
{
    auto *pending = static_cast<Pending<Call> *>(data);
    pending->result = (*pending->call)();
    return pending->result;
}
[[noreturn]] inline void jumpBack(void *buffer, Rboolean jump)
{
    (void) jump;
    std::longjmp(*static_cast<std::jmp_buf *>(buffer), 1);
}
inline void cleanup(void *buffer, Rboolean jump)
{
    if (jump)
        jumpBack(buffer, jump);
}
} // namespace hostDetail

// Runs an R API call (a callable returning SEXP) from inside a guarded scope.
template <class Call>
SEXP hostCall(SEXP token, Call call)
{
    hostDetail::Pending<Call> pending{&call, R_NilValue};
    std::jmp_buf buffer;
    if (setjmp(buffer))
        throw HostUnwind();
    R_UnwindProtect(hostDetail::runCall<Call>, &pending, hostDetail::cleanup, &buffer, token);
    return pending.result;
}

// R objects made inside a guarded scope: stored in a list that the entry
// created and protects, so that they live until the entry returns.
class KeptObjects {
public:
    KeptObjects(SEXP list, SEXP token) : token(token), list(list), used(0) {}
    SEXP keep(SEXP object)
    {
        if (used >= XLENGTH(list))
            throw std::logic_error("too many R objects kept by one native call");
        SET_VECTOR_ELT(list, used++, object);
        return object;
    }
    SEXP allocate(SEXPTYPE type, R_xlen_t length)
    {
        return keep(hostCall(token, [&] { return Rf_allocVector(type, length); }));
    }
    SEXP allocateMatrix(SEXPTYPE type, int nRows, int nColumns)
    {
        return keep(hostCall(token, [&] { return Rf_allocMatrix(type, nRows, nColumns); }));
    }
    // A matrix whose values live in the package's memory (nativeVectors.h).
    SEXP allocateNativeMatrix(SEXPTYPE type, int nRows, int nColumns)
    {
        SEXP matrix = keep(allocateNativeVector(
            token, type, static_cast<R_xlen_t>(nRows) * static_cast<R_xlen_t>(nColumns)));
        hostCall(token, [&] {
            SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
            INTEGER(dim)[0] = nRows;
            INTEGER(dim)[1] = nColumns;
            Rf_setAttrib(matrix, R_DimSymbol, dim);
            UNPROTECT(1);
            return R_NilValue;
        });
        return matrix;
    }
    SEXP token;

private:
    SEXP list;
    R_xlen_t used;
};

// Polls R from the calling thread while a scan runs: user interrupts (and
// R's time limits) every call, and the scan's progress. progress is NULL or
// list(report = function(done, total)), which runs at every poll with the
// work done so far and decides itself when to show it (R's scanProgress: at
// most every half second). A long jump out of either ends the polling: the
// call returns false and the jump is held for HostOutcome::raise
// (throwUnwind()).
class HostPoll {
public:
    HostPoll(SEXP token, SEXP progress);
    ~HostPoll();
    HostPoll(const HostPoll &) = delete;
    HostPoll &operator=(const HostPoll &) = delete;

    bool operator()(double done, double total);
    // The same poll without a progress report (work before the pairs).
    bool interruptsOnly() { return !jumped && callR(false, 0, 0); }
    // After a successful scan: the report of the whole amount, so that
    // progress shown reaches its end.
    void finish(double total);
    // Whether polls run R code of the user's (progress handlers), which may
    // take any time.
    bool reportsProgress() const { return progressCall != R_NilValue; }
    // Turns a held jump into HostUnwind; does nothing otherwise.
    void throwUnwind() const
    {
        if (jumped)
            throw HostUnwind();
    }

private:
    static SEXP pollBody(void *data);
    bool callR(bool reportProgress, double done, double total);

    SEXP token;
    SEXP progressCall; // progress(done, total), preserved; R_NilValue without progress
    bool jumped;
    bool reportNow;
    double reportDone;
    double reportTotal;
};

// The value of the package's R function of that name called without
// arguments, R_NilValue when it cannot be had (its error silenced). Calls R:
// use it before any C++ object of the scan exists; the value is unprotected.
SEXP packageFunctionValue(const char *function);

// The most threads a scan runs on, whatever is asked for: R's checks of a
// thread count read it through threadLimit(), so that the number is written
// here alone.
const int maxThreads = 1024;

// The number of threads the .C scan routines use when called by name: the
// package's current setting, Tavilor::ldThreads(), or 1 when that cannot be
// had. Calls R: use it before any C++ object of the scan exists.
int packageThreadSetting();

#endif
