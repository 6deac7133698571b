// The .C scan routines getLD (all pairs), getLDband (a band of neighbours) and
// getLDdist (pairs within a distance): the genotype matrix in the engine's
// layout, lumped in place, and the caller's result matrices. They run on the
// package's thread setting (ldThreads()) and stop on an interrupt like every
// other scan.

#include "entries/routines.h"
#include "entries/scanScope.h"
#include "host/host.h"
#include "ldengine/Varnel.h"
#include "scan/matrixScan.h"
#include "scan/placement.h"
#include "scan/report.h"
#include "scan/scanSteps.h"
#include "scan/sinks.h"

#include <vector>

namespace {

// What the three routines have in common. The genotypes stay the caller's memory and are changed
// by lumping, so a copy of this struct still refers to the same matrix.
struct CScanInput {
    int *genotypes;
    int nIndividuals;
    // Ints from one individual's row to the next, at least 2 * nMarker. With a stride of 10, the
    // alleles of marker 3 for individual 2 are at 2 * 10 + 6 = 26 and 27.
    int stride;
    int nMarker;
    double lumpThreshold;
    bool report;
};

// Lumps every marker with a code above 2 (LumpAlleles leaves the others as
// they are; finding them in one pass over the rows spares reading the matrix
// column by column).
void lumpMarkers(const CScanInput &input)
{
    // A negative marker count would turn into a huge unsigned size, hence the test. Starting from
    // 0 means that codes of 0 or below never count as the largest.
    std::vector<int> largestCode(input.nMarker > 0 ? input.nMarker : 0, 0);
    for (int i = 0; i < input.nIndividuals; i++) {
        // The product is formed in ptrdiff_t because it can pass the range of int: row 50000 at a
        // stride of 100000 starts at 5000000000.
        const int *row = input.genotypes + static_cast<std::ptrdiff_t>(i) * input.stride;
        for (int m = 0; m < input.nMarker; m++) {
            int larger = row[2 * m] > row[2 * m + 1] ? row[2 * m] : row[2 * m + 1];
            if (larger > largestCode[m])
                largestCode[m] = larger;
        }
    }
    Varnel engine;
    for (int m = 0; m < input.nMarker; m++)
        if (largestCode[m] > 2)
            engine.LumpAlleles(input.genotypes, input.nIndividuals, input.stride,
                               input.lumpThreshold, m);
}

// Runs one scan from the raw codes to the filled matrices. Lumping has to come before the panel is
// built, since the panel takes its markers from the same matrix and would otherwise hold the codes
// as they were before lumping.
template <class Placement, class MakeSink>
void runCScan(const CScanInput &input, const Placement &placement, MakeSink makeSink,
              const ReportFormat &format, int threads, SEXP hooks, SEXP token)
{
    HostPoll poll(token, R_NilValue);
    lumpMarkers(input);
    MarkerPanel panel(input.nIndividuals, input.nMarker);
    // Both allele pointers start at the first individual and advance by the stride, so the marker
    // is read down its two columns without a copy.
    buildPanel(panel, threads, [&](int m) {
        panel.setMarker(m, input.genotypes + 2 * m, input.genotypes + 2 * m + 1, input.stride);
    }, poll);
    MatrixScan scan(panel);
    scan.threads = threads;
    scan.report = input.report ? &format : nullptr;
    scan.fit.kernelPath = readKernelPath(hooks);
    // The engine gets the caller's matrix itself, which is already lumped here, so its codes agree
    // with those in the panel.
    if (readDirectEngine(hooks)) {
        scan.engineGenotypes = input.genotypes;
        scan.engineStride = input.stride;
    }
    // The callback holds a reference to poll, which therefore has to be declared before the scan
    // and outlive it.
    scan.hostPoll = [&poll](double done, double total) { return poll(done, total); };
    settle(runMatrixScan(scan, placement, makeSink), poll);
}

// Wraps the scan for R: settings are fetched first, then the work runs under the guard.
template <class Placement, class MakeSink>
void cScanEntry(const CScanInput &input, const Placement &placement, MakeSink makeSink,
                const ReportFormat &format)
{
    int threads = packageThreadSetting();
    // the options for testing and comparison, as the .Call scans have them
    SEXP hooks = PROTECT(packageFunctionValue("fitHooks"));
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        runCScan(input, placement, makeSink, format, threads, hooks, token);
    });
    // Raised outside the lambda, so the panel and vectors of runCScan are already destroyed when R
    // takes over. On an error UNPROTECT is not reached; R resets its protection stack itself.
    outcome.raise(token);
    UNPROTECT(2);
}

// The eight matrices of a .C routine are the first eight statistics.
StatisticOutputs resultMatrices(double *delta, double *delta2, double *dPrime, double *d,
                                double *chiSq, double *pValue, int *n, double *lod)
{
    StatisticOutputs outputs;
    // The order here is the order of the statistics' indices. The pointers lose their type in this
    // array, so the compiler would not notice two swapped entries, such as the int matrix n at
    // index 6 and a double one.
    void *matrices[] = {delta, delta2, dPrime, d, chiSq, pValue, n, lod};
    const int nMatrices = sizeof matrices / sizeof matrices[0];
    // This checks the number of matrices only, not their order or types.
    static_assert(nMatrices <= nStatistics, "the .C matrices are statistics of the list");
    for (int s = 0; s < nMatrices; s++)
        outputs.set(s, matrices[s]);
    return outputs;
}

} // namespace

// .C hands over every argument as a pointer, so the scalars are read from the first element. A
// report is made only if verbose is exactly 1; R's NA, being another integer, gives none.
extern "C" void getLD(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                      double *lumpThreshold, int *verbose, double *deltaMatrix,
                      double *delta2Matrix, double *dPrimeMatrix, double *dMatrix,
                      double *chiSqMatrix, double *pValueMatrix, int *nMatrix,
                      double *lodMatrix)
{
    CScanInput input = {genotypes, *nIndividuals, *stride, *nMarker, *lumpThreshold,
                        *verbose == 1};
    StatisticOutputs results = resultMatrices(deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix);
    // The sink is passed as a function so that the scan can make its own. The lambda refers to
    // locals of this routine, which is sound because cScanEntry returns before they go.
    cScanEntry(input, AllPairs{input.nMarker},
               [&] { return SquareRowBlock(input.nMarker, results); }, plainReport);
}

// Each matrix needs bandWidth * nMarker cells, not a square: 30 for a width of 3 and 10 markers,
// where row 2 of column 4 is cell 1 + 4 * 3 = 13. The width goes to BandPairs alone; CellWriter is
// given nothing but the matrices.
extern "C" void getLDband(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                          int *bandWidth, int *bandOffset, double *lumpThreshold,
                          int *verbose, double *deltaMatrix, double *delta2Matrix,
                          double *dPrimeMatrix, double *dMatrix, double *chiSqMatrix,
                          double *pValueMatrix, int *nMatrix, double *lodMatrix)
{
    CScanInput input = {genotypes, *nIndividuals, *stride, *nMarker, *lumpThreshold,
                        *verbose == 1};
    StatisticOutputs results = resultMatrices(deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix);
    cScanEntry(input, BandPairs(input.nMarker, *bandWidth, *bandOffset),
               [&] { return CellWriter{results}; }, plainReport);
}

// The matrices are square as in getLD, whatever the distance: with 10 markers the pair 2, 5 is at
// 2 + 5 * 10 = 52. The positions are handed on as the caller's pointer.
extern "C" void getLDdist(int *genotypes, int *nIndividuals, int *stride, int *nMarker,
                          int *positions, int *maxDistance, double *lumpThreshold,
                          int *verbose, double *deltaMatrix, double *delta2Matrix,
                          double *dPrimeMatrix, double *dMatrix, double *chiSqMatrix,
                          double *pValueMatrix, int *nMatrix, double *lodMatrix)
{
    CScanInput input = {genotypes, *nIndividuals, *stride, *nMarker, *lumpThreshold,
                        *verbose == 1};
    StatisticOutputs results = resultMatrices(deltaMatrix, delta2Matrix, dPrimeMatrix, dMatrix,
                                              chiSqMatrix, pValueMatrix, nMatrix, lodMatrix);
    cScanEntry(input, PairsWithinDistance(input.nMarker, positions, *maxDistance),
               [&] { return SquareRowBlock(input.nMarker, results); }, lodTitledReport);
}
