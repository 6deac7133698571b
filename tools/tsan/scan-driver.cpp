// The threaded scan without R, for ThreadSanitizer: the marker panel built on
// threads, the all-pairs, band and distance scans, window units with panels
// of their own, the LD report delivered in order, a unit that fails and a run
// that is stopped, each on 1 and 8 threads. The results of every thread
// count must be the same; the report goes to standard output, which the
// script compares between thread counts.
//
//   scan-driver THREADS > report.txt     (exit status 0: the checks held)

#include "ldengine/Varnel.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"
#include "parallel/unitRunner.h"
#include "scan/matrixScan.h"
#include "scan/pairLoop.h"
#include "scan/placement.h"
#include "scan/sinks.h"

#include <R.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

// R's transient allocator, for the engine's fits on the calling thread.
extern "C" {
char *R_alloc(std::size_t count, int size)
{
    static std::vector<void *> blocks;
    blocks.push_back(std::calloc(count ? count : 1, static_cast<std::size_t>(size)));
    return static_cast<char *>(blocks.back());
}
void *vmaxget(void) { return nullptr; }
void vmaxset(const void *) {}
Rboolean R_ToplevelExec(void (*fun)(void *), void *data)
{
    fun(data);
    return TRUE;
}
}

namespace {

int failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        failures++;
    }
}

// The index of a statistic in statisticColumns.
int statisticNamed(const char *name)
{
    for (int s = 0; s < nStatistics; s++)
        if (std::strcmp(statisticColumns[s].name, name) == 0)
            return s;
    std::fprintf(stderr, "no statistic %s\n", name);
    std::exit(2);
}

const int nIndividuals = 150;
const int nMarker = 90;

// Two-allele markers in a chain of LD, some multi-allelic markers, missing
// codes, in the engine's layout.
std::vector<int> genotypes()
{
    std::mt19937 draw(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<int> codes(static_cast<std::size_t>(nIndividuals) * 2 * nMarker);
    for (int i = 0; i < nIndividuals; i++)
        for (int copy = 0; copy < 2; copy++) {
            int previous = 1;
            for (int m = 0; m < nMarker; m++) {
                int classes = m % 15 == 14 ? 4 : 2;
                int code = unit(draw) < 0.8 && classes == 2 ? previous
                                                            : 1 + static_cast<int>(draw() % classes);
                if (classes == 2)
                    previous = code;
                codes[static_cast<std::size_t>(i) * 2 * nMarker + 2 * m + copy] =
                    unit(draw) < 0.03 ? 0 : code;
            }
        }
    return codes;
}

std::vector<double> scanAll(const MarkerPanel &panel, int threads, int kind)
{
    int rows = kind == 1 ? 11 : nMarker;
    std::vector<double> chiSq(static_cast<std::size_t>(rows) * nMarker, -1);
    std::vector<int> n(chiSq.size(), -1);
    StatisticOutputs outputs;
    outputs.set(statisticNamed("chiSq"), chiSq.data());
    outputs.set(statisticNamed("n"), n.data());
    MatrixScan scan(panel);
    scan.threads = threads;
    scan.report = kind == 0 ? &plainReport : nullptr;
    RunResult result;
    std::vector<int> positions(nMarker);
    for (int m = 0; m < nMarker; m++)
        positions[m] = 10 * m + (m % 3);
    if (kind == 0)
        result = runMatrixScan(scan, AllPairs{nMarker},
                               [&] { return SquareRowBlock(nMarker, outputs); });
    else if (kind == 1)
        result = runMatrixScan(scan, BandPairs(nMarker, 11, 6), [&] { return CellWriter{outputs}; });
    else
        result = runMatrixScan(scan, PairsWithinDistance(nMarker, positions.data(), 45),
                               [&] { return SquareRowBlock(nMarker, outputs); });
    check(result.outcome == RunOutcome::finished, "a scan finishes");
    return chiSq;
}

// Windows of 10 markers, each unit with a panel and a fitter of its own, as
// the genome scan runs them.
std::vector<double> scanWindows(const std::vector<int> &codes, int threads)
{
    const int size = 10;
    int nWindows = nMarker / size;
    std::vector<PairList> results(nWindows);
    for (PairList &list : results)
        list.statistics = {statisticNamed("chiSq")};
    std::vector<double> delivered;
    auto work = [&](std::size_t w, UnitContext &context) {
        MarkerPanel panel(nIndividuals, size);
        for (int k = 0; k < size; k++) {
            const int *first = codes.data() + 2 * (w * size + k);
            panel.setMarker(k, first, first + 1, 2 * nMarker);
        }
        std::vector<int> positions(size), ranks(size);
        for (int k = 0; k < size; k++) {
            positions[k] = k;
            ranks[k] = k + 1;
        }
        WindowPairs placement = {PairsWithinDistance(size, positions.data(), 4), ranks.data(), 1, 6};
        PairFitter fitter(panel);
        PairBatch batch;
        PairRules rules;
        rules.nIndividuals = nIndividuals;
        PairCounts counts;
        scanRows(0, size, size, placement, [&](int m) { return panel.classes(m); }, rules,
                 fitter, results[w], nullptr, batch, counts, context);
        context.hold(results[w].values.size() * sizeof(double));
    };
    auto deliver = [&](std::size_t w) {
        delivered.insert(delivered.end(), results[w].values.begin(), results[w].values.end());
        results[w] = PairList();
    };
    // a bound of about three windows' results holds the workers back
    RunOptions options;
    options.threads = threads;
    options.maxHeldBytes = 3 * 40 * sizeof(double);
    RunResult result = UnitRunner::run(nWindows, work, deliver,
                                       [](std::size_t) { return true; }, options);
    check(result.outcome == RunOutcome::finished, "the windows finish");
    return delivered;
}

// A failing unit and a stopped run: the first failing unit is reported, and
// every thread has ended when the run returns.
void failAndStop(int threads)
{
    RunOptions options;
    options.threads = threads;
    std::vector<int> done(200, 0);
    RunResult failed = UnitRunner::run(
        200,
        [&](std::size_t unit, UnitContext &) {
            if (unit == 57 || unit == 150)
                throw std::runtime_error(unit == 57 ? "unit 57" : "unit 150");
            done[unit] = 1;
        },
        [](std::size_t) {}, [](std::size_t) { return true; }, options);
    check(failed.outcome == RunOutcome::failed && failed.message == "unit 57",
          "the first failing unit is reported");
    for (int unit = 0; unit < 57; unit++)
        check(done[unit] == 1, "every unit before the failure ran");

    int polls = 0;
    std::vector<long> spins(100000, 0);
    RunResult stopped = UnitRunner::run(
        100000,
        [&](std::size_t unit, UnitContext &context) {
            for (int k = 0; k < 1000 && context.keepGoing(); k++)
                spins[unit]++;
        },
        [](std::size_t) {}, [&](std::size_t) { return ++polls < 3; }, options);
    check(stopped.outcome == RunOutcome::stopped, "a poll that says stop stops the run");
}

} // namespace

int main(int argc, char **argv)
{
    int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    std::vector<int> codes = genotypes();
    Varnel engine;
    for (int m = 0; m < nMarker; m++)
        if (m % 15 == 14)
            engine.LumpAlleles(codes.data(), nIndividuals, 2 * nMarker, 0.1, m);
    MarkerPanel panel(nIndividuals, nMarker);
    RunOptions options;
    options.threads = threads;
    parallelFor(
        nMarker, 7,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t m = begin; m < end; m++)
                panel.setMarker(static_cast<int>(m), codes.data() + 2 * m,
                                codes.data() + 2 * m + 1, 2 * nMarker);
        },
        [](std::size_t) { return true; }, options);

    for (int kind = 0; kind < 3; kind++) {
        std::vector<double> many = scanAll(panel, threads, kind), one = scanAll(panel, 1, kind);
        check(many.size() == one.size() &&
                  std::memcmp(many.data(), one.data(), one.size() * sizeof(double)) == 0,
              "every thread count gives the cells of one thread");
    }
    check(scanWindows(codes, threads) == scanWindows(codes, 1),
          "windows give the same pairs on every thread count");
    failAndStop(threads);
    return failures == 0 ? 0 : 1;
}
