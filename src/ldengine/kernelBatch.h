#ifndef TAVILOR_KERNEL_BATCH_H
#define TAVILOR_KERNEL_BATCH_H

// The pieces of the two-allele kernel (twoAlleleKernel.h) that every
// instruction-set path implements: the tabulation of a batch of marker pairs,
// and the fit of a batch in vector lanes (laneKernel.h). Internal to
// src/ldengine.
//
// Conventions
// - A batch holds up to kernelBatchCapacity pairs of two markers of two
//   classes each. Genotype g = (code0 - 1) + 3 (code1 - 1), code0 of the
//   first marker; haplotypes 0 = (1,1), 1 = (2,1), 2 = (1,2), 3 = (2,2).
// - Per-pair arrays are laid out value-major ([value][pair]), so that a vector
//   lane reads one pair and a vector register consecutive pairs; only the
//   genotype tables, as the tabulation writes them, are pair-major.
// - The fit* functions' EM computes with Varnel's floating-point operations
//   in Varnel's order, so that every number is Varnel's to the bit; they
//   settle every stopping decision of the EM from approximate log-likelihoods
//   with error bounds and, where those cannot tell, from
//   exactTwoByTwoLogLikelihood, which is Varnel's LogLikelihood. The fit at
//   the maximum selects the pairs by the same rule and fits them in lanes
//   with fitPairAtMaximum's operations (exactFit.h), which fits the pairs
//   the lanes leave to it.
// - Paths: portable (plain C++, any platform) is always built. On x86-64 with
//   GCC or Clang the popcount path (hardware popcount) is built too, and, but
//   on Windows (where GCC does not keep the stack aligned for 32-byte
//   vectors), the AVX2 and AVX-512 paths. Which of them the processor runs is
//   decided at run time (kernelPaths.cpp); each path's file compiles its
//   functions for its instruction set alone, with contraction of a * b + c
//   into fused multiply-adds switched off, so that every path computes
//   Varnel's numbers (Varnel's file does the same; Clang overrides the switch
//   only when built with -ffp-contract=fast).

#include <cstdint>

class MarkerPanel;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVILOR_POPCOUNT_PATH 1
#if !defined(_WIN32)
#define TAVILOR_VECTOR_PATHS 1
#endif
#endif

const int kernelBatchCapacity = 64;

// Before a loop of a few iterations over registers: unrolled, the registers
// stay registers (at -O2 GCC otherwise keeps such arrays in memory).
#if defined(__clang__)
#define TAVILOR_UNROLLED _Pragma("unroll")
#elif defined(__GNUC__)
#define TAVILOR_UNROLLED _Pragma("GCC unroll 16")
#else
#define TAVILOR_UNROLLED
#endif

// The pairs of a batch, value-major ([value][pair]) so that a vector register
// holds consecutive pairs. Whole numbers are kept as doubles.
struct LaneBatch {
    // Input: the genotype tables of the pairs, tables[k][g], k < nTables;
    // the fit: Varnel's EM, or atMaximum the maximum of each pair's
    // likelihood (exactFit.h); test (FitOptions::test): whether to test
    // equilibrium, without which chiSq, pValue and lod come out NaN.
    int nTables;
    int tables[kernelBatchCapacity][9];
    bool atMaximum;
    bool test;
    // The pairs SelectMarkers accepts (accepted[k] != 0) make the batch:
    // pair p < nPairs is table partner[p], with its genotype counts (Varnel's
    // genotypeCounts) and their sum.
    unsigned char accepted[kernelBatchCapacity];
    int nPairs;
    int partner[kernelBatchCapacity];
    double counts[9][kernelBatchCapacity];
    double nTyped[kernelBatchCapacity];
    // Constants that are the same for every pair. They are computed once per
    // batch, with Varnel's operations, so that the lanes start from Varnel's
    // numbers: the genotype frequencies of the uniform start and their
    // logarithms, ln 10 for the LOD score, and gammln(1 / 2) for the p-value
    // (the test of two two-allele markers has one degree of freedom).
    double uniform[9];
    double uniformLogs[9];
    double ln10;
    double lnGammaHalf;
    // The table of logApprox on the AVX2 and AVX-512 paths, which split the
    // mantissa range [1, 2) into 16 slices. logInverse[j] is the reciprocal of
    // the middle of slice j, 1 / (1 + (j + 1/2) / 16), rounded to a double,
    // and logMinusLog[j] is -log(logInverse[j]). Scaling a mantissa by the
    // reciprocal of its slice brings it near 1, where a short series gives
    // its logarithm; logMinusLog adds back what the scaling took away.
    double logInverse[16];
    double logMinusLog[16];
    // Outputs: the statistics, and the EM steps of each pair.
    double chiSq[kernelBatchCapacity];
    double pValue[kernelBatchCapacity];
    double lod[kernelBatchCapacity];
    double dPrime[kernelBatchCapacity];
    double d[kernelBatchCapacity];
    double delta2[kernelBatchCapacity];
    double delta[kernelBatchCapacity];
    double steps[kernelBatchCapacity];
    // Stopping decisions taken on exact log-likelihoods, added to.
    long long exactDecisions;
    // Working values: Varnel's weights and the log-likelihood of the uniform
    // start; the EM estimates, their genotype frequencies and, where the last
    // decision needed it (known != 0), Varnel's log-likelihood of them; the
    // equilibrium genotype frequencies; the exact logs of both fits.
    double weights[9][kernelBatchCapacity];
    double start[kernelBatchCapacity];
    double frequencies[4][kernelBatchCapacity];
    double genotypeFrequencies[9][kernelBatchCapacity];
    double logLikelihoodMle[kernelBatchCapacity];
    double logLikelihoodKnown[kernelBatchCapacity];
    double nullFrequencies[9][kernelBatchCapacity];
    double logs[2][9][kernelBatchCapacity];
    // The chi-square tail: x = max(chiSq, 0) / 2, and the pairs of its
    // series and of its continued fraction.
    double tailX[kernelBatchCapacity];
    int seriesPairs[kernelBatchCapacity];
    int fractionPairs[kernelBatchCapacity];
};

// The likelihood of D' on its grid (dPrimeBounds.cpp, gridLanes.h): the grid
// points x_k = k / gridSteps, k = 0 .. gridSteps, evaluated gridBlock at a
// time. Up to a constant, log L(x) = S(x) + n4 log Q(x), S(x) = sum over
// haplotypes h of copies[h] log q_h(x), q_h(x) = equilibrium[h] + shift[h] x,
// Q(x) = q0 q3 + q1 q2.
const int gridSteps = 100;
const int gridBlock = 8;
// x_k = k / gridSteps, correctly rounded, and zeros past the end for the
// lanes past the last point.
extern const double gridValuesOfX[gridSteps + 1 + 16];

struct GridModel {
    double copies[4];
    double doubleHeterozygotes; // n4
    double equilibrium[4];
    double shift[4];
    double logQAt[2];           // log Q(0) and log Q(1), where n4 > 0
};

struct GridValues {
    double logLikelihood; // S + n4 log Q (-infinity where the likelihood is 0)
    double haplotypePart; // S
    double slope;         // dS / dx
    double logQ;          // 0 where n4 = 0
    double likelihood;    // exp(logLikelihood - the reference asked for)
};

// Varnel's LogLikelihood for one pair: the sum over genotypes with a non-zero
// count, in genotype order, of count * log(frequency).
double exactTwoByTwoLogLikelihood(const double *counts, const double *frequencies);
// Varnel's UpdateGenotypeFrequencies for two markers of two classes,
// operation for operation: gf[g] from the haplotype frequencies f[0..3].
void twoByTwoGenotypeFrequencies(const double *f, double *gf);

// approximateLogs*: logApprox of laneKernel.h of x[i], i < n, with the table
// of batch, as the path computes it (for the tests of its accuracy).
// tabulate*: tables[k][g], the count of genotype g among the individuals
// typed at both markers of the pair (first, seconds[k]), for k < count <=
// kernelBatchCapacity. fit*: every output of the batch from its tables.
void tabulatePortable(const MarkerPanel &panel, int first, const int *seconds, int count,
                      int (*tables)[9]);
void fitPortable(LaneBatch &batch);
void approximateLogsPortable(const LaneBatch &batch, const double *x, int n, double *out);
// gridPoints*: out[i] for grid point first + i, i < count <= gridBlock, with
// likelihood relative to exp(reference).
void gridPointsPortable(const GridModel &model, int first, int count, double reference,
                        GridValues *out);
#if TAVILOR_POPCOUNT_PATH
void tabulatePopcount(const MarkerPanel &panel, int first, const int *seconds, int count,
                      int (*tables)[9]);
void fitPopcount(LaneBatch &batch);
void approximateLogsPopcount(const LaneBatch &batch, const double *x, int n, double *out);
void gridPointsPopcount(const GridModel &model, int first, int count, double reference,
                        GridValues *out);
#endif
#if TAVILOR_VECTOR_PATHS
void tabulateAvx2(const MarkerPanel &panel, int first, const int *seconds, int count,
                  int (*tables)[9]);
void fitAvx2(LaneBatch &batch);
void approximateLogsAvx2(const LaneBatch &batch, const double *x, int n, double *out);
void gridPointsAvx2(const GridModel &model, int first, int count, double reference,
                    GridValues *out);
void tabulateAvx512(const MarkerPanel &panel, int first, const int *seconds, int count,
                    int (*tables)[9]);
void fitAvx512(LaneBatch &batch);
void approximateLogsAvx512(const LaneBatch &batch, const double *x, int n, double *out);
void gridPointsAvx512(const GridModel &model, int first, int count, double reference,
                      GridValues *out);
#endif

#endif
