#include "ldscan/scan.h"
#include "ldengine/Varnel.h"
#include "ldengine/engineError.h"

#include <R.h>

#include <cstddef>
#include <cstdio>
#include <new>

namespace {

// The eight caller-allocated result matrices of a scan.
struct ResultMatrices {
    double *delta;
    double *delta2;
    double *dPrime;
    double *d;
    double *chiSq;
    double *pValue;
    int *n;
    double *lod;

    void write(std::ptrdiff_t cell, const Varnel &engine, int nIndividuals) const
    {
        delta[cell] = engine.delta;
        delta2[cell] = engine.delta2;
        dPrime[cell] = engine.dPrime;
        d[cell] = engine.d;
        chiSq[cell] = engine.chiSq;
        pValue[cell] = engine.pValue;
        n[cell] = nIndividuals;
        lod[cell] = engine.lod;
    }
};

struct ReportFormat {
    const char *header;
    const char *row;
};

const ReportFormat plainReport = {
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D",
    "%5d%5d%4d%4d %5ld %5d %5d %7.2f %7.5f  %5.3f %5.3f %5.3f %5.3f %5.3f\n"};

// The distance scan titles its LOD column and prints it with two decimals.
const ReportFormat lodTitledReport = {
    "   M1   M2 al1 al2     N df(0) df(1)   ChiSq  pvalue delta  delta2    D'    D     LOD",
    "%5d%5d%4d%4d %5ld %5d %5d %7.2f %7.5f  %5.3f %5.3f %5.3f %5.3f %5.2f\n"};

void printRow(const ReportFormat &format, int first, int second, const Varnel &engine)
{
    std::printf(format.row, first + 1, second + 1, engine.nAlleles[0],
                engine.nAlleles[1], static_cast<long>(engine.nTyped), engine.df0,
                engine.df1, engine.chiSq, engine.pValue, engine.delta,
                engine.delta2, engine.dPrime, engine.d, engine.lod);
}

struct ScanInput {
    int *genotypes;
    int nIndividuals;
    int stride;
    int nMarker;
    double lumpThreshold;
    bool report;
};

// Every pair of markers, in row i < column j of a square matrix.
struct AllPairs {
    int nMarker;
    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        cell[0] = i + static_cast<std::ptrdiff_t>(j) * nMarker;
        return 1;
    }
};

// Pairs up to bandWidth - bandOffset + 1 markers apart, stored in band
// matrices: row R of column m holds the partner m + R - bandOffset + 1, so a
// pair can have a cell in the column of each of its two markers. Row
// arithmetic is 64-bit because bandOffset may be any int.
struct BandPairs {
    int bandWidth;
    int bandOffset;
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
};

// Pairs whose positions differ by at most maxDistance, in the square layout
// of AllPairs. The difference is formed in 64 bits so that positions of
// opposite sign cannot overflow it.
struct PairsWithinDistance {
    AllPairs square;
    const int *positions;
    int maxDistance;
    int cells(int i, int j, std::ptrdiff_t *cell) const
    {
        long long apart = static_cast<long long>(positions[i]) - positions[j];
        if (apart < 0)
            apart = -apart;
        if (apart > maxDistance)
            return 0;
        return square.cells(i, j, cell);
    }
};

// The scan scheme shared by every scan: lump every marker, then walk the
// pairs i < j (i outer, both ascending); a pair with no cell to fill is not
// handed to the engine, a pair the engine rejects is skipped silently, and
// every cell of an evaluated pair gets the same values.
template <class PairCells>
void scanPairs(const ScanInput &input, const PairCells &placement,
               const ResultMatrices &results, const ReportFormat &format)
{
    Varnel engine;
    for (int m = 0; m < input.nMarker; m++)
        engine.LumpAlleles(input.genotypes, input.nIndividuals, input.stride,
                           input.lumpThreshold, m);
    int pair[2];
    if (input.report)
        std::puts(format.header);
    for (int i = 0; i < input.nMarker; i++) {
        for (int j = i + 1; j < input.nMarker; j++) {
            std::ptrdiff_t cell[2];
            int nCells = placement.cells(i, j, cell);
            if (nCells == 0)
                continue;
            pair[0] = i;
            pair[1] = j;
            if (!engine.SelectMarkers(pair, input.genotypes, input.nIndividuals,
                                      input.stride, 2))
                continue;
            engine.TheWorks();
            for (int c = 0; c < nCells; c++)
                results.write(cell[c], engine, input.nIndividuals);
            if (input.report)
                printRow(format, i, j, engine);
        }
    }
}

// Runs a scan and raises its failure, if any, as an R error once the engine
// and everything else the scan owned has been destroyed.
template <class PairCells>
void runScan(const ScanInput &input, const PairCells &placement,
             const ResultMatrices &results, const ReportFormat &format)
{
    const char *failure = nullptr;
    try {
        scanPairs(input, placement, results, format);
    } catch (const EngineError &error) {
        failure = error.what();
    } catch (const std::bad_alloc &) {
        failure = "not enough memory for the LD scan";
    }
    if (failure)
        Rf_error("%s", failure);
}

} // namespace

extern "C" void getLD(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                      double *lumpThreshold, int *verbose, double *deltaMatrix,
                      double *delta2Matrix, double *dPrimeMatrix, double *dMatrix,
                      double *chiSqMatrix, double *pValueMatrix, int *nMatrix,
                      double *lodMatrix)
{
    ScanInput input = {genotypes, *nIndividuals, *stride, *nMarker,
                       *lumpThreshold, *verbose == 1};
    ResultMatrices results = {deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix};
    runScan(input, AllPairs{*nMarker}, results, plainReport);
}

extern "C" void getLDband(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                          int *bandWidth, int *bandOffset, double *lumpThreshold,
                          int *verbose, double *deltaMatrix, double *delta2Matrix,
                          double *dPrimeMatrix, double *dMatrix, double *chiSqMatrix,
                          double *pValueMatrix, int *nMatrix, double *lodMatrix)
{
    ScanInput input = {genotypes, *nIndividuals, *stride, *nMarker,
                       *lumpThreshold, *verbose == 1};
    ResultMatrices results = {deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix};
    runScan(input, BandPairs{*bandWidth, *bandOffset}, results, plainReport);
}

extern "C" void getLDdist(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                          int *positions, int *maxDistance, double *lumpThreshold,
                          int *verbose, double *deltaMatrix, double *delta2Matrix,
                          double *dPrimeMatrix, double *dMatrix, double *chiSqMatrix,
                          double *pValueMatrix, int *nMatrix, double *lodMatrix)
{
    ScanInput input = {genotypes, *nIndividuals, *stride, *nMarker,
                       *lumpThreshold, *verbose == 1};
    ResultMatrices results = {deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix};
    runScan(input, PairsWithinDistance{AllPairs{*nMarker}, positions, *maxDistance},
            results, lodTitledReport);
}
