#ifndef TAVILOR_SINKS_H
#define TAVILOR_SINKS_H

// Result sinks: where a scan puts the statistics of each evaluated pair.
//
// Conventions
// - A sink serves one unit of a scan on one thread: startRow(i) before the
//   pairs of row i, put(i, j, cells, nCells, pair) for each evaluated pair in
//   scan order, finish() at the end of the unit. Units of one scan write
//   disjoint cells, so sinks of different threads never write the same cell.
// - StatisticOutputs points at one column (or matrix) per statistic of
//   statisticColumns, a double* or int* as its type says, or null for a
//   statistic that is not written. It owns nothing.

#include "ldengine/pairStatistics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// R's missing integer, NA_INTEGER.
const int missingInteger = -2147483647 - 1;

// R's missing double, NA_REAL: a NaN whose lower word is 1954.
inline double missingReal()
{
    std::uint64_t bits = 0x7ff00000000007a2ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct StatisticOutputs {
    void *columns[nStatistics] = {};

    void write(std::ptrdiff_t cell, const PairStatistics &pair) const
    {
        for (int s = 0; s < nStatistics; s++) {
            if (!columns[s])
                continue;
            if (statisticColumns[s].type == StatisticType::real)
                static_cast<double *>(columns[s])[cell] = realStatistic(pair, s);
            else
                static_cast<int *>(columns[s])[cell] = integerStatistic(pair, s);
        }
    }
};

// The cells of a square result matrix for a block of rows, written out column
// by column. A row i of the upper triangle lies across all columns, so
// writing its cells as they come touches one page per column and matrix; a
// block of rows written out at once fills neighbouring cells together. Only
// the written values are observable, and all of them are in place when the
// unit ends.
class SquareRowBlock {
public:
    static const int nRows = 8;

    SquareRowBlock(int nMarker, const StatisticOutputs &results)
        : nMarker(nMarker), results(results), firstRow(0), lastColumn(-1),
          slots(static_cast<std::size_t>(nMarker > 0 ? nMarker : 0) * nRows),
          filled(slots.size(), 0)
    {
    }

    // Row i's cells come next: writes the block before it once i leaves it.
    void startRow(int i)
    {
        if (i >= firstRow + nRows || i < firstRow) {
            writeOut();
            firstRow = i - i % nRows;
        }
    }

    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
    {
        std::size_t slot = static_cast<std::size_t>(j) * nRows + (i - firstRow);
        slots[slot] = pair;
        filled[slot] = 1;
        if (j > lastColumn)
            lastColumn = j;
    }

    void finish() { writeOut(); }

private:
    void writeOut()
    {
        for (int j = firstRow + 1; j <= lastColumn; j++)
            for (int r = 0; r < nRows; r++) {
                std::size_t slot = static_cast<std::size_t>(j) * nRows + r;
                if (!filled[slot])
                    continue;
                results.write(firstRow + r + static_cast<std::ptrdiff_t>(j) * nMarker, slots[slot]);
                filled[slot] = 0;
            }
        lastColumn = -1;
    }

    int nMarker;
    const StatisticOutputs &results;
    int firstRow;
    int lastColumn;
    std::vector<PairStatistics> slots;
    std::vector<char> filled;
};

// Band cells are written as they come: a pair's cells lie in the columns of
// its own two markers.
struct CellWriter {
    const StatisticOutputs &results;
    void startRow(int) {}
    void put(int, int, const std::ptrdiff_t *cell, int nCells, const PairStatistics &pair)
    {
        for (int c = 0; c < nCells; c++)
            results.write(cell[c], pair);
    }
    void finish() {}
};

// The evaluated pairs of a unit in scan order, kept for the calling thread.
struct PairList {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<PairStatistics> pairs;
    void startRow(int) {}
    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
    {
        first.push_back(i);
        second.push_back(j);
        pairs.push_back(pair);
    }
    void finish() {}
    void swap(PairList &other)
    {
        first.swap(other.first);
        second.swap(other.second);
        pairs.swap(other.pairs);
    }
};

#endif
