#ifndef TAVILOR_WINDOW_SCAN_H
#define TAVILOR_WINDOW_SCAN_H

// The distance scans of many genome windows in one run, a window per unit on
// the scan's threads (ldWindows, src/entries/windowEntries.cpp, decodes R's
// arguments and builds the result). Each window lays out its own markers
// (from allele codes, snpStats calls, or PLINK .bed blocks in memory or read
// from the file by the window's thread: genotypeColumns.h), fits the pairs
// it keeps and hands them, in window order, to the calling thread, which
// gathers them as columns or writes them as text or binary records
// (binaryPairs.h): to the output file, or into one text. Text for a gzip
// file is compressed by the window's thread, a gzip member per window.
//
// Conventions: markers count from 0 in input order; markerIndex gives each
// one's number from 1 as R knows it. Nothing here calls R; the strings of the
// text are pointers the entry read on the calling thread.

#include "ldengine/pairStatistics.h"
#include "parallel/unitRunner.h"
#include "scan/genotypeColumns.h"
#include "scan/pairLoop.h"
#include "scan/textBuffer.h"

#include <functional>
#include <string>
#include <vector>

class TableFile;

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

// Strings for the text of the rows, one per marker ("NA" for a missing one).
struct TextStrings {
    std::vector<const char *> text;
    std::vector<int> length;
    bool empty() const { return text.empty(); }
};

struct TextFields {
    TextStrings chromosomes;
    TextStrings names; // empty: the markers' indices stand for their names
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
    const TextFields *text;         // null: columns or binary records
    const int *binary;              // the chromosome of each matrix marker, counted
                                    // from 0, for binary records; null: none
    bool compress;                  // text (or records) compressed as gzip members
};

// Columns gathered on the calling thread as windows are delivered.
struct GatheredColumns {
    std::vector<int> index1, index2;
    std::vector<std::vector<double>> reals;
    std::vector<std::vector<int>> integers;

    explicit GatheredColumns(std::size_t nStatisticsOut)
        : reals(nStatisticsOut), integers(nStatisticsOut)
    {
    }
    void add(const WindowScan &scan, const int *markers, const PairList &pairs);
};

// Where the delivered windows go: columns, else the text (or records)
// written to file, or appended to text without one.
struct WindowOutput {
    GatheredColumns *columns = nullptr;
    TableFile *file = nullptr;
    std::string *text = nullptr;
    // the failure of a write to the file, which stops the scan
    bool writeFailed = false;
    std::string failure;
};

// How the run polls the calling thread: poll(windowsDone, windows) as
// MatrixScan::hostPoll, pollsLong as MatrixScan::hostPollsLong.
struct WindowPoll {
    std::function<bool(double done, double total)> poll;
    bool pollsLong = false;
};

RunResult runWindowScan(const WindowScan &scan, const Windows &windows, int threads,
                        const WindowPoll &poll, WindowOutput &output, PairCounts &counts);

#endif
