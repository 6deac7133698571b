#include "ldengine/pairFit.h"
#include "ldengine/chisq.h"
#include "ldengine/pairStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "ldengine/separateRounding.h"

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
                    int nCodes1, int nWords, std::ptrdiff_t planeWords, int *counts)
{
    for (int c1 = 0; c1 < nCodes1; c1++) {
        const std::uint64_t *b = planes1 + c1 * planeWords;
        for (int c0 = 0; c0 < nCodes0; c0++) {
            const std::uint64_t *a = planes0 + c0 * planeWords;
            int count = 0;
            for (int w = 0; w < nWords; w++)
                count += __builtin_popcountll(a[w] & b[w]);
            counts[c0 + nCodes0 * c1] = count;
        }
    }
}

// Varnel's EM stops once |prev - cur| <= |cur * 1e-6| for the log-likelihoods
// of two successive steps. Most steps are decided without a logarithm: with
// p and c the genotype frequencies before and after a step, bounds on
// ln(c / p) bound the change of the log-likelihood, and a running interval
// bounds the log-likelihood itself.
// Only when these bounds cannot tell the two outcomes apart are the two
// log-likelihoods computed as Varnel computes them, and the decision taken on
// those. The slack terms (1e-13 relative) exceed the rounding of Varnel's sums
// of logarithms (about 1.3e-15 relative) and of the bounds by far.
class StoppingRule {
public:
    // countsAsDoubles: the genotype counts, converted.
    StoppingRule(const double *countsAsDoubles, int nGenotypes, int nTyped,
                 double startLogLikelihood)
        : weights(countsAsDoubles), nGenotypes(nGenotypes), nTyped(nTyped),
          previousExact(startLogLikelihood), previousKnown(true)
    {
        double eta = slack(startLogLikelihood);
        lo = startLogLikelihood - eta;
        hi = startLogLikelihood + eta;
    }

    // Whether Varnel would make another step after the step from 'before' to
    // 'after'; exactLogLikelihood(frequencies) is Varnel's LogLikelihood.
    template <class ExactLogLikelihood>
    bool another(const double *before, const double *after, ExactLogLikelihood exactLogLikelihood)
    {
        // With u = c / p - 1: ln(1 + u) <= u, and ln(1 + u) >= u - u * u
        // while |u| <= 1/2 (else u / (1 + u), the bound above).
        // Branch-free, so that the loop runs as packed arithmetic: a genotype
        // without individuals adds 0 times a finite u (every frequency is at
        // least 1e-30 and at most 1, so u is finite and above -1).
        double lower = 0.0, upper = 0.0, size = 0.0;
        for (int g = 0; g < nGenotypes; g++) {
            double u = (after[g] - before[g]) / before[g];
            double near = u - u * u;
            double far = u / (1.0 + u);
            double down = std::fabs(u) <= 0.5 ? near : far;
            upper += weights[g] * u;
            lower += weights[g] * down;
            size += weights[g] * (std::fabs(u) + std::fabs(down));
        }
        double sigma = 1e-13 * size;
        double nextLo = lo + lower - sigma;
        double nextHi = hi + upper + sigma;
        double etaBefore = slack(largestMagnitude(lo, hi));
        double etaAfter = slack(largestMagnitude(nextLo, nextHi));
        // prev - cur, and cur, as Varnel computes them, lie in these intervals.
        double differenceLo = -upper - sigma - etaBefore - etaAfter;
        double differenceHi = -lower + sigma + etaBefore + etaAfter;
        double currentLo = nextLo - etaAfter;
        double currentHi = nextHi + etaAfter;
        double threshold[2] = {smallestMagnitude(currentLo, currentHi) * 1e-6 * (1 - 1e-12),
                               largestMagnitude(currentLo, currentHi) * 1e-6 * (1 + 1e-12)};
        double difference[2] = {smallestMagnitude(differenceLo, differenceHi) * (1 - 1e-12),
                                largestMagnitude(differenceLo, differenceHi) * (1 + 1e-12)};
        if (difference[0] > threshold[1] || difference[1] < threshold[0]) {
            lo = nextLo;
            hi = nextHi;
            previousKnown = false;
            return difference[0] > threshold[1];
        }
        // Varnel's current log-likelihood fixes the threshold; the bounds on
        // the difference often settle the comparison with it, and only
        // when they do not is the previous log-likelihood needed too.
        double current = exactLogLikelihood(after);
        double exactThreshold = std::fabs(current * 1e-6);
        bool decided = difference[0] > exactThreshold || difference[1] < exactThreshold;
        bool more = difference[0] > exactThreshold;
        if (!decided) {
            double previous = previousKnown ? previousExact : exactLogLikelihood(before);
            more = std::fabs(previous - current) > exactThreshold;
        }
        double eta = slack(current);
        lo = current - eta;
        hi = current + eta;
        previousExact = current;
        previousKnown = true;
        return more;
    }

    // Varnel's log-likelihood at the last 'after', when it has been computed.
    bool lastKnown(double *value) const
    {
        *value = previousExact;
        return previousKnown;
    }

private:
    double slack(double magnitude) const { return 1e-13 * (std::fabs(magnitude) + nTyped); }
    static double smallestMagnitude(double lo, double hi)
    {
        return lo > 0.0 ? lo : hi < 0.0 ? -hi : 0.0;
    }
    static double largestMagnitude(double lo, double hi)
    {
        return larger(std::fabs(lo), std::fabs(hi));
    }
    // The larger of two numbers, NaN when either is NaN (a NaN bound must
    // leave the decision to the exact log-likelihoods).
    static double larger(double a, double b) { return a != a ? a : a > b ? a : b; }

    const double *weights;
    int nGenotypes;
    int nTyped;
    double lo, hi;
    double previousExact;
    bool previousKnown;
};

double logLikelihoodOf(const int *counts, int nGenotypes, const double *frequencies)
{
    double sum = 0.0;
    for (int g = 0; g < nGenotypes; g++)
        if (counts[g] != 0)
            sum += counts[g] * std::log(frequencies[g]);
    return sum;
}

} // namespace

PairFitter::PairFitter(const MarkerPanel &panel, FitOptions options)
    : panel(panel), options(options), kernel(requestedKernelPath(), options), lastKey(0, 0),
      lastModel(nullptr),
      ln10(std::log(10.0)), lnGammaDf(0), lnGammaHalfDf(0.0)
{
}

// The pairs of haplotypes behind each two-marker genotype, in the order in
// which Varnel's SelectMarkers appends them: first haplotype ascending, then
// second haplotype ascending from the first.
const PairFitter::PairModel &PairFitter::modelFor(int k0, int k1)
{
    std::pair<int, int> key(k0, k1);
    if (lastModel && key == lastKey)
        return *lastModel;
    auto kept = models.find(key);
    if (kept != models.end()) {
        lastKey = key;
        lastModel = &kept->second;
        return kept->second;
    }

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
    if (panel.hasPlanes(first) && panel.hasPlanes(second)) {
        tabulatePlanes(panel.planes(first), nCodes0, panel.planes(second), nCodes1,
                       panel.nWords(), panel.planeWords(), counts.data());
        return;
    }
    for (int i = 0; i < panel.nIndividuals(); i++) {
        int c0 = panel.genotypeCodeAt(first, i);
        int c1 = panel.genotypeCodeAt(second, i);
        if (c0 != 0 && c1 != 0)
            counts[(c0 - 1) + static_cast<std::ptrdiff_t>(nCodes0) * (c1 - 1)]++;
    }
}

double PairFitter::pValueOf(double chiSq, int df)
{
    if (df != lnGammaDf) {
        lnGammaHalfDf = gammln(df * 0.5);
        lnGammaDf = df;
    }
    return chidistGivenLnGamma(chiSq > 0.0 ? chiSq : 0.0, df, lnGammaHalfDf);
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

void PairFitter::updateHaplotypeFrequencies(const PairModel &model,
                                            const double *genotypeFrequencies)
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

// The exact fit of a pair fitted here: the EM from where its stopping rule
// left it, on until no haplotype frequency changes by exactConvergence or
// more in a step. Near a flat maximum the EM's steps shrink by a constant
// factor close to 1; the cap allows for a factor of 1 - 2e-4 from a change of
// 1 (log(1e-10) / log(1 - 2e-4) < 1.2e5 steps), far slower than any pair of
// real data needs (the 55 pairs of haplo.stats' HLA loci take at most 4,802
// steps from the uniform start).
void PairFitter::runToConvergence(const PairModel &model)
{
    const double exactConvergence = 1e-10;
    const long maxExactSteps = 200000;
    for (long step = 0; step < maxExactSteps; step++) {
        genotypeFrequencies.swap(previousGenotypeFrequencies);
        updateHaplotypeFrequencies(model, previousGenotypeFrequencies.data());
        updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
        // After the step nextFrequencies holds the frequencies before it.
        double change = 0.0;
        for (int i = 0; i < model.nHaplotypes; i++)
            change = std::fmax(change, std::fabs(haplotypeFrequencies[i] - nextFrequencies[i]));
        if (!(change >= exactConvergence))
            return;
    }
}

bool PairFitter::fit(int first, int second, PairStatistics *out)
{
    if (panel.classes(first) == 2 && panel.classes(second) == 2) {
        bool accepted;
        kernel.fitBatch(panel, first, &second, 1, out, &accepted);
        return accepted;
    }
    return fitOthers(first, second, out);
}

// Pairs with a marker of one class or of more than two.
bool PairFitter::fitOthers(int first, int second, PairStatistics *out)
{
    int k0 = panel.classes(first);
    int k1 = panel.classes(second);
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

    // The EM loop of Varnel::Maximize, from the uniform start whose
    // log-likelihood uses the logarithms kept with the model.
    double start = 0.0;
    for (int g = 0; g < nGenotypes; g++)
        if (counts[g] != 0)
            start += counts[g] * model.uniformLogFrequencies[g];
    const int *typed = counts.data();
    auto exact = [typed, nGenotypes](const double *frequencies) {
        return logLikelihoodOf(typed, nGenotypes, frequencies);
    };
    countsAsDoubles.resize(nGenotypes);
    for (int g = 0; g < nGenotypes; g++)
        countsAsDoubles[g] = counts[g];
    StoppingRule stopping(countsAsDoubles.data(), nGenotypes, nTyped, start);
    previousGenotypeFrequencies.resize(nGenotypes);
    do {
        genotypeFrequencies.swap(previousGenotypeFrequencies);
        updateHaplotypeFrequencies(model, previousGenotypeFrequencies.data());
        updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
    } while (stopping.another(previousGenotypeFrequencies.data(), genotypeFrequencies.data(),
                              exact));
    double logLikelihoodMle;
    if (options.method == FitMethod::maximum) {
        runToConvergence(model);
        logLikelihoodMle = exact(genotypeFrequencies.data());
    } else if (!stopping.lastKnown(&logLikelihoodMle)) {
        logLikelihoodMle = exact(genotypeFrequencies.data());
    }
    mleFrequencies.assign(haplotypeFrequencies.begin(), haplotypeFrequencies.end());

    // Equilibrium: products of the sample allele frequencies.
    for (int i = 0; i < nHaplotypes; i++)
        haplotypeFrequencies[i] = alleleFrequencies0[i % k0] * alleleFrequencies1[i / k0];
    updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
    double logLikelihoodNull = exact(genotypeFrequencies.data());

    const double *q = mleFrequencies.data();
    out->delta = 0.0;
    out->delta2 = 0.0;
    out->dPrime = 0.0;
    out->d = 0.0;
    if (k0 == 2 && k1 == 2)
        correlationOfEstimates(q, &out->delta, &out->delta2);
    for (int i = 0; i < nHaplotypes; i++) {
        double pA = alleleFrequencies0[i % k0];
        double pB = alleleFrequencies1[i / k0];
        double diff = q[i] - pA * pB;
        out->d = diff;
        out->dPrime += dPrimeShare(pA, pB, diff);
    }

    out->nAlleles[0] = k0;
    out->nAlleles[1] = k1;
    out->nTyped = nTyped;
    out->chiSq = 2.0 * (logLikelihoodMle - logLikelihoodNull);
    out->lod = logLikelihoodMle / ln10 - logLikelihoodNull / ln10;
    out->df1 = nTyped - nHaplotypes + 1;
    out->df0 = nTyped - ((k0 - 1) + (k1 - 1));
    if (out->df1 >= out->df0)
        out->pValue = 1.0;
    else
        out->pValue = pValueOf(out->chiSq, out->df0 - out->df1);
    out->dPrimeLower = std::numeric_limits<double>::quiet_NaN();
    out->dPrimeUpper = std::numeric_limits<double>::quiet_NaN();
    out->genotypeR = std::numeric_limits<double>::quiet_NaN();
    out->genotypeR2 = std::numeric_limits<double>::quiet_NaN();
    if (!options.test)
        withoutTest(out);
    return true;
}

void PairFitter::fitRow(int first, const int *seconds, int count, PairStatistics *out,
                        bool *accepted)
{
    if (panel.classes(first) != 2) {
        for (int k = 0; k < count; k++)
            accepted[k] = fitOthers(first, seconds[k], &out[k]);
        return;
    }
    for (int start = 0; start < count; start += kernelBatchCapacity) {
        int end = std::min(count, start + kernelBatchCapacity);
        int nKernel = 0;
        for (int k = start; k < end; k++) {
            if (panel.classes(seconds[k]) == 2) {
                kernelSeconds[nKernel] = seconds[k];
                kernelSlots[nKernel++] = k;
            } else {
                accepted[k] = fitOthers(first, seconds[k], &out[k]);
            }
        }
        if (nKernel == end - start) {
            kernel.fitBatch(panel, first, seconds + start, nKernel, out + start,
                            accepted + start);
            continue;
        }
        kernel.fitBatch(panel, first, kernelSeconds, nKernel, kernelFits, kernelAccepted);
        for (int i = 0; i < nKernel; i++) {
            int k = kernelSlots[i];
            accepted[k] = kernelAccepted[i];
            if (accepted[k])
                out[k] = kernelFits[i];
        }
    }
}
