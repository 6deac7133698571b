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

// The maximum fit's flipped starts: the classes flipped alone for the
// likelihood of their start in a round (besides the least supported one),
// and the rounds (each gains likelihood; the bound only keeps a pathological
// pair finite).
const std::size_t maxLikelyFlips = 2;
const int maxFlipRounds = 8;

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
    : panel(panel), options(options), kernel(options.kernelPath, options), lastKey(0, 0),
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
    if (!panel.hasPlanes(first) && !panel.hasPlanes(second)) {
        const int *codes0 = panel.codes(first);
        const int *codes1 = panel.codes(second);
        for (int i = 0; i < panel.nIndividuals(); i++)
            if (codes0[i] != 0 && codes1[i] != 0)
                counts[(codes0[i] - 1) + static_cast<std::ptrdiff_t>(nCodes0) * (codes1[i] - 1)]++;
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

// The maximum fit. Every typed individual homozygous at a marker has its
// haplotypes known; each class of double heterozygotes (one two-marker
// genotype) has two phases. The log-likelihood of haplotype frequencies q is
//   phaseFree + sum_h knownCopies[h] log q[h]
//             + sum_classes count log(q[a1] q[b1] + q[a2] q[b2])
// (phaseFree: the log 2 of every genotype with two different haplotypes), the
// engine's up to the 1e-30 it adds to every genotype frequency.
void PairFitter::collectPhases(const PairModel &model)
{
    const double ln2 = std::log(2.0);
    knownCopies.assign(model.nHaplotypes, 0.0);
    ambiguous.clear();
    phaseFree = 0.0;
    for (int g = 0; g < model.nGenotypes; g++) {
        if (counts[g] == 0)
            continue;
        double n = counts[g];
        int p = model.listStart[g];
        if (model.listStart[g + 1] - p == 1) {
            knownCopies[model.first[p]] += n;
            knownCopies[model.second[p]] += n;
            if (model.first[p] != model.second[p])
                phaseFree += n * ln2;
            continue;
        }
        // two markers: a double heterozygote has exactly two phases
        AmbiguousClass c;
        c.count = n;
        for (int k = 0; k < 2; k++) {
            c.first[k] = model.first[p + k];
            c.second[k] = model.second[p + k];
        }
        ambiguous.push_back(c);
        phaseFree += n * ln2;
    }
}

// One EM step from 'from' to 'to'.
void PairFitter::emStep(const double *from, double *to) const
{
    int nHaplotypes = static_cast<int>(knownCopies.size());
    for (int h = 0; h < nHaplotypes; h++)
        to[h] = knownCopies[h];
    for (const AmbiguousClass &c : ambiguous) {
        double one = from[c.first[0]] * from[c.second[0]];
        double two = from[c.first[1]] * from[c.second[1]];
        double sum = one + two;
        double shareOne = sum > 0.0 ? c.count * (one / sum) : 0.5 * c.count;
        double shareTwo = c.count - shareOne;
        to[c.first[0]] += shareOne;
        to[c.second[0]] += shareOne;
        to[c.first[1]] += shareTwo;
        to[c.second[1]] += shareTwo;
    }
    for (int h = 0; h < nHaplotypes; h++)
        to[h] /= nCopies;
}

// The terms of the classes of double heterozygotes, of which there are many,
// are multiplied together where that is safe (a class of at most four
// individuals, a frequency of its genotype of at least 1e-30), and the
// product's logarithm is taken when it falls below 1e-200: a few logarithms
// instead of one per class.
double PairFitter::phasedLogLikelihood(const double *frequencies) const
{
    double logLikelihood = phaseFree;
    for (std::size_t h = 0; h < knownCopies.size(); h++)
        if (knownCopies[h] > 0.0)
            logLikelihood += knownCopies[h] * std::log(frequencies[h]);
    double product = 1.0;
    for (const AmbiguousClass &c : ambiguous) {
        double term = frequencies[c.first[0]] * frequencies[c.second[0]] +
                      frequencies[c.first[1]] * frequencies[c.second[1]];
        if (c.count > 4.0 || !(term >= 1e-30)) {
            logLikelihood += c.count * std::log(term);
            continue;
        }
        double power = term;
        for (double k = 1.0; k < c.count; k += 1.0)
            power *= term;
        product *= power;
        if (product < 1e-200) {
            logLikelihood += std::log(product);
            product = 1.0;
        }
    }
    return logLikelihood + std::log(product);
}

// The EM from 'frequencies' to a fixed point, accelerated by squared
// extrapolation: two EM steps give the length of a jump along their
// directions, and one EM step follows the jump. A jump that leaves the
// simplex is shortened; one whose point is less likely than the previous
// jump's (or the start) is dropped for a third EM step, so that the points
// from which the iterations step are ever more likely. It stops when an EM
// step changes no frequency by 1e-10 or more and the log-likelihood by 1e-9
// or more. Returns the log-likelihood; 'frequencies' holds the fixed point.
double PairFitter::climb(double *frequencies)
{
    const double frequencyTolerance = 1e-10;
    const double logLikelihoodTolerance = 1e-9;
    const int maxIterations = 20000;
    int n = static_cast<int>(knownCopies.size());
    climbScratch.resize(5 * static_cast<std::size_t>(n));
    double *q = frequencies;
    double *once = climbScratch.data();
    double *twice = once + n;
    double *jump = twice + n;
    double *r = jump + n;
    double *v = r + n;
    // at most the log-likelihood at q: that of the last jump taken
    double floor = phasedLogLikelihood(q);
    for (int iteration = 0; iteration < maxIterations; iteration++) {
        emStep(q, once);
        double change = 0.0;
        for (int h = 0; h < n; h++)
            change = std::fmax(change, std::fabs(once[h] - q[h]));
        if (change < frequencyTolerance) {
            double atStart = phasedLogLikelihood(q);
            double atOnce = phasedLogLikelihood(once);
            if (std::fabs(atOnce - atStart) < logLikelihoodTolerance) {
                std::copy(once, once + n, q);
                return atOnce;
            }
        }
        emStep(once, twice);
        double rr = 0.0, vv = 0.0;
        for (int h = 0; h < n; h++) {
            r[h] = once[h] - q[h];
            v[h] = twice[h] - 2.0 * once[h] + q[h];
            rr += r[h] * r[h];
            vv += v[h] * v[h];
        }
        double alpha = vv > 0.0 ? -std::sqrt(rr / vv) : -1.0;
        bool extrapolated = false;
        while (alpha < -1.0) {
            bool inside = true;
            for (int h = 0; h < n && inside; h++) {
                jump[h] = q[h] - 2.0 * alpha * r[h] + alpha * alpha * v[h];
                inside = !(q[h] > 0.0) || jump[h] > 0.0;
            }
            if (inside) {
                extrapolated = true;
                break;
            }
            alpha = 0.5 * (alpha - 1.0);
            if (alpha > -1.01)
                alpha = -1.0;
        }
        // EM steps never lower the likelihood, so the floor holds after
        // two of them as it did before
        const double *from = twice;
        if (extrapolated) {
            double atJump = phasedLogLikelihood(jump);
            if (atJump >= floor) {
                from = jump;
                floor = atJump;
            }
        }
        emStep(from, q);
    }
    return phasedLogLikelihood(q);
}

// The classes of double heterozygotes whose phase the EM cannot move from q.
// Their more likely phase (the first where both are equally likely) is made
// of rare haplotypes: each has fewer copies than the class has individuals
// plus one (the class bears it), or plus 8 where the other phase holds no
// more than 1e-6 of the class and a haplotype of less than half a copy. A
// phase makes its own haplotypes likely, and a haplotype of the other phase
// that no one else carries decays to 0, where the EM keeps it. Kept in
// flipCandidates, the least supported first. (Markers of common alleles and
// many individuals have next to none: 8 of the 3,160 pairs of 80 markers of
// bench/ B3.)
void PairFitter::findFlipCandidates(const double *q)
{
    const double trapped = 0.5;
    const double decided = 1e-6;
    const double rare = 8.0;
    flipCandidates.clear();
    for (std::size_t k = 0; k < ambiguous.size(); k++) {
        const AmbiguousClass &c = ambiguous[k];
        double one = q[c.first[0]] * q[c.second[0]];
        double two = q[c.first[1]] * q[c.second[1]];
        int side = one >= two ? 0 : 1;
        int other = 1 - side;
        double support = std::fmax(q[c.first[side]], q[c.second[side]]) * nCopies;
        double otherCopies = std::fmin(q[c.first[other]], q[c.second[other]]) * nCopies;
        double otherShare = std::fmin(one, two) / (one + two);
        if (support < c.count + 1.0 ||
            (support < c.count + rare && otherCopies < trapped && otherShare <= decided))
            flipCandidates.push_back(std::make_pair(support, static_cast<int>(k)));
    }
    std::sort(flipCandidates.begin(), flipCandidates.end());
}

// A start one EM step from q with the classes flipCandidates[from .. to - 1]
// put on the other side of their more likely phase at q: that phase keeps
// 0.05 of the class (not none, so that no haplotype of it starts at 0, where
// the EM would keep it).
void PairFitter::flippedStart(const double *q, std::size_t from, std::size_t to,
                              double *start)
{
    const double kept = 0.05;
    int n = static_cast<int>(knownCopies.size());
    flipped.assign(ambiguous.size(), false);
    for (std::size_t k = from; k < to; k++)
        flipped[flipCandidates[k].second] = true;
    for (int h = 0; h < n; h++)
        start[h] = knownCopies[h];
    for (std::size_t k = 0; k < ambiguous.size(); k++) {
        const AmbiguousClass &c = ambiguous[k];
        double one = q[c.first[0]] * q[c.second[0]];
        double two = q[c.first[1]] * q[c.second[1]];
        double sum = one + two;
        double shareOne = sum > 0.0 ? c.count * (one / sum) : 0.5 * c.count;
        if (flipped[k])
            shareOne = c.count * (one >= two ? kept : 1.0 - kept);
        double shareTwo = c.count - shareOne;
        start[c.first[0]] += shareOne;
        start[c.second[0]] += shareOne;
        start[c.first[1]] += shareTwo;
        start[c.second[1]] += shareTwo;
    }
    for (int h = 0; h < n; h++)
        start[h] /= nCopies;
}

// The largest of the maxima reached from the uniform start (the engine's) and
// from starts that flip the classes of double heterozygotes the EM cannot
// move (findFlipCandidates): all of them at once, then one at a time the
// least supported and the few whose flipped start is most likely. From the
// uniform start the two phases of an individual with two alleles seen
// nowhere else stay equally likely at every step (a saddle up to log 2 below
// the maximum); elsewhere a rare haplotype pair keeps the phase that made it
// likely (a local maximum). Where a start gains, the search goes on from the
// new best point. Leaves the frequencies in mleFrequencies and returns their
// log-likelihood.
double PairFitter::maximumFit(int nHaplotypes)
{
    const double gain = 1e-9;
    mleFrequencies.assign(nHaplotypes, 1.0 / nHaplotypes);
    double best = climb(mleFrequencies.data());
    startFrequencies.resize(nHaplotypes);
    auto gainsFrom = [&](std::size_t from, std::size_t to) {
        flippedStart(bestFrequencies.data(), from, to, startFrequencies.data());
        double reached = climb(startFrequencies.data());
        if (!(reached > best + gain))
            return false;
        best = reached;
        mleFrequencies.assign(startFrequencies.begin(), startFrequencies.end());
        return true;
    };
    for (int round = 0; round < maxFlipRounds; round++) {
        findFlipCandidates(mleFrequencies.data());
        std::size_t nCandidates = flipCandidates.size();
        if (nCandidates == 0)
            return best;
        bestFrequencies.assign(mleFrequencies.begin(), mleFrequencies.end());
        bool gained = gainsFrom(0, nCandidates);
        if (nCandidates > 1) {
            // the least supported candidate (0) and the most likely starts
            singleStarts.clear();
            for (std::size_t k = 1; k < nCandidates; k++) {
                flippedStart(bestFrequencies.data(), k, k + 1, startFrequencies.data());
                singleStarts.push_back(
                    std::make_pair(-phasedLogLikelihood(startFrequencies.data()), k));
            }
            std::size_t nLikely = std::min(singleStarts.size(), maxLikelyFlips);
            std::partial_sort(singleStarts.begin(), singleStarts.begin() + nLikely,
                              singleStarts.end());
            gained = gainsFrom(0, 1) || gained;
            for (std::size_t s = 0; s < nLikely; s++) {
                std::size_t k = singleStarts[s].second;
                gained = gainsFrom(k, k + 1) || gained;
            }
        }
        if (!gained)
            return best;
    }
    return best;
}

// Carriers of allele 1 and of allele 2 and typed individuals of a marker of
// at most two classes, counted from its planes when first asked for.
int PairFitter::carriersOf(int m, int which)
{
    if (carriers.empty())
        carriers.assign(3 * static_cast<std::size_t>(panel.nMarker()), -1);
    int *kept = &carriers[3 * static_cast<std::size_t>(m)];
    if (kept[0] < 0) {
        const std::uint64_t *planes = panel.planes(m);
        int n[3] = {0, 0, 0};
        for (int c = 0; c < 3; c++)
            for (int w = 0; w < panel.nWords(); w++)
                n[c] += __builtin_popcountll(planes[c * panel.planeWords() + w]);
        kept[0] = n[0] + n[1];
        kept[1] = n[1] + n[2];
        kept[2] = n[0] + n[1] + n[2];
    }
    return kept[which];
}

// The classes of marker m (two classes, in planes) present among the
// individuals typed at both m and partner. An allele carried by more
// individuals than partner leaves untyped is present; otherwise the carriers
// typed at partner are counted.
int PairFitter::presentOfPlanes(int m, int partner)
{
    int missing = panel.nIndividuals() - carriersOf(partner, 2);
    const std::uint64_t *own = panel.planes(m);
    const std::uint64_t *other = panel.planes(partner);
    std::ptrdiff_t stride = panel.planeWords();
    int present = 0;
    for (int allele = 0; allele < 2; allele++) {
        int carrying = carriersOf(m, allele);
        if (carrying > missing) {
            present++;
            continue;
        }
        if (carrying == 0)
            continue;
        // allele 1: codes 1/1 and 1/2 (planes 0, 1); allele 2: 1/2 and 2/2
        const std::uint64_t *a = own + allele * stride;
        const std::uint64_t *b = own + (allele + 1) * stride;
        for (int w = 0; w < panel.nWords(); w++)
            if ((a[w] | b[w]) & (other[w] | other[stride + w] | other[2 * stride + w])) {
                present++;
                break;
            }
    }
    return present;
}

// The engine's fit: its EM from the uniform start to its stopping rule, and
// the equilibrium of the sample allele frequencies. Leaves the EM's
// frequencies in mleFrequencies and returns the log-likelihood there;
// *logLikelihoodNull gets that of equilibrium.
double PairFitter::engineEm(const PairModel &model, int nTyped, double *logLikelihoodNull)
{
    int k0 = static_cast<int>(alleleFrequencies0.size()); // the first marker's classes
    int nGenotypes = model.nGenotypes;
    weights.resize(nGenotypes);
    for (int g = 0; g < nGenotypes; g++)
        weights[g] = static_cast<double>(counts[g]) / nTyped;
    haplotypeFrequencies.assign(model.nHaplotypes, model.uniformFrequency);
    nextFrequencies.resize(model.nHaplotypes);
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
    if (!stopping.lastKnown(&logLikelihoodMle))
        logLikelihoodMle = exact(genotypeFrequencies.data());
    mleFrequencies.assign(haplotypeFrequencies.begin(), haplotypeFrequencies.end());

    // Equilibrium: products of the sample allele frequencies.
    for (int i = 0; i < model.nHaplotypes; i++)
        haplotypeFrequencies[i] = alleleFrequencies0[i % k0] * alleleFrequencies1[i / k0];
    updateGenotypeFrequencies(model, haplotypeFrequencies.data(), genotypeFrequencies.data());
    *logLikelihoodNull = exact(genotypeFrequencies.data());
    return logLikelihoodMle;
}

// The pair's counts of genotypes (as tabulate() leaves them) with those of
// the diploid individuals doubled: 2 T - H, H the counts of the individuals
// haploid in both markers' ploidy groups, whose calls are homozygotes. The
// sum of the new counts.
int PairFitter::doubleDiploidCounts(int first, int second, int nGenotypes0)
{
    const std::uint64_t *haploid0 = panel.haploidWords(panel.ploidyGroup(first));
    const std::uint64_t *haploid1 = panel.haploidWords(panel.ploidyGroup(second));
    for (int &count : counts)
        count *= 2;
    for (int i = 0; i < panel.nIndividuals(); i++) {
        std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (!(haploid0[i / 64] & haploid1[i / 64] & bit))
            continue;
        int c0 = panel.genotypeCodeAt(first, i);
        int c1 = panel.genotypeCodeAt(second, i);
        if (c0 != 0 && c1 != 0)
            counts[(c0 - 1) + static_cast<std::ptrdiff_t>(nGenotypes0) * (c1 - 1)]--;
    }
    int sum = 0;
    for (int count : counts)
        sum += count;
    return sum;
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
    // With haploid calls the fit reads the table whose likelihood is the
    // square of the pair's (TwoAlleleKernel), of nFitted "individuals"
    bool haploid = panel.ploidyGroup(first) != 0 && panel.ploidyGroup(second) != 0;
    int nFitted = haploid ? doubleDiploidCounts(first, second, model.nGenotypes0) : nTyped;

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
        alleleFrequencies0[a] = alleleCounts0[a] / (2.0 * nFitted);
    for (int b = 0; b < k1; b++)
        alleleFrequencies1[b] = alleleCounts1[b] / (2.0 * nFitted);

    int nHaplotypes = model.nHaplotypes;
    double logLikelihoodMle, logLikelihoodNull;
    if (options.method == FitMethod::maximum) {
        collectPhases(model);
        nCopies = 2.0 * nFitted;
        logLikelihoodMle = maximumFit(nHaplotypes);
        haplotypeFrequencies.resize(nHaplotypes);
        for (int i = 0; i < nHaplotypes; i++)
            haplotypeFrequencies[i] = alleleFrequencies0[i % k0] * alleleFrequencies1[i / k0];
        logLikelihoodNull = phasedLogLikelihood(haplotypeFrequencies.data());
    } else {
        logLikelihoodMle = engineEm(model, nFitted, &logLikelihoodNull);
    }
    if (haploid) {
        logLikelihoodMle *= 0.5;
        logLikelihoodNull *= 0.5;
    }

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
    int present0 = static_cast<int>(std::count_if(alleleCounts0.begin(), alleleCounts0.end(),
                                                  [](int n) { return n > 0; }));
    int present1 = static_cast<int>(std::count_if(alleleCounts1.begin(), alleleCounts1.end(),
                                                  [](int n) { return n > 0; }));
    out->presentClasses[0] = present0;
    out->presentClasses[1] = present1;
    // the maximum fit has (present0 - 1)(present1 - 1) free parameters of LD;
    // the engine counts every class of the markers
    int free0 = options.method == FitMethod::maximum ? present0 : k0;
    int free1 = options.method == FitMethod::maximum ? present1 : k1;
    out->df1 = nTyped - free0 * free1 + 1;
    out->df0 = nTyped - ((free0 - 1) + (free1 - 1));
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
        } else {
            kernel.fitBatch(panel, first, kernelSeconds, nKernel, kernelFits, kernelAccepted);
            for (int i = 0; i < nKernel; i++) {
                int k = kernelSlots[i];
                accepted[k] = kernelAccepted[i];
                if (accepted[k])
                    out[k] = kernelFits[i];
            }
        }
        for (int i = 0; i < nKernel; i++) {
            int k = kernelSlots[i];
            if (accepted[k]) {
                out[k].presentClasses[0] = presentOfPlanes(first, seconds[k]);
                out[k].presentClasses[1] = presentOfPlanes(seconds[k], first);
            }
        }
    }
}
