#include "ldengine/dPrimeBounds.h"
#include "ldengine/kernelBatch.h"

#include <algorithm>
#include <cmath>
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
//   log Q(x) <= log Q(x_k) + Q(x) / Q(x_k) - 1  (Q(x) a known quadratic)
// and the likelihood of all of them together is at most a sum of geometric
// series (logTailBound) or their number times the largest bound. The walk
// starts at the grid point of the pair's estimate of D' and grows the
// evaluated run of points by blocks of gridBlock points (in the vector lanes
// of the kernel's path, gridLanes.h), on the side whose unseen points may
// hold more likelihood. Once they may hold at most 2% of what has been
// seen, the rule is applied twice, with the unseen mass of each
// side counted in full and not at all: when both give the same bounds, they
// are the full grid's (its shares lie between the two); when they do not,
// the walk goes on, up to the full grid. Only a share within rounding of 5%
// or 95% could make the walk and the full grid differ.

const double gridValuesOfX[gridSteps + 1 + 16] = {
    0 / 100.0, 1 / 100.0, 2 / 100.0, 3 / 100.0, 4 / 100.0, 5 / 100.0, 6 / 100.0, 7 / 100.0,
    8 / 100.0, 9 / 100.0, 10 / 100.0, 11 / 100.0, 12 / 100.0, 13 / 100.0, 14 / 100.0,
    15 / 100.0, 16 / 100.0, 17 / 100.0, 18 / 100.0, 19 / 100.0, 20 / 100.0, 21 / 100.0,
    22 / 100.0, 23 / 100.0, 24 / 100.0, 25 / 100.0, 26 / 100.0, 27 / 100.0, 28 / 100.0,
    29 / 100.0, 30 / 100.0, 31 / 100.0, 32 / 100.0, 33 / 100.0, 34 / 100.0, 35 / 100.0,
    36 / 100.0, 37 / 100.0, 38 / 100.0, 39 / 100.0, 40 / 100.0, 41 / 100.0, 42 / 100.0,
    43 / 100.0, 44 / 100.0, 45 / 100.0, 46 / 100.0, 47 / 100.0, 48 / 100.0, 49 / 100.0,
    50 / 100.0, 51 / 100.0, 52 / 100.0, 53 / 100.0, 54 / 100.0, 55 / 100.0, 56 / 100.0,
    57 / 100.0, 58 / 100.0, 59 / 100.0, 60 / 100.0, 61 / 100.0, 62 / 100.0, 63 / 100.0,
    64 / 100.0, 65 / 100.0, 66 / 100.0, 67 / 100.0, 68 / 100.0, 69 / 100.0, 70 / 100.0,
    71 / 100.0, 72 / 100.0, 73 / 100.0, 74 / 100.0, 75 / 100.0, 76 / 100.0, 77 / 100.0,
    78 / 100.0, 79 / 100.0, 80 / 100.0, 81 / 100.0, 82 / 100.0, 83 / 100.0, 84 / 100.0,
    85 / 100.0, 86 / 100.0, 87 / 100.0, 88 / 100.0, 89 / 100.0, 90 / 100.0, 91 / 100.0,
    92 / 100.0, 93 / 100.0, 94 / 100.0, 95 / 100.0, 96 / 100.0, 97 / 100.0, 98 / 100.0,
    99 / 100.0, 100 / 100.0,
};

namespace {

const int gridSize = gridSteps + 1;
const double lowerShare = 0.05;
const double upperShare = 0.95;
// The rule is tried once the unseen points may hold at most this share of
// the likelihood seen.
const double ruleShare = 0.02;
// Likelihoods are rescaled when one exceeds the reference by this (in log).
const double rescaleAbove = 300.0;
const double infinity = std::numeric_limits<double>::infinity();

// The log of an upper bound on the likelihood of all grid points beyond x_k
// (right: k + 1 .. 100; left: 0 .. k - 1), -infinity when there are none,
// +infinity when the point gives no bound (its likelihood is 0). With i the
// number of steps from x_k and u = +-i / 100, two bounds hold:
//   far:  log L <= S(x_k) + S'(x_k) u + n4 log max(Q(x_k), Q(end))
//   near: log L <= log L(x_k) + a i + c i^2, from log y <= log y0 + y / y0 - 1
//         and Q(x_k + u) - Q(x_k) = Q'(x_k) u + 2 Dmax^2 u^2 exactly.
// Near is the tighter while c i is small next to -a: up to i* = -a / (2 c)
// its terms are at most exp(a i / 2), a geometric sum; far bounds the rest.
double logTailBound(const GridModel &model, const GridValues &point, int k, bool right)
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
        double q[4];
        for (int h = 0; h < 4; h++)
            q[h] = model.equilibrium[h] + model.shift[h] * gridValuesOfX[k];
        double pairs = q[0] * q[3] + q[1] * q[2];
        double slope = model.shift[0] * q[3] + model.shift[3] * q[0] + model.shift[1] * q[2] +
                       model.shift[2] * q[1];
        a += direction * n4 * slope / (gridSteps * pairs);
        c = n4 * 2.0 * model.shift[0] * model.shift[0] / (gridSteps * gridSteps * pairs);
    }
    // The rounding of the logarithms and of their sums, far below the
    // margins used.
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
                               : first + farStep * (farSteps - 1) +
                                     std::log(static_cast<double>(farSteps));
    }
    if (nearSteps == 0)
        return logFar;
    double nearLog = point.logLikelihood + slack + std::log(nearSum);
    double larger = std::fmax(nearLog, logFar);
    return larger + std::log1p(std::exp(std::fmin(nearLog, logFar) - larger));
}

// S'(x_k), where every haplotype with copies has a positive frequency.
double slopeAt(const GridModel &model, int k)
{
    double slope = 0.0;
    for (int h = 0; h < 4; h++) {
        double q = model.equilibrium[h] + model.shift[h] * gridValuesOfX[k];
        if (model.copies[h] > 0.0 && q > 0.0)
            slope += model.copies[h] * model.shift[h] / q;
    }
    return slope;
}

// The rule on the likelihoods w (0 where not evaluated) with the unseen mass
// of the left side (points below first) at most leftMass and of the right
// side (points above last) at most rightMass: true, with the indices of the
// bounds, when every split of the unseen mass gives the same bounds.
// The indices of the bounds lie in lowerRange[0] .. lowerRange[1] and
// upperRange[0] .. upperRange[1] (-1: none found yet) whatever the split.
bool applyRule(const double *w, double total, double leftMass, double rightMass, int last,
               int *lowerIndex, int *upperIndex, int *lowerRange = nullptr,
               int *upperRange = nullptr)
{
    double most = total + leftMass + rightMass;
    int lowerMost = -1, lowerLeast = -1, upperMost = -1, upperLeast = -1;
    double below = 0.0; // evaluated likelihood strictly below x_k
    // Every share grows with k: the lower indices are those of the last k
    // that passes, the upper ones of the first.
    for (int k = 0; k < gridSize && upperLeast < 0; k++) {
        double unseenBelow = leftMass + (k > last + 1 ? rightMass : 0.0);
        if (below < lowerShare * most)
            lowerMost = k;
        if (below + unseenBelow < lowerShare * total)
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
    if (lowerRange) {
        lowerRange[0] = lowerLeast;
        lowerRange[1] = lowerMost;
        upperRange[0] = upperMost;
        upperRange[1] = upperLeast;
    }
    return lowerMost == lowerLeast && upperMost == upperLeast && upperLeast >= 0;
}

// The bounds as grid values from the indices the rule found (dPrimeBounds.h):
// the upper bound is the point after the first one at or below which 95% lie.
void boundsOfIndices(int lowerIndex, int upperIndex, double *lower, double *upper)
{
    *lower = lowerIndex / static_cast<double>(gridSteps);
    *upper = std::min(upperIndex + 1, gridSteps) / static_cast<double>(gridSteps);
}

} // namespace

void dPrimeBoundsOfLikelihoods(const double likelihood[gridSteps + 1], double *lower,
                               double *upper)
{
    double total = 0.0;
    for (int k = 0; k < gridSize; k++)
        total += likelihood[k];
    int lowerIndex, upperIndex;
    applyRule(likelihood, total, 0.0, 0.0, gridSteps, &lowerIndex, &upperIndex);
    boundsOfIndices(lowerIndex, upperIndex, lower, upper);
}

void dPrimeBounds(const int table[9], double d, double *lower, double *upper, KernelPath path,
                  int recombinationPoint, const BoundsSettled *settled, double weight)
{
    const double notDefined = std::numeric_limits<double>::quiet_NaN();
    *lower = notDefined;
    *upper = notDefined;
    double n[9];
    double nTyped = 0.0;
    for (int g = 0; g < 9; g++) {
        n[g] = weight * table[g];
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
    double w[gridSize] = {};
    double estimate = std::fmin(std::fabs(d) / dMax, 1.0);
    // The first block: around the estimate, below 1 (so that a point of
    // positive likelihood sets the reference).
    int start = static_cast<int>(std::lround(estimate * gridSteps));
    int lo = std::min(std::max(start - gridBlock / 2, 0), gridSteps - gridBlock);
    int hi = lo + gridBlock - 1;
    GridValues block[gridBlock];
    gridPoints(path, model, lo, gridBlock, 0.0, block);
    double reference = -infinity;
    for (int i = 0; i < gridBlock; i++)
        reference = std::max(reference, block[i].logLikelihood);
    double total = 0.0;
    for (int i = 0; i < gridBlock; i++) {
        w[lo + i] = std::exp(block[i].logLikelihood - reference);
        total += w[lo + i];
    }
    double highest = reference; // the largest log-likelihood seen
    if (recombinationPoint > hi && recombinationPoint <= gridSteps) {
        // The share at and above x_k is at most its likelihood and the
        // bound on those beyond it, over what the first block holds.
        GridValues point;
        gridPoints(path, model, recombinationPoint, 1, reference, &point);
        point.slope = slopeAt(model, recombinationPoint);
        double beyond = logTailBound(model, point, recombinationPoint, true);
        double above = point.likelihood + std::exp(beyond - reference);
        if (above <= lowerShare * total) {
            *lower = 0.0;
            *upper = gridValuesOfX[recombinationPoint];
            return;
        }
    }
    GridValues ends[2] = {block[0], block[gridBlock - 1]};
    // The log of the bound on the unseen points of a side (0 left, 1 right).
    // Beyond a point within a factor e^4 of the largest likelihood they hold
    // more than the rule needs, nearly always: no bound there (which only
    // makes the walk go on) saves computing it.
    auto logUnseenOf = [&](int side) {
        bool right = side == 1;
        int end = right ? hi : lo;
        ends[side].slope = slopeAt(model, end);
        bool last = right ? hi == gridSteps : lo == 0;
        return !last && ends[side].logLikelihood > highest - 4.0
                   ? infinity
                   : logTailBound(model, ends[side], end, right);
    };
    double logUnseen[2] = {logUnseenOf(0), logUnseenOf(1)};
    int lowerIndex, upperIndex;
    for (;;) {
        double unseen[2] = {std::exp(logUnseen[0] - reference),
                            std::exp(logUnseen[1] - reference)};
        if (unseen[0] + unseen[1] <= ruleShare * total &&
            applyRule(w, total, unseen[0], unseen[1], hi, &lowerIndex, &upperIndex))
            break;
        if (settled && std::isfinite(unseen[0] + unseen[1])) {
            // bounds that the caller cannot tell from the full grid's
            int lowerRange[2], upperRange[2];
            applyRule(w, total, unseen[0], unseen[1], hi, &lowerIndex, &upperIndex, lowerRange,
                      upperRange);
            if (lowerRange[0] >= 0 && upperRange[0] >= 0 && upperRange[1] >= 0) {
                double lowest, highest, least, most;
                boundsOfIndices(lowerRange[0], upperRange[0], &lowest, &least);
                boundsOfIndices(lowerRange[1], upperRange[1], &highest, &most);
                if (settled->same(lowest, highest, least, most, settled->data))
                    break;
            }
        }
        if (lo == 0 && hi == gridSteps) { // the full grid
            applyRule(w, total, 0.0, 0.0, hi, &lowerIndex, &upperIndex);
            break;
        }
        bool right = hi < gridSteps && (lo == 0 || unseen[1] >= unseen[0]);
        int from = right ? hi + 1 : std::max(lo - gridBlock, 0);
        int to = right ? std::min(hi + gridBlock, gridSteps) : lo - 1;
        int n = to - from + 1;
        gridPoints(path, model, from, n, reference, block);
        double largest = reference;
        for (int i = 0; i < n; i++)
            if (block[i].logLikelihood > largest)
                largest = block[i].logLikelihood;
        if (largest > reference + rescaleAbove) {
            // Keep the likelihoods finite: only their ratios count.
            double factor = std::exp(reference - largest);
            for (int k = 0; k < gridSize; k++)
                w[k] *= factor;
            total *= factor;
            reference = largest;
            for (int i = 0; i < n; i++)
                block[i].likelihood = std::exp(block[i].logLikelihood - reference);
        }
        for (int i = 0; i < n; i++) {
            w[from + i] = block[i].likelihood;
            total += block[i].likelihood;
        }
        if (right) {
            hi = to;
            ends[1] = block[n - 1];
        } else {
            lo = from;
            ends[0] = block[0];
        }
        highest = std::max(highest, largest);
        logUnseen[right ? 1 : 0] = logUnseenOf(right ? 1 : 0);
    }
    boundsOfIndices(lowerIndex, upperIndex, lower, upper);
}
