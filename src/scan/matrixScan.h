#ifndef TAVILOR_MATRIX_SCAN_H
#define TAVILOR_MATRIX_SCAN_H

// The scan of every pair a placement admits among the markers of one panel,
// cut into units of consecutive rows of about equal work that run on the
// scan's threads. The all-pairs, band and distance scans (.C and .Call alike)
// run here.
//
// Conventions
// - Rows (first markers) count from 0. A unit is a run of rows; its pairs are
//   fitted by the thread that runs it, with that thread's fitter and sink.
// - The LD report, when asked for, is printed by the calling thread unit by
//   unit in unit order, so it is the same for every thread count.
// - With engineGenotypes set, every pair is fitted by the engine itself
//   (EngineFitter) on that matrix, on the calling thread alone.
// - hostPoll(unitsDone, units) runs on the calling thread at least every 50 ms,
//   with the units finished so far (units hold about equal numbers of pairs);
//   false stops the scan (an interrupt). With hostPollsLong (a progress
//   handler in R, which may take any time), the pairs are fitted on threads of
//   their own even on one thread, so that the polls never hold them up.

#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"
#include "parallel/unitRunner.h"
#include "scan/pairLoop.h"
#include "scan/report.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

struct MatrixScan {
    const MarkerPanel &panel;
    int threads = 1;
    const ReportFormat *report = nullptr;
    // the engine's layout of the genotypes, for fits by the engine itself
    const int *engineGenotypes = nullptr;
    int engineStride = 0;
    FitOptions fit;
    std::function<bool(double unitsDone, double units)> hostPoll;
    bool hostPollsLong = false;
    PairRules rules;
    // The pairs no sink saw, by reason, once the scan is delivered.
    PairCounts counts;

    explicit MatrixScan(const MarkerPanel &panel) : panel(panel) { rules.nIndividuals = panel.nIndividuals(); }
};

// Rows cut into units of about the same number of candidate pairs: enough
// units to keep every thread busy to the end, none so large that a stop or a
// progress report waits long.
template <class Placement>
std::vector<int> rowUnits(int nMarker, const Placement &placement, int threads)
{
    double total = 0;
    for (int i = 0; i < nMarker; i++)
        total += static_cast<double>(placement.partnerBound(i));
    double target = std::max(256.0, std::min(16384.0, total / (16.0 * std::max(1, threads))));
    std::vector<int> starts{0};
    double inUnit = 0;
    for (int i = 0; i < nMarker; i++) {
        inUnit += static_cast<double>(placement.partnerBound(i));
        if (inUnit >= target && i + 1 < nMarker) {
            starts.push_back(i + 1);
            inUnit = 0;
        }
    }
    starts.push_back(nMarker);
    if (nMarker == 0)
        starts.pop_back();
    return starts;
}

// makeSink() gives a new sink for one worker (see sinks.h).
template <class Placement, class MakeSink>
RunResult runMatrixScan(MatrixScan &scan, const Placement &placement, MakeSink makeSink)
{
    const MarkerPanel &panel = scan.panel;
    int nMarker = panel.nMarker();
    bool engine = scan.engineGenotypes != nullptr;
    int threads = engine ? 1 : scan.threads;
    std::vector<int> starts = rowUnits(nMarker, placement, threads);
    std::size_t nUnits = starts.size() > 0 ? starts.size() - 1 : 0;
    int nWorkers = UnitRunner::workersFor(nUnits, threads);

    using Sink = decltype(makeSink());
    struct Worker {
        std::unique_ptr<PairFitter> fitter;
        std::unique_ptr<EngineFitter> engineFitter;
        std::unique_ptr<Sink> sink;
        PairBatch batch;
    };
    std::vector<Worker> workers(nWorkers);
    std::vector<std::vector<ReportRow>> reportRows(scan.report ? nUnits : 0);
    std::vector<PairCounts> unitCounts(nUnits);
    auto classesOf = [&panel](int m) { return panel.classes(m); };

    auto work = [&](std::size_t unit, UnitContext &context) {
        Worker &worker = workers[context.worker()];
        if (!worker.sink)
            worker.sink.reset(new Sink(makeSink()));
        std::vector<ReportRow> *report = scan.report ? &reportRows[unit] : nullptr;
        if (engine) {
            if (!worker.engineFitter)
                worker.engineFitter.reset(new EngineFitter(scan.engineGenotypes,
                                                           panel.nIndividuals(),
                                                           scan.engineStride));
            scanRows(starts[unit], starts[unit + 1], nMarker, placement, classesOf, scan.rules,
                     *worker.engineFitter, *worker.sink, report, worker.batch,
                     unitCounts[unit], context);
        } else {
            if (!worker.fitter)
                worker.fitter.reset(new PairFitter(panel, scan.fit));
            scanRows(starts[unit], starts[unit + 1], nMarker, placement, classesOf, scan.rules,
                     *worker.fitter, *worker.sink, report, worker.batch, unitCounts[unit],
                     context);
        }
        worker.sink->finish();
        if (report)
            context.hold(report->size() * sizeof(ReportRow));
    };
    scan.counts = PairCounts();
    auto deliver = [&](std::size_t unit) {
        scan.counts.add(unitCounts[unit]);
        if (!scan.report)
            return;
        for (const ReportRow &row : reportRows[unit])
            printReportRow(*scan.report, row);
        std::vector<ReportRow>().swap(reportRows[unit]);
    };
    auto poll = [&](std::size_t nFinished) {
        return !scan.hostPoll ||
               scan.hostPoll(static_cast<double>(nFinished), static_cast<double>(nUnits));
    };

    RunOptions options;
    options.threads = threads;
    options.callingThreadFree = scan.hostPollsLong && !engine;
    // the rows of the LD report wait for the calling thread, which prints
    // them in order: a bound on their memory
    if (scan.report) {
        options.maxHeldBytes = std::size_t(64) << 20;
        printReportHeader(*scan.report);
    }
    return UnitRunner::run(nUnits, work, deliver, poll, options);
}

#endif
