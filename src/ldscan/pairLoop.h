#ifndef TAVILOR_PAIR_LOOP_H
#define TAVILOR_PAIR_LOOP_H

// The scan of one run of rows: for each marker i of the run, the partners j
// its placement admits, fitted a batch at a time and handed to a sink (and to
// the LD report's rows) in scan order. Every scan, threaded or not, whole
// matrix or genome window, walks its pairs through scanRows.
//
// Conventions: markers count from 0; a pair the placement gives no cell is not
// fitted; a pair the fitter rejects is skipped silently; every cell of an
// evaluated pair gets the same values, and the pair's n is the number of
// individuals of the scan. The loop asks context.keepGoing() after every batch
// and every row, and returns early when told to stop.

#include "ldengine/pairStatistics.h"
#include "ldscan/report.h"
#include "parallel/unitRunner.h"

#include <cstddef>
#include <memory>
#include <vector>

// The partners of the current batch and the fits that come back.
struct PairBatch {
    std::vector<int> partners;
    std::vector<std::ptrdiff_t> cells; // two per partner
    std::vector<int> nCells;
    std::vector<PairStatistics> fits;
    std::unique_ptr<bool[]> accepted;
    std::size_t capacity = 0;

    void reserve(std::size_t size)
    {
        if (size <= capacity)
            return;
        partners.resize(size);
        cells.resize(2 * size);
        nCells.resize(size);
        fits.resize(size);
        accepted.reset(new bool[size]);
        capacity = size;
    }
};

// Pairs per batch: many for pairs of cheap fits, few where a marker of many
// classes makes each fit long, so that a stop is never far away.
inline int batchSize(int classesOfFirst)
{
    return classesOfFirst > 2 ? 8 : 64;
}

template <class Placement, class Fitter, class Sink, class ClassesOf>
void scanRows(int firstRow, int endRow, int nMarker, const Placement &placement,
              ClassesOf classesOf, Fitter &fitter, Sink &sink, int nIndividuals,
              std::vector<ReportRow> *report, PairBatch &batch, UnitContext &context)
{
    batch.reserve(64);
    for (int i = firstRow; i < endRow; i++) {
        sink.startRow(i);
        int size = batchSize(classesOf(i));
        int j = placement.firstPartner(i);
        while (j < nMarker) {
            int count = 0;
            for (; j < nMarker && count < size; j++) {
                if (placement.pastLastPartner(i, j)) {
                    j = nMarker;
                    break;
                }
                int nCells = placement.cells(i, j, &batch.cells[2 * count]);
                if (nCells == 0)
                    continue;
                batch.partners[count] = j;
                batch.nCells[count] = nCells;
                count++;
            }
            if (count == 0)
                break;
            fitter.fitRow(i, batch.partners.data(), count, batch.fits.data(),
                          batch.accepted.get());
            for (int k = 0; k < count; k++) {
                if (!batch.accepted[k])
                    continue;
                PairStatistics &pair = batch.fits[k];
                pair.n = nIndividuals;
                sink.put(i, batch.partners[k], &batch.cells[2 * k], batch.nCells[k], pair);
                if (report)
                    report->push_back(ReportRow{i, batch.partners[k], pair});
            }
            if (!context.keepGoing())
                return;
        }
        if (!context.keepGoing())
            return;
    }
}

#endif
