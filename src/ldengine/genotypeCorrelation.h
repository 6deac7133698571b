#ifndef TAVILOR_GENOTYPE_CORRELATION_H
#define TAVILOR_GENOTYPE_CORRELATION_H

// The genotype (dosage) correlation of two markers of two classes each: the
// Pearson correlation of their copies of allele 2 (0, 1 or 2) over the
// individuals typed at both, from the nine-cell genotype table (genotype g =
// (code0 - 1) + 3 (code1 - 1), so the first marker carries g % 3 copies and
// the second g / 3). No fit is involved. NaN when either marker does not
// vary among those individuals; the sign is that of allele 2 against allele
// 2 (the same as allele 1 against allele 1).

#include <cmath>
#include <limits>

inline void genotypeCorrelation(const int *table, double *r, double *r2)
{
    // whole-number sums: exact in doubles up to 2^53
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int g = 0; g < 9; g++) {
        double count = table[g];
        double x = g % 3, y = g / 3;
        n += count;
        sx += count * x;
        sy += count * y;
        sxx += count * x * x;
        syy += count * y * y;
        sxy += count * x * y;
    }
    double varianceX = n * sxx - sx * sx;
    double varianceY = n * syy - sy * sy;
    if (!(varianceX > 0.0 && varianceY > 0.0)) {
        *r = *r2 = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    double covariance = n * sxy - sx * sy;
    *r = covariance / std::sqrt(varianceX * varianceY);
    *r2 = covariance * covariance / (varianceX * varianceY);
}

#endif
