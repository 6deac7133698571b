#ifndef TAVILOR_CHISQ_H
#define TAVILOR_CHISQ_H

// Upper tail of the chi-square distribution through the regularised
// incomplete gamma function (Lanczos ln-gamma, power series, continued
// fraction by the modified Lentz method).
//
// Conventions: pure functions of doubles; results of gser and gcf come back
// through the pointer arguments. Invalid arguments and non-convergence throw
// EngineError with the host's fixed message; callers at the host boundary turn
// it into an R error.

double gammln(double x);
void gser(double *result, double a, double x, double *lnGamma);
void gcf(double *result, double a, double x, double *lnGamma);
double gammq(double a, double x);
double chidist(double x, double df);
// chidist(x, df) for a caller that keeps lnGammaHalfDf = gammln(df * 0.5).
double chidistGivenLnGamma(double x, double df, double lnGammaHalfDf);

#endif
