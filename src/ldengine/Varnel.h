#ifndef TAVILOR_VARNEL_H
#define TAVILOR_VARNEL_H

// Varnel: two-marker (in general multi-marker) haplotype frequency estimation
// by EM from unphased genotypes of unrelated individuals, and the LD
// statistics of the fitted pair.
//
// Conventions
// - Genotype matrix: int array owned by the caller, one row of `stride` ints
//   per individual (individual i starts at i * stride); marker m keeps its two
//   allele codes at row positions 2m and 2m + 1. Codes are 1..k, 0 = missing;
//   negative codes are outside the domain (the R layer refuses them).
// - Markers, individuals, haplotype and genotype indices count from 0; allele
//   codes and single-marker genotype codes count from 1.
// - Haplotype index: sum over selected markers j of (h[j] - 1) times the
//   product of nAlleles before j (first marker fastest). Multi-marker genotype
//   index: the same with nMarkerGenotypes as radices. Single-marker genotype
//   code of alleles (a, b): hi * (hi - 1) / 2 + lo.
// - Ownership: the object owns every array it points to (plain new[]). The
//   three pointer tables alleleFrequencies, haplotypeList1 and haplotypeList2
//   come from R's transient allocator; each selection gives the previous
//   selection's tables back (vmaxset) once FreeWorkingArrays has read them,
//   and the destructor gives back the last ones, so an object must live and
//   die inside one host call.
// - Failures: the fixed messages of the host errors are thrown as EngineError
//   and turned into R errors at the host boundary; heap exhaustion, including
//   a failure of R's transient allocator, surfaces as std::bad_alloc.

class Varnel {
public:
    Varnel();
    ~Varnel();
    Varnel(const Varnel &) = delete;
    Varnel &operator=(const Varnel &) = delete;

    void LumpAlleles(int *genotypes, int nIndividuals, int stride,
                     double threshold, int marker);
    bool SelectMarkers(const int *markerList, const int *genotypes,
                       int nIndividuals, int stride, int n);
    void TheWorks();

    // Working arrays of the current selection (the first thirteen fields).
    double **alleleFrequencies;
    double *haplotypeFrequencies;
    double *genotypeFrequencies;
    int **haplotypeList1;
    int **haplotypeList2;
    int *haplotypeListLength;
    int *haplotype1;
    int *haplotype2;
    int *genotype;
    int *genotypeCounts;
    int *markers;
    int *nAlleles;
    int *nMarkerGenotypes;

    int nMarkers;
    int nHaplotypes;
    int nGenotypes;
    int nTyped;

    // Results of TheWorks.
    double *nullHaplotypeFrequencies;
    double *mleHaplotypeFrequencies;
    double logLikelihoodMle;
    double logLikelihoodNull;
    double chiSq;
    double pValue;
    double lod;
    double dPrime;
    double d;
    double delta2;
    double delta;
    int df0;
    int df1;
    // EM steps of the last TheWorks, which the tests compare with the fast fit's.
    int emSteps;

private:
    void NullWorkingArrays();
    void FreeWorkingArrays();
    void ReleaseTransientTables();

    int CountAlleles(int marker, const int *genotypes, int nIndividuals,
                     int stride) const;
    bool isGenotyped(const int *genotypes, int stride, int individual) const;
    void GetGenotype(const int *genotypes, int stride, int individual);
    void GetGenotype();
    int GenotypeIndex() const;

    void ResetHaplotype(int *haplotype) const;
    bool isLastHaplotype(const int *haplotype) const;
    bool IncrementHaplotype(int *haplotype) const;
    int HaplotypeIndex(const int *haplotype) const;
    void GetHaplotype(int *haplotype, int index) const;

    double NullFreq(const int *haplotype) const;
    void NullFrequencies();
    void UpdateGenotypeFrequencies();
    void UpdateHaplotypeFrequencies();
    double LogLikelihood() const;
    void Maximize();

    static void NewVector(double **target, int n, double value);
    static void NewIntArray(int **target, int n, int value);
    static void CopyVector(double **target, const double *source, int n);
    static void CopyIntArray(int **target, const int *source, int n);
    static void AppendHaploList(int **list, int value, int length);

    // R's transient-allocator mark taken before the first table of the
    // current selection; null until a selection has taken tables.
    void *transientMark;
};

#endif
