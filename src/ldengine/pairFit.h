#ifndef TAVILOR_PAIR_FIT_H
#define TAVILOR_PAIR_FIT_H

// PairFitter: the two-marker fit of Varnel (SelectMarkers + TheWorks) for the
// scans, reading the genotypes of a MarkerPanel. Pairs of two markers of two
// classes each go to the two-allele kernel (twoAlleleKernel.h); every other
// pair is fitted here, with the work that does not depend on the pair done
// once per marker (the panel) and once per pair of class counts (the models).
//
// Conventions
// - One fitter per thread: it holds the scratch of the current pair, the
//   models it has built and its kernel, and reads the panel, which it does
//   not own and which must outlive it. Markers count from 0.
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
// - Options (FitOptions): the kernel applies them to its pairs; the bounds of
//   D' are not defined for the other pairs, which get NaN. With
//   FitMethod::maximum, the other pairs are fitted at the largest maximum of
//   the likelihood that EM runs from several starts reach (maximumFit in
//   pairFit.cpp), and their degrees of freedom count the allele classes
//   present among the typed individuals; with the EM, every number is the
//   engine's. Without test, chiSq, pValue and lod are left NaN.
// - presentClasses: counted for every pair (for the kernel's pairs from the
//   bit planes, mostly decided by the numbers of carriers alone).

#include "ldengine/markerPanel.h"
#include "ldengine/pairStatistics.h"
#include "ldengine/twoAlleleKernel.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ldengine/Varnel.h"

// Copies Varnel's result fields after a TheWorks.
PairStatistics statisticsOf(const Varnel &engine);

// The fit of Varnel itself (SelectMarkers and TheWorks) behind the interface
// of PairFitter, on a genotype matrix of Varnel's layout. The tests and the
// benchmarks compare the scans' fast fit with it. Varnel takes its pointer
// tables from R's transient allocator, so this fitter runs on the calling
// thread only.
class EngineFitter {
public:
    EngineFitter(const int *genotypes, int nIndividuals, int stride)
        : genotypes(genotypes), nIndividuals(nIndividuals), stride(stride)
    {
    }
    void fitRow(int first, const int *seconds, int count, PairStatistics *out, bool *accepted);

private:
    Varnel engine;
    const int *genotypes;
    int nIndividuals;
    int stride;
};

class PairFitter {
public:
    explicit PairFitter(const MarkerPanel &panel, FitOptions options = FitOptions());

    // The pairs (first, seconds[k]) for k < count: accepted[k] is false where
    // Varnel's SelectMarkers would reject the pair (a marker without any
    // positive code, or fewer typed individuals than haplotypes), and true
    // where out[k] holds its fit. The n of the statistics is left to the
    // caller.
    void fitRow(int first, const int *seconds, int count, PairStatistics *out, bool *accepted);

    // The kernel's instruction-set path and what it has done so far.
    KernelPath kernelPath() const { return kernel.path(); }
    const KernelCounters &kernelCounters() const { return kernel.counters(); }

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
    bool fitOthers(int first, int second, PairStatistics *out);
    double engineEm(const PairModel &model, int nTyped, double *logLikelihoodNull);
    void tabulate(int first, int second, int k0, int k1);
    int doubleDiploidCounts(int first, int second, int nGenotypes0);
    double pValueOf(double chiSq, int df);

    void updateGenotypeFrequencies(const PairModel &model, const double *haplotypes,
                                   double *genotypes) const;
    void updateHaplotypeFrequencies(const PairModel &model, const double *genotypeFrequencies);

    // The maximum fit: the typed individuals as haplotype copies of known
    // phase and classes of double heterozygotes of two phases.
    struct AmbiguousClass {
        double count;
        int first[2];  // the haplotypes of the two phases
        int second[2];
    };
    void collectPhases(const PairModel &model);
    void emStep(const double *from, double *to) const;
    double climb(double *frequencies);
    void findFlipCandidates(const double *q);
    void flippedStart(const double *q, std::size_t from, std::size_t to, double *start);
    double maximumFit(int nHaplotypes);
    double phasedLogLikelihood(const double *frequencies) const;

    // The present classes of a pair of markers of two classes.
    int carriersOf(int m, int allele);
    int presentOfPlanes(int m, int partner);

    const MarkerPanel &panel;
    FitOptions options;
    TwoAlleleKernel kernel;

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

    // Scratch of the maximum fit.
    std::vector<double> knownCopies;      // haplotype copies of known phase
    std::vector<AmbiguousClass> ambiguous;
    double nCopies;                       // 2 nTyped
    double phaseFree;                     // the log-likelihood's terms free of frequencies
    std::vector<double> climbScratch;
    std::vector<double> bestFrequencies;
    std::vector<double> startFrequencies;
    std::vector<std::pair<double, int>> flipCandidates; // support, class
    std::vector<bool> flipped;
    std::vector<std::pair<double, std::size_t>> singleStarts; // -log-likelihood, candidate

    // Per marker of at most two classes: carriers of allele 1, of allele 2,
    // and typed individuals (-1 until first needed).
    std::vector<int> carriers;

    // fitRow's partners of two classes, and their fits.
    int kernelSeconds[kernelBatchCapacity];
    int kernelSlots[kernelBatchCapacity];
    PairStatistics kernelFits[kernelBatchCapacity];
    bool kernelAccepted[kernelBatchCapacity];
};

#endif
