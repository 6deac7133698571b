#include "ldengine/dPrimeBounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// How the bounds are found without the likelihood of every grid point.
//
// Up to a constant, log L(x) = S(x) + n4 log Q(x): S(x) = sum_h c_h log q_h(x)
// over the four haplotypes, c_h the copies of haplotype h in the eight
// genotypes whose phase is known (their genotype probabilities are products
// of two haplotype frequencies), and Q(x) = q0 q3 + q1 q2 for the n4 double
// heterozygotes. Every q_h is affine in x, so S is concave, and Q is a convex
// quadratic (its x^2 coefficient is 2 Dmax^2). Hence, for the grid points on
// one side of an evaluated point x_k,
//   S(x) <= S(x_k) + S'(x_k) (x - x_k)          (the tangent lies above S)
//   Q(x) <= max(Q(x_k), Q(end of that side))    (a convex function's maximum)
// and the likelihood of all of them together is at most a geometric sum
// (when the tangent falls away from x_k) or their number times the largest
// tangent value. The walk starts at the grid point of the pair's estimate of
// D' and grows the evaluated run of points by blocks, on the side whose
// unseen points may hold more likelihood. Once they may hold at most 2% of
// what has been seen, the rule is applied twice, with the unseen mass of each
// side counted in full and not at all: when both give the same bounds, they
// are the full grid's (its shares lie between the two); when they do not,
// the walk goes on, up to the full grid. Only a share within rounding of 5%
// or 95% could make the walk and the full grid differ.

namespace {

const int gridSteps = 100;
const int gridPoints = gridSteps + 1;
const double lowerShare = 0.05;
const double upperShare = 0.95;
// The rule is tried once the unseen points may hold at most this share of
// the likelihood seen.
const double ruleShare = 0.02;
// Likelihoods are rescaled when one exceeds the reference by this (in log).
const double rescaleAbove = 300.0;
const double infinity = std::numeric_limits<double>::infinity();

struct GridModel {
    double copies[4];   // c_h
    double doubleHeterozygotes;
    double equilibrium[4];
    double shift[4];    // q_h(x) = equilibrium[h] + shift[h] x
    double logQAt[2];   // log Q(0) and log Q(1), when there are double heterozygotes
};

struct GridPoint {
    double logLikelihood; // S + n4 log Q
    double haplotypePart; // S
    double slope;         // S'
    double logQ;
};

GridPoint evaluate(const GridModel &model, int k)
{
    double x = k / static_cast<double>(gridSteps);
    double q[4];
    GridPoint point{0.0, 0.0, 0.0, 0.0};
    for (int h = 0; h < 4; h++) {
        q[h] = model.equilibrium[h] + model.shift[h] * x;
        if (model.copies[h] == 0.0)
            continue;
        if (q[h] > 0.0) {
            point.haplotypePart += model.copies[h] * std::log(q[h]);
            point.slope += model.copies[h] * model.shift[h] / q[h];
        } else {
            point.haplotypePart = -infinity;
        }
    }
    point.logLikelihood = point.haplotypePart;
    if (model.doubleHeterozygotes > 0.0) {
        point.logQ = std::log(q[0] * q[3] + q[1] * q[2]);
        point.logLikelihood += model.doubleHeterozygotes * point.logQ;
    }
    return point;
}

// The log of an upper bound on the likelihood of all grid points beyond x_k
// (right: k + 1 .. 100; left: 0 .. k - 1), -infinity when there are none,
// +infinity when the point gives no bound (its likelihood is 0). With i the
// number of steps from x_k and u = +-i / 100, two bounds hold:
//   far:  log L <= S(x_k) + S'(x_k) u + n4 log max(Q(x_k), Q(end))
//   near: log L <= log L(x_k) + a i + c i^2, from log y <= log y0 + y / y0 - 1
//         and Q(x_k + u) - Q(x_k) = Q'(x_k) u + 2 Dmax^2 u^2 exactly.
// Near is the tighter while c i is small next to -a: up to i* = -a / (2 c)
// its terms are at most exp(a i / 2), a geometric sum; far bounds the rest.
double logTailBound(const GridModel &model, const GridPoint &point, int k, bool right)
{
    int points = right ? gridSteps - k : k;
    if (points == 0)
        return -infinity;
    if (!std::isfinite(point.haplotypePart))
        return infinity;
    double direction = right ? 1.0 : -1.0;
    double n4 = model.doubleHeterozygotes;
    double largestLogQ = 0.0, a = direction * point.slope / gridSteps, c = 0.0;
    if (n4 > 0.0) {
        largestLogQ = n4 * std::fmax(point.logQ, model.logQAt[right ? 1 : 0]);
        double x = k / static_cast<double>(gridSteps), q[4];
        for (int h = 0; h < 4; h++)
            q[h] = model.equilibrium[h] + model.shift[h] * x;
        double pairs = q[0] * q[3] + q[1] * q[2];
        double slope = model.shift[0] * q[3] + model.shift[3] * q[0] + model.shift[1] * q[2] +
                       model.shift[2] * q[1];
        a += direction * n4 * slope / (gridSteps * pairs);
        c = n4 * 2.0 * model.shift[0] * model.shift[0] / (gridSteps * gridSteps * pairs);
    }
    // The rounding of the sums of logarithms and of the series, far below
    // the margins used.
    double slack = 1e-9 + 1e-12 * (std::fabs(point.haplotypePart) + std::fabs(largestLogQ));
    double farBase = point.haplotypePart + largestLogQ + slack;
    double farStep = direction * point.slope / gridSteps;
    // steps 1 .. nearSteps by the near bound, the others by the far one
    int nearSteps = 0;
    double nearSum = 0.0; // relative to L(x_k)
    if (a < 0.0) {
        double limit = c > 0.0 ? -a / (2.0 * c) : static_cast<double>(points);
        nearSteps = static_cast<int>(std::fmin(limit, static_cast<double>(points)));
        if (nearSteps > 0)
            nearSum = 1.0 / std::expm1(-a / 2.0);
    }
    int farSteps = points - nearSteps;
    double logFar = -infinity;
    if (farSteps > 0) {
        double first = farBase + farStep * (nearSteps + 1);
        logFar = farStep < 0.0 ? first - std::log(-std::expm1(farStep))
                               : first + farStep * (farSteps - 1) + std::log(static_cast<double>(farSteps));
    }
    if (nearSteps == 0)
        return logFar;
    double nearLog = point.logLikelihood + slack + std::log(nearSum);
    double larger = std::fmax(nearLog, logFar);
    return larger + std::log1p(std::exp(std::fmin(nearLog, logFar) - larger));
}

// Near an evaluated point x_a, each log q_h(x_a + j / 100) - log q_h(x_a) =
// log(1 + t_h j), t_h = shift_h / (100 q_h(x_a)), and log Q(x_a + j / 100) -
// log Q(x_a) = log(1 + alpha j + beta j^2) are power series in j, so that
// log L(x_{a+j}) - log L(x_a) is one polynomial of degree seriesTerms in j,
// cheaper than five logarithms. For |j| <= reach, where every |t_h j| and
// every |j / z| (z a root of 1 + alpha j + beta j^2) is at most seriesRatio,
// each series' remainder is below seriesRatio^19 / (19 (1 - seriesRatio)) <
// 3e-17 per copy of a haplotype (two per double heterozygote): the polynomial
// is within 1e-16 n of log L, less than the rounding of the sums of logarithms
// (n typed individuals, each of whose log-likelihood terms exceeds 1 in
// magnitude wherever the likelihood counts).
const int seriesTerms = 18;
const double seriesRatio = 0.15;
// 1 / m, m <= seriesTerms (a division per term would cost more than the rest)
const double inverse[seriesTerms + 1] = {
    0.0,      1.0,      1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,  1.0 / 6,
    1.0 / 7,  1.0 / 8,  1.0 / 9,  1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13,
    1.0 / 14, 1.0 / 15, 1.0 / 16, 1.0 / 17, 1.0 / 18};

// What the series at x_k need and how far they reach, without a logarithm.
struct Local {
    double q[4];
    double t[4];
    double alpha, beta;
    int reach;
};

Local localAt(const GridModel &model, int k)
{
    Local local;
    double x = k / static_cast<double>(gridSteps);
    double largest = 0.0;
    for (int h = 0; h < 4; h++) {
        local.q[h] = model.equilibrium[h] + model.shift[h] * x;
        local.t[h] = model.copies[h] > 0.0 ? model.shift[h] / (gridSteps * local.q[h]) : 0.0;
        largest = std::fmax(largest, std::fabs(local.t[h]));
    }
    local.alpha = local.beta = 0.0;
    if (model.doubleHeterozygotes > 0.0) {
        const double *q = local.q;
        double q0 = q[0] * q[3] + q[1] * q[2];
        double q1 = model.shift[0] * q[3] + model.shift[3] * q[0] + model.shift[1] * q[2] +
                    model.shift[2] * q[1];
        double q2 = model.shift[0] * model.shift[3] + model.shift[1] * model.shift[2];
        local.alpha = q1 / (gridSteps * q0);
        local.beta = q2 / (gridSteps * gridSteps * q0);
        // 1 / |z| of the root nearest 0 (beta > 0: complex roots share a modulus)
        double discriminant = local.alpha * local.alpha - 4.0 * local.beta;
        largest = std::fmax(largest, discriminant < 0.0
                                         ? std::sqrt(local.beta)
                                         : (std::fabs(local.alpha) + std::sqrt(discriminant)) / 2.0);
    }
    // A NaN or an infinity (a frequency 0 at x = 1) gives no reach.
    local.reach = largest <= seriesRatio / gridSteps
                      ? gridSteps
                      : (largest > 0.0 ? static_cast<int>(seriesRatio / largest) : 0);
    if (!(local.reach >= 0))
        local.reach = 0;
    return local;
}

struct Expansion {
    int anchor;
    int reach;
    GridPoint at;
    double haplotype[seriesTerms + 1]; // of S: coefficient m of j^m
    double pairs[seriesTerms + 1];     // of log Q
    double both[seriesTerms + 1];      // of log L = S + n4 log Q
};

Expansion expandAround(const GridModel &model, int anchor, const Local &local)
{
    Expansion e;
    e.anchor = anchor;
    e.reach = local.reach;
    e.at = evaluate(model, anchor);
    double alpha = local.alpha, beta = local.beta;
    double power[4] = {1.0, 1.0, 1.0, 1.0};
    for (int m = 0; m <= seriesTerms; m++)
        e.haplotype[m] = e.pairs[m] = e.both[m] = 0.0;
    // Without reach (where some t_h may not be finite) the polynomial stays
    // 0, which is right at the anchor itself.
    for (int m = 1; m <= seriesTerms && e.reach > 0; m++) {
        double sum = 0.0;
        for (int h = 0; h < 4; h++) {
            power[h] *= local.t[h];
            sum += model.copies[h] * power[h];
        }
        e.haplotype[m] = (m % 2 ? sum : -sum) * inverse[m];
        if (m == 1)
            e.pairs[m] = alpha;
        else if (m == 2)
            e.pairs[m] = beta - alpha * alpha / 2.0;
        else
            e.pairs[m] =
                -(alpha * (m - 1) * e.pairs[m - 1] + beta * (m - 2) * e.pairs[m - 2]) * inverse[m];
        e.both[m] = e.haplotype[m] + model.doubleHeterozygotes * e.pairs[m];
    }
    return e;
}

inline double polynomial(const double *coefficients, double j)
{
    double sum = coefficients[seriesTerms];
    for (int m = seriesTerms - 1; m >= 0; m--)
        sum = sum * j + coefficients[m];
    return sum;
}

// The polynomial c (degree seriesTerms) at j = first, first + 1, ...,
// first + n - 1, into out[0 .. n - 1] (out has room for lanes - 1 more):
// Horner's rule on lanes of points at once, chains that do not wait for one
// another.
#if defined(__GNUC__) || defined(__clang__)
const int lanes = 2;
typedef double Lane __attribute__((vector_size(lanes * sizeof(double))));
void polynomialAt(const double *c, int first, int n, double *out)
{
    for (int i0 = 0; i0 < n; i0 += lanes) {
        Lane j = {double(first + i0), double(first + i0 + 1)};
        Lane sum = j * 0.0 + c[seriesTerms];
        for (int m = seriesTerms - 1; m >= 0; m--)
            sum = sum * j + c[m];
        std::memcpy(out + i0, &sum, sizeof sum);
    }
}
#else
const int lanes = 1;
void polynomialAt(const double *c, int first, int n, double *out)
{
    for (int i = 0; i < n; i++)
        out[i] = polynomial(c, first + i);
}
#endif

// The grid point anchor + j of an expansion (|j| <= reach), with S, S' and
// log Q from their series, for the tail bounds.
GridPoint pointOf(const Expansion &e, int j)
{
    if (j == 0)
        return e.at;
    GridPoint point;
    point.logLikelihood = e.at.logLikelihood + polynomial(e.both, j);
    point.haplotypePart = e.at.haplotypePart + polynomial(e.haplotype, j);
    point.logQ = e.at.logQ + polynomial(e.pairs, j);
    double slope = 0.0; // dS / dj
    for (int m = seriesTerms; m >= 1; m--)
        slope = slope * j + m * e.haplotype[m];
    point.slope = slope * gridSteps;
    return point;
}

// The rule on the likelihoods w (0 where not evaluated) with the unseen mass
// of the left side (points below first) at most leftMass and of the right
// side (points above last) at most rightMass: true, with the indices of the
// bounds, when every split of the unseen mass gives the same bounds.
bool applyRule(const double *w, double total, double leftMass, double rightMass, int last,
               int *lowerIndex, int *upperIndex)
{
    double most = total + leftMass + rightMass;
    int lowerMost = -1, lowerLeast = -1, upperMost = -1, upperLeast = -1;
    double below = 0.0; // evaluated likelihood strictly below x_k
    // Every share grows with k: the lower indices are those of the last k
    // that passes, the upper ones of the first.
    for (int k = 0; k < gridPoints && upperLeast < 0; k++) {
        double unseenBelow = leftMass + (k > last + 1 ? rightMass : 0.0);
        if (below <= lowerShare * most)
            lowerMost = k;
        if (below + unseenBelow <= lowerShare * total)
            lowerLeast = k;
        double atOrBelow = below + w[k];
        double unseenAtOrBelow = leftMass + (k > last ? rightMass : 0.0);
        if (upperMost < 0 && atOrBelow + unseenAtOrBelow >= upperShare * total)
            upperMost = k;
        if (atOrBelow >= upperShare * most)
            upperLeast = k;
        below = atOrBelow;
    }
    *lowerIndex = lowerMost;
    *upperIndex = upperLeast;
    return lowerMost == lowerLeast && upperMost == upperLeast && upperLeast >= 0;
}

} // namespace

void dPrimeBounds(const int table[9], double d, double *lower, double *upper)
{
    const double notDefined = std::numeric_limits<double>::quiet_NaN();
    *lower = notDefined;
    *upper = notDefined;
    double n[9];
    double nTyped = 0.0;
    for (int g = 0; g < 9; g++) {
        n[g] = table[g];
        nTyped += n[g];
    }
    if (std::isnan(d) || !(nTyped > 0.0))
        return;

    // Sample allele frequencies as the fit computes them; genotype g has code
    // g % 3 + 1 at the first marker and g / 3 + 1 at the second.
    double twoN = 2.0 * nTyped;
    double hom0 = n[0] + n[3] + n[6], het0 = n[1] + n[4] + n[7], alt0 = n[2] + n[5] + n[8];
    double hom1 = n[0] + n[1] + n[2], het1 = n[3] + n[4] + n[5], alt1 = n[6] + n[7] + n[8];
    double p0a = (2.0 * hom0 + het0) / twoN, p0b = (het0 + 2.0 * alt0) / twoN;
    double p1a = (2.0 * hom1 + het1) / twoN, p1b = (het1 + 2.0 * alt1) / twoN;

    GridModel model;
    model.equilibrium[0] = p0a * p1a;
    model.equilibrium[1] = p0b * p1a;
    model.equilibrium[2] = p0a * p1b;
    model.equilibrium[3] = p0b * p1b;
    bool positive = d >= 0.0;
    // Dmax is one of the equilibrium frequencies itself, so that the
    // haplotype it limits has frequency exactly 0 at x = 1.
    double dMax = positive ? std::fmin(model.equilibrium[1], model.equilibrium[2])
                           : std::fmin(model.equilibrium[0], model.equilibrium[3]);
    if (!(dMax > 0.0))
        return;
    double sign = positive ? 1.0 : -1.0;
    model.shift[0] = sign * dMax;
    model.shift[1] = -sign * dMax;
    model.shift[2] = -sign * dMax;
    model.shift[3] = sign * dMax;
    model.copies[0] = 2.0 * n[0] + n[1] + n[3];
    model.copies[1] = n[1] + 2.0 * n[2] + n[5];
    model.copies[2] = n[3] + 2.0 * n[6] + n[7];
    model.copies[3] = n[5] + n[7] + 2.0 * n[8];
    model.doubleHeterozygotes = n[4];
    model.logQAt[0] = model.logQAt[1] = 0.0;
    if (n[4] > 0.0)
        for (int end = 0; end < 2; end++) {
            double q[4];
            for (int h = 0; h < 4; h++)
                q[h] = model.equilibrium[h] + model.shift[h] * end;
            model.logQAt[end] = std::log(q[0] * q[3] + q[1] * q[2]);
        }

    // The walk: the likelihoods w of the points lo..hi, relative to
    // exp(reference), grown by blocks on the side whose unseen points may
    // hold more, until the rule can tell the bounds.
    double w[gridPoints] = {};
    double estimate = std::fmin(std::fabs(d) / dMax, 1.0);
    // Below 1, where every likelihood is positive, so that the reference is.
    int start = std::min(static_cast<int>(std::lround(estimate * gridSteps)), gridSteps - 1);
    GridPoint ends[2];
    ends[0] = ends[1] = evaluate(model, start);
    double reference = ends[0].logLikelihood;
    w[start] = 1.0;
    double total = 1.0;
    int lo = start, hi = start;
    double logUnseen[2] = {logTailBound(model, ends[0], lo, false),
                           logTailBound(model, ends[1], hi, true)};
    int lowerIndex, upperIndex;
    for (;;) {
        double unseen[2] = {std::exp(logUnseen[0] - reference),
                            std::exp(logUnseen[1] - reference)};
        if (unseen[0] + unseen[1] <= ruleShare * total &&
            applyRule(w, total, unseen[0], unseen[1], hi, &lowerIndex, &upperIndex))
            break;
        if (lo == 0 && hi == gridSteps) { // the full grid
            applyRule(w, total, 0.0, 0.0, hi, &lowerIndex, &upperIndex);
            break;
        }
        bool right = hi < gridSteps && (lo == 0 || unseen[1] >= unseen[0]);
        int side = right ? 1 : 0;
        // The next points by the expansion around a point as far out as
        // the reach from the nearest unseen point allows, back to that point.
        int next = right ? hi + 1 : lo - 1;
        Local local = localAt(model, next);
        int anchor = next;
        if (local.reach > 1) {
            int out = right ? std::min(next + local.reach / 2, gridSteps)
                            : std::max(next - local.reach / 2, 0);
            Local further = localAt(model, out);
            if (std::abs(out - next) <= further.reach) {
                anchor = out;
                local = further;
            }
        }
        Expansion e = expandAround(model, anchor, local);
        int from = right ? next : std::max(e.anchor - e.reach, 0);
        int to = right ? std::min(e.anchor + e.reach, gridSteps) : next;
        int n = to - from + 1;
        double logLikelihood[gridPoints + lanes];
        polynomialAt(e.both, from - e.anchor, n, logLikelihood);
        for (int i = 0; i < n; i++) {
            // exact at the anchor, where the polynomial is 0
            double value = e.at.logLikelihood + logLikelihood[i];
            if (value > reference + rescaleAbove) {
                // Keep the likelihoods finite: only their ratios count.
                double factor = std::exp(reference - value);
                for (int j = 0; j < gridPoints; j++)
                    w[j] *= factor;
                total *= factor;
                reference = value;
            }
            w[from + i] = std::exp(value - reference);
            total += w[from + i];
        }
        if (right) {
            hi = to;
            ends[1] = pointOf(e, hi - e.anchor);
        } else {
            lo = from;
            ends[0] = pointOf(e, lo - e.anchor);
        }
        logUnseen[side] = logTailBound(model, ends[side], right ? hi : lo, right);
    }
    *lower = lowerIndex / static_cast<double>(gridSteps);
    *upper = upperIndex / static_cast<double>(gridSteps);
}
