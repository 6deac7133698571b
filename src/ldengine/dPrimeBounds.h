#ifndef TAVILOR_D_PRIME_BOUNDS_H
#define TAVILOR_D_PRIME_BOUNDS_H

// Confidence bounds of D' for a pair of two markers of two alleles each, from
// the likelihood of D' on a grid (Gabriel et al., Science 2002, as haplotype
// blocks use it).
//
// Conventions
// - table[g] counts the individuals typed at both markers with genotype
//   g = (code0 - 1) + 3 (code1 - 1), code 1 the first allele's homozygote, 2
//   the heterozygote, 3 the second allele's homozygote (kernelBatch.h).
//   Haplotypes 0 = (1,1), 1 = (2,1), 2 = (1,2), 3 = (2,2).
// - d is the pair's estimated D (PairStatistics::d, the disequilibrium of
//   haplotype (2,2), which has the sign of q0 q3 - q1 q2); only its sign is
//   used: d >= 0 puts the grid on the side of positive D, d < 0 on the side of
//   negative D.
// - The model: allele frequencies fixed at the sample allele frequencies p of
//   the table, haplotype frequencies q(x) = p p' +- D with D = x Dmax (sign of
//   d), Dmax the largest |D| of that sign the allele frequencies allow;
//   x runs over the grid x_k = k / 100, k = 0..100. L_k is the likelihood of
//   the table at x_k under Hardy-Weinberg proportions (a double heterozygote
//   has either phase), w_k = L_k / sum of L.
// - The grid: steps of 0.01, because the thresholds the bounds are read
//   against (0.7, 0.9, 0.98 for blocks) are multiples of it, so that a bound
//   compares with a threshold exactly, and because 101 points resolve the
//   5% tails of all but the sharpest likelihoods (those then sit on one or
//   two grid values).
// - The rule: both bounds are read off the share of the likelihood strictly
//   below a grid point, b_k = sum_{j<k} w_j (b_101 = 1): lower = x_L with L
//   the largest k such that b_k is less than 0.05 (more than 95% lie at or
//   above x_L); upper = x_U with U the smallest k <= 100 such that b_k is at
//   least 0.95 (at most 5% lie at or above x_U), or 1 where no grid point
//   has 95% strictly below it. So lower <= upper, lower = 0 and upper = 1
//   are possible, and both are multiples of 0.01. These are the shares the
//   classes of pairs of haplotype blocks are read from (R/blocks.R): a
//   threshold t of the grid is below the lower bound's share when t <= lower
//   and above the upper one's when t >= upper, ties included.
// - Undefined (both NaN): d NaN, no individual, or Dmax = 0 (a marker with a
//   single allele among the typed individuals, where D' is not defined).
// - Only the grid points that can matter are evaluated (dPrimeBounds.cpp
//   says why the bounds are still the full grid's).
// - path: the two-allele kernel's instruction-set path whose vector lanes
//   compute the likelihoods (kernelPaths.h); every path gives the same
//   bounds.
// - No allocation, no exception; pure, so any thread may call it.

#include "ldengine/kernelPaths.h"

// - recombinationPoint: a grid index k, or -1 for none. With k, a pair
//   whose likelihood at and above x_k is shown, from the first block of
//   grid points and one more point, to be at most 5% of the total gets the
//   bounds (0, x_k): its upper bound is at most x_k, and that is all the
//   classes of haplotype blocks read from such a pair. Other pairs get
//   their bounds as without it.
// - settled: for a caller that reads the bounds only through thresholds
//   (the classes of haplotype blocks). same(lowest, highest, least, most,
//   data) says whether every lower bound in lowest .. highest with every
//   upper bound in least .. most reads the same; once the walk knows the
//   bounds to lie in such ranges it stops, and gives the bounds highest
//   and most, which then read as the full grid's do.
struct BoundsSettled {
    bool (*same)(double lowest, double highest, double least, double most, const void *data);
    const void *data;
};
// - weight: the share of each count in the likelihood, 1 but for the tables
//   of pairs with haploid calls (TwoAlleleKernel), which count a diploid
//   individual twice and a haploid one once, in a likelihood raised to the
//   power 1/2 (weight 0.5) to be the pair's.
void dPrimeBounds(const int table[9], double d, double *lower, double *upper, KernelPath path,
                  int recombinationPoint = -1, const BoundsSettled *settled = nullptr,
                  double weight = 1.0);

// The same rule on given likelihoods of the grid points x_0 .. x_100 (not
// all 0), for the tests of its ties.
void dPrimeBoundsOfLikelihoods(const double likelihood[gridSteps + 1], double *lower,
                               double *upper);

#endif
