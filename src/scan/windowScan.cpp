#include "scan/windowScan.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"
#include "scan/binaryPairs.h"
#include "scan/gzipText.h"
#include "scan/placement.h"
#include "scan/sinks.h"
#include "scan/tableFile.h"
#include "scan/windowText.h"

namespace {

void checkWindowPairSize(const WindowScan &scan, const int *markers, int count)
{
    LargestTwo largest;
    for (int k = 0; k < count; k++)
        largest.add(scan.classBounds[markers[k]]);
    checkPairClasses(largest);
}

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

void scanWindow(const WindowScan &scan, const Windows &windows, int w, TextPool &textPool,
                WindowResult &result, PairCounts &counts, UnitContext &context)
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
        result.text = textPool.take();
        TextRows rows{scan, markers, result.text};
        scanRows(0, count, count, placement, classesOf, scan.rules, fitter, rows, nullptr,
                 batch, counts, context);
    } else {
        result.pairs.statistics = scan.statistics;
        scanRows(0, count, count, placement, classesOf, scan.rules, fitter, result.pairs,
                 nullptr, batch, counts, context);
        if (scan.binary && result.pairs.size() > 0) {
            result.text = textPool.take();
            std::vector<int> index1(result.pairs.size()), index2(result.pairs.size());
            for (std::size_t r = 0; r < result.pairs.size(); r++) {
                index1[r] = scan.markerIndex[markers[result.pairs.first[r]]];
                index2[r] = scan.markerIndex[markers[result.pairs.second[r]]];
            }
            appendBinaryPairs(scan.binary[markers[0]], index1, index2, result.pairs,
                              result.text);
            PairList().swap(result.pairs);
        }
    }
    if (scan.compress && result.text.size() > 0) {
        TextBuffer member = textPool.take();
        if (!appendGzipMember(result.text.data(), result.text.size(), member))
            throw std::bad_alloc();
        textPool.giveBack(result.text);
        result.text = std::move(member);
    }
}

} // namespace

void GatheredColumns::add(const WindowScan &scan, const int *markers, const PairList &pairs)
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

RunResult runWindowScan(const WindowScan &scan, const Windows &windows, int threads,
                        const WindowPoll &poll, WindowOutput &output, PairCounts &counts)
{
    std::size_t nUnits = static_cast<std::size_t>(windows.count);
    TextPool textPool;
    std::vector<WindowResult> results(nUnits);
    std::vector<PairCounts> unitCounts(nUnits);
    auto work = [&](std::size_t unit, UnitContext &context) {
        WindowResult &result = results[unit];
        scanWindow(scan, windows, static_cast<int>(unit), textPool, result, unitCounts[unit],
                   context);
        context.hold(result.text.size() +
                     result.pairs.size() * 2 * sizeof(int) +
                     result.pairs.values.size() * sizeof(double));
    };
    auto deliver = [&](std::size_t unit) {
        WindowResult &result = results[unit];
        counts.add(unitCounts[unit]);
        if (output.columns) {
            output.columns->add(scan, windows.markers + windows.starts[unit], result.pairs);
        } else if (result.text.size() == 0) {
            // a window without pairs has no text
        } else if (output.file) {
            if (!output.writeFailed &&
                !output.file->writeEncoded(result.text.data(), result.text.size(),
                                           &output.failure))
                output.writeFailed = true;
        } else {
            output.text->append(result.text.data(), result.text.size());
        }
        textPool.giveBack(result.text);
        result.release();
    };
    auto pollHost = [&](std::size_t nFinished) {
        return !output.writeFailed &&
               poll.poll(static_cast<double>(nFinished), static_cast<double>(nUnits));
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
    options.threads = threads;
    options.maxHeldBytes = std::size_t(128) << 20;
    options.callingThreadFree = poll.pollsLong;
    return UnitRunner::run(nUnits, work, deliver, pollHost, options);
}
