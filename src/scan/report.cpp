/*
 * Prints pair statistics as fixed-width console lines. Both row formats take the same fourteen
 * arguments in the same order, ending with the LOD, so one call serves either; changing a
 * conversion in one means changing the other and that call together.
 */
#include "scan/report.h"

#include "host/console.h"

const ReportFormat plainReport = {
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D",
    "%5d%5d%4d%4d %5ld %5d %5d %7.2f %7.5f  %5.3f %5.3f %5.3f %5.3f %5.3f\n"};

const ReportFormat lodTitledReport = {
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D     LOD",
    "%5d%5d%4d%4d %5ld %5d %5d %7.2f %7.5f  %5.3f %5.3f %5.3f %5.3f %5.2f\n"};

void printReportHeader(const ReportFormat &format)
{
    consoleOut("%s\n", format.header);
}

void printReportRow(const ReportFormat &format, const ReportRow &row)
{
    const PairStatistics &pair = row.pair;
    // The cast makes the count match %ld whatever integer type it has.
    consoleOut(format.row, row.first + 1, row.second + 1, pair.nAlleles[0], pair.nAlleles[1],
               static_cast<long>(pair.nTyped), pair.df0, pair.df1, pair.chiSq, pair.pValue,
               pair.delta, pair.delta2, pair.dPrime, pair.d, pair.lod);
}
