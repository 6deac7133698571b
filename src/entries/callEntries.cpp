// ldScan (.Call): the all-pairs, band and distance scans of ldAll, ldBand and
// ldDist on a genotype matrix as R holds it, or on the two-bit .bed blocks of
// a readPlink() object (in memory or in the file), without a copy of either:
// codes are checked, lumped and laid out per marker natively, on the scan's
// threads, and the result matrices are allocated once, here, with their
// dimnames.

#include "entries/routines.h"
#include "entries/scanScope.h"
#include "host/host.h"
#include "scan/genotypeColumns.h"
#include "scan/matrixScan.h"
#include "scan/placement.h"
#include "scan/report.h"
#include "scan/scanSteps.h"
#include "scan/sinks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct ScanRequest {
    SEXP x;
    ScanScope scope;
    StatisticMask statistics; // of the scope: their matrices are the only ones allocated
    bool verbose;
    int threads;
    SEXP progress;
    SEXP dimnames;
};

// Cells begin .. end - 1 of a result column set to R's NA (on a worker thread,
// so with the package's own NA values rather than R's globals).
void fill(void *column, StatisticType type, std::size_t begin, std::size_t end)
{
    if (type == StatisticType::real)
        std::fill(static_cast<double *>(column) + begin, static_cast<double *>(column) + end,
                  missingReal());
    else
        std::fill(static_cast<int *>(column) + begin, static_cast<int *>(column) + end,
                  missingInteger);
}

// The result: the statistics' matrices, the genotypes (NULL when the matrix
// holds them as they are), and the pairs skipped or filtered out.
void runScan(const ScanRequest &request, KeptObjects &kept, SEXP result)
{
    HostPoll poll(kept.token, request.progress);
    GenotypeColumns genotypes(request.x);
    int nIndividuals = genotypes.nIndividuals();
    int nMarker = genotypes.nMarker();
    int threads = request.threads;

    // One pass over the codes checks them and lays the markers of two
    // classes out; markers of more are laid out below, once lumped.
    MarkerPanel panel(nIndividuals, nMarker);
    GenotypeColumns::Check check = genotypes.checkAndLayOut(panel, threads, poll);
    if (check.failure())
        throw HostError(check.failure());
    bool recoded = genotypes.lumpMarkers(request.scope.lumpThreshold);
    std::vector<int> lumped;
    for (int m = 0; m < nMarker; m++)
        if (genotypes.lumped(m))
            lumped.push_back(m);
    LargestTwo largest;
    for (int bound : genotypes.classBounds())
        largest.add(bound);
    checkPairClasses(largest);

    int rows = request.scope.kind == ScanKind::band ? request.scope.bandWidth : nMarker;
    StatisticOutputs outputs;
    for (int s = 0; s < nStatistics; s++) {
        if (!request.statistics.has(s) || !statisticComputed(s, request.scope.fit))
            continue;
        bool real = statisticColumns[s].type == StatisticType::real;
        SEXP matrix = kept.allocateNativeMatrix(real ? REALSXP : INTSXP, rows, nMarker);
        outputs.set(s, real ? static_cast<void *>(REAL(matrix))
                            : static_cast<void *>(INTEGER(matrix)));
        hostCall(kept.token, [&] {
            if (request.dimnames != R_NilValue)
                Rf_setAttrib(matrix, R_DimNamesSymbol, request.dimnames);
            SET_VECTOR_ELT(result, s, matrix);
            return R_NilValue;
        });
    }

    // Results read NA where no pair is evaluated; the lumped markers are laid
    // out at the same time, a run of markers per unit.
    std::size_t cells = static_cast<std::size_t>(rows) * nMarker;
    const std::size_t cellsPerUnit = 1 << 16;
    std::size_t fillUnits = (cells + cellsPerUnit - 1) / cellsPerUnit;
    const int markersPerUnit = 32;
    int nLumped = static_cast<int>(lumped.size());
    std::size_t markerUnits = (static_cast<std::size_t>(nLumped) + markersPerUnit - 1) /
                              markersPerUnit;
    RunOptions options;
    options.threads = threads;
    RunResult prepared = parallelFor(
        fillUnits + markerUnits, 1,
        [&](std::size_t unit, std::size_t) {
            if (unit < fillUnits) {
                std::size_t begin = unit * cellsPerUnit;
                std::size_t end = std::min(cells, begin + cellsPerUnit);
                for (int k = 0; k < outputs.count(); k++) {
                    int s = outputs.statistic(k);
                    fill(outputs.column(s), statisticColumns[s].type, begin, end);
                }
                return;
            }
            int first = static_cast<int>(unit - fillUnits) * markersPerUnit;
            int count = std::min(markersPerUnit, nLumped - first);
            for (int k = 0; k < count; k++)
                genotypes.layOut(panel, lumped[first + k], &lumped[first + k], 1);
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(prepared, poll);
    const ScanScope &scope = request.scope;
    if (scope.nGroups > 0) {
        SEXP heterozygotes = kept.allocateMatrix(INTSXP, nMarker, 1);
        panel.setPloidy(scope.nGroups, scope.ploidy, scope.markerGroups, INTEGER(heterozygotes));
        hostCall(kept.token, [&] {
            SET_VECTOR_ELT(result, nStatistics + 2, heterozygotes);
            return R_NilValue;
        });
    }

    // The engine's own layout, only when the engine itself is to fit.
    std::vector<int> engineLayout;
    MatrixScan scan(panel);
    scan.threads = threads;
    scan.report = !request.verbose ? nullptr
                  : scope.kind == ScanKind::distance ? &lodTitledReport : &plainReport;
    scan.fit = scope.fit;
    if (scope.directEngine) {
        if (scope.fit.method != FitMethod::em || scope.fit.confidence || scope.nGroups > 0)
            throw HostError("the engine itself fits by its own rule only: unset the option "
                            "Tavilor.fitEngine, or scan with fit = \"em\", "
                            "confidence = FALSE and no haploid calls");
        engineLayout.resize(2 * static_cast<std::size_t>(nIndividuals) * nMarker);
        std::vector<int> scratch;
        for (int m = 0; m < nMarker; m++)
            genotypes.markerCodes(m, scratch)
                .copyTo(nIndividuals, &engineLayout[2 * m], &engineLayout[2 * m + 1],
                        2 * static_cast<std::ptrdiff_t>(nMarker));
        scan.engineGenotypes = engineLayout.data();
        scan.engineStride = 2 * nMarker;
    }
    scan.hostPoll = [&poll](double done, double total) { return poll(done, total); };
    scan.hostPollsLong = poll.reportsProgress();
    scan.rules.undefinedAsMissing = true;
    scan.rules.minR2 = scope.minR2;
    scan.rules.maxPValue = scope.maxPValue;

    RunResult outcome;
    switch (scope.kind) {
    case ScanKind::all:
        outcome = runMatrixScan(scan, AllPairs{nMarker},
                                [&] { return SquareRowBlock(nMarker, outputs); });
        break;
    case ScanKind::band:
        outcome = runMatrixScan(scan, BandPairs(nMarker, scope.bandWidth, scope.bandOffset),
                                [&] { return CellWriter{outputs}; });
        break;
    case ScanKind::distance:
        outcome = runMatrixScan(scan, PairsWithinDistance(nMarker, scope.positions,
                                                          scope.maxDistance),
                                [&] { return SquareRowBlock(nMarker, outputs); });
        break;
    }
    settle(outcome, poll);
    poll.finish(1);
    SEXP counts = pairCountsOf(scan.counts, kept);
    hostCall(kept.token, [&] {
        SET_VECTOR_ELT(result, nStatistics + 1, counts);
        return R_NilValue;
    });

    // The genotypes as the scan read them, when they differ from x as given.
    if (!recoded && genotypes.canonical(check))
        return;
    SEXP codes = kept.allocateMatrix(INTSXP, nIndividuals, 2 * nMarker);
    int *out = INTEGER(codes);
    RunResult copied = parallelFor(
        static_cast<std::size_t>(nMarker), 16,
        [&](std::size_t begin, std::size_t end) {
            std::vector<int> scratch;
            for (std::size_t m = begin; m < end; m++) {
                int *column = out + 2 * m * nIndividuals;
                genotypes.markerCodes(static_cast<int>(m), scratch)
                    .copyTo(nIndividuals, column, column + nIndividuals, 1);
            }
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(copied, poll);
    hostCall(kept.token, [&] {
        SET_VECTOR_ELT(result, nStatistics, codes);
        return R_NilValue;
    });
}

} // namespace

extern "C" SEXP ldScan(SEXP x, SEXP scope, SEXP verbose, SEXP threads, SEXP progress,
                       SEXP dimnames)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP result = PROTECT(Rf_allocVector(VECSXP, nStatistics + 3));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, nStatistics + 3));
    for (int s = 0; s < nStatistics; s++)
        SET_STRING_ELT(names, s, Rf_mkChar(statisticColumns[s].name));
    SET_STRING_ELT(names, nStatistics, Rf_mkChar("genotypes"));
    SET_STRING_ELT(names, nStatistics + 1, Rf_mkChar("skipped"));
    SET_STRING_ELT(names, nStatistics + 2, Rf_mkChar("haploidHeterozygotes"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    // the result matrices, the genotypes, the counts, the heterozygous
    // haploid calls, and room to spare
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, nStatistics + 5));

    ScanRequest request = {x,
                           ScanScope(),
                           StatisticMask::none(),
                           LOGICAL(verbose)[0] == TRUE,
                           INTEGER(threads)[0],
                           progress,
                           dimnames};
    HostOutcome outcome = runGuarded([&] {
        request.scope = readScanScope(scope);
        request.statistics = maskOf(request.scope.statistics);
        request.scope.fit.test =
            testNeeded(request.statistics, request.scope.maxPValue, request.verbose);
        KeptObjects kept(keptList, token);
        runScan(request, kept, result);
    });
    outcome.raise(token);
    UNPROTECT(4);
    return result;
}

// The messages of the check of the allele codes, named, for R's messages
// that begin as they do.
extern "C" SEXP codeCheckMessages()
{
    const char *names[] = {"notWhole", "aboveLimit", "negative"};
    const char *texts[] = {GenotypeColumns::Check::notWholeMessage,
                           GenotypeColumns::Check::aboveLimitMessage,
                           GenotypeColumns::Check::negativeMessage};
    SEXP messages = PROTECT(Rf_allocVector(STRSXP, 3));
    SEXP messageNames = PROTECT(Rf_allocVector(STRSXP, 3));
    for (int k = 0; k < 3; k++) {
        SET_STRING_ELT(messages, k, Rf_mkChar(texts[k]));
        SET_STRING_ELT(messageNames, k, Rf_mkChar(names[k]));
    }
    Rf_setAttrib(messages, R_NamesSymbol, messageNames);
    UNPROTECT(2);
    return messages;
}

// The most threads a scan runs on (maxThreads), for R's checks.
extern "C" SEXP threadLimit()
{
    return Rf_ScalarInteger(maxThreads);
}

// The types of the statistics, named, with the other name R accepts for each
// (alias, NA where none) and the fit option each needs (needs) as attributes.
extern "C" SEXP statisticTable()
{
    SEXP table = PROTECT(Rf_allocVector(STRSXP, nStatistics));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, nStatistics));
    SEXP aliases = PROTECT(Rf_allocVector(STRSXP, nStatistics));
    SEXP needs = PROTECT(Rf_allocVector(STRSXP, nStatistics));
    for (int s = 0; s < nStatistics; s++) {
        const StatisticColumn &column = statisticColumns[s];
        SET_STRING_ELT(names, s, Rf_mkChar(column.name));
        SET_STRING_ELT(table, s, Rf_mkChar(column.type == StatisticType::real ? "double"
                                                                              : "integer"));
        SET_STRING_ELT(aliases, s, column.alias ? Rf_mkChar(column.alias) : NA_STRING);
        SET_STRING_ELT(needs, s, Rf_mkChar(column.needs == StatisticNeeds::test ? "test"
                                           : column.needs == StatisticNeeds::confidence
                                               ? "confidence"
                                               : "nothing"));
    }
    Rf_setAttrib(table, R_NamesSymbol, names);
    Rf_setAttrib(table, Rf_install("alias"), aliases);
    Rf_setAttrib(table, Rf_install("needs"), needs);
    UNPROTECT(4);
    return table;
}
