/*
 * Estimates haplotype frequencies from unphased genotypes by expectation-maximisation and tests
 * the fit against independent markers. A caller may first merge rare alleles in its matrix, then
 * selects markers, which counts genotypes and lists the haplotype pairs behind each one, and after
 * a true result runs the fit and the statistics. The steps communicate through shared arrays:
 * haplotype frequencies feed genotype frequencies, which feed the likelihood and the next
 * haplotype update. The scratch haplotypes and the scratch genotype are overwritten by several
 * helpers, so their contents do not outlast a step.
 */
#include "ldengine/Varnel.h"
#include "ldengine/chisq.h"
#include "ldengine/engineError.h"
#include "ldengine/pairStatistics.h"

#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstring>
#include <new>

#include "ldengine/separateRounding.h"

namespace {

// Carries the table size into the callback and the block back out, since R_ToplevelExec passes a
// single untyped pointer.
struct TransientRequest {
    size_t count;
    void *block;
};

void allocateTransient(void *data)
{
    TransientRequest *request = static_cast<TransientRequest *>(data);
    request->block = R_alloc(request->count, sizeof(void *));
}

// R_alloc reports exhaustion with an R error, a long jump that would skip the
// destructors of the scan's C++ objects. Running it as a top-level call turns
// that jump into a false result, which becomes an ordinary C++ exception.
void **transientPointerTable(int count)
{
    TransientRequest request = {count > 0 ? static_cast<size_t>(count) : 0, nullptr};
    if (!R_ToplevelExec(allocateTransient, &request))
        throw std::bad_alloc();
    return static_cast<void **>(request.block);
}

// Symmetric in a and b, so allele order does not matter: (1,1) gives 1, (1,2) and (2,1) give 2,
// (2,2) gives 3, (1,3) gives 4.
int genotypeCode(int a, int b)
{
    int hi = a > b ? a : b;
    int lo = a > b ? b : a;
    return hi * (hi - 1) / 2 + lo;
}

} // namespace

// With null pointers and zero counts, the destructor and the first SelectMarkers can run the
// freeing code on an object that has selected nothing.
Varnel::Varnel()
    : nMarkers(0), nHaplotypes(0), nGenotypes(0), nTyped(0),
      nullHaplotypeFrequencies(nullptr), mleHaplotypeFrequencies(nullptr),
      logLikelihoodMle(0), logLikelihoodNull(0), chiSq(0), pValue(0), lod(0),
      dPrime(0), d(0), delta2(0), delta(0), df0(0), df1(0), emSteps(0),
      transientMark(nullptr)
{
    NullWorkingArrays();
}

Varnel::~Varnel()
{
    FreeWorkingArrays();
    ReleaseTransientTables();
    // The two result arrays are not working arrays: they survive a new selection until TheWorks
    // replaces them.
    delete[] nullHaplotypeFrequencies;
    delete[] mleHaplotypeFrequencies;
}

// Frees nothing. SelectMarkers calls it right after freeing, so that an exception in the middle of
// a new selection does not make the destructor delete the old arrays again.
void Varnel::NullWorkingArrays()
{
    alleleFrequencies = nullptr;
    haplotypeFrequencies = nullptr;
    genotypeFrequencies = nullptr;
    haplotypeList1 = nullptr;
    haplotypeList2 = nullptr;
    haplotypeListLength = nullptr;
    haplotype1 = nullptr;
    haplotype2 = nullptr;
    genotype = nullptr;
    genotypeCounts = nullptr;
    markers = nullptr;
    nAlleles = nullptr;
    nMarkerGenotypes = nullptr;
}

// Walks the tables with the nMarkers and nGenotypes they were built for, so it must run before a
// new selection changes those counts. Rows come from new[] and are deleted here, while the three
// tables themselves belong to R's allocator.
void Varnel::FreeWorkingArrays()
{
    if (alleleFrequencies)
        for (int j = 0; j < nMarkers; j++)
            delete[] alleleFrequencies[j];
    if (haplotypeList1)
        for (int g = 0; g < nGenotypes; g++)
            delete[] haplotypeList1[g];
    if (haplotypeList2)
        for (int g = 0; g < nGenotypes; g++)
            delete[] haplotypeList2[g];
    delete[] haplotypeFrequencies;
    delete[] genotypeFrequencies;
    delete[] haplotypeListLength;
    delete[] haplotype1;
    delete[] haplotype2;
    delete[] genotype;
    delete[] genotypeCounts;
    delete[] markers;
    delete[] nAlleles;
    delete[] nMarkerGenotypes;
}

// Gives the pointer tables of the current selection back to R's transient
// allocator. Only valid once FreeWorkingArrays has walked those tables.
void Varnel::ReleaseTransientTables()
{
    if (transientMark) {
        // vmaxset drops everything taken from R_alloc since the mark, including blocks that other
        // code took after this selection began.
        vmaxset(transientMark);
        transientMark = nullptr;
    }
}

// Overwrites the target without freeing it, so the pointer must be null or already released. The
// same holds for NewIntArray.
void Varnel::NewVector(double **target, int n, double value)
{
    *target = new double[n > 0 ? n : 0];
    for (int i = 0; i < n; i++)
        (*target)[i] = value;
}

void Varnel::NewIntArray(int **target, int n, int value)
{
    *target = new int[n > 0 ? n : 0];
    for (int i = 0; i < n; i++)
        (*target)[i] = value;
}

// Replaces the target array. The copy is complete before the old array goes, so a failed
// allocation leaves the target intact.
void Varnel::CopyVector(double **target, const double *source, int n)
{
    double *copy = new double[n > 0 ? n : 0];
    if (n > 0)
        std::memcpy(copy, source, n * sizeof(double));
    delete[] *target;
    *target = copy;
}

void Varnel::CopyIntArray(int **target, const int *source, int n)
{
    int *copy = new int[n > 0 ? n : 0];
    if (n > 0)
        std::memcpy(copy, source, n * sizeof(int));
    delete[] *target;
    *target = copy;
}

// Grows the list by exactly one element. The length must be the current one, with a null list at
// length 0, and the caller raises its own count afterwards.
void Varnel::AppendHaploList(int **list, int value, int length)
{
    int *longer = new int[length + 1];
    if (length > 0)
        std::memcpy(longer, *list, length * sizeof(int));
    longer[length] = value;
    delete[] *list;
    *list = longer;
}

// Returns the highest code in use, not the number of distinct codes: a marker with just codes 1
// and 3 gives 3. A marker without typed alleles gives 0.
int Varnel::CountAlleles(int marker, const int *genotypes, int nIndividuals,
                         int stride) const
{
    int largest = 0;
    for (int i = 0; i < nIndividuals; i++) {
        const int *codes = genotypes + static_cast<size_t>(i) * stride + 2 * marker;
        if (codes[0] > largest)
            largest = codes[0];
        if (codes[1] > largest)
            largest = codes[1];
    }
    return largest;
}

// Recodes one marker in the caller's matrix, in place: alleles are renumbered by falling frequency
// and the rare ones share one last code. It has to come before SelectMarkers, which takes its
// counts from the matrix. Markers with at most two alleles keep their codes.
void Varnel::LumpAlleles(int *genotypes, int nIndividuals, int stride,
                         double threshold, int marker)
{
    int k = CountAlleles(marker, genotypes, nIndividuals, stride);
    if (k <= 2)
        return;

    int *counts = new int[k + 1]();
    int *byCount = new int[k];
    int *newCode = new int[k + 1];
    for (int i = 0; i < nIndividuals; i++) {
        const int *codes = genotypes + static_cast<size_t>(i) * stride + 2 * marker;
        counts[codes[0]]++;
        counts[codes[1]]++;
    }

    // Insertion sort, largest count first; the strict comparison keeps equal
    // counts in ascending code order.
    for (int r = 0; r < k; r++) {
        int code = r + 1;
        int pos = r;
        while (pos > 0 && counts[byCount[pos - 1]] < counts[code]) {
            byCount[pos] = byCount[pos - 1];
            pos--;
        }
        byCount[pos] = code;
    }

    // Missing alleles are tallied under code 0 and stay out of the total.
    int total = 0;
    for (int code = 1; code <= k; code++)
        total += counts[code];
    // The product is truncated and an allele must exceed it to keep its own code. Counts 10, 60,
    // 3, 2 with threshold 0.05 give 75 * 0.05 = 3.75, so cutoff 3: code 2 becomes 1, code 1
    // becomes 2, and codes 3 and 4 both become 3.
    int cutoff = static_cast<int>(total * threshold);

    newCode[0] = 0;
    // Because counts fall along byCount, the kept alleles come first, and nextCode has settled at
    // one past the last of them when the first rare allele is reached.
    int nextCode = 1;
    for (int r = 1; r <= k; r++) {
        int code = byCount[r - 1];
        if (counts[code] > cutoff) {
            newCode[code] = r;
            nextCode++;
        } else {
            newCode[code] = nextCode;
        }
    }

    for (int i = 0; i < nIndividuals; i++) {
        int *codes = genotypes + static_cast<size_t>(i) * stride + 2 * marker;
        codes[0] = newCode[codes[0]];
        codes[1] = newCode[codes[1]];
    }
    delete[] counts;
    delete[] byCount;
    delete[] newCode;
}

// One missing allele at a selected marker rules the individual out. The check must precede
// GetGenotype: alleles (0,1) would give genotype code 0 and push GenotypeIndex out of step.
bool Varnel::isGenotyped(const int *genotypes, int stride, int individual) const
{
    const int *row = genotypes + static_cast<size_t>(individual) * stride;
    for (int j = 0; j < nMarkers; j++)
        if (row[2 * markers[j]] == 0 || row[2 * markers[j] + 1] == 0)
            return false;
    return true;
}

void Varnel::GetGenotype(const int *genotypes, int stride, int individual)
{
    const int *row = genotypes + static_cast<size_t>(individual) * stride;
    for (int j = 0; j < nMarkers; j++)
        genotype[j] = genotypeCode(row[2 * markers[j]], row[2 * markers[j] + 1]);
}

// Combines the two scratch haplotypes into the genotype they would show. Phase is lost here: (1,1)
// with (2,2) and (1,2) with (2,1) both give codes 2, 2.
void Varnel::GetGenotype()
{
    for (int j = 0; j < nMarkers; j++)
        genotype[j] = genotypeCode(haplotype1[j], haplotype2[j]);
}

// Reads the genotype left by either GetGenotype. For two markers with two alleles the radices are
// 3 and 3, so the double heterozygote with codes 2, 2 has index 1 + 1 * 3 = 4.
int Varnel::GenotypeIndex() const
{
    int index = 0;
    int radix = 1;
    for (int j = 0; j < nMarkers; j++) {
        index += (genotype[j] - 1) * radix;
        radix *= nMarkerGenotypes[j];
    }
    return index;
}

void Varnel::ResetHaplotype(int *haplotype) const
{
    for (int j = 0; j < nMarkers; j++)
        haplotype[j] = 1;
}

bool Varnel::isLastHaplotype(const int *haplotype) const
{
    for (int j = 0; j < nMarkers; j++)
        if (haplotype[j] != nAlleles[j])
            return false;
    return true;
}

// Steps like an odometer whose first marker turns fastest, so haplotypes appear in ascending
// HaplotypeIndex order: (1,1), (2,1), (1,2), (2,2). At the last haplotype it returns false and
// leaves the array unchanged.
bool Varnel::IncrementHaplotype(int *haplotype) const
{
    if (isLastHaplotype(haplotype))
        return false;
    for (int j = 0; j < nMarkers; j++) {
        if (haplotype[j] != nAlleles[j]) {
            haplotype[j]++;
            for (int before = 0; before < j; before++)
                haplotype[before] = 1;
            return true;
        }
    }
    return false;
}

int Varnel::HaplotypeIndex(const int *haplotype) const
{
    int index = 0;
    int radix = 1;
    for (int j = 0; j < nMarkers; j++) {
        index += (haplotype[j] - 1) * radix;
        radix *= nAlleles[j];
    }
    return index;
}

// Inverse of HaplotypeIndex, peeling off the slowest marker first. With 2 and 3 alleles, index 4
// gives 4 / 2 + 1 = 3 for the second marker and, from remainder 0, 1 for the first.
void Varnel::GetHaplotype(int *haplotype, int index) const
{
    int product = 1;
    for (int j = 0; j < nMarkers; j++)
        product *= nAlleles[j];
    for (int j = nMarkers - 1; j >= 0; j--) {
        product /= nAlleles[j];
        haplotype[j] = index / product + 1;
        index %= product;
    }
}

double Varnel::NullFreq(const int *haplotype) const
{
    double frequency = 1.0;
    for (int j = 0; j < nMarkers; j++)
        frequency *= alleleFrequencies[j][haplotype[j] - 1];
    return frequency;
}

// Overwrites haplotypeFrequencies with products of allele frequencies, so the fitted values must
// be copied out beforehand.
void Varnel::NullFrequencies()
{
    for (int i = 0; i < nHaplotypes; i++) {
        GetHaplotype(haplotype1, i);
        haplotypeFrequencies[i] = NullFreq(haplotype1);
    }
    UpdateGenotypeFrequencies();
}

void Varnel::UpdateGenotypeFrequencies()
{
    for (int g = 0; g < nGenotypes; g++) {
        // The tiny starting value keeps the logarithm finite and the division in the haplotype
        // update defined when the listed pairs have frequency zero.
        double frequency = 1e-30;
        for (int p = 0; p < haplotypeListLength[g]; p++) {
            int x = haplotypeList1[g][p];
            int y = haplotypeList2[g][p];
            double term = haplotypeFrequencies[x] * haplotypeFrequencies[y];
            // An unordered pair is listed once but can arise in two ways when its haplotypes
            // differ, hence the factor 2.
            frequency += x != y ? 2.0 * term : term;
        }
        genotypeFrequencies[g] = frequency;
    }
}

// One EM step: each observed genotype's weight is split over its pairs in proportion to their
// current probability. With four haplotypes at 0.25, the double heterozygote has two pairs of
// 0.125 each and gives half its weight to either. genotypeFrequencies must match the current
// haplotype frequencies on entry.
void Varnel::UpdateHaplotypeFrequencies()
{
    double *next;
    NewVector(&next, nHaplotypes, 0.0);
    for (int g = 0; g < nGenotypes; g++) {
        if (genotypeCounts[g] == 0)
            continue;
        double weight = static_cast<double>(genotypeCounts[g]) / nTyped;
        for (int p = 0; p < haplotypeListLength[g]; p++) {
            int x = haplotypeList1[g][p];
            int y = haplotypeList2[g][p];
            double share = haplotypeFrequencies[x] * haplotypeFrequencies[y];
            if (x != y)
                share *= 2.0;
            share *= weight;
            next[x] += share / genotypeFrequencies[g];
            next[y] += share / genotypeFrequencies[g];
        }
    }
    // Each individual contributed two haplotypes, so halving brings the sum back to 1. A pair of
    // equal haplotypes was added twice to the same entry and needs no special case.
    for (int i = 0; i < nHaplotypes; i++)
        next[i] *= 0.5;
    CopyVector(&haplotypeFrequencies, next, nHaplotypes);
    delete[] next;
}

// Omits the multinomial constant, which cancels in the likelihood differences used here.
double Varnel::LogLikelihood() const
{
    double logLikelihood = 0.0;
    for (int g = 0; g < nGenotypes; g++)
        if (genotypeCounts[g] != 0)
            logLikelihood += genotypeCounts[g] * std::log(genotypeFrequencies[g]);
    return logLikelihood;
}

// Continues from the current frequencies and takes at least one step. The tolerance is relative:
// at a log likelihood of -500 the loop stops once a step changes it by no more than 0.0005.
void Varnel::Maximize()
{
    double previous = LogLikelihood();
    emSteps = 0;
    for (;;) {
        emSteps++;
        UpdateHaplotypeFrequencies();
        UpdateGenotypeFrequencies();
        double current = LogLikelihood();
        // Written as a positive test so that a NaN ends the loop.
        if (std::fabs(previous - current) > std::fabs(current * 1e-6))
            previous = current;
        else
            break;
    }
}

// Returns false when a marker has no typed allele or when fewer individuals are fully typed than
// there are haplotypes. The arrays are then only partly built, so TheWorks must not follow; the
// next selection or the destructor frees them.
bool Varnel::SelectMarkers(const int *markerList, const int *genotypes,
                           int nIndividuals, int stride, int n)
{
    FreeWorkingArrays();
    ReleaseTransientTables();
    NullWorkingArrays();

    CopyIntArray(&markers, markerList, n);
    nMarkers = n;
    NewIntArray(&nAlleles, n, 0);
    NewIntArray(&nMarkerGenotypes, n, 0);
    NewIntArray(&haplotype1, n, 0);
    NewIntArray(&haplotype2, n, 0);
    NewIntArray(&genotype, n, 0);

    transientMark = vmaxget();
    alleleFrequencies = reinterpret_cast<double **>(transientPointerTable(n));
    if (!alleleFrequencies)
        throw EngineError("Could not allocate enough memory for 'alleleFrequencies'!\n");
    // The table is not zeroed by R; keep FreeWorkingArrays away from entries
    // that a failing allocation below would leave unset.
    for (int j = 0; j < n; j++)
        alleleFrequencies[j] = nullptr;

    nHaplotypes = 1;
    nGenotypes = 1;
    for (int j = 0; j < n; j++) {
        nAlleles[j] = CountAlleles(markers[j], genotypes, nIndividuals, stride);
        nMarkerGenotypes[j] = nAlleles[j] * (nAlleles[j] + 1) / 2;
        NewVector(&alleleFrequencies[j], nAlleles[j], 0.0);
        nHaplotypes *= nAlleles[j];
        nGenotypes *= nMarkerGenotypes[j];
    }

    // A marker without typed alleles makes the product zero; leaving here also avoids dividing by
    // it below.
    if (nHaplotypes == 0)
        return false;

    // EM starts from equal frequencies for all haplotypes.
    NewVector(&haplotypeFrequencies, nHaplotypes, 1.0 / nHaplotypes);
    NewVector(&genotypeFrequencies, nGenotypes, 0.0);
    NewIntArray(&genotypeCounts, nGenotypes, 0);
    nTyped = 0;

    for (int i = 0; i < nIndividuals; i++) {
        if (!isGenotyped(genotypes, stride, i))
            continue;
        GetGenotype(genotypes, stride, i);
        genotypeCounts[GenotypeIndex()]++;
        nTyped++;
        const int *row = genotypes + static_cast<size_t>(i) * stride;
        for (int j = 0; j < n; j++) {
            alleleFrequencies[j][row[2 * markers[j]] - 1] += 1.0;
            alleleFrequencies[j][row[2 * markers[j] + 1] - 1] += 1.0;
        }
    }

    // nHaplotypes is at least 1 here, so passing this test also guarantees a nonzero nTyped for
    // the divisions that follow.
    if (nTyped < nHaplotypes)
        return false;

    for (int j = 0; j < n; j++)
        for (int a = 0; a < nAlleles[j]; a++)
            alleleFrequencies[j][a] /= 2.0 * nTyped;

    haplotypeList1 = reinterpret_cast<int **>(transientPointerTable(nGenotypes));
    if (!haplotypeList1)
        throw EngineError("Could not allocate enough memory for 'haplotypeList1'!");
    for (int g = 0; g < nGenotypes; g++)
        haplotypeList1[g] = nullptr;
    haplotypeList2 = reinterpret_cast<int **>(transientPointerTable(nGenotypes));
    if (!haplotypeList2)
        throw EngineError("Could not allocate enough memory for 'haplotypeList2'!");
    for (int g = 0; g < nGenotypes; g++)
        haplotypeList2[g] = nullptr;
    NewIntArray(&haplotypeListLength, nGenotypes, 0);

    // Starting haplotype2 at haplotype1 visits each unordered pair once, which the factor 2 for
    // unequal haplotypes relies on. Two markers with two alleles give 10 pairs over 9 genotypes;
    // the double heterozygote alone gets two.
    ResetHaplotype(haplotype1);
    do {
        CopyIntArray(&haplotype2, haplotype1, n);
        do {
            GetGenotype();
            int g = GenotypeIndex();
            AppendHaploList(&haplotypeList1[g], HaplotypeIndex(haplotype1),
                            haplotypeListLength[g]);
            AppendHaploList(&haplotypeList2[g], HaplotypeIndex(haplotype2),
                            haplotypeListLength[g]);
            haplotypeListLength[g]++;
        } while (IncrementHaplotype(haplotype2));
    } while (IncrementHaplotype(haplotype1));

    // Maximize evaluates the likelihood before its first step and needs these values.
    UpdateGenotypeFrequencies();
    return true;
}

// Expects a selection that returned true. It leaves haplotypeFrequencies at the null values, so a
// second call without a new selection would start EM from those instead of equal frequencies.
void Varnel::TheWorks()
{
    lod = 0.0;
    d = 0.0;
    dPrime = 0.0;
    delta = 0.0;
    delta2 = 0.0;

    Maximize();
    // Saved before NullFrequencies reuses the array.
    CopyVector(&mleHaplotypeFrequencies, haplotypeFrequencies, nHaplotypes);
    logLikelihoodMle = LogLikelihood();

    NullFrequencies();
    CopyVector(&nullHaplotypeFrequencies, haplotypeFrequencies, nHaplotypes);
    logLikelihoodNull = LogLikelihood();

    if (nMarkers == 2) {
        const double *q = mleHaplotypeFrequencies;
        if (nAlleles[0] == 2 && nAlleles[1] == 2)
            correlationOfEstimates(q, &delta, &delta2);
        ResetHaplotype(haplotype1);
        do {
            double pA = alleleFrequencies[0][haplotype1[0] - 1];
            double pB = alleleFrequencies[1][haplotype1[1] - 1];
            double diff = q[HaplotypeIndex(haplotype1)] - pA * pB;
            // Ends as the difference of the last haplotype. With two alleles at both markers this
            // is (2,2), whose difference equals that of (1,1).
            d = diff;
            dPrime += dPrimeShare(pA, pB, diff);
        } while (IncrementHaplotype(haplotype1));
    }

    chiSq = 2.0 * (logLikelihoodMle - logLikelihoodNull);
    lod = logLikelihoodMle / std::log(10.0) - logLikelihoodNull / std::log(10.0);

    // The sample size cancels in df0 - df1, leaving the extra parameters of the haplotype model.
    // Two alleles at both markers give 3 - 2 = 1; two and three alleles give 5 - 3 = 2.
    df1 = nTyped - nHaplotypes + 1;
    int freeAlleleParameters = 0;
    for (int j = 0; j < nMarkers; j++)
        freeAlleleParameters += nAlleles[j] - 1;
    df0 = nTyped - freeAlleleParameters;

    // No extra parameters remain for a single marker, or for two when one has a single allele, so
    // there is nothing to test. Otherwise a slightly negative statistic, possible because EM stops
    // at a tolerance, counts as 0 for the p-value while chiSq keeps its sign.
    if (df1 >= df0)
        pValue = 1.0;
    else
        pValue = chidist(chiSq > 0.0 ? chiSq : 0.0, df0 - df1);
}
