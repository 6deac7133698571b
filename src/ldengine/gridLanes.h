// The likelihood of grid points of D' (dPrimeBounds.cpp) in vector lanes,
// written once for every instruction-set path of the two-allele kernel. No
// include guard: each path's file includes it inside its own anonymous
// namespace, after its instruction-set options and <cmath>, <cstdint>,
// <cstring> and kernelBatch.h, and after defining TAVILOR_GRID_LANES, the
// doubles of one vector register of its instruction set (2 or 4), so that
// each path compiles its own copy for its instruction set.
//
// gridPointsInLanes fills the GridValues of points first .. first + count -
// 1 (count <= gridBlock; the lanes past them compute on the zeros past the
// grid and are dropped) of a GridModel: the log-likelihood, the haplotype
// part S, log Q and exp(log-likelihood - reference) (not the slope). Its
// logarithm and exponential are polynomials with a relative error of a few
// units in the last place, so that every value is within rounding of the
// C library's.

#if defined(__GNUC__) || defined(__clang__)

const int gridLanes = TAVILOR_GRID_LANES;
typedef double GridLane __attribute__((vector_size(gridLanes * sizeof(double))));
typedef long long GridBits __attribute__((vector_size(gridLanes * sizeof(double))));

inline GridLane gridSplat(double value)
{
#if TAVILOR_GRID_LANES == 4
    return GridLane{value, value, value, value};
#else
    return GridLane{value, value};
#endif
}

// One step of Horner's rule on every vector of a block.
#define TAVILOR_GRID_STEP(p, x, c)                                                              \
    TAVILOR_UNROLLED                                                                             \
    for (int v = 0; v < gridVectors; v++)                                                        \
        p[v] = p[v] * x[v] + gridSplat(c);

inline GridLane gridSelect(GridBits mask, GridLane a, GridLane b)
{
    return (GridLane) (((GridBits) a & mask) | ((GridBits) b & ~mask));
}

// The vectors of one block, their operations written as loops over them, so
// that the chains of one vector do not wait for those of another.
const int gridVectors = gridBlock / gridLanes;
struct GridBlock {
    GridLane v[gridVectors];
};

// log x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716, by its series to
// s^21 (the rest is below 1e-17 of the sum).
__attribute__((always_inline)) inline void gridLog(const GridBlock &in, GridBlock &out)
{
    GridLane e[gridVectors], s[gridVectors], s2[gridVectors], p[gridVectors];
    TAVILOR_UNROLLED
    for (int v = 0; v < gridVectors; v++) {
        GridBits bits = (GridBits) in.v[v];
        // the biased exponent as the low bits of 2^52 + exponent, less
        // 2^52 + 1023: exact, without a conversion of 64-bit integers
        GridLane biased = (GridLane) (((bits >> 52) & 0x7ff) | 0x4330000000000000ll);
        GridLane m = (GridLane) ((bits & 0x000fffffffffffffll) | 0x3ff0000000000000ll);
        GridBits above = m > gridSplat(1.4142135623730951);
        m = gridSelect(above, m * gridSplat(0.5), m);
        e[v] = biased - gridSplat(4503599627371519.0) +
               gridSelect(above, gridSplat(1.0), gridSplat(0.0));
        s[v] = (m - gridSplat(1.0)) / (m + gridSplat(1.0));
        s2[v] = s[v] * s[v];
        p[v] = gridSplat(2.0 / 21);
    }
    TAVILOR_GRID_STEP(p, s2, 2.0 / 19)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 17)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 15)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 13)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 11)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 9)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 7)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 5)
    TAVILOR_GRID_STEP(p, s2, 2.0 / 3)
    TAVILOR_UNROLLED
    for (int v = 0; v < gridVectors; v++) {
        GridLane logM = p[v] * s2[v] * s[v] + gridSplat(2.0) * s[v];
        // ln 2 in two parts, the first with trailing zeros, so that e ln 2
        // adds no rounding of its own
        out.v[v] = e[v] * gridSplat(0.693147180369123816490) +
                   (logM + e[v] * gridSplat(1.90821492927058770002e-10));
    }
}

// exp y for y <= 709 (0 below -708): y = n ln 2 + r, |r| <= ln 2 / 2, exp r
// by its series to r^13 (the rest is below 2e-16 of it), times 2^n.
__attribute__((always_inline)) inline void gridExp(const GridBlock &in, GridBlock &out)
{
    const double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    GridBits underflow[gridVectors], whole[gridVectors];
    GridLane r[gridVectors], p[gridVectors];
    TAVILOR_UNROLLED
    for (int v = 0; v < gridVectors; v++) {
        underflow[v] = in.v[v] < gridSplat(-708.0);
        GridLane y = gridSelect(underflow[v], gridSplat(-708.0), in.v[v]);
        GridLane t = y * gridSplat(1.4426950408889634) + gridSplat(shifter);
        GridLane n = t - gridSplat(shifter);
        whole[v] = (GridBits) t - (GridBits) gridSplat(shifter);
        r[v] = (y - n * gridSplat(0.693147180369123816490)) -
               n * gridSplat(1.90821492927058770002e-10);
        p[v] = gridSplat(1.0 / 6227020800.0);
    }
    TAVILOR_GRID_STEP(p, r, 1.0 / 479001600.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 39916800.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 3628800.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 362880.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 40320.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 5040.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 720.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 120.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 24.0)
    TAVILOR_GRID_STEP(p, r, 1.0 / 6.0)
    TAVILOR_GRID_STEP(p, r, 0.5)
    TAVILOR_GRID_STEP(p, r, 1.0)
    TAVILOR_GRID_STEP(p, r, 1.0)
    TAVILOR_UNROLLED
    for (int v = 0; v < gridVectors; v++) {
        GridLane scale = (GridLane) ((whole[v] + 1023) << 52);
        out.v[v] = gridSelect(underflow[v], gridSplat(0.0), p[v] * scale);
    }
}

inline void gridPointsInLanes(const GridModel &model, int first, int count, double reference,
                              GridValues *out)
{
    const GridLane zero = gridSplat(0.0);
    GridBlock x, q[4], logs, part, logQ, logLikelihood, w;
    GridBits impossible[gridVectors];
    std::memcpy(&x, gridValuesOfX + first, sizeof x);
    for (int v = 0; v < gridVectors; v++) {
        part.v[v] = logQ.v[v] = zero;
        impossible[v] = (GridBits) zero;
    }
    for (int h = 0; h < 4; h++) {
        TAVILOR_UNROLLED
        for (int v = 0; v < gridVectors; v++)
            q[h].v[v] = gridSplat(model.equilibrium[h]) + gridSplat(model.shift[h]) * x.v[v];
        if (model.copies[h] == 0.0)
            continue;
        GridBlock safe;
        TAVILOR_UNROLLED
        for (int v = 0; v < gridVectors; v++) {
            GridBits none = q[h].v[v] <= zero; // a haplotype of frequency 0, at x = 1
            impossible[v] |= none;
            safe.v[v] = gridSelect(none, gridSplat(1.0), q[h].v[v]);
        }
        gridLog(safe, logs);
        TAVILOR_UNROLLED
        for (int v = 0; v < gridVectors; v++)
            part.v[v] = part.v[v] + gridSplat(model.copies[h]) * logs.v[v];
    }
    logLikelihood = part;
    if (model.doubleHeterozygotes > 0.0) {
        GridBlock pairs;
        TAVILOR_UNROLLED
        for (int v = 0; v < gridVectors; v++)
            pairs.v[v] = q[0].v[v] * q[3].v[v] + q[1].v[v] * q[2].v[v];
        gridLog(pairs, logQ);
        TAVILOR_UNROLLED
        for (int v = 0; v < gridVectors; v++)
            logLikelihood.v[v] =
                logLikelihood.v[v] + gridSplat(model.doubleHeterozygotes) * logQ.v[v];
    }
    const GridLane minusInfinity = gridSplat(-HUGE_VAL);
    GridBlock shifted;
    TAVILOR_UNROLLED
    for (int v = 0; v < gridVectors; v++) {
        part.v[v] = gridSelect(impossible[v], minusInfinity, part.v[v]);
        logLikelihood.v[v] = gridSelect(impossible[v], minusInfinity, logLikelihood.v[v]);
        shifted.v[v] = logLikelihood.v[v] - gridSplat(reference);
    }
    gridExp(shifted, w);
    double values[4][gridBlock];
    std::memcpy(values[0], &logLikelihood, sizeof logLikelihood);
    std::memcpy(values[1], &part, sizeof part);
    std::memcpy(values[2], &logQ, sizeof logQ);
    std::memcpy(values[3], &w, sizeof w);
    for (int i = 0; i < count; i++) {
        out[i].logLikelihood = values[0][i];
        out[i].haplotypePart = values[1][i];
        out[i].logQ = values[2][i];
        out[i].likelihood = values[3][i];
    }
}

#undef TAVILOR_GRID_STEP

#else

// One point at a time with the C library's functions.
inline void gridPointsInLanes(const GridModel &model, int first, int count, double reference,
                              GridValues *out)
{
    for (int i = 0; i < count; i++) {
        double x = gridValuesOfX[first + i], q[4];
        GridValues &v = out[i];
        v.haplotypePart = v.logQ = 0.0;
        for (int h = 0; h < 4; h++) {
            q[h] = model.equilibrium[h] + model.shift[h] * x;
            if (model.copies[h] == 0.0)
                continue;
            if (q[h] > 0.0) {
                v.haplotypePart += model.copies[h] * std::log(q[h]);
            } else {
                v.haplotypePart = -HUGE_VAL;
            }
        }
        v.logLikelihood = v.haplotypePart;
        if (model.doubleHeterozygotes > 0.0) {
            v.logQ = std::log(q[0] * q[3] + q[1] * q[2]);
            v.logLikelihood += model.doubleHeterozygotes * v.logQ;
        }
        v.likelihood = std::exp(v.logLikelihood - reference);
    }
}

#endif
