// Test-only entry into the unit runner: a run of nUnits short units whose
// calling thread, at its first poll (at once), stays away (as it does in a slow R
// progress handler) until the workers have finished every unit or until
// `away` seconds have passed, whichever comes first.
#include "parallel/unitRunner.h"

#include <R.h>
#include <Rinternals.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// list(finishedWhileAway, delivered, finished): how many units the workers
// finished while the calling thread was away, the units in the order they
// were delivered, and whether the run finished.
extern "C" SEXP runAway(SEXP nUnits, SEXP threads, SEXP callingThreadFree, SEXP holdBytes,
                        SEXP maxHeldBytes, SEXP away)
{
    std::size_t n = static_cast<std::size_t>(Rf_asInteger(nUnits));
    std::atomic<std::size_t> finished{0};
    std::vector<int> delivered;
    std::size_t finishedWhileAway = 0;
    bool first = true;
    RunOptions options;
    options.threads = Rf_asInteger(threads);
    options.callingThreadFree = Rf_asLogical(callingThreadFree) == TRUE;
    // the first poll at once, before any unit is delivered
    options.pollInterval = std::chrono::milliseconds(0);
    if (Rf_asReal(maxHeldBytes) >= 0)
        options.maxHeldBytes = static_cast<std::size_t>(Rf_asReal(maxHeldBytes));
    std::size_t hold = static_cast<std::size_t>(Rf_asInteger(holdBytes));
    auto limit = std::chrono::duration<double>(Rf_asReal(away));
    RunResult result = UnitRunner::run(
        n,
        [&](std::size_t, UnitContext &context) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            context.hold(hold);
            finished.fetch_add(1);
        },
        [&](std::size_t unit) { delivered.push_back(static_cast<int>(unit)); },
        [&](std::size_t) {
            if (first) {
                first = false;
                auto left = std::chrono::steady_clock::now();
                while (finished.load() < n && std::chrono::steady_clock::now() - left < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                finishedWhileAway = finished.load();
            }
            return true;
        },
        options);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(static_cast<int>(finishedWhileAway)));
    SEXP order = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(delivered.size()));
    SET_VECTOR_ELT(out, 1, order);
    for (std::size_t k = 0; k < delivered.size(); k++)
        INTEGER(order)[k] = delivered[k];
    SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(result.outcome == RunOutcome::finished));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("finishedWhileAway"));
    SET_STRING_ELT(names, 1, Rf_mkChar("delivered"));
    SET_STRING_ELT(names, 2, Rf_mkChar("finished"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}
