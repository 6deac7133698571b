// The scan of ldIndexPairs (entries/selectionEntries.cpp): each of some index
// markers against its own list of partners, for ldSnp() and ldClump(): the
// pairs' statistics as vectors, partner after partner and index after index,
// fitted as the scans fit them (PairFitter, at the maximum: selectionFit.h) on
// a panel of only the markers involved.

#include "scan/selectionScans.h"
#include "host/host.h"
#include "ldengine/pairFit.h"
#include "scan/genotypeColumns.h"
#include "scan/scanSteps.h"
#include "scan/selectionFit.h"
#include "scan/sinks.h"

#include <algorithm>
#include <vector>

// The order matches reals[0] to reals[4] in the fitting loop. The integer column must stay last,
// since the allocation picks INTSXP by position.
const char *const pairColumns[nPairColumns] = {"delta",     "delta2",     "dPrime",
                                               "genotypeR", "genotypeR2", "nTyped"};

// Fits each index against its partners in units that write straight into preallocated columns.
// Pair p of index k lands at starts[k] + p whichever thread fits it, so the order of the result is
// fixed.
SEXP indexPairs(SEXP x, SEXP indices, SEXP partners, KernelPath kernelPath, int threads,
                SEXP progress, KeptObjects &kept)
{
    HostPoll poll(kept.token, progress);
    GenotypeColumns genotypes(x);
    genotypes.requireValidCodes(threads, poll);
    // The bounds cover all markers of x, not only those involved, so two markers with too many
    // classes stop the scan even if neither is asked for.
    LargestTwo largest;
    for (int bound : genotypes.classBounds())
        largest.add(bound);
    checkPairClasses(largest);

    // The panel holds the markers involved, in input order.
    int nIndex = static_cast<int>(XLENGTH(indices));
    std::vector<int> involved;
    std::vector<std::size_t> starts(nIndex + 1, 0);
    // The offsets accumulate: lists of 3 and 2 partners give starts of 0, 3 and 5, the last being
    // the number of pairs. A partner listed twice keeps both its rows.
    for (int k = 0; k < nIndex; k++) {
        SEXP list = VECTOR_ELT(partners, k);
        involved.push_back(INTEGER(indices)[k]);
        involved.insert(involved.end(), INTEGER(list), INTEGER(list) + XLENGTH(list));
        starts[k + 1] = starts[k] + XLENGTH(list);
    }
    // Sorting serves twice: unique() removes only adjacent repeats, and panelIndex() searches by
    // bisection. Involved markers 4, 9 and 17 take panel places 0, 1 and 2, so panelIndex(9) is 1;
    // a marker not in the list would get a wrong place.
    std::sort(involved.begin(), involved.end());
    involved.erase(std::unique(involved.begin(), involved.end()), involved.end());
    int nInvolved = static_cast<int>(involved.size());
    auto panelIndex = [&](int marker) {
        return static_cast<int>(std::lower_bound(involved.begin(), involved.end(), marker) -
                                involved.begin());
    };
    MarkerPanel panel(genotypes.nIndividuals(), nInvolved);
    layOutMarkers(genotypes, panel, involved.data(), nInvolved, threads, poll);
    RunOptions options;
    options.threads = threads;

    std::size_t nPairs = starts[nIndex];
    SEXP result = kept.allocate(VECSXP, nPairColumns);
    double *reals[nPairColumns - 1];
    int *typed = nullptr;
    for (int c = 0; c < nPairColumns; c++) {
        bool integer = c == nPairColumns - 1;
        SEXP column = kept.allocate(integer ? INTSXP : REALSXP, static_cast<R_xlen_t>(nPairs));
        if (integer)
            typed = INTEGER(column);
        else
            reals[c] = REAL(column);
        hostCall(kept.token, [&] {
            SET_VECTOR_ELT(result, c, column);
            return R_NilValue;
        });
    }

    // An index marker's partners a block at a time, one fitter per worker.
    const int pairsPerUnit = 256;
    // A unit never crosses from one index to the next, as fitRow() takes a single first marker. If
    // the first index has 600 partners, its units start at 0, 256 and 512, the last with 88 pairs;
    // an index without partners yields none.
    std::vector<std::size_t> unitStarts;
    std::vector<int> unitIndex;
    for (int k = 0; k < nIndex; k++)
        for (std::size_t p = starts[k]; p < starts[k + 1]; p += pairsPerUnit) {
            unitStarts.push_back(p);
            unitIndex.push_back(k);
        }
    std::size_t nUnits = unitStarts.size();
    int workers = UnitRunner::workersFor(nUnits, threads);
    std::vector<std::unique_ptr<PairFitter>> fitters(workers);
    for (auto &fitter : fitters)
        fitter.reset(new PairFitter(panel, selectionFit(kernelPath)));
    RunResult fitted = UnitRunner::run(
        nUnits,
        [&](std::size_t unit, UnitContext &context) {
            int k = unitIndex[unit];
            std::size_t begin = unitStarts[unit];
            std::size_t end = std::min(starts[k + 1], begin + pairsPerUnit);
            int count = static_cast<int>(end - begin);
            // begin counts over all pairs, so the index's own start is taken off: with starts[k]
            // of 3 and begin of 259, the unit starts at partner 256.
            const int *list = INTEGER(VECTOR_ELT(partners, k)) + (begin - starts[k]);
            std::vector<int> seconds(count);
            for (int p = 0; p < count; p++)
                seconds[p] = panelIndex(list[p]);
            std::vector<PairStatistics> fits(count);
            std::unique_ptr<bool[]> accepted(new bool[count]);
            fitters[context.worker()]->fitRow(panelIndex(INTEGER(indices)[k]), seconds.data(),
                                              count, fits.data(), accepted.get());
            for (int p = 0; p < count; p++) {
                std::size_t at = begin + p;
                const PairStatistics &s = fits[p];
                // delta and delta2 are given only where both markers have two alleles in the fit;
                // the other columns need only an accepted pair.
                bool twoByTwo = accepted[p] && s.nAlleles[0] == 2 && s.nAlleles[1] == 2;
                // Undefined values and NaN both become NA, so a pair that was not accepted keeps
                // its row, with NA in all six columns.
                auto value = [&](double v, bool defined) {
                    return defined && !std::isnan(v) ? v : missingReal();
                };
                reals[0][at] = value(s.delta, twoByTwo);
                reals[1][at] = value(s.delta2, twoByTwo);
                reals[2][at] = value(s.dPrime, accepted[p]);
                reals[3][at] = value(s.genotypeR, accepted[p]);
                reals[4][at] = value(s.genotypeR2, accepted[p]);
                typed[at] = accepted[p] ? s.nTyped : missingInteger;
            }
        },
        [&](std::size_t) {},
        [&](std::size_t done) { return poll(static_cast<double>(done), nUnits); }, options);
    settle(fitted, poll);
    poll.finish(static_cast<double>(nUnits));
    return result;
}
