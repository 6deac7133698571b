/*
 * Runs marker work on threads and turns its outcome into a normal return or an exception. Both
 * panel builders give parallelFor a poll that looks for interrupts only, then pass the result to
 * settle, so their callers go on only if the run neither stopped nor failed.
 */
#include "scan/scanSteps.h"

#include <algorithm>
#include <cmath>

void settle(const RunResult &result, const HostPoll &poll)
{
    if (result.outcome == RunOutcome::stopped) {
        // If this returns, the error below still keeps a stopped run from passing as finished.
        poll.throwUnwind();
        throw HostError("the scan was stopped");
    }
    if (result.outcome == RunOutcome::failed)
        throw HostError(result.message);
}

void buildPanel(MarkerPanel &panel, int threads, const std::function<void(int m)> &setMarker,
                HostPoll &poll)
{
    RunOptions options;
    options.threads = threads;
    RunResult result = parallelFor(
        static_cast<std::size_t>(panel.nMarker()), 64,
        [&](std::size_t begin, std::size_t end) {
            // Different markers may be set at the same time, so setMarker must not change state
            // shared between them.
            for (std::size_t m = begin; m < end; m++)
                setMarker(static_cast<int>(m));
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(result, poll);
}

void layOutMarkers(const GenotypeColumns &genotypes, MarkerPanel &panel, const int *markers,
                   int count, int threads, HostPoll &poll)
{
    // Declared out here because markers may point into it until the parallel run ends.
    std::vector<int> inputOrder;
    if (!markers) {
        inputOrder.resize(count);
        for (int m = 0; m < count; m++)
            inputOrder[m] = m;
        markers = inputOrder.data();
    }
    const int markersPerUnit = 32;
    RunOptions options;
    options.threads = threads;
    // Rounds up: 70 markers make 3 units starting at 0, 32 and 64, the last laying out 6.
    RunResult laidOut = parallelFor(
        (static_cast<std::size_t>(count) + markersPerUnit - 1) / markersPerUnit, 1,
        [&](std::size_t unit, std::size_t) {
            int first = static_cast<int>(unit) * markersPerUnit;
            genotypes.layOut(panel, first, markers + first,
                             std::min(markersPerUnit, count - first));
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(laidOut, poll);
}

SEXP pairCountsOf(const PairCounts &counts, KeptObjects &kept)
{
    SEXP values = kept.allocate(REALSXP, 3);
    REAL(values)[0] = counts.noAlleleCode;
    REAL(values)[1] = counts.fewTyped;
    REAL(values)[2] = counts.filteredOut;
    hostCall(kept.token, [&] {
        // Each Rf_mkChar may start a garbage collection, so names stays protected until values
        // holds it as an attribute.
        SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
        SET_STRING_ELT(names, 0, Rf_mkChar("noAlleleCode"));
        SET_STRING_ELT(names, 1, Rf_mkChar("fewTyped"));
        SET_STRING_ELT(names, 2, Rf_mkChar("filteredOut"));
        Rf_setAttrib(values, R_NamesSymbol, names);
        UNPROTECT(1);
        return R_NilValue;
    });
    return values;
}

StatisticMask maskOf(const std::vector<int> &statistics)
{
    StatisticMask mask = StatisticMask::none();
    for (int s : statistics)
        mask.add(s);
    return mask;
}

bool testNeeded(const StatisticMask &wanted, double maxPValue, bool report)
{
    // An infinite maxPValue filters nothing, so it alone does not call for the test.
    return wanted.needs(StatisticNeeds::test) || maxPValue < HUGE_VAL || report;
}
