#ifndef TAVILOR_PLACEMENT_H
#define TAVILOR_PLACEMENT_H

// Pair placements: which pairs of markers a scan evaluates and which cells of
// its result they fill.
//
// Conventions
// - Markers count from 0; a pair is (i, j) with i < j, the scan order is i
//   outer, j inner, both ascending.
// - cells(i, j, cell) writes the linear indices (column-major, as R stores
//   matrices) of the pair's cells and returns how many (0: not evaluated).
// - firstPartner(i) and pastLastPartner(i, j) bound the partners j of marker i
//   that can have a cell, so that a scan need not test every pair of the
//   triangle; the pairs evaluated and their order are the same either way.
// - partnerBound(i) is an upper bound on the partners of marker i, used to cut
//   a scan into units of about equal work; it never changes which pairs are
//   evaluated.
// - Placements hold plain values and pointers into the caller's arrays; they
//   own nothing.

#include <algorithm>
#include <cstddef>

// Every pair of markers, in row i < column j of a square matrix.
struct AllPairs {
    int nMarker;
    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        cell[0] = i + static_cast<std::ptrdiff_t>(j) * nMarker;
        return 1;
    }
    int firstPartner(int i) const { return i + 1; }
    bool pastLastPartner(int, int) const { return false; }
    long long partnerBound(int i) const { return nMarker - 1LL - i; }
};

// Pairs up to bandWidth - bandOffset + 1 markers apart, stored in band
// matrices: row R of column m holds the partner m + R - bandOffset + 1, so a
// pair can have a cell in the column of each of its two markers. Row
// arithmetic is 64-bit because bandOffset may be any int.
struct BandPairs {
    int nMarker;
    int bandWidth;
    int bandOffset;
    // Distances with a right-hand cell: 2 - bandOffset .. bandWidth - bandOffset + 1;
    // with a left-hand cell: bandOffset - 1 - bandWidth .. bandOffset - 2; each
    // clipped to distances of at least 1. nearest > farthest when there is none.
    long long nearest, farthest;

    BandPairs(int nMarker, int width, int offset)
        : nMarker(nMarker), bandWidth(width), bandOffset(offset), nearest(1), farthest(0)
    {
        long long ranges[2][2] = {{2LL - offset, width - static_cast<long long>(offset) + 1},
                                  {static_cast<long long>(offset) - 1 - width, offset - 2LL}};
        bool any = false;
        for (auto &range : ranges) {
            long long lo = range[0] < 1 ? 1 : range[0];
            long long hi = range[1];
            if (lo > hi)
                continue;
            nearest = any && nearest < lo ? nearest : lo;
            farthest = any && farthest > hi ? farthest : hi;
            any = true;
        }
    }

    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        long long distance = static_cast<long long>(j) - i;
        long long rightRow = bandOffset - 1LL + distance;
        long long leftRow = bandOffset - 1LL - distance;
        int nCells = 0;
        if (rightRow >= 1 && rightRow <= bandWidth)
            cell[nCells++] = (rightRow - 1) + static_cast<std::ptrdiff_t>(i) * bandWidth;
        if (leftRow >= 1 && leftRow <= bandWidth)
            cell[nCells++] = (leftRow - 1) + static_cast<std::ptrdiff_t>(j) * bandWidth;
        return nCells;
    }
    int firstPartner(int i) const
    {
        long long j = i + nearest;
        return j > 2147483647LL ? 2147483647 : static_cast<int>(j);
    }
    bool pastLastPartner(int i, int j) const { return static_cast<long long>(j) - i > farthest; }
    long long partnerBound(int i) const
    {
        long long last = std::min<long long>(nMarker - 1LL, i + farthest);
        return std::max(0LL, last - (i + nearest) + 1);
    }
};

// Pairs whose positions differ by at most maxDistance, in the square layout
// of AllPairs. Differences are formed in 64 bits so that positions of
// opposite sign cannot overflow them.
struct PairsWithinDistance {
    AllPairs square;
    const int *positions;
    int maxDistance;
    // With positions in ascending order, a partner farther than maxDistance
    // means every later one is farther still.
    bool ascending;

    PairsWithinDistance(int nMarker, const int *positions, int maxDistance)
        : square{nMarker}, positions(positions), maxDistance(maxDistance), ascending(true)
    {
        for (int m = 1; m < nMarker; m++)
            if (positions[m] < positions[m - 1])
                ascending = false;
    }

    bool within(int i, int j) const
    {
        long long apart = static_cast<long long>(positions[i]) - positions[j];
        return (apart < 0 ? -apart : apart) <= maxDistance;
    }
    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        return within(i, j) ? square.cells(i, j, cell) : 0;
    }
    int firstPartner(int i) const { return i + 1; }
    bool pastLastPartner(int i, int j) const
    {
        return ascending && static_cast<long long>(positions[j]) - positions[i] > maxDistance;
    }
    long long partnerBound(int i) const
    {
        if (!ascending)
            return square.partnerBound(i);
        long long reach = static_cast<long long>(positions[i]) + maxDistance;
        const int *end = positions + square.nMarker;
        const int *past = std::upper_bound(positions + i + 1, end, reach,
                                           [](long long value, int p) { return value < p; });
        return past - (positions + i + 1);
    }
};

// The pairs a genome window keeps: those within maxDistance whose leftmost
// marker on the chromosome (the smaller rank; ranks count from 1) lies in
// the window's core, coreFirst .. coreLast. Every other pair belongs to
// another window.
struct WindowPairs {
    PairsWithinDistance withinDistance;
    const int *ranks;
    int coreFirst;
    int coreLast;
    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        int leftmost = ranks[i] < ranks[j] ? ranks[i] : ranks[j];
        if (leftmost < coreFirst || leftmost > coreLast)
            return 0;
        return withinDistance.cells(i, j, cell);
    }
    int firstPartner(int i) const { return withinDistance.firstPartner(i); }
    bool pastLastPartner(int i, int j) const { return withinDistance.pastLastPartner(i, j); }
    long long partnerBound(int i) const { return withinDistance.partnerBound(i); }
};

#endif
