#ifndef TAVILOR_PAIR_LOOP_H
#define TAVILOR_PAIR_LOOP_H

// The scan of one run of rows: for each marker i of the run, the partners j
// its placement admits, fitted a batch at a time and handed to a sink (and to
// the LD report's rows) in scan order. Every scan, threaded or not, whole
// matrix or genome window, walks its pairs through scanRows.
//
// Conventions: markers count from 0; a pair the placement gives no cell is not
// fitted; a pair the fitter rejects is skipped and counted by its reason;
// every cell of an evaluated pair gets the same values, and the pair's n is
// the number of individuals of the scan (PairRules). The loop asks
// context.keepGoing() after every batch and every row, and returns early when
// told to stop.

#include "ldengine/pairStatistics.h"
#include "parallel/unitRunner.h"
#include "scan/report.h"
#include "scan/sinks.h"

#include <cmath>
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

// What every pair of a scan is held to besides its placement.
//
// nIndividuals is the n every pair reports.
//
// undefinedAsMissing is set for the R results and not for the .C routines,
// whose cells must stay the engine's. With it a statistic that means nothing
// for a pair is left missing instead of holding the engine's number: all of
// them but n and nTyped when a marker shows a single class among the
// individuals typed at both (snpStats gives no value there, and PLINK writes
// no line), r and r-squared when a marker has other than two classes, and the
// bounds of D' when the fit computed none.
//
// minR2 and maxPValue filter the pairs. A pair that either rejects reaches no
// sink and no report, so that every output of a scan holds the same pairs.
struct PairRules {
    int nIndividuals = 0;
    bool undefinedAsMissing = false;
    double minR2 = -HUGE_VAL;
    double maxPValue = HUGE_VAL;

    bool filters() const { return minR2 > -HUGE_VAL || maxPValue < HUGE_VAL; }
};

// Pairs in scope that no sink saw, by reason.
struct PairCounts {
    double noAlleleCode = 0; // a marker without any allele code
    double fewTyped = 0;     // fewer individuals typed at both markers than haplotypes
    double filteredOut = 0;  // below the r-squared or above the p-value filter

    void add(const PairCounts &other)
    {
        noAlleleCode += other.noAlleleCode;
        fewTyped += other.fewTyped;
        filteredOut += other.filteredOut;
    }
};

template <class Placement, class Fitter, class Sink, class ClassesOf>
void scanRows(int firstRow, int endRow, int nMarker, const Placement &placement,
              ClassesOf classesOf, const PairRules &rules, Fitter &fitter, Sink &sink,
              std::vector<ReportRow> *report, PairBatch &batch, PairCounts &counts,
              UnitContext &context)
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
                int partner = batch.partners[k];
                if (!batch.accepted[k]) {
                    if (classesOf(i) == 0 || classesOf(partner) == 0)
                        counts.noAlleleCode++;
                    else
                        counts.fewTyped++;
                    continue;
                }
                PairStatistics &pair = batch.fits[k];
                pair.n = rules.nIndividuals;
                pair.df = pair.df0 - pair.df1;
                // the report prints the engine's numbers as they are
                if (report)
                    report->push_back(ReportRow{i, partner, pair});
                if (rules.undefinedAsMissing) {
                    if (pair.presentClasses[0] < 2 || pair.presentClasses[1] < 2) {
                        pair.chiSq = pair.pValue = pair.lod = pair.dPrime = pair.d =
                            pair.dPrimeLower = pair.dPrimeUpper = missingReal();
                        pair.df = missingInteger;
                    }
                    if (pair.nAlleles[0] != 2 || pair.nAlleles[1] != 2 ||
                        pair.presentClasses[0] < 2 || pair.presentClasses[1] < 2)
                        pair.delta = pair.delta2 = missingReal();
                    if (std::isnan(pair.dPrimeLower))
                        pair.dPrimeLower = missingReal();
                    if (std::isnan(pair.dPrimeUpper))
                        pair.dPrimeUpper = missingReal();
                    if (std::isnan(pair.genotypeR)) {
                        pair.genotypeR = missingReal();
                        pair.genotypeR2 = missingReal();
                    }
                }
                // without maxPValue the test may not have run: its NaN p-value
                // then filters nothing
                if (rules.filters() &&
                    !(pair.delta2 >= rules.minR2 &&
                      (rules.maxPValue == HUGE_VAL || pair.pValue <= rules.maxPValue))) {
                    counts.filteredOut++;
                    if (report)
                        report->pop_back();
                    continue;
                }
                sink.put(i, partner, &batch.cells[2 * k], batch.nCells[k], pair);
            }
            if (!context.keepGoing())
                return;
        }
        if (!context.keepGoing())
            return;
    }
}

#endif
