#ifndef TAVILOR_SINKS_H
#define TAVILOR_SINKS_H

// Result sinks: where a scan puts the statistics of each evaluated pair.
//
// Conventions
// - A sink serves one unit of a scan on one thread: startRow(i) before the
//   pairs of row i, put(i, j, cells, nCells, pair) for each evaluated pair in
//   scan order, finish() at the end of the unit. Units of one scan write
//   disjoint cells, so sinks of different threads never write the same cell.
// - StatisticOutputs points at one column (or matrix) for each statistic of
//   statisticColumns that is written, a double* or int* as its type says. It
//   owns nothing.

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

// A statistic of a pair as a double (an integer statistic exactly).
inline double statisticValue(const PairStatistics &pair, int statistic)
{
    return statisticColumns[statistic].type == StatisticType::real
               ? realStatistic(pair, statistic)
               : static_cast<double>(integerStatistic(pair, statistic));
}

class StatisticOutputs {
public:
    // Statistic s goes to column, a double* or int* as its type says.
    void set(int statistic, void *column)
    {
        if (!columns[statistic])
            written[nWritten++] = statistic;
        columns[statistic] = column;
    }
    void *column(int statistic) const { return columns[statistic]; }

    // The statistics written, in the order they were set.
    int count() const { return nWritten; }
    int statistic(int k) const { return written[k]; }

    // Statistic k of those written, of the pair, as a double (an integer
    // statistic exactly).
    double value(int k, const PairStatistics &pair) const
    {
        return statisticValue(pair, written[k]);
    }
    // Writes statistic k of those written, as value() gives it, into a cell.
    void put(int k, std::ptrdiff_t cell, double value) const
    {
        int s = written[k];
        if (statisticColumns[s].type == StatisticType::real)
            static_cast<double *>(columns[s])[cell] = value;
        else
            static_cast<int *>(columns[s])[cell] = static_cast<int>(value);
    }

    void write(std::ptrdiff_t cell, const PairStatistics &pair) const
    {
        for (int k = 0; k < nWritten; k++)
            put(k, cell, value(k, pair));
    }

private:
    void *columns[nStatistics] = {};
    int written[nStatistics] = {};
    int nWritten = 0;
};

// The cells of a square result matrix for a block of rows, written out column
// by column. A row i of the upper triangle lies across all columns, so
// writing its cells as they come touches one page per column and matrix; a
// block of rows written out at once fills neighbouring cells together. The
// block keeps the values written alone (a few statistics of a pair take far
// less room than the pair), so that it stays in the cache. Only the written
// values are observable, and all of them are in place when the unit ends.
class SquareRowBlock {
public:
    static const int nRows = 8;

    SquareRowBlock(int nMarker, const StatisticOutputs &results)
        : nMarker(nMarker), results(results), nValues(results.count()), firstRow(0),
          lastColumn(-1),
          values(static_cast<std::size_t>(nMarker > 0 ? nMarker : 0) * nRows * nValues),
          filled(static_cast<std::size_t>(nMarker > 0 ? nMarker : 0) * nRows, 0)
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
        double *value = &values[slot * nValues];
        for (int k = 0; k < nValues; k++)
            value[k] = results.value(k, pair);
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
                std::ptrdiff_t cell = firstRow + r + static_cast<std::ptrdiff_t>(j) * nMarker;
                for (int k = 0; k < nValues; k++)
                    results.put(k, cell, values[slot * nValues + k]);
                filled[slot] = 0;
            }
        lastColumn = -1;
    }

    int nMarker;
    const StatisticOutputs &results;
    int nValues;
    int firstRow;
    int lastColumn;
    std::vector<double> values; // nValues per slot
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

// The evaluated pairs of a unit in scan order, kept for the calling thread:
// the values of the chosen statistics alone (statisticValue), so that a pair
// takes a few words.
struct PairList {
    std::vector<int> statistics; // indices into statisticColumns
    std::vector<int> first;
    std::vector<int> second;
    std::vector<double> values; // statistics.size() per pair

    void startRow(int) {}
    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
    {
        first.push_back(i);
        second.push_back(j);
        for (int s : statistics)
            values.push_back(statisticValue(pair, s));
    }
    void finish() {}
    std::size_t size() const { return first.size(); }
    void swap(PairList &other)
    {
        statistics.swap(other.statistics);
        first.swap(other.first);
        second.swap(other.second);
        values.swap(other.values);
    }
};

#endif
