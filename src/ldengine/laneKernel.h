// The two-allele kernel after the tabulation, in vector lanes, written once
// for every instruction-set path: Varnel's weights and uniform start, the EM
// with its stopping rule, the equilibrium fit, the statistics and the
// p-value of a batch of pairs; or, for the fit at the maximum, the same
// selection of pairs and the closed-form fit of each. No include guard: each
// path's file includes it inside its own anonymous namespace, after the
// instruction-set options of its functions are set and after <cmath>,
// <limits>, kernelBatch.h, engineError.h, exactFit.h and the type Lanes are
// declared, so that every path compiles its own copy, none of which the
// linker can mix with another's.
//
// Lanes provides: width (lanes, a power of two up to maxWidth) and Real, a
// register of doubles with + - * /; load(p) and store(p, x) of width doubles
// at p; fromInts(p, stride), the ints p[l * stride] as doubles; splat(v);
// insert(x, lane, v), x with one lane set to v; select(bits, a, b), the
// lanes of a where bits are set and of b elsewhere; magnitude(x),
// squareRoot(x) (correctly rounded), minimum(a, b) (for numbers, not NaN);
// greater(a, b), the lanes where a > b as bits (false where either is NaN);
// logApprox(x, batch), log(x) for positive normal x within the error
// logBound allows, from the batch's table for logarithms: x = 2^e m with m in
// [1, 2); m's first four bits after the point pick j, so that r = m
// inverse[j] - 1 is at most 1/32 (and a rounding) in magnitude; log x = e ln 2
// - log inverse[j] + log(1 + r), the last by its series to r^8.
//
// Every lane computes what Varnel computes for its pair with the same
// floating-point operations in the same order, so the results are Varnel's
// to the bit. What only an approximation can give cheaply, the stopping
// decisions of the EM, is checked against bounds and settled by Varnel's own
// log-likelihood wherever the bounds leave a doubt.

typedef Lanes::Real Real;
const int width = Lanes::width;
const int maxWidth = 16;
const unsigned allLanes = (1u << width) - 1;

// The first lane of a non-empty set of lanes.
inline int lowestLane(unsigned lanes)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(lanes);
#else
    int lane = 0;
    while (!(lanes >> lane & 1))
        lane++;
    return lane;
#endif
}

// The log-likelihood of the EM's frequencies f, with genotype frequencies gf
// (gf4 of the double heterozygote), divided by n, approximately: the sum over
// genotypes of weight * log gf, where the log of a genotype frequency other
// than gf4, 1e-30 + f[x] f[y] (twice the product if x != y), is taken as the
// log of the product, so that five logarithms make the nine. A frequency of 0
// is taken as 1e-300 (it only meets a weight of 0, see logBound).
inline Real approximateLogLikelihood(const Real *f, Real gf4, const Real *w, const LaneBatch &b)
{
    const Real two = Lanes::splat(2.0), tiny = Lanes::splat(1e-300);
    Real log0 = Lanes::logApprox(Lanes::select(Lanes::greater(f[0], tiny), f[0], tiny), b);
    Real log1 = Lanes::logApprox(Lanes::select(Lanes::greater(f[1], tiny), f[1], tiny), b);
    Real log2 = Lanes::logApprox(Lanes::select(Lanes::greater(f[2], tiny), f[2], tiny), b);
    Real log3 = Lanes::logApprox(Lanes::select(Lanes::greater(f[3], tiny), f[3], tiny), b);
    Real heterozygotes = w[1] + w[3] + w[5] + w[7];
    return log0 * (two * w[0] + w[1] + w[3]) + log1 * (w[1] + two * w[2] + w[5]) +
           log2 * (w[3] + two * w[6] + w[7]) + log3 * (w[5] + w[7] + two * w[8]) +
           heterozygotes * Lanes::splat(0.6931471805599453) + w[4] * Lanes::logApprox(gf4, b);
}

// Bound on |L~ - L| for L~ = n * approximateLogLikelihood and L Varnel's
// log-likelihood of the same frequencies (n typed individuals):
// - logApprox and the C library's log are each within 5e-15 * (|log x| + 1)
//   of log x (logApprox's series leaves out less than (1/32)^9 / 9 < 4e-15,
//   and it rounds a few times; the C library rounds once);
// - a genotype with individuals, explained by haplotypes x and y, keeps f[x]
//   and f[y] at 1 / (2 n) at least after every step (it adds its weight, at
//   least 1 / n, to both times 1/2, less 1e-30 / (f[x] f[y])), so the 1e-30
//   left out of its frequency changes its log by 4e-30 n^2 at most; the
//   product's two roundings change it by 5e-16 at most; and its log is the
//   sum of two logApprox (and log 2), whose magnitudes add to |log gf| + 1 at
//   most. A genotype without individuals adds nothing either way;
// - n * weight is the count within 2 units of its last place, and the sums
//   round within 2e-15 of the sum of their magnitudes.
// Altogether within 2e-14 * (sum of counts * (|log gf| + 1)) + 4e-30 n^3, and
// the sum is |L~| + n at most (a frequency is at most 1 + 1e-15, so its log at
// most about 1e-15). The factor 1e-12 leaves a margin of 50 and more.
inline Real logBound(Real magnitudeOfApproximation, Real n, Real nCubed)
{
    return (magnitudeOfApproximation + n) * Lanes::splat(1e-12) + nCubed * Lanes::splat(5e-30);
}

// Varnel's UpdateGenotypeFrequencies for two markers of two classes,
// operation for operation.
inline void genotypeFrequenciesOf(const Real *f, Real *gf)
{
    const Real tiny = Lanes::splat(1e-30);
    const Real two = Lanes::splat(2.0);
    gf[0] = tiny + f[0] * f[0];
    gf[1] = tiny + two * (f[0] * f[1]);
    gf[2] = tiny + f[1] * f[1];
    gf[3] = tiny + two * (f[0] * f[2]);
    gf[4] = (tiny + two * (f[0] * f[3])) + two * (f[1] * f[2]);
    gf[5] = tiny + two * (f[1] * f[3]);
    gf[6] = tiny + f[2] * f[2];
    gf[7] = tiny + two * (f[2] * f[3]);
    gf[8] = tiny + f[3] * f[3];
}

// Varnel's UpdateHaplotypeFrequencies for the list of two-allele pairs: every
// genotype but the double heterozygote (4) is explained by one pair of
// haplotypes, in the order in which Varnel walks them. A genotype without
// individuals adds exact zeros, and every term is 0 or positive, so that a
// sum may start at its first term instead of at 0.
inline void emStep(const Real *f, const Real *gf, const Real *w, Real *next)
{
    const Real two = Lanes::splat(2.0);
    Real t0 = f[0] * f[0] * w[0] / gf[0];
    Real t1 = f[0] * f[1] * two * w[1] / gf[1];
    Real t2 = f[1] * f[1] * w[2] / gf[2];
    Real t3 = f[0] * f[2] * two * w[3] / gf[3];
    Real t4a = f[0] * f[3] * two * w[4] / gf[4];
    Real t4b = f[1] * f[2] * two * w[4] / gf[4];
    Real t5 = f[1] * f[3] * two * w[5] / gf[5];
    Real t6 = f[2] * f[2] * w[6] / gf[6];
    Real t7 = f[2] * f[3] * two * w[7] / gf[7];
    Real t8 = f[3] * f[3] * w[8] / gf[8];
    Real n0 = t0 + t0;
    n0 = n0 + t1;
    Real n1 = t1 + t2;
    n1 = n1 + t2;
    n0 = n0 + t3;
    Real n2 = t3;
    n0 = n0 + t4a;
    Real n3 = t4a;
    n1 = n1 + t4b;
    n2 = n2 + t4b;
    n1 = n1 + t5;
    n3 = n3 + t5;
    n2 = n2 + t6;
    n2 = n2 + t6;
    n2 = n2 + t7;
    n3 = n3 + t7;
    n3 = n3 + t8;
    n3 = n3 + t8;
    const Real half = Lanes::splat(0.5);
    next[0] = n0 * half;
    next[1] = n1 * half;
    next[2] = n2 * half;
    next[3] = n3 * half;
}

// The genotype tables as counts and nTyped, with the test of Varnel's
// SelectMarkers: a pair with fewer typed individuals than the four haplotypes
// is rejected. The accepted tables make the pairs of the batch, in order
// (partner[p] is the table of pair p).
inline void loadTables(LaneBatch &b)
{
    for (int k0 = 0; k0 < b.nTables; k0 += width) {
        Real n = Lanes::splat(0.0);
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++) {
            Real c = Lanes::fromInts(&b.tables[k0][g], 9);
            Lanes::store(b.counts[g] + k0, c);
            n = n + c;
        }
        Lanes::store(b.nTyped + k0, n);
        unsigned accepted = Lanes::greater(n, Lanes::splat(3.5));
        for (int lane = 0; lane < width && k0 + lane < b.nTables; lane++)
            b.accepted[k0 + lane] = accepted >> lane & 1;
    }
    b.nPairs = 0;
    for (int k = 0; k < b.nTables; k++) {
        if (!b.accepted[k])
            continue;
        int p = b.nPairs++;
        b.partner[p] = k;
        if (p == k)
            continue;
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++)
            b.counts[g][p] = b.counts[g][k];
        b.nTyped[p] = b.nTyped[k];
    }
    // Lanes past the last pair compute on what they find: let them find a
    // count of individuals that divides without trouble.
    for (int p = b.nPairs; p < kernelBatchCapacity && p < b.nPairs + width; p++)
        b.nTyped[p] = 1.0;
}

// Varnel's weights (count / nTyped) and the log-likelihood of the uniform
// start, sum of count * log(uniform frequency) in genotype order (a genotype
// without individuals adds 0 * log, an exact -0, where Varnel adds nothing).
inline void prepareLanes(LaneBatch &b)
{
    for (int p0 = 0; p0 < b.nPairs; p0 += width) {
        Real n = Lanes::load(b.nTyped + p0);
        Real start = Lanes::splat(0.0);
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++) {
            Real c = Lanes::load(b.counts[g] + p0);
            Lanes::store(b.weights[g] + p0, c / n);
            start = start + c * Lanes::splat(b.uniformLogs[g]);
        }
        Lanes::store(b.start + p0, start);
    }
}

// The lane registers of the EM.
struct EmLanes {
    Real f[4];
    Real gf[9];
    Real w[9];
    Real n;
    Real previous; // log-likelihood of the current frequencies
    Real bound;    // its error bound; 0 where it is Varnel's value itself
    Real steps;
    int pair[maxWidth];
};

inline void startPair(EmLanes &s, const LaneBatch &b, int lane, int p)
{
    s.pair[lane] = p;
    TAVILOR_UNROLLED
    for (int h = 0; h < 4; h++)
        s.f[h] = Lanes::insert(s.f[h], lane, 0.25);
    TAVILOR_UNROLLED
    for (int g = 0; g < 9; g++) {
        s.gf[g] = Lanes::insert(s.gf[g], lane, b.uniform[g]);
        s.w[g] = Lanes::insert(s.w[g], lane, b.weights[g][p]);
    }
    s.n = Lanes::insert(s.n, lane, b.nTyped[p]);
    s.previous = Lanes::insert(s.previous, lane, b.start[p]);
    s.bound = Lanes::insert(s.bound, lane, 0.0);
    s.steps = Lanes::insert(s.steps, lane, 0.0);
}

// Varnel's decision from the exact log-likelihoods for one lane whose bounds
// left it open: true to go on. *now becomes Varnel's log-likelihood after the
// step.
inline bool decideExactly(const LaneBatch &b, int p, const double (*before)[maxWidth],
                          const double (*after)[maxWidth], int lane, double previous, bool exact,
                          double *now)
{
    double counts[9], gfBefore[9], gfAfter[9];
    TAVILOR_UNROLLED
    for (int g = 0; g < 9; g++) {
        counts[g] = b.counts[g][p];
        gfBefore[g] = before[g][lane];
        gfAfter[g] = after[g][lane];
    }
    *now = exactTwoByTwoLogLikelihood(counts, gfAfter);
    double then = exact ? previous : exactTwoByTwoLogLikelihood(counts, gfBefore);
    // Written as a positive test so that a NaN ends the loop, as in Varnel.
    return std::fabs(then - *now) > std::fabs(*now * 1e-6);
}

// Varnel's EM from the uniform start for every pair of the batch. A lane
// whose pair has stopped takes the next pair, so that the lanes stay busy
// until the batch runs out; lanes left without a pair repeat the steps of
// pair 0 harmlessly.
inline void emLanes(LaneBatch &b)
{
    EmLanes s;
    TAVILOR_UNROLLED
    for (int h = 0; h < 4; h++)
        s.f[h] = Lanes::splat(0.25);
    TAVILOR_UNROLLED
    for (int g = 0; g < 9; g++) {
        s.gf[g] = Lanes::splat(b.uniform[g]);
        s.w[g] = Lanes::splat(b.weights[g][0]);
    }
    s.n = Lanes::splat(b.nTyped[0]);
    s.previous = Lanes::splat(b.start[0]);
    s.bound = Lanes::splat(0.0);
    s.steps = Lanes::splat(0.0);
    int nextPair = 0;
    unsigned active = 0;
    for (int lane = 0; lane < width && nextPair < b.nPairs; lane++) {
        startPair(s, b, lane, nextPair++);
        active |= 1u << lane;
    }
    const Real relative = Lanes::splat(1e-6);
    const Real two = Lanes::splat(2.0);
    while (active) {
        Real f[4], gf[9];
        emStep(s.f, s.gf, s.w, f);
        genotypeFrequenciesOf(f, gf);
        Real latest = s.n * approximateLogLikelihood(f, gf[4], s.w, b);

        // Varnel goes on when |previous - latest| > |latest * 1e-6|. Both
        // log-likelihoods lie within their bounds of the approximations;
        // twice the bounds also cover the rounding of this arithmetic.
        Real magnitude = Lanes::magnitude(latest);
        Real bound = logBound(magnitude, s.n, s.n * s.n * s.n);
        Real margin = (s.bound + bound) * two;
        Real difference = Lanes::magnitude(s.previous - latest);
        unsigned more = Lanes::greater(difference - margin, (magnitude + bound * two) * relative);
        unsigned stop = Lanes::greater((magnitude - bound * two) * relative, difference + margin);

        unsigned undecided = active & ~(more | stop);
        if (undecided) {
            alignas(64) double before[9][maxWidth], after[9][maxWidth], previous[maxWidth],
                previousBound[maxWidth];
            TAVILOR_UNROLLED
            for (int g = 0; g < 9; g++) {
                Lanes::store(before[g], s.gf[g]);
                Lanes::store(after[g], gf[g]);
            }
            Lanes::store(previous, s.previous);
            Lanes::store(previousBound, s.bound);
            while (undecided) {
                int lane = lowestLane(undecided);
                undecided &= undecided - 1;
                b.exactDecisions++;
                double now;
                bool goOn = decideExactly(b, s.pair[lane], before, after, lane, previous[lane],
                                          previousBound[lane] == 0.0, &now);
                (goOn ? more : stop) |= 1u << lane;
                latest = Lanes::insert(latest, lane, now);
                bound = Lanes::insert(bound, lane, 0.0);
            }
        }

        TAVILOR_UNROLLED
        for (int h = 0; h < 4; h++)
            s.f[h] = f[h];
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++)
            s.gf[g] = gf[g];
        s.previous = latest;
        s.bound = bound;
        s.steps = s.steps + Lanes::splat(1.0);
        unsigned stopped = active & stop;
        if (!stopped)
            continue;
        // The estimates, and what the last decision knew of their
        // log-likelihood; their genotype frequencies are recomputed later.
        alignas(64) double frequencies[4][maxWidth], logLikelihood[maxWidth],
            logBounds[maxWidth], steps[maxWidth];
        TAVILOR_UNROLLED
        for (int h = 0; h < 4; h++)
            Lanes::store(frequencies[h], f[h]);
        Lanes::store(logLikelihood, latest);
        Lanes::store(logBounds, bound);
        Lanes::store(steps, s.steps);
        while (stopped) {
            int lane = lowestLane(stopped);
            stopped &= stopped - 1;
            int p = s.pair[lane];
            TAVILOR_UNROLLED
            for (int h = 0; h < 4; h++)
                b.frequencies[h][p] = frequencies[h][lane];
            b.logLikelihoodKnown[p] = logBounds[lane] == 0.0 ? 1.0 : 0.0;
            b.logLikelihoodMle[p] = logLikelihood[lane];
            b.steps[p] = steps[lane];
            if (nextPair < b.nPairs)
                startPair(s, b, lane, nextPair++);
            else
                active &= ~(1u << lane);
        }
    }
}

// One haplotype's share of D' (dPrimeShare of pairStatistics.h) in lanes.
inline Real dPrimeShares(Real pA, Real pB, Real diff)
{
    const Real one = Lanes::splat(1.0);
    Real up = Lanes::minimum(pA * (one - pB), pB * (one - pA));
    Real down = Lanes::minimum(pA * pB, (one - pA) * (one - pB));
    unsigned negative = Lanes::greater(Lanes::splat(0.0), diff);
    Real dMax = Lanes::select(negative, down, up);
    Real share = pA * pB * Lanes::magnitude(diff / (dMax + Lanes::splat(1e-30)));
    unsigned negligible = ~Lanes::greater(Lanes::magnitude(diff), Lanes::splat(1e-7));
    return Lanes::select(negligible, Lanes::splat(0.0), share);
}

// Varnel's TheWorks after the EM: the sample allele frequencies, D, D', the
// correlation, and with the test the equilibrium fit and the log-likelihoods
// (the C library's logarithms, in Varnel's order), then chiSq and lod. A
// batch without the test spares those eighteen logarithms per pair and
// leaves chiSq and lod NaN.
inline void statisticsLanes(LaneBatch &b)
{
    const bool test = b.test;
    const Real two = Lanes::splat(2.0);
    for (int p0 = 0; p0 < b.nPairs; p0 += width) {
        Real c[9];
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++)
            c[g] = Lanes::load(b.counts[g] + p0);
        // Allele copies (exact sums of whole numbers) over 2 nTyped; genotype
        // g has code g % 3 + 1 at the first marker, g / 3 + 1 at the second.
        Real twoN = Lanes::splat(2.0) * Lanes::load(b.nTyped + p0);
        Real hom0 = c[0] + c[3] + c[6], het0 = c[1] + c[4] + c[7], alt0 = c[2] + c[5] + c[8];
        Real hom1 = c[0] + c[1] + c[2], het1 = c[3] + c[4] + c[5], alt1 = c[6] + c[7] + c[8];
        Real p0a = (two * hom0 + het0) / twoN, p0b = (het0 + two * alt0) / twoN;
        Real p1a = (two * hom1 + het1) / twoN, p1b = (het1 + two * alt1) / twoN;

        Real q[4];
        TAVILOR_UNROLLED
        for (int h = 0; h < 4; h++)
            q[h] = Lanes::load(b.frequencies[h] + p0);
        Real gf[9];
        if (test) {
            genotypeFrequenciesOf(q, gf);
            TAVILOR_UNROLLED
            for (int g = 0; g < 9; g++)
                Lanes::store(b.genotypeFrequencies[g] + p0, gf[g]);
        }
        Real prod = (q[0] + q[2]) * (q[1] + q[3]) * (q[0] + q[1]) * (q[2] + q[3]);
        unsigned correlated = Lanes::greater(prod, Lanes::splat(1e-7));
        Real D = q[0] * q[3] - q[1] * q[2];
        const Real zero = Lanes::splat(0.0);
        Lanes::store(b.delta + p0, Lanes::select(correlated, D / Lanes::squareRoot(prod), zero));
        Lanes::store(b.delta2 + p0, Lanes::select(correlated, D * D / prod, zero));

        Real dPrime = zero, d = zero, equilibrium[4];
        TAVILOR_UNROLLED
        for (int h = 0; h < 4; h++) {
            Real pA = h % 2 ? p0b : p0a;
            Real pB = h / 2 ? p1b : p1a;
            equilibrium[h] = pA * pB;
            d = q[h] - equilibrium[h];
            dPrime = dPrime + dPrimeShares(pA, pB, d);
        }
        Lanes::store(b.dPrime + p0, dPrime);
        Lanes::store(b.d + p0, d);
        if (!test)
            continue;
        genotypeFrequenciesOf(equilibrium, gf);
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++)
            Lanes::store(b.nullFrequencies[g] + p0, gf[g]);
    }
    if (!test) {
        for (int p = 0; p < b.nPairs; p++)
            b.chiSq[p] = b.lod[p] = NAN;
        return;
    }

    // The exact logarithms, independent calls one after another; 0 stands in
    // for a genotype without individuals, which adds an exact +0 below.
    for (int g = 0; g < 9; g++)
        for (int p = 0; p < b.nPairs; p++) {
            bool counted = b.counts[g][p] != 0.0;
            b.logs[0][g][p] = counted && b.logLikelihoodKnown[p] == 0.0
                                  ? std::log(b.genotypeFrequencies[g][p])
                                  : 0.0;
            b.logs[1][g][p] = counted ? std::log(b.nullFrequencies[g][p]) : 0.0;
        }

    const Real ln10 = Lanes::splat(b.ln10);
    for (int p0 = 0; p0 < b.nPairs; p0 += width) {
        Real mle = Lanes::splat(0.0), null = mle;
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++) {
            Real c = Lanes::load(b.counts[g] + p0);
            mle = mle + c * Lanes::load(b.logs[0][g] + p0);
            null = null + c * Lanes::load(b.logs[1][g] + p0);
        }
        unsigned known = Lanes::greater(Lanes::load(b.logLikelihoodKnown + p0), Lanes::splat(0.0));
        mle = Lanes::select(known, Lanes::load(b.logLikelihoodMle + p0), mle);
        Lanes::store(b.chiSq + p0, two * (mle - null));
        Lanes::store(b.lod + p0, mle / ln10 - null / ln10);
    }
}

// The chi-square tail with one degree of freedom, chidist(max(chiSq, 0), 1)
// of chisq.cpp: its series and its continued fraction in lanes, with the
// same operations, then exp and log of the C library per pair. The pairs are
// sorted into those of the series (x < a + 1) and those of the fraction
// first, so that neither loop runs for lanes of the other.
inline void pValueLanes(LaneBatch &b)
{
    const double a = 0.5;
    const int maxIterations = 100;
    const Real epsilon = Lanes::splat(3.0e-7);
    const Real smallest = Lanes::splat(1.0e-30);
    const Real one = Lanes::splat(1.0), two = Lanes::splat(2.0);

    int nSeries = 0, nFraction = 0;
    for (int p = 0; p < b.nPairs; p++) {
        double x = (b.chiSq[p] > 0.0 ? b.chiSq[p] : 0.0) * 0.5;
        b.tailX[p] = x;
        if (!(x < a + 1.0))
            b.fractionPairs[nFraction++] = p;
        else if (x > 0.0)
            b.seriesPairs[nSeries++] = p;
        else
            b.pValue[p] = 1.0 - 0.0; // P(a, 0) = 0
    }
    alignas(64) double x[maxWidth], factor[maxWidth];

    // P(a, x) by its series.
    for (int k0 = 0; k0 < nSeries; k0 += width) {
        int n = nSeries - k0 < width ? nSeries - k0 : width;
        for (int lane = 0; lane < width; lane++)
            x[lane] = b.tailX[b.seriesPairs[k0 + (lane < n ? lane : 0)]];
        Real xs = Lanes::load(x);
        unsigned running = n == width ? allLanes : (1u << n) - 1;
        Real ap = Lanes::splat(a), del = one / Lanes::splat(a), sum = del, sums = sum;
        for (int i = 1; running && i <= maxIterations; i++) {
            ap = ap + one;
            del = del * (xs / ap);
            sum = sum + del;
            unsigned done = running & Lanes::greater(Lanes::magnitude(sum) * epsilon,
                                                     Lanes::magnitude(del));
            sums = Lanes::select(done, sum, sums);
            running &= ~done;
        }
        if (running)
            throw EngineError("a too large, ITMAX too small in gamma series routine (gser)");
        Lanes::store(factor, sums);
        for (int lane = 0; lane < n; lane++) {
            double xl = x[lane];
            b.pValue[b.seriesPairs[k0 + lane]] =
                1.0 - factor[lane] * std::exp(-xl + a * std::log(xl) - b.lnGammaHalf);
        }
    }

    // Q(a, x) by the continued fraction (modified Lentz).
    for (int k0 = 0; k0 < nFraction; k0 += width) {
        int n = nFraction - k0 < width ? nFraction - k0 : width;
        for (int lane = 0; lane < width; lane++)
            x[lane] = b.tailX[b.fractionPairs[k0 + (lane < n ? lane : 0)]];
        Real xs = Lanes::load(x);
        unsigned running = n == width ? allLanes : (1u << n) - 1;
        Real bb = xs + one - Lanes::splat(a);
        Real c = one / smallest;
        Real d = one / bb;
        Real h = d, hs = h;
        for (int i = 1; running && i <= maxIterations; i++) {
            Real an = Lanes::splat(-i * (i - a));
            bb = bb + two;
            d = an * d + bb;
            d = Lanes::select(Lanes::greater(smallest, Lanes::magnitude(d)), smallest, d);
            c = bb + an / c;
            c = Lanes::select(Lanes::greater(smallest, Lanes::magnitude(c)), smallest, c);
            d = one / d;
            Real del = d * c;
            h = h * del;
            unsigned done = running & Lanes::greater(epsilon, Lanes::magnitude(del - one));
            hs = Lanes::select(done, h, hs);
            running &= ~done;
        }
        if (running)
            throw EngineError("a too large, ITMAX too small in gamma countinued fraction (gcf)");
        Lanes::store(factor, hs);
        for (int lane = 0; lane < n; lane++) {
            double xl = x[lane];
            b.pValue[b.fractionPairs[k0 + lane]] =
                std::exp(-xl + a * std::log(xl) - b.lnGammaHalf) * factor[lane];
        }
    }
}

// The fit at the maximum (exactFit.cpp) in lanes for the pairs whose phase
// cubic G has no turning point inside (0, 1), the vast majority: G falls
// through [0, 1] once, and its root is the maximum. Each lane makes
// fitPairAtMaximum's operations in its order (the cubic's coefficients,
// Newton's method kept inside its bracket from one EM step off the middle,
// the statistics, the log-likelihood ratio with the C library's logarithms,
// the p-value),
// so that a pair gets the same numbers in lanes as alone; the other pairs,
// and those without two typed classes at a marker, are left to
// fitPairAtMaximum.
inline void maximumLanes(LaneBatch &b)
{
    const Real zero = Lanes::splat(0.0), one = Lanes::splat(1.0), two = Lanes::splat(2.0);
    const Real half = Lanes::splat(0.5), six = Lanes::splat(6.0);
    alignas(64) double ratios[5][maxWidth], copies[5][maxWidth];
    for (int p0 = 0; p0 < b.nPairs; p0 += width) {
        int nLanes = b.nPairs - p0 < width ? b.nPairs - p0 : width;
        Real t[9];
        TAVILOR_UNROLLED
        for (int g = 0; g < 9; g++)
            t[g] = Lanes::load(b.counts[g] + p0);
        Real n[4] = {two * t[0] + t[1] + t[3], two * t[2] + t[1] + t[5],
                     two * t[6] + t[3] + t[7], two * t[8] + t[5] + t[7]};
        Real h = t[4];
        Real twoN = two * Lanes::load(b.nTyped + p0);
        Real hom0 = t[0] + t[3] + t[6], het0 = t[1] + t[4] + t[7], alt0 = t[2] + t[5] + t[8];
        Real hom1 = t[0] + t[1] + t[2], het1 = t[3] + t[4] + t[5], alt1 = t[6] + t[7] + t[8];
        Real p0a = (two * hom0 + het0) / twoN, p0b = (het0 + two * alt0) / twoN;
        Real p1a = (two * hom1 + het1) / twoN, p1b = (het1 + two * alt1) / twoN;

        // The phase cubic where h > 0 (h = 1 stands in elsewhere, unused).
        unsigned phased = Lanes::greater(h, zero);
        Real inverseH = one / Lanes::select(phased, h, one);
        Real a0 = n[0] * inverseH, a3 = n[3] * inverseH;
        Real b1 = n[1] * inverseH + one, b2 = n[2] * inverseH + one;
        Real c1 = a0 + a3 - a0 * a3 - b1 * b2, c2 = one - a0 - a3 + b1 + b2;
        // Turning points inside (0, 1): the pair is fitted alone.
        Real discriminant = c2 * c2 + six * c1;
        unsigned turning = Lanes::greater(discriminant, zero);
        Real root = Lanes::squareRoot(Lanes::select(turning, discriminant, zero));
        unsigned upward = ~Lanes::greater(zero, c2);
        Real big = (c2 + Lanes::select(upward, root, zero - root)) / six;
        unsigned bigNonZero = Lanes::greater(big, zero) | Lanes::greater(zero, big);
        Real other = Lanes::select(bigNonZero,
                                   (zero - c1) / (six * Lanes::select(bigNonZero, big, one)),
                                   zero);
        auto inside = [&](Real v) { return Lanes::greater(v, zero) & Lanes::greater(one, v); };
        unsigned alone = phased & turning & (inside(big) | inside(other));

        auto value = [&](Real u) {
            return (one - u) * (a0 + u) * (a3 + u) - u * (b1 - u) * (b2 - u);
        };
        auto slope = [&](Real u) { return c1 + two * c2 * u - six * u * u; };
        Real u = zero;
        unsigned running = phased & ~alone & ((1u << nLanes) - 1);
        Real valueLo = value(zero), valueHi = value(one);
        unsigned rootAtZero = running & ~(Lanes::greater(valueLo, zero) |
                                         Lanes::greater(zero, valueLo));
        running &= ~rootAtZero;
        unsigned rootAtOne = running & ~(Lanes::greater(valueHi, zero) |
                                        Lanes::greater(zero, valueHi));
        running &= ~rootAtOne;
        u = Lanes::select(rootAtOne, one, u);
        Real lo = zero, hi = one;
        Real middle = half * (lo + hi);
        Real inPhase = (a0 + middle) * (a3 + middle), outOfPhase = (b1 - middle) * (b2 - middle);
        Real start = inPhase / (inPhase + outOfPhase);
        Real current = Lanes::select(Lanes::greater(start, lo) & Lanes::greater(hi, start), start,
                                     middle);
        for (int iteration = 0; running && iteration < 100; iteration++) {
            Real g = value(current);
            unsigned positive = Lanes::greater(g, zero), negative = Lanes::greater(zero, g);
            unsigned found = running & ~(positive | negative);
            u = Lanes::select(found, current, u);
            running &= ~found;
            lo = Lanes::select(positive, current, lo);
            hi = Lanes::select(negative, current, hi);
            Real step = g / slope(current);
            Real next = current - step;
            unsigned within = Lanes::greater(next, lo) & Lanes::greater(hi, next);
            next = Lanes::select(within, next, half * (lo + hi));
            step = Lanes::select(within, step, one);
            unsigned done = running & (~Lanes::greater(Lanes::magnitude(step),
                                                       Lanes::splat(phaseStepTolerance)) |
                                       ~Lanes::greater(hi - lo, Lanes::splat(1e-15)));
            u = Lanes::select(done, next, u);
            running &= ~done;
            current = Lanes::select(running, next, current);
        }
        u = Lanes::select(running, current, u);

        // The haplotype frequencies at u, divided as the allele frequencies.
        Real inPhaseCopies = h * u, outOfPhaseCopies = h * (one - u);
        Real q[4] = {(n[0] + inPhaseCopies) / twoN, (n[1] + outOfPhaseCopies) / twoN,
                     (n[2] + outOfPhaseCopies) / twoN, (n[3] + inPhaseCopies) / twoN};
        Real prod = (q[0] + q[2]) * (q[1] + q[3]) * (q[0] + q[1]) * (q[2] + q[3]);
        unsigned correlated = Lanes::greater(prod, Lanes::splat(1e-7));
        Real D = q[0] * q[3] - q[1] * q[2];
        Real safeProd = Lanes::select(correlated, prod, one);
        Lanes::store(b.delta + p0,
                     Lanes::select(correlated, D / Lanes::squareRoot(safeProd), zero));
        Lanes::store(b.delta2 + p0, Lanes::select(correlated, D * D / safeProd, zero));
        Real dPrime = zero, d = zero, equilibrium[4];
        TAVILOR_UNROLLED
        for (int k = 0; k < 4; k++) {
            Real pA = k % 2 ? p0b : p0a;
            Real pB = k / 2 ? p1b : p1a;
            equilibrium[k] = pA * pB;
            d = q[k] - equilibrium[k];
            dPrime = dPrime + dPrimeShares(pA, pB, d);
        }
        Lanes::store(b.dPrime + p0, dPrime);
        Lanes::store(b.d + p0, d);
        Lanes::store(b.steps + p0, zero);
        if (b.test) {
            // L(q) - L(e) term by term, the C library's logarithms per pair.
            TAVILOR_UNROLLED
            for (int k = 0; k < 4; k++) {
                unsigned counted = Lanes::greater(n[k], zero);
                Lanes::store(ratios[k], Lanes::select(counted, q[k], one) /
                                            Lanes::select(counted, equilibrium[k], one));
                Lanes::store(copies[k], n[k]);
            }
            Real qq = q[0] * q[3] + q[1] * q[2];
            Real ee = equilibrium[0] * equilibrium[3] + equilibrium[1] * equilibrium[2];
            Lanes::store(ratios[4],
                         Lanes::select(phased, qq, one) / Lanes::select(phased, ee, one));
            Lanes::store(copies[4], h);
            for (int lane = 0; lane < nLanes; lane++) {
                double sum = 0.0;
                for (int k = 0; k < 5; k++)
                    if (copies[k][lane] != 0.0)
                        sum += copies[k][lane] * std::log(ratios[k][lane]);
                b.chiSq[p0 + lane] = 2.0 * sum;
                b.lod[p0 + lane] = sum / b.ln10;
                b.pValue[p0 + lane] = oneDegreePValue(2.0 * sum);
            }
        } else {
            const Real none = Lanes::splat(std::numeric_limits<double>::quiet_NaN());
            Lanes::store(b.chiSq + p0, none);
            Lanes::store(b.lod + p0, none);
            Lanes::store(b.pValue + p0, none);
        }
        for (unsigned rest = alone & ((1u << nLanes) - 1); rest; rest &= rest - 1)
            fitPairAtMaximum(b, p0 + lowestLane(rest), b.test);
    }
}

inline void approximateLogs(const LaneBatch &b, const double *x, int n, double *out)
{
    for (int i0 = 0; i0 < n; i0 += width) {
        alignas(64) double in[maxWidth], result[maxWidth];
        for (int lane = 0; lane < width; lane++)
            in[lane] = x[i0 + lane < n ? i0 + lane : i0];
        Lanes::store(result, Lanes::logApprox(Lanes::load(in), b));
        for (int lane = 0; lane < width && i0 + lane < n; lane++)
            out[i0 + lane] = result[lane];
    }
}

inline void fitInLanes(LaneBatch &b)
{
    loadTables(b);
    if (b.nPairs == 0)
        return;
    if (b.atMaximum) {
        maximumLanes(b);
        return;
    }
    prepareLanes(b);
    emLanes(b);
    statisticsLanes(b);
    if (b.test)
        pValueLanes(b);
    else
        for (int p = 0; p < b.nPairs; p++)
            b.pValue[p] = NAN;
}
