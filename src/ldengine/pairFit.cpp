#include "ldengine/pairFit.h"
#include "ldengine/Varnel.h"
#include "ldengine/chisq.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

int genotypeCode(int a, int b)
{
    int hi = a > b ? a : b;
    int lo = a > b ? b : a;
    return hi * (hi - 1) / 2 + lo;
}

// Models with more haplotype pairs than this are built for their pair only
// instead of being kept for the rest of the scan.
const std::size_t keptModelPairs = 1u << 20;

// The 3 x 3 (at most) genotype counts of two markers of at most two classes:
// popcounts of the intersections of their bit planes. Compiled twice on x86-64
// so that processors with a popcount instruction use it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
void tabulatePlanes(const std::uint64_t *planes0, int nCodes0, const std::uint64_t *planes1,
                    int nCodes1, int nWords, int *counts)
{
    for (int c1 = 0; c1 < nCodes1; c1++) {
        const std::uint64_t *b = planes1 + static_cast<std::ptrdiff_t>(c1) * nWords;
        for (int c0 = 0; c0 < nCodes0; c0++) {
            const std::uint64_t *a = planes0 + static_cast<std::ptrdiff_t>(c0) * nWords;
            int count = 0;
            for (int w = 0; w < nWords; w++)
                count += __builtin_popcountll(a[w] & b[w]);
            counts[c0 + nCodes0 * c1] = count;
        }
    }
}

} // namespace

PairStatistics statisticsOf(const Varnel &engine)
{
    PairStatistics s;
    s.nAlleles[0] = engine.nAlleles[0];
    s.nAlleles[1] = engine.nAlleles[1];
    s.nTyped = engine.nTyped;
    s.df0 = engine.df0;
    s.df1 = engine.df1;
    s.chiSq = engine.chiSq;
    s.pValue = engine.pValue;
    s.lod = engine.lod;
    s.dPrime = engine.dPrime;
    s.d = engine.d;
    s.delta2 = engine.delta2;
    s.delta = engine.delta;
    return s;
}

PairFitter::PairFitter(const int *genotypes, int nIndividuals, int stride, int nMarker)
    : nIndividuals(nIndividuals), nWords((nIndividuals + 63) / 64),
      classes(nMarker > 0 ? nMarker : 0, 0), planeStart(classes.size(), -1),
      codeStart(classes.size(), -1)
{
    for (int i = 0; i < nIndividuals; i++) {
        const int *row = genotypes + static_cast<std::ptrdiff_t>(i) * stride;
        for (int m = 0; m < nMarker; m++) {
            classes[m] = std::max(classes[m], std::max(row[2 * m], row[2 * m + 1]));
        }
    }
    std::ptrdiff_t nPlaneWords = 0, nCodes = 0;
    for (int m = 0; m < nMarker; m++) {
        if (classes[m] <= 2) {
            planeStart[m] = nPlaneWords;
            nPlaneWords += 3 * static_cast<std::ptrdiff_t>(nWords);
        } else {
            codeStart[m] = nCodes;
            nCodes += nIndividuals;
        }
    }
    planes.assign(nPlaneWords, 0);
    codes.assign(nCodes, 0);

    // Blocks of 64 individuals: one word of each plane at a time, reading the
    // rows of the block side by side.
    for (int block = 0; block < nWords; block++) {
        int begin = block * 64;
        int end = std::min(nIndividuals, begin + 64);
        for (int m = 0; m < nMarker; m++) {
            if (planeStart[m] >= 0) {
                std::uint64_t word[3] = {0, 0, 0};
                for (int i = begin; i < end; i++) {
                    const int *row = genotypes + static_cast<std::ptrdiff_t>(i) * stride;
                    int a = row[2 * m], b = row[2 * m + 1];
                    if (a != 0 && b != 0)
                        word[genotypeCode(a, b) - 1] |= std::uint64_t(1) << (i - begin);
                }
                for (int c = 0; c < 3; c++)
                    planes[planeStart[m] + static_cast<std::ptrdiff_t>(c) * nWords + block] = word[c];
            } else {
                for (int i = begin; i < end; i++) {
                    const int *row = genotypes + static_cast<std::ptrdiff_t>(i) * stride;
                    int a = row[2 * m], b = row[2 * m + 1];
                    codes[codeStart[m] + i] = a != 0 && b != 0 ? genotypeCode(a, b) : 0;
                }
            }
        }
    }
}

int PairFitter::genotypeCodeAt(int marker, int individual) const
{
    if (codeStart[marker] >= 0)
        return codes[codeStart[marker] + individual];
    const std::uint64_t *p = &planes[planeStart[marker]] + individual / 64;
    std::uint64_t bit = std::uint64_t(1) << (individual % 64);
    for (int c = 0; c < 3; c++)
        if (p[static_cast<std::ptrdiff_t>(c) * nWords] & bit)
            return c + 1;
    return 0;
}

// The pairs of haplotypes behind each two-marker genotype, in the order in
// which Varnel's SelectMarkers appends them: first haplotype ascending, then
// second haplotype ascending from the first.
const PairFitter::PairModel &PairFitter::modelFor(int k0, int k1)
{
    std::pair<int, int> key(k0, k1);
    auto kept = models.find(key);
    if (kept != models.end())
        return kept->second;

    int nHaplotypes = k0 * k1;
    int nCodes0 = k0 * (k0 + 1) / 2;
    int nGenotypes = nCodes0 * (k1 * (k1 + 1) / 2);
    std::size_t nPairs = static_cast<std::size_t>(nHaplotypes) * (nHaplotypes + 1) / 2;
    PairModel &model = nPairs > keptModelPairs ? transientModel : models[key];

    model.nHaplotypes = nHaplotypes;
    model.nGenotypes = nGenotypes;
    model.nGenotypes0 = nCodes0;
    model.listStart.assign(nGenotypes + 1, 0);
    model.first.resize(nPairs);
    model.second.resize(nPairs);
    auto genotypeOf = [&](int x, int y) {
        int code0 = genotypeCode(x % k0 + 1, y % k0 + 1);
        int code1 = genotypeCode(x / k0 + 1, y / k0 + 1);
        return (code0 - 1) + nCodes0 * (code1 - 1);
    };
    for (int x = 0; x < nHaplotypes; x++)
        for (int y = x; y < nHaplotypes; y++)
            model.listStart[genotypeOf(x, y) + 1]++;
    for (int g = 0; g < nGenotypes; g++)
        model.listStart[g + 1] += model.listStart[g];
    std::vector<int> filled(model.listStart.begin(), model.listStart.end() - 1);
    for (int x = 0; x < nHaplotypes; x++)
        for (int y = x; y < nHaplotypes; y++) {
            int slot = filled[genotypeOf(x, y)]++;
            model.first[slot] = x;
            model.second[slot] = y;
        }

    model.uniformFrequency = 1.0 / nHaplotypes;
    std::vector<double> uniform(nHaplotypes, model.uniformFrequency);
    model.uniformGenotypeFrequencies.resize(nGenotypes);
    updateGenotypeFrequencies(model, uniform.data(), model.uniformGenotypeFrequencies.data());
    model.uniformLogFrequencies.resize(nGenotypes);
    for (int g = 0; g < nGenotypes; g++)
        model.uniformLogFrequencies[g] = std::log(model.uniformGenotypeFrequencies[g]);
    return model;
}

void PairFitter::tabulate(int first, int second, int k0, int k1)
{
    int nCodes0 = k0 * (k0 + 1) / 2;
    int nCodes1 = k1 * (k1 + 1) / 2;
    counts.assign(static_cast<std::size_t>(nCodes0) * nCodes1, 0);
    if (planeStart[first] >= 0 && planeStart[second] >= 0) {
        tabulatePlanes(&planes[planeStart[first]], nCodes0, &planes[planeStart[second]],
                       nCodes1, nWords, counts.data());
        return;
    }
    for (int i = 0; i < nIndividuals; i++) {
        int c0 = genotypeCodeAt(first, i);
        int c1 = genotypeCodeAt(second, i);
        if (c0 != 0 && c1 != 0)
            counts[(c0 - 1) + static_cast<std::ptrdiff_t>(nCodes0) * (c1 - 1)]++;
    }
}

void PairFitter::updateGenotypeFrequencies(const PairModel &model, const double *haplotypes,
                                           double *genotypes) const
{
    for (int g = 0; g < model.nGenotypes; g++) {
        double frequency = 1e-30;
        for (int p = model.listStart[g]; p < model.listStart[g + 1]; p++) {
            int x = model.first[p];
            int y = model.second[p];
            double term = haplotypes[x] * haplotypes[y];
            frequency += x != y ? 2.0 * term : term;
        }
        genotypes[g] = frequency;
    }
}

void PairFitter::updateHaplotypeFrequencies(const PairModel &model)
{
    const double *current = haplotypeFrequencies.data();
    double *next = nextFrequencies.data();
    std::fill(next, next + model.nHaplotypes, 0.0);
    for (int g = 0; g < model.nGenotypes; g++) {
        if (counts[g] == 0)
            continue;
        double weight = weights[g];
        double genotypeFrequency = genotypeFrequencies[g];
        for (int p = model.listStart[g]; p < model.listStart[g + 1]; p++) {
            int x = model.first[p];
            int y = model.second[p];
            double share = current[x] * current[y];
            if (x != y)
                share *= 2.0;
            share *= weight;
            next[x] += share / genotypeFrequency;
            next[y] += share / genotypeFrequency;
        }
    }
    for (int i = 0; i < model.nHaplotypes; i++)
        next[i] *= 0.5;
    haplotypeFrequencies.swap(nextFrequencies);
}

double PairFitter::logLikelihood(const PairModel &model, const double *frequencies) const
{
    double sum = 0.0;
    for (int g = 0; g < model.nGenotypes; g++)
        if (counts[g] != 0)
            sum += counts[g] * std::log(frequencies[g]);
    return sum;
}

bool PairFitter::fit(int first, int second, PairStatistics *out)
{
    int k0 = classes[first];
    int k1 = classes[second];
    if (k0 == 0 || k1 == 0)
        return false;
    const PairModel &model = modelFor(k0, k1);
    tabulate(first, second, k0, k1);

    int nTyped = 0;
    for (int g = 0; g < model.nGenotypes; g++)
        nTyped += counts[g];
    if (nTyped < model.nHaplotypes)
        return false;

    // Allele copies of the typed individuals, from the genotype counts.
    alleleCounts0.assign(k0, 0);
    alleleCounts1.assign(k1, 0);
    for (int hi = 1, c0 = 0; hi <= k0; hi++)
        for (int lo = 1; lo <= hi; lo++, c0++)
            for (int c1 = 0; c1 < model.nGenotypes / model.nGenotypes0; c1++) {
                int n = counts[c0 + model.nGenotypes0 * c1];
                alleleCounts0[hi - 1] += n;
                alleleCounts0[lo - 1] += n;
            }
    for (int hi = 1, c1 = 0; hi <= k1; hi++)
        for (int lo = 1; lo <= hi; lo++, c1++)
            for (int c0 = 0; c0 < model.nGenotypes0; c0++) {
                int n = counts[c0 + model.nGenotypes0 * c1];
                alleleCounts1[hi - 1] += n;
                alleleCounts1[lo - 1] += n;
            }
    alleleFrequencies0.resize(k0);
    alleleFrequencies1.resize(k1);
    for (int a = 0; a < k0; a++)
        alleleFrequencies0[a] = alleleCounts0[a] / (2.0 * nTyped);
    for (int b = 0; b < k1; b++)
        alleleFrequencies1[b] = alleleCounts1[b] / (2.0 * nTyped);

    int nHaplotypes = model.nHaplotypes;
    int nGenotypes = model.nGenotypes;
    weights.resize(nGenotypes);
    for (int g = 0; g < nGenotypes; g++)
        weights[g] = static_cast<double>(counts[g]) / nTyped;
    haplotypeFrequencies.assign(nHaplotypes, model.uniformFrequency);
    nextFrequencies.resize(nHaplotypes);
    genotypeFrequencies.assign(model.uniformGenotypeFrequencies.begin(),
                               model.uniformGenotypeFrequencies.end());

    // The EM loop of Varnel::Maximize; the start's log-likelihood uses the
    // logarithms kept with the model.
    double previous = 0.0;
    for (int g = 0; g < nGenotypes; g++)
        if (counts[g] != 0)
            previous += counts[g] * model.uniformLogFrequencies[g];
    double current;
    for (;;) {
        updateHaplotypeFrequencies(model);
        updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
        current = logLikelihood(model, genotypeFrequencies.data());
        if (std::fabs(previous - current) > std::fabs(current * 1e-6))
            previous = current;
        else
            break;
    }
    double logLikelihoodMle = current;
    mleFrequencies.assign(haplotypeFrequencies.begin(), haplotypeFrequencies.end());

    // Equilibrium: products of the sample allele frequencies.
    for (int i = 0; i < nHaplotypes; i++)
        haplotypeFrequencies[i] = alleleFrequencies0[i % k0] * alleleFrequencies1[i / k0];
    updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
    double logLikelihoodNull = logLikelihood(model, genotypeFrequencies.data());

    const double *q = mleFrequencies.data();
    out->delta = 0.0;
    out->delta2 = 0.0;
    out->dPrime = 0.0;
    out->d = 0.0;
    if (k0 == 2 && k1 == 2) {
        double prod = (q[0] + q[2]) * (q[1] + q[3]) * (q[0] + q[1]) * (q[2] + q[3]);
        if (prod > 1e-7) {
            double D = q[0] * q[3] - q[1] * q[2];
            out->delta = D / std::sqrt(prod);
            out->delta2 = D * D / prod;
        }
    }
    for (int i = 0; i < nHaplotypes; i++) {
        double pA = alleleFrequencies0[i % k0];
        double pB = alleleFrequencies1[i / k0];
        double expected = pA * pB;
        double diff = q[i] - expected;
        out->d = diff;
        if (std::fabs(diff) > 1e-7) {
            double dMax;
            if (diff >= 0.0)
                dMax = std::fmin(pA * (1.0 - pB), pB * (1.0 - pA));
            else
                dMax = std::fmin(pA * pB, (1.0 - pA) * (1.0 - pB));
            out->dPrime += expected * std::fabs(diff / (dMax + 1e-30));
        }
    }

    out->nAlleles[0] = k0;
    out->nAlleles[1] = k1;
    out->nTyped = nTyped;
    out->chiSq = 2.0 * (logLikelihoodMle - logLikelihoodNull);
    out->lod = logLikelihoodMle / std::log(10.0) - logLikelihoodNull / std::log(10.0);
    out->df1 = nTyped - nHaplotypes + 1;
    out->df0 = nTyped - ((k0 - 1) + (k1 - 1));
    if (out->df1 >= out->df0)
        out->pValue = 1.0;
    else
        out->pValue = chidist(out->chiSq > 0.0 ? out->chiSq : 0.0, out->df0 - out->df1);
    return true;
}
