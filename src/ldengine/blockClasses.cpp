#include "ldengine/blockClasses.h"
#include "ldengine/dPrimeBounds.h"
#include "ldengine/exactFit.h"
#include "ldengine/kernelBatch.h"

#include <cmath>
#include <limits>

namespace {

// A bound that equals a threshold reaches it and does not exceed it, also
// when it is off the threshold in its last bits (the slack of R/blocks.R).
const double boundsSlack = 1e-9;
const double gridStep = 0.01;
// The fit refuses pairs with fewer typed individuals.
const int fewestTyped = 4;

// The class of a pair from its bounds of D' (plinkPairClasses of R/blocks.R).
int classOfBounds(double lower, double upper, int d, const BlockClassRules &rules)
{
    // the bounds of |D'|: bounds on either side of 0 give a lower bound of 0
    double low = std::fmin(std::fabs(lower), std::fabs(upper));
    if (lower * upper < 0.0)
        low = 0.0;
    double high = std::fmax(std::fabs(lower), std::fabs(upper));
    if (high < rules.recombinationUpper - boundsSlack)
        return 0;
    if (high < rules.strongUpper - boundsSlack)
        return 1;
    // PLINK's lower bound: one grid step lower, and looked for below the grid
    // point of recombination
    double read = std::fmin(low, rules.recombinationUpper - 2 * gridStep) - gridStep;
    double hi = d == 1 ? rules.smallBlockLower[0] : rules.strongLower;
    double lo = d <= 3 ? rules.smallBlockLower[1] : -std::numeric_limits<double>::infinity();
    if (read > hi + boundsSlack)
        return 6;
    if (read > rules.strongLower + boundsSlack)
        return 5;
    if (read >= rules.strongLower - boundsSlack)
        return 4;
    if (read > lo + boundsSlack)
        return 3;
    return 2;
}

struct ClassOfBounds {
    const BlockClassRules &rules;
    int d;
};

// The class is monotone in each bound: the same at the four corners of the
// ranges, the same throughout.
bool sameClass(double lowest, double highest, double least, double most, const void *data)
{
    const ClassOfBounds &reading = *static_cast<const ClassOfBounds *>(data);
    int c = classOfBounds(lowest, least, reading.d, reading.rules);
    return classOfBounds(highest, least, reading.d, reading.rules) == c &&
           classOfBounds(lowest, most, reading.d, reading.rules) == c &&
           classOfBounds(highest, most, reading.d, reading.rules) == c;
}

} // namespace

int plinkPairClass(const int table[9], int d, const BlockClassRules &rules, KernelPath path,
                   LaneBatch &scratch)
{
    int nTyped = 0;
    for (int g = 0; g < 9; g++)
        nTyped += table[g];
    if (nTyped < fewestTyped)
        return -1;
    // Only the sign of D at the maximum is needed: no test.
    for (int g = 0; g < 9; g++)
        scratch.counts[g][0] = table[g];
    scratch.nTyped[0] = nTyped;
    fitPairAtMaximum(scratch, 0, false);
    double dAtMaximum = scratch.d[0];
    // the walk of the grid stops once the class is known
    ClassOfBounds reading = {rules, d};
    BoundsSettled settled = {sameClass, &reading};
    double lower, upper;
    dPrimeBounds(table, dAtMaximum, &lower, &upper, path, rules.recombinationPoint, &settled);
    if (std::isnan(lower) || std::isnan(upper))
        return -1;
    return classOfBounds(lower, upper, d, rules);
}
