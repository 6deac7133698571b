// ldWindows (.Call): the distance scans of many genome windows in one call,
// a window per unit on the scan's threads. Each window lays out its own
// markers (from an allele-code matrix, snpStats calls, or PLINK .bed blocks
// in memory or read from the file by the window's thread: genotypeColumns.h),
// fits the pairs it keeps and hands them, in window order, to the calling
// thread, which gathers them as columns or writes them as text: to the
// output file, or into one text that the call returns.

#include "entries/scanScope.h"
#include "host/host.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"
#include "scan/genotypeColumns.h"
#include "scan/pairLoop.h"
#include "scan/pairText.h"
#include "scan/placement.h"
#include "entries/routines.h"
#include "scan/scanSteps.h"
#include "scan/sinks.h"
#include "scan/tableFile.h"
#include "scan/textBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The windows: window w holds the matrix markers markers[starts[w] ..
// starts[w + 1] - 1] (counted from 0, in input order), their ranks on the
// chromosome, and the ranks of its core.
struct Windows {
    const int *markers;
    const int *ranks;
    const int *starts;
    const int *coreFirst;
    const int *coreLast;
    int count;
};

// Strings read on the calling thread for the text of the rows: pointers into
// R's string cache, which stay valid while the vector holding them lives.
struct Strings {
    std::vector<const char *> text;
    std::vector<int> length;
    void read(SEXP strings)
    {
        R_xlen_t n = XLENGTH(strings);
        text.resize(n);
        length.resize(n);
        for (R_xlen_t k = 0; k < n; k++) {
            SEXP string = STRING_ELT(strings, k);
            text[k] = string == NA_STRING ? "NA" : CHAR(string);
            length[k] = string == NA_STRING ? 2 : LENGTH(string);
        }
    }
    bool empty() const { return text.empty(); }
};

struct TextFields {
    Strings chromosomes;
    Strings names; // empty: the markers' indices stand for their names
};

struct WindowScan {
    PairRules rules;
    FitOptions fit;
    int nIndividuals;
    const GenotypeColumns *codes;   // allele codes or .bed blocks, or
    const unsigned char *calls;     // snpStats calls, one column per marker
    const int *markerIndex;         // of each matrix marker in the input, from 1
    const int *positions;           // of each matrix marker
    std::vector<int> classBounds;   // of each matrix marker, as lumping could leave them
    int maxDistance;
    std::vector<int> statistics;    // indices into statisticColumns, in output order
    const TextFields *text;         // null: columns
    TextPool *textPool;             // the buffers of the text
};

void checkWindowPairSize(const WindowScan &scan, const int *markers, int count)
{
    LargestTwo largest;
    for (int k = 0; k < count; k++)
        largest.add(scan.classBounds[markers[k]]);
    checkPairClasses(largest);
}

void putField(TextBuffer &text, const char *field, std::size_t length, char after)
{
    text.append(field, length);
    text.push_back(after);
}

// A whole number as R's integers hold it: NA beyond their range.
void putNumber(TextBuffer &text, long long value, char after)
{
    char buffer[24];
    char *end = value > 2147483647LL || value < -2147483647LL ? putInt(buffer, missingInteger)
                                                              : putWhole(buffer, value);
    putField(text, buffer, static_cast<std::size_t>(end - buffer), after);
}

// A sink that writes each pair of a window as a row of text as it comes, so
// that a window holds its rows as text only.
struct TextRows {
    const WindowScan &scan;
    const int *markers; // the window's matrix markers
    TextBuffer &text;

    void startRow(int) {}
    void finish() {}
    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
    {
        const TextFields &fields = *scan.text;
        int first = markers[i], second = markers[j];
        putField(text, fields.chromosomes.text[first],
                 static_cast<std::size_t>(fields.chromosomes.length[first]), '\t');
        for (int marker : {first, second}) {
            if (fields.names.empty())
                putNumber(text, scan.markerIndex[marker], '\t');
            else
                putField(text, fields.names.text[marker],
                         static_cast<std::size_t>(fields.names.length[marker]), '\t');
        }
        putNumber(text, scan.markerIndex[first], '\t');
        putNumber(text, scan.markerIndex[second], '\t');
        long long position1 = scan.positions[first], position2 = scan.positions[second];
        putNumber(text, position1, '\t');
        putNumber(text, position2, '\t');
        putNumber(text, position2 > position1 ? position2 - position1 : position1 - position2,
                  scan.statistics.empty() ? '\n' : '\t');
        char buffer[longestDoubleText + longestIntText];
        for (std::size_t k = 0; k < scan.statistics.size(); k++) {
            int s = scan.statistics[k];
            char *end = statisticColumns[s].type == StatisticType::real
                            ? putDouble(buffer, realStatistic(pair, s))
                            : putInt(buffer, integerStatistic(pair, s));
            putField(text, buffer, static_cast<std::size_t>(end - buffer),
                     k + 1 < scan.statistics.size() ? '\t' : '\n');
        }
    }
};

// The pairs a window keeps, as its unit's result.
struct WindowResult {
    PairList pairs;
    TextBuffer text;
    // Gives the memory back (clearing the vectors would keep it).
    void release()
    {
        PairList().swap(pairs);
        text.release();
    }
};

void scanWindow(const WindowScan &scan, const Windows &windows, int w, WindowResult &result,
                PairCounts &counts, UnitContext &context)
{
    const int *markers = windows.markers + windows.starts[w];
    int count = windows.starts[w + 1] - windows.starts[w];
    checkWindowPairSize(scan, markers, count);
    MarkerPanel panel(scan.nIndividuals, count);
    std::vector<int> positions(count);
    for (int k = 0; k < count; k++)
        positions[k] = scan.positions[markers[k]];
    if (scan.calls) {
        for (int k = 0; k < count; k++)
            panel.setCalls(k, scan.calls +
                                  static_cast<std::ptrdiff_t>(markers[k]) * scan.nIndividuals);
    } else {
        scan.codes->layOut(panel, 0, markers, count);
    }
    WindowPairs placement = {PairsWithinDistance(count, positions.data(), scan.maxDistance),
                             windows.ranks + windows.starts[w], windows.coreFirst[w],
                             windows.coreLast[w]};
    PairFitter fitter(panel, scan.fit);
    PairBatch batch;
    auto classesOf = [&panel](int m) { return panel.classes(m); };
    if (scan.text) {
        result.text = scan.textPool->take();
        TextRows rows{scan, markers, result.text};
        scanRows(0, count, count, placement, classesOf, scan.rules, fitter, rows, nullptr,
                 batch, counts, context);
    } else {
        result.pairs.statistics = scan.statistics;
        scanRows(0, count, count, placement, classesOf, scan.rules, fitter, result.pairs,
                 nullptr, batch, counts, context);
    }
}

// Columns gathered on the calling thread as windows are delivered.
struct GatheredColumns {
    std::vector<int> index1, index2;
    std::vector<std::vector<double>> reals;
    std::vector<std::vector<int>> integers;

    explicit GatheredColumns(std::size_t nStatisticsOut)
        : reals(nStatisticsOut), integers(nStatisticsOut)
    {
    }
    void add(const WindowScan &scan, const int *markers, const PairList &pairs)
    {
        std::size_t nOut = scan.statistics.size();
        for (std::size_t r = 0; r < pairs.size(); r++) {
            index1.push_back(scan.markerIndex[markers[pairs.first[r]]]);
            index2.push_back(scan.markerIndex[markers[pairs.second[r]]]);
            for (std::size_t k = 0; k < nOut; k++) {
                double value = pairs.values[r * nOut + k];
                if (statisticColumns[scan.statistics[k]].type == StatisticType::real)
                    reals[k].push_back(value);
                else
                    integers[k].push_back(static_cast<int>(value));
            }
        }
    }
};

// The gathered columns as R vectors that take over their values.
SEXP columnsOf(const WindowScan &scan, GatheredColumns &gathered, KeptObjects &kept)
{
    std::size_t nOut = scan.statistics.size();
    SEXP columns = kept.allocate(VECSXP, static_cast<R_xlen_t>(nOut + 2));
    SEXP names = kept.allocate(STRSXP, static_cast<R_xlen_t>(nOut + 2));
    auto put = [&](std::size_t k, const char *name, SEXP column) {
        kept.keep(column);
        hostCall(kept.token, [&] {
            SET_VECTOR_ELT(columns, static_cast<R_xlen_t>(k), column);
            SET_STRING_ELT(names, static_cast<R_xlen_t>(k), Rf_mkChar(name));
            return R_NilValue;
        });
    };
    put(0, "index1", adoptNativeVector(kept.token, std::move(gathered.index1)));
    put(1, "index2", adoptNativeVector(kept.token, std::move(gathered.index2)));
    for (std::size_t k = 0; k < nOut; k++) {
        int s = scan.statistics[k];
        put(k + 2, statisticColumns[s].name,
            statisticColumns[s].type == StatisticType::real
                ? adoptNativeVector(kept.token, std::move(gathered.reals[k]))
                : adoptNativeVector(kept.token, std::move(gathered.integers[k])));
    }
    hostCall(kept.token, [&] {
        Rf_setAttrib(columns, R_NamesSymbol, names);
        return R_NilValue;
    });
    return columns;
}

struct WindowRequest {
    SEXP genotypes;
    SEXP markerIndex;
    SEXP windows;
    SEXP positions;
    SEXP scope; // list(maxDistance, lumpThreshold, statistics, minR2, maxPValue, fit,
                // confidence, kernelPath): scanScope.h
    int threads;
    SEXP progress;
    SEXP output;
};

SEXP runWindows(const WindowRequest &request, KeptObjects &kept)
{
    HostPoll poll(kept.token, request.progress);
    WindowScan scan;
    scan.codes = nullptr;
    scan.calls = nullptr;
    scan.markerIndex = INTEGER(request.markerIndex);
    scan.positions = INTEGER(request.positions);
    ScanScope scope = readScanScope(request.scope);
    scan.maxDistance = scope.maxDistance;
    double lumpThreshold = scope.lumpThreshold;
    scan.statistics = scope.statistics;
    scan.rules.undefinedAsMissing = true;
    scan.fit = scope.fit;
    scan.rules.minR2 = scope.minR2;
    scan.rules.maxPValue = scope.maxPValue;
    scan.fit.test = testNeeded(maskOf(scan.statistics), scan.rules.maxPValue, false);
    int nMarker = static_cast<int>(XLENGTH(request.markerIndex));

    std::unique_ptr<GenotypeColumns> codes;
    if (TYPEOF(request.genotypes) == RAWSXP) {
        scan.nIndividuals = Rf_nrows(request.genotypes);
        scan.calls = RAW(request.genotypes);
        scan.classBounds.assign(nMarker, 2);
    } else {
        // allele codes, or .bed blocks in memory or in the file, whose
        // windows read their own SNPs on their threads
        codes.reset(new GenotypeColumns(request.genotypes));
        scan.nIndividuals = codes->nIndividuals();
        GenotypeColumns::Check check = codes->checkCodes(request.threads, poll);
        if (check.failure())
            throw HostError(check.failure());
        codes->lumpMarkers(lumpThreshold);
        scan.classBounds = codes->classBounds();
        scan.codes = codes.get();
    }

    SEXP windowList = request.windows;
    Windows windows = {INTEGER(listElement(windowList, "markers")),
                       INTEGER(listElement(windowList, "ranks")),
                       INTEGER(listElement(windowList, "starts")),
                       INTEGER(listElement(windowList, "coreFirst")),
                       INTEGER(listElement(windowList, "coreLast")),
                       static_cast<int>(XLENGTH(listElement(windowList, "coreFirst")))};

    TextFields fields;
    TableFile *file = nullptr;
    bool asText = request.output != R_NilValue;
    if (asText) {
        fields.chromosomes.read(listElement(request.output, "chromosomes"));
        SEXP names = listElement(request.output, "names");
        if (names != R_NilValue)
            fields.names.read(names);
        SEXP handle = listElement(request.output, "file");
        if (handle != R_NilValue)
            file = tableFileOf(handle);
        scan.text = &fields;
    } else {
        scan.text = nullptr;
    }

    std::size_t nUnits = static_cast<std::size_t>(windows.count);
    scan.rules.nIndividuals = scan.nIndividuals;
    TextPool textPool;
    scan.textPool = &textPool;
    std::vector<WindowResult> results(nUnits);
    std::vector<PairCounts> unitCounts(nUnits);
    PairCounts counts;
    GatheredColumns gathered(scan.statistics.size());
    std::string text;
    std::string failure;
    bool writeFailed = false;
    auto work = [&](std::size_t unit, UnitContext &context) {
        WindowResult &result = results[unit];
        scanWindow(scan, windows, static_cast<int>(unit), result, unitCounts[unit], context);
        context.hold(result.text.size() +
                     result.pairs.size() * 2 * sizeof(int) +
                     result.pairs.values.size() * sizeof(double));
    };
    auto deliver = [&](std::size_t unit) {
        WindowResult &result = results[unit];
        counts.add(unitCounts[unit]);
        if (!asText) {
            gathered.add(scan, windows.markers + windows.starts[unit], result.pairs);
        } else if (result.text.size() == 0) {
            // a window without pairs has no text
        } else if (file) {
            if (!writeFailed && !file->write(result.text.data(), result.text.size(), &failure))
                writeFailed = true;
        } else {
            text.append(result.text.data(), result.text.size());
        }
        textPool.giveBack(result.text);
        result.release();
    };
    auto pollHost = [&](std::size_t nFinished) {
        return !writeFailed && poll(static_cast<double>(nFinished), static_cast<double>(nUnits));
    };
    // Windows are delivered in order, so the pairs of windows finished early
    // wait for those before them, and for the calling thread, while it writes
    // (on many threads the writing of the file is what limits the scan) or is
    // in R, in a progress handler: a bound on their memory. A window of a
    // dense chromosome within 500 kb holds some 12 MB of text, so that this
    // is about ten windows, which keeps 15 threads busy on chromosome 10 of
    // for.exercise (64 MiB slowed them by 8%); a progress handler is heard
    // so rarely that the workers can lose at most 2% of the time to it (R's
    // scanProgress).
    RunOptions options;
    options.threads = request.threads;
    options.maxHeldBytes = std::size_t(128) << 20;
    options.callingThreadFree = poll.reportsProgress();
    RunResult outcome = UnitRunner::run(nUnits, work, deliver, pollHost, options);
    if (writeFailed)
        throw HostError(failure);
    settle(outcome, poll);
    poll.finish(static_cast<double>(nUnits));

    SEXP pairs = R_NilValue;
    if (!asText) {
        pairs = columnsOf(scan, gathered, kept);
    } else if (!file) {
        pairs = kept.allocate(RAWSXP, static_cast<R_xlen_t>(text.size()));
        if (!text.empty())
            std::memcpy(RAW(pairs), text.data(), text.size());
    }
    SEXP skipped = pairCountsOf(counts, kept);
    return hostCall(kept.token, [&] {
        SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
        SET_VECTOR_ELT(result, 0, pairs);
        SET_VECTOR_ELT(result, 1, skipped);
        SET_STRING_ELT(names, 0, Rf_mkChar("pairs"));
        SET_STRING_ELT(names, 1, Rf_mkChar("skipped"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        UNPROTECT(2);
        return result;
    });
}

} // namespace

extern "C" SEXP ldWindows(SEXP genotypes, SEXP markerIndex, SEXP windows, SEXP positions,
                          SEXP scope, SEXP threads, SEXP progress, SEXP output)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 2 * (nStatistics + 2) + 3));
    WindowRequest request = {genotypes, markerIndex, windows,          positions,
                             scope,     INTEGER(threads)[0], progress, output};
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = runWindows(request, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}
