#include "ldscan/scan.h"
#include "ldengine/Varnel.h"
#include "ldengine/engineError.h"
#include "ldengine/pairFit.h"

#include <R.h>
#include <Rinternals.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

    void write(std::ptrdiff_t cell, const PairStatistics &pair, int nIndividuals) const
    {
        delta[cell] = pair.delta;
        delta2[cell] = pair.delta2;
        dPrime[cell] = pair.dPrime;
        d[cell] = pair.d;
        chiSq[cell] = pair.chiSq;
        pValue[cell] = pair.pValue;
        n[cell] = nIndividuals;
        lod[cell] = pair.lod;
    }
};

// The cells of a square result matrix for a block of rows, written out column
// by column. A row i of the upper triangle lies across all columns, so
// writing its cells as they come touches one page per column and matrix; a
// block of rows written out at once fills neighbouring cells together. Only
// the written values are observable, and all of them are in place when the
// scan returns.
class SquareRowBlock {
public:
    static const int nRows = 8;

    SquareRowBlock(int nMarker, const ResultMatrices &results, int nIndividuals)
        : nMarker(nMarker), results(results), nIndividuals(nIndividuals), firstRow(0),
          lastColumn(-1), slots(static_cast<std::size_t>(nMarker > 0 ? nMarker : 0) * nRows),
          filled(slots.size(), 0)
    {
    }

    // Row i's cells come next: writes the block before it once i leaves it.
    void startRow(int i)
    {
        if (i >= firstRow + nRows) {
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
                results.write(firstRow + r + static_cast<std::ptrdiff_t>(j) * nMarker,
                              slots[slot], nIndividuals);
                filled[slot] = 0;
            }
        lastColumn = -1;
    }

    int nMarker;
    const ResultMatrices &results;
    int nIndividuals;
    int firstRow;
    int lastColumn;
    std::vector<PairStatistics> slots;
    std::vector<char> filled;
};

// Band cells are written as they come: a pair's cells lie in the columns of
// its own two markers, which the scan visits in order.
struct CellWriter {
    const ResultMatrices &results;
    int nIndividuals;
    void startRow(int) {}
    void put(int, int, const std::ptrdiff_t *cell, int nCells, const PairStatistics &pair)
    {
        for (int c = 0; c < nCells; c++)
            results.write(cell[c], pair, nIndividuals);
    }
    void finish() {}
};

// The pairs of a genome window, one row each in the order the scan meets
// them, in columns the caller allocated for every pair the placement admits
// (the scan writes at most that many: the engine may reject some).
struct PairRows {
    int *index1;
    int *index2;
    ResultMatrices columns;
    std::ptrdiff_t capacity;
    int nIndividuals;
    std::ptrdiff_t *nRows;
    void startRow(int) {}
    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
    {
        std::ptrdiff_t row = *nRows;
        if (row >= capacity)
            throw EngineError("more window pairs than were counted");
        index1[row] = i + 1;
        index2[row] = j + 1;
        columns.write(row, pair, nIndividuals);
        *nRows = row + 1;
    }
    void finish() {}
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

void printRow(const ReportFormat &format, int first, int second, const PairStatistics &pair)
{
    std::printf(format.row, first + 1, second + 1, pair.nAlleles[0], pair.nAlleles[1],
                static_cast<long>(pair.nTyped), pair.df0, pair.df1, pair.chiSq,
                pair.pValue, pair.delta, pair.delta2, pair.dPrime, pair.d, pair.lod);
}

struct ScanInput {
    int *genotypes;
    int nIndividuals;
    int stride;
    int nMarker;
    double lumpThreshold;
    bool report;
};

// Each placement also bounds the partners j of marker i that can have a cell
// (firstPartner, and pastLastPartner for the j at which no later j can), so
// that a scan need not test every pair of the triangle; the pairs it
// evaluates and their order are the same.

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
    // Distances with a right-hand cell: 2 - bandOffset .. bandWidth - bandOffset + 1;
    // with a left-hand cell: bandOffset - 1 - bandWidth .. bandOffset - 2; each
    // clipped to distances of at least 1. nearest > farthest when there is none.
    long long nearest, farthest;
    BandPairs(int width, int offset) : bandWidth(width), bandOffset(offset), nearest(1), farthest(0)
    {
        long long ranges[2][2] = {{2LL - offset, width - (long long)offset + 1},
                                  {(long long)offset - 1 - width, offset - 2LL}};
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
    int firstPartner(int i) const
    {
        long long j = i + nearest;
        return j > 2147483647LL ? 2147483647 : static_cast<int>(j);
    }
    bool pastLastPartner(int i, int j) const { return static_cast<long long>(j) - i > farthest; }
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
    int firstPartner(int i) const { return i + 1; }
    bool pastLastPartner(int i, int j) const
    {
        return ascending && static_cast<long long>(positions[j]) - positions[i] > maxDistance;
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
};

// The number of pairs a placement gives cells, found as the scan walks them.
template <class PairCells>
std::ptrdiff_t countPairs(int nMarker, const PairCells &placement)
{
    std::ptrdiff_t nPairs = 0;
    for (int i = 0; i < nMarker; i++)
        for (int j = placement.firstPartner(i); j < nMarker; j++) {
            if (placement.pastLastPartner(i, j))
                break;
            std::ptrdiff_t cell[2];
            if (placement.cells(i, j, cell) > 0)
                nPairs++;
        }
    return nPairs;
}

// Setting the environment variable TAVILOR_DIRECT_ENGINE to 1 makes the scans
// fit every pair with Varnel's SelectMarkers and TheWorks instead of
// PairFitter: the tests and the benchmarks compare the two that way.
bool directEngineRequested()
{
    const char *value = std::getenv("TAVILOR_DIRECT_ENGINE");
    return value && std::strcmp(value, "1") == 0;
}

// The scan scheme shared by every scan: lump every marker, then walk the
// pairs i < j (i outer, both ascending); a pair with no cell to fill is not
// handed to the engine, a pair the engine rejects is skipped silently, and
// every cell of an evaluated pair gets the same values.
template <class PairCells, class Sink>
void scanPairs(const ScanInput &input, const PairCells &placement, Sink &sink,
               const ReportFormat &format)
{
    Varnel engine;
    // LumpAlleles leaves a marker of at most two codes as it is; finding those
    // in one pass over the rows spares reading the matrix column by column.
    std::vector<int> largestCode(input.nMarker > 0 ? input.nMarker : 0, 0);
    for (int i = 0; i < input.nIndividuals; i++) {
        const int *row = input.genotypes + static_cast<std::ptrdiff_t>(i) * input.stride;
        for (int m = 0; m < input.nMarker; m++) {
            int larger = row[2 * m] > row[2 * m + 1] ? row[2 * m] : row[2 * m + 1];
            if (larger > largestCode[m])
                largestCode[m] = larger;
        }
    }
    for (int m = 0; m < input.nMarker; m++)
        if (largestCode[m] > 2)
            engine.LumpAlleles(input.genotypes, input.nIndividuals, input.stride,
                               input.lumpThreshold, m);
    int pair[2];
    std::unique_ptr<PairFitter> fitter;
    if (!directEngineRequested())
        fitter.reset(new PairFitter(input.genotypes, input.nIndividuals, input.stride,
                                    input.nMarker));
    if (input.report)
        std::puts(format.header);
    for (int i = 0; i < input.nMarker; i++) {
        sink.startRow(i);
        for (int j = placement.firstPartner(i); j < input.nMarker; j++) {
            if (placement.pastLastPartner(i, j))
                break;
            std::ptrdiff_t cell[2];
            int nCells = placement.cells(i, j, cell);
            if (nCells == 0)
                continue;
            PairStatistics statistics;
            if (fitter) {
                if (!fitter->fit(i, j, &statistics))
                    continue;
            } else {
                pair[0] = i;
                pair[1] = j;
                if (!engine.SelectMarkers(pair, input.genotypes, input.nIndividuals,
                                          input.stride, 2))
                    continue;
                engine.TheWorks();
                statistics = statisticsOf(engine);
            }
            sink.put(i, j, cell, nCells, statistics);
            if (input.report)
                printRow(format, i, j, statistics);
        }
    }
    sink.finish();
}

// Runs a scan and returns its failure, if any, once the engine and
// everything else the scan owned has been destroyed, for the caller to raise
// as an R error. The sink is built inside, as it may own memory too.
template <class PairCells, class MakeSink>
const char *tryScan(const ScanInput &input, const PairCells &placement, MakeSink makeSink,
                    const ReportFormat &format)
{
    try {
        auto sink = makeSink();
        scanPairs(input, placement, sink, format);
    } catch (const EngineError &error) {
        return error.what();
    } catch (const std::bad_alloc &) {
        return "not enough memory for the LD scan";
    }
    return nullptr;
}

template <class PairCells, class MakeSink>
void runScan(const ScanInput &input, const PairCells &placement, MakeSink makeSink,
             const ReportFormat &format)
{
    const char *failure = tryScan(input, placement, makeSink, format);
    if (failure)
        Rf_error("%s", failure);
}

// The sink of the square result matrices.
struct SquareSink {
    const ScanInput &input;
    const ResultMatrices &results;
    SquareRowBlock operator()() const
    {
        return SquareRowBlock(input.nMarker, results, input.nIndividuals);
    }
};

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
    runScan(input, AllPairs{*nMarker}, SquareSink{input, results}, plainReport);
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
    runScan(input, BandPairs(*bandWidth, *bandOffset),
            [&] { return CellWriter{results, input.nIndividuals}; }, plainReport);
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
    runScan(input, PairsWithinDistance(*nMarker, positions, *maxDistance),
            SquareSink{input, results}, lodTitledReport);
}

namespace {

// The window's genotypes in the scan's layout, one row of 2 * nMarker codes
// per individual, from either container ldGenome hands over: allele codes
// (one column per allele, NA read as missing) or SnpMatrix calls (one column
// per SNP: 0 missing, 1, 2, 3 for AA, AB, BB).
SEXP windowLayout(SEXP genotypes, int nIndividuals, int nMarker)
{
    SEXP layout = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(nIndividuals) * 2 * nMarker));
    int *out = INTEGER(layout);
    std::ptrdiff_t stride = 2 * static_cast<std::ptrdiff_t>(nMarker);
    if (TYPEOF(genotypes) == RAWSXP) {
        static const int firstAllele[4] = {0, 1, 1, 2};
        static const int secondAllele[4] = {0, 1, 2, 2};
        const Rbyte *calls = RAW(genotypes);
        for (int m = 0; m < nMarker; m++)
            for (int i = 0; i < nIndividuals; i++) {
                Rbyte call = calls[i + static_cast<std::ptrdiff_t>(m) * nIndividuals];
                if (call > 3)
                    Rf_error("'x' holds uncertain SnpMatrix calls, which have no allele codes");
                out[i * stride + 2 * m] = firstAllele[call];
                out[i * stride + 2 * m + 1] = secondAllele[call];
            }
    } else {
        const int *codes = INTEGER(genotypes);
        for (std::ptrdiff_t c = 0; c < stride; c++)
            for (int i = 0; i < nIndividuals; i++) {
                int code = codes[i + c * nIndividuals];
                out[i * stride + c] = code == NA_INTEGER ? 0 : code;
            }
    }
    UNPROTECT(1);
    return layout;
}

const char *const windowColumns[] = {"index1", "index2", "delta", "delta2", "dPrime",
                                     "d", "chiSq", "pValue", "n", "lod"};
const int nWindowColumns = 10;

} // namespace

// The distance scan of one genome window, returning the pairs it keeps as a
// list of columns (window-local marker indices from 1, then the statistics).
extern "C" SEXP getLDwindow(SEXP genotypes, SEXP positions, SEXP maxDistance,
                            SEXP lumpThreshold, SEXP ranks, SEXP core)
{
    if (!Rf_isMatrix(genotypes) || (TYPEOF(genotypes) != INTSXP && TYPEOF(genotypes) != RAWSXP))
        Rf_error("'genotypes' must be an integer or raw matrix");
    int nIndividuals = Rf_nrows(genotypes);
    int perMarker = TYPEOF(genotypes) == RAWSXP ? 1 : 2;
    if (Rf_ncols(genotypes) % perMarker != 0)
        Rf_error("'genotypes' must have two columns per marker");
    int nMarker = Rf_ncols(genotypes) / perMarker;
    if (TYPEOF(positions) != INTSXP || XLENGTH(positions) != nMarker || TYPEOF(ranks) != INTSXP ||
        XLENGTH(ranks) != nMarker)
        Rf_error("'positions' and 'ranks' must be integer vectors with one element per marker");
    if (TYPEOF(maxDistance) != INTSXP || XLENGTH(maxDistance) != 1 ||
        INTEGER(maxDistance)[0] == NA_INTEGER || TYPEOF(lumpThreshold) != REALSXP ||
        XLENGTH(lumpThreshold) != 1 || TYPEOF(core) != INTSXP || XLENGTH(core) != 2)
        Rf_error("'maxDistance', 'lumpThreshold' and 'core' must be an integer, a double "
                 "and two integers");
    if (static_cast<double>(nIndividuals) * 2 * nMarker > 2147483647.0)
        Rf_error("the window's genotypes exceed 2^31 - 1 codes");

    int nprot = 0;
    SEXP layout = PROTECT(windowLayout(genotypes, nIndividuals, nMarker));
    nprot++;
    ScanInput input = {INTEGER(layout), nIndividuals, 2 * nMarker, nMarker,
                       REAL(lumpThreshold)[0], false};
    WindowPairs placement = {PairsWithinDistance(nMarker, INTEGER(positions),
                                                 INTEGER(maxDistance)[0]),
                             INTEGER(ranks), INTEGER(core)[0], INTEGER(core)[1]};
    std::ptrdiff_t capacity = countPairs(nMarker, placement);

    SEXP result = PROTECT(Rf_allocVector(VECSXP, nWindowColumns));
    nprot++;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, nWindowColumns));
    nprot++;
    for (int c = 0; c < nWindowColumns; c++) {
        bool isInteger = c < 2 || std::strcmp(windowColumns[c], "n") == 0;
        SET_VECTOR_ELT(result, c, Rf_allocVector(isInteger ? INTSXP : REALSXP, capacity));
        SET_STRING_ELT(names, c, Rf_mkChar(windowColumns[c]));
    }
    Rf_setAttrib(result, R_NamesSymbol, names);

    std::ptrdiff_t nRows = 0;
    ResultMatrices columns = {REAL(VECTOR_ELT(result, 2)), REAL(VECTOR_ELT(result, 3)),
                              REAL(VECTOR_ELT(result, 4)), REAL(VECTOR_ELT(result, 5)),
                              REAL(VECTOR_ELT(result, 6)), REAL(VECTOR_ELT(result, 7)),
                              INTEGER(VECTOR_ELT(result, 8)), REAL(VECTOR_ELT(result, 9))};
    const char *failure = tryScan(
        input, placement,
        [&] {
            return PairRows{INTEGER(VECTOR_ELT(result, 0)), INTEGER(VECTOR_ELT(result, 1)),
                            columns, capacity, nIndividuals, &nRows};
        },
        plainReport);
    if (failure)
        Rf_error("%s", failure);
    // pairs the engine rejected leave their rows unused
    if (nRows < capacity)
        for (int c = 0; c < nWindowColumns; c++)
            SET_VECTOR_ELT(result, c, Rf_lengthgets(VECTOR_ELT(result, c), nRows));
    UNPROTECT(nprot);
    return result;
}
