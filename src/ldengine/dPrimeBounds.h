#ifndef TAVILOR_D_PRIME_BOUNDS_H
#define TAVILOR_D_PRIME_BOUNDS_H

// The bounds of D' of a pair of two two-allele markers
// (FitOptions::confidence).
//
// Conventions: table[g] counts the typed individuals of two-marker genotype
// g = (code0 - 1) + 3 (code1 - 1), code0 of the first marker (kernelBatch.h);
// d is the pair's estimated D, whose sign the bounds take.

void dPrimeBounds(const int table[9], double d, double *lower, double *upper);

#endif
