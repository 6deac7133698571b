#ifndef TAVILOR_PAIR_FIT_H
#define TAVILOR_PAIR_FIT_H

// PairFitter: the two-marker fit of Varnel (SelectMarkers + TheWorks) for the
// scans, with the work that does not depend on the pair done once per marker
// and once per pair of class counts.
//
// Conventions
// - Built from the genotype matrix after the lumping pass (layout as in
//   Varnel.h); it copies what it needs, so the matrix may go afterwards.
//   Markers count from 0; allele codes and single-marker genotype codes from 1.
// - Per marker: its number of classes (largest code), and its genotypes
//   marker-major: for markers of one or two classes, one bit plane per
//   genotype code (bit i of plane c set when individual i is typed with code
//   c); for markers of more classes, one genotype code per individual (0 when
//   untyped). For markers of two classes also the number of individuals in
//   each plane and the list of individuals untyped there, from which the
//   genotype table of two such markers follows with four popcounts.
// - Per pair of class counts (k0, k1): the lists of haplotype pairs behind
//   each two-marker genotype, flattened, in Varnel's enumeration order, and
//   the log-likelihood terms of the uniform EM start; kept for the scan.
// - The EM, the equilibrium fit and the statistics perform Varnel's floating
//   point operations in Varnel's order, so every result is the same number and
//   the EM takes the same steps. The EM's stopping rule is decided from bounds
//   on the log-likelihoods where those settle it, and from Varnel's own
//   log-likelihoods where they do not (StoppingRule in pairFit.cpp). No
//   allocation happens per step; scratch vectors only grow.
// - Failures: the chi-square functions throw EngineError, heap exhaustion
//   throws std::bad_alloc; the scan's host boundary turns both into R errors.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The numbers of one fitted pair that the scans write and print.
struct PairStatistics {
    int nAlleles[2];
    int nTyped;
    int df0;
    int df1;
    double chiSq;
    double pValue;
    double lod;
    double dPrime;
    double d;
    double delta2;
    double delta;
};

class Varnel;

// Copies Varnel's result fields after a TheWorks.
PairStatistics statisticsOf(const Varnel &engine);

class PairFitter {
public:
    PairFitter(const int *genotypes, int nIndividuals, int stride, int nMarker);

    // False when Varnel's SelectMarkers would reject the pair (a marker
    // without any positive code, or fewer typed individuals than haplotypes).
    bool fit(int first, int second, PairStatistics *out);

private:
    struct PairModel {
        int nHaplotypes;
        int nGenotypes;
        int nGenotypes0;             // genotype codes of the first marker
        std::vector<int> listStart;  // pairs of genotype g: listStart[g] .. listStart[g + 1] - 1
        std::vector<int> first;      // smaller haplotype index of each pair
        std::vector<int> second;
        double uniformFrequency;     // 1 / nHaplotypes, the EM start
        std::vector<double> uniformGenotypeFrequencies;
        std::vector<double> uniformLogFrequencies;
    };

    const PairModel &modelFor(int k0, int k1);
    void tabulate(int first, int second, int k0, int k1);
    void tabulateTwoByTwo(int first, int second);
    double pValueOf(double chiSq, int df);
    int genotypeCodeAt(int marker, int individual) const;
    int planeCodeAt(const std::uint64_t *markerPlanes, int individual) const;

    void updateGenotypeFrequencies(const PairModel &model, const double *haplotypes,
                                   double *genotypes) const;
    void updateHaplotypeFrequencies(const PairModel &model, const double *genotypeFrequencies);

    int nIndividuals;
    int nWords;                           // 64-bit words of one bit plane
    std::vector<int> classes;             // per marker
    std::vector<std::ptrdiff_t> planeStart; // per marker, -1 when codes are kept
    std::vector<std::ptrdiff_t> codeStart;  // per marker, -1 when planes are kept
    std::vector<std::uint64_t> planes;    // three planes per marker of <= 2 classes
    std::vector<int> codes;               // nIndividuals codes per marker of > 2 classes
    std::vector<int> planeCounts;         // per marker of <= 2 classes: bits set in each plane
    std::vector<int> untypedStart;        // untyped individuals of marker m:
    std::vector<int> untyped;             //   untyped[untypedStart[m] .. untypedStart[m + 1] - 1]

    std::map<std::pair<int, int>, PairModel> models;
    std::pair<int, int> lastKey;          // the model of the previous pair
    const PairModel *lastModel;

    // Values that depend on no pair, computed as Varnel computes them.
    double ln10;
    int lnGammaDf;                        // gammln(lnGammaDf / 2) is lnGammaHalfDf
    double lnGammaHalfDf;

    // Scratch of the current pair.
    std::vector<int> counts;
    std::vector<double> countsAsDoubles;
    std::vector<double> weights;
    std::vector<double> haplotypeFrequencies;
    std::vector<double> nextFrequencies;
    std::vector<double> genotypeFrequencies;
    std::vector<double> previousGenotypeFrequencies;
    std::vector<double> mleFrequencies;
    std::vector<int> alleleCounts0;
    std::vector<int> alleleCounts1;
    std::vector<double> alleleFrequencies0;
    std::vector<double> alleleFrequencies1;
    PairModel transientModel;             // models too large to keep
};

#endif
