/*
 * Lets a running scan poll R, and reads package settings by calling R functions. HostPoll builds
 * one progress call in advance; each poll checks for interrupts and, when a report is due,
 * evaluates that call with fresh numbers. A long jump out of R sets jumped, after which no poll
 * enters R again. The package lookups silence R errors and fall back instead.
 */
#include "host/host.h"

HostPoll::HostPoll(SEXP token, SEXP progress)
    : token(token), progressCall(R_NilValue), jumped(false), reportNow(false), reportDone(0),
      reportTotal(0)
{
    SEXP report = listElement(progress, "report");
    if (Rf_isFunction(report))
        progressCall = hostCall(token, [report] {
            SEXP done = PROTECT(Rf_ScalarReal(0));
            SEXP total = PROTECT(Rf_ScalarReal(0));
            SEXP call = PROTECT(Rf_lang3(report, done, total));
            // The call outlives this scope in progressCall, so PROTECT is not enough; the
            // destructor releases it.
            R_PreserveObject(call);
            UNPROTECT(3);
            return call;
        });
}

HostPoll::~HostPoll()
{
    if (progressCall != R_NilValue)
        R_ReleaseObject(progressCall);
}

SEXP HostPoll::pollBody(void *data)
{
    HostPoll *poll = static_cast<HostPoll *>(data);
    R_CheckUserInterrupt();
    if (poll->reportNow) {
        // Overwrites the call's two arguments in place, so that every report reuses the preserved
        // call.
        REAL(CADR(poll->progressCall))[0] = poll->reportDone;
        REAL(CADDR(poll->progressCall))[0] = poll->reportTotal;
        Rf_eval(poll->progressCall, R_GlobalEnv);
    }
    return R_NilValue;
}

bool HostPoll::callR(bool reportProgress, double done, double total)
{
    reportNow = reportProgress;
    reportDone = done;
    reportTotal = total;
    std::jmp_buf buffer;
    // Reached a second time when hostDetail::cleanup jumps back during an R unwind; the poll then
    // answers false and leaves the throwing to throwUnwind().
    if (setjmp(buffer)) {
        jumped = true;
        return false;
    }
    R_UnwindProtect(pollBody, this, hostDetail::cleanup, &buffer, token);
    return true;
}

bool HostPoll::operator()(double done, double total)
{
    return !jumped && callR(progressCall != R_NilValue, done, total);
}

void HostPoll::finish(double total)
{
    if (progressCall != R_NilValue && !jumped)
        callR(true, total, total);
}

SEXP packageFunctionValue(const char *function)
{
    SEXP name = PROTECT(Rf_mkString("Tavilor"));
    int failed = 0;
    SEXP namespaceEnv = PROTECT(R_tryEvalSilent(
        PROTECT(Rf_lang2(Rf_install("getNamespace"), name)), R_BaseEnv, &failed));
    SEXP value = R_NilValue;
    if (!failed) {
        SEXP call = PROTECT(Rf_lang1(Rf_install(function)));
        value = R_tryEvalSilent(call, namespaceEnv, &failed);
        UNPROTECT(1);
        if (failed)
            value = R_NilValue;
    }
    // Counts name, the getNamespace call protected inside the argument list, and namespaceEnv.
    UNPROTECT(3);
    return value;
}

int packageThreadSetting()
{
    SEXP value = PROTECT(packageFunctionValue("ldThreads"));
    int threads = 1;
    if ((TYPEOF(value) == INTSXP || TYPEOF(value) == REALSXP) && XLENGTH(value) == 1) {
        double count = Rf_asReal(value);
        // Compared as a double before the cast: NA fails and leaves 1, 2.7 gives 2, and 1025 gives
        // 1 rather than maxThreads.
        if (count >= 1 && count <= maxThreads)
            threads = static_cast<int>(count);
    }
    UNPROTECT(1);
    return threads;
}
