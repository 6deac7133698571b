#include "ldengine/dPrimeBounds.h"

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
// and the likelihood of all of them together is at most a geometric sum
// (when the tangent falls away from x_k) or their number times the largest
// tangent value. The walk starts at the grid point of the pair's estimate of
// D' and goes out on each side until that bound is below 1e-4 of the largest
// likelihood met. The rule is then applied twice, with the unseen mass of
// each side counted in full and not at all: when both give the same bounds,
// they are the full grid's (the full grid's shares lie between the two), and
// when they do not, the remaining points are evaluated and the rule applied
// to the full grid. Only a share within rounding of 5% or 95% could make the
// two computations differ.

namespace {

const int gridSteps = 100;
const int gridPoints = gridSteps + 1;
const double lowerShare = 0.05;
const double upperShare = 0.95;
// log of the likelihood, relative to the largest met, that a side's unseen
// points may hold together for the walk to stop there
const double logNegligible = std::log(1e-4);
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
// +infinity when the point gives no bound (its likelihood is 0).
double logTailBound(const GridModel &model, const GridPoint &point, int k, bool right)
{
    int points = right ? gridSteps - k : k;
    if (points == 0)
        return -infinity;
    if (!std::isfinite(point.haplotypePart))
        return infinity;
    double largestLogQ = 0.0;
    if (model.doubleHeterozygotes > 0.0)
        largestLogQ = model.doubleHeterozygotes * std::fmax(point.logQ, model.logQAt[right ? 1 : 0]);
    // The rounding of the sums of logarithms, far below the margins used.
    double slack = 1e-12 * (std::fabs(point.haplotypePart) + std::fabs(largestLogQ) + 1.0);
    double base = point.haplotypePart + largestLogQ + slack;
    double perStep = (right ? point.slope : -point.slope) / gridSteps;
    if (perStep < 0.0) // sum over i >= 1 of exp(i perStep) = 1 / (exp(-perStep) - 1)
        return base - std::log(std::expm1(-perStep));
    return base + perStep * points + std::log(static_cast<double>(points));
}

// The rule on the likelihoods w (0 where not evaluated) with the unseen mass
// of the left side (points below first) at most leftMass and of the right
// side (points above last) at most rightMass: true, with the indices of the
// bounds, when every split of the unseen mass gives the same bounds.
bool applyRule(const double *w, double leftMass, double rightMass, int last, int *lowerIndex,
               int *upperIndex)
{
    double total = 0.0;
    for (int k = 0; k < gridPoints; k++)
        total += w[k];
    double most = total + leftMass + rightMass;
    int lowerMost = -1, lowerLeast = -1, upperMost = -1, upperLeast = -1;
    double below = 0.0; // evaluated likelihood strictly below x_k
    for (int k = 0; k < gridPoints; k++) {
        double unseenBelow = leftMass + (k > last + 1 ? rightMass : 0.0);
        if (below <= lowerShare * most)
            lowerMost = k;
        if (below + unseenBelow <= lowerShare * total)
            lowerLeast = k;
        double atOrBelow = below + w[k];
        double unseenAtOrBelow = leftMass + (k > last ? rightMass : 0.0);
        if (upperMost < 0 && atOrBelow + unseenAtOrBelow >= upperShare * total)
            upperMost = k;
        if (upperLeast < 0 && atOrBelow >= upperShare * most)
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

    double logLikelihood[gridPoints];
    bool seen[gridPoints] = {};
    double estimate = std::fmin(std::fabs(d) / dMax, 1.0);
    int start = static_cast<int>(std::lround(estimate * gridSteps));
    GridPoint point = evaluate(model, start);
    logLikelihood[start] = point.logLikelihood;
    seen[start] = true;
    double largest = point.logLikelihood;

    // Out to the right, then to the left, until a side's unseen points are
    // negligible together.
    double logUnseen[2];
    int end[2];
    for (int side = 1; side >= 0; side--) {
        bool right = side == 1;
        int k = start;
        GridPoint at = point;
        for (;;) {
            double bound = logTailBound(model, at, k, right);
            if (bound < largest + logNegligible || bound == -infinity) {
                logUnseen[side] = bound;
                break;
            }
            k += right ? 1 : -1;
            at = evaluate(model, k);
            logLikelihood[k] = at.logLikelihood;
            seen[k] = true;
            largest = std::fmax(largest, at.logLikelihood);
        }
        end[side] = k;
    }

    double w[gridPoints];
    for (int k = 0; k < gridPoints; k++)
        w[k] = seen[k] ? std::exp(logLikelihood[k] - largest) : 0.0;
    int lowerIndex, upperIndex;
    if (!applyRule(w, std::exp(logUnseen[0] - largest), std::exp(logUnseen[1] - largest), end[1],
                   &lowerIndex, &upperIndex)) {
        for (int k = 0; k < gridPoints; k++)
            if (!seen[k]) {
                GridPoint rest = evaluate(model, k);
                logLikelihood[k] = rest.logLikelihood;
                largest = std::fmax(largest, rest.logLikelihood);
            }
        for (int k = 0; k < gridPoints; k++)
            w[k] = std::exp(logLikelihood[k] - largest);
        applyRule(w, 0.0, 0.0, gridSteps, &lowerIndex, &upperIndex);
    }
    *lower = lowerIndex / static_cast<double>(gridSteps);
    *upper = upperIndex / static_cast<double>(gridSteps);
}
