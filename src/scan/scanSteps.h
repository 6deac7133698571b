#ifndef TAVILOR_SCAN_STEPS_H
#define TAVILOR_SCAN_STEPS_H

// Steps that every scan entry takes on the calling thread around the threaded
// work: building the marker panel in parallel, and turning the outcome of a
// run into the entry's (a held R jump, or the failure's message).

#include "host/host.h"
#include "ldengine/markerPanel.h"
#include "ldengine/pairStatistics.h"
#include "parallel/unitRunner.h"
#include "scan/genotypeColumns.h"
#include "scan/pairLoop.h"

#include <cstddef>
#include <functional>
#include <vector>

// Raises what a run that did not finish left: the held R jump of an
// interrupt, or the message of a failure.
void settle(const RunResult &result, const HostPoll &poll);

// Fills every marker of the panel with setMarker(m), markers spread over the
// threads.
void buildPanel(MarkerPanel &panel, int threads, const std::function<void(int m)> &setMarker,
                HostPoll &poll);

// Lays markers[k] of the genotypes out as marker k of the panel, for every
// k < count (markers null: marker k itself), in runs of markers spread over
// the threads (a .bed left on disk is read a run at a time).
void layOutMarkers(const GenotypeColumns &genotypes, MarkerPanel &panel, const int *markers,
                   int count, int threads, HostPoll &poll);

// The statistics given as indices into statisticColumns, as a mask.
StatisticMask maskOf(const std::vector<int> &statistics);

// Whether a scan's fits need the test of equilibrium: for a statistic asked
// for, for the p-value filter, or for the LD report, which prints it.
bool testNeeded(const StatisticMask &wanted, double maxPValue, bool report);

// The pairs no sink saw, by reason, as a named R vector c(noAlleleCode,
// fewTyped, filteredOut).
SEXP pairCountsOf(const PairCounts &counts, KeptObjects &kept);

#endif
