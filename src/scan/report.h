#ifndef TAVILOR_REPORT_H
#define TAVILOR_REPORT_H

// The LD report: a header line, then one fixed-width row per evaluated pair in
// scan order, on R's console (host/console.h). Only the calling thread
// prints; threads keep their rows (ReportRow) until the calling thread prints
// them in order.
//
// Conventions: markers count from 0 in ReportRow and from 1 in the printed
// rows. The all-pairs and band scans print plainReport; the distance scan
// titles its LOD column and prints it with two decimals (lodTitledReport).

#include "ldengine/pairStatistics.h"

struct ReportFormat {
    const char *header;
    const char *row;
};

extern const ReportFormat plainReport;
extern const ReportFormat lodTitledReport;

struct ReportRow {
    int first;
    int second;
    PairStatistics pair;
};

void printReportHeader(const ReportFormat &format);
void printReportRow(const ReportFormat &format, const ReportRow &row);

#endif
