// Lanes of plain C++ doubles, and the tabulation by one popcount per plane
// word, for the portable and the popcount paths. No include guard: each of
// those paths' files includes it inside its own anonymous namespace, after
// <cmath>, <cstdint>, <cstring>, markerPanel.h and a function
// countBits(std::uint64_t) that counts the set bits of a word (see
// laneKernel.h).

// laneKernel.h's logApprox for one lane (m inverse[j] rounds once before
// 1 is taken off it, exactly).
inline double logOf(double x, const LaneBatch &b)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = static_cast<int>(bits >> 52) - 1023;
    int j = static_cast<int>(bits >> 48) & 15;
    bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    double r = m * b.logInverse[j] - 1.0;
    double p = -1.0 / 8;
    p = p * r + 1.0 / 7;
    p = p * r - 1.0 / 6;
    p = p * r + 1.0 / 5;
    p = p * r - 1.0 / 4;
    p = p * r + 1.0 / 3;
    p = p * r - 1.0 / 2;
    p = p * r + 1.0;
    return exponent * 0.6931471805599453 + (p * r + b.logMinusLog[j]);
}

#if defined(__GNUC__) || defined(__clang__)
// Four lanes in two of the compiler's generic vectors of two doubles, which
// it computes with the platform's 128-bit vector instructions (SSE2, NEON):
// pairs in flight side by side keep the processor busy while each waits.
typedef double TwoDoubles __attribute__((vector_size(16)));
typedef long long TwoMasks __attribute__((vector_size(16)));

struct FourDoubles {
    TwoDoubles lo, hi;
};
inline FourDoubles operator+(FourDoubles a, FourDoubles b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline FourDoubles operator-(FourDoubles a, FourDoubles b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline FourDoubles operator*(FourDoubles a, FourDoubles b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline FourDoubles operator/(FourDoubles a, FourDoubles b) { return {a.lo / b.lo, a.hi / b.hi}; }

struct Lanes {
    static const int width = 4;
    typedef FourDoubles Real;
    static Real load(const double *p)
    {
        Real x;
        std::memcpy(&x.lo, p, sizeof x.lo);
        std::memcpy(&x.hi, p + 2, sizeof x.hi);
        return x;
    }
    static void store(double *p, Real x)
    {
        std::memcpy(p, &x.lo, sizeof x.lo);
        std::memcpy(p + 2, &x.hi, sizeof x.hi);
    }
    static Real fromInts(const int *p, int stride)
    {
        Real x = {{double(p[0]), double(p[stride])}, {double(p[2 * stride]), double(p[3 * stride])}};
        return x;
    }
    static Real splat(double value)
    {
        Real x = {{value, value}, {value, value}};
        return x;
    }
    static Real insert(Real x, int lane, double value)
    {
        double v[4];
        store(v, x);
        v[lane] = value;
        return load(v);
    }
    static TwoDoubles choose(unsigned lanes, TwoDoubles a, TwoDoubles b)
    {
        TwoMasks m = {-static_cast<long long>(lanes & 1), -static_cast<long long>(lanes >> 1 & 1)};
        TwoMasks bits = ((TwoMasks)a & m) | ((TwoMasks)b & ~m);
        return (TwoDoubles)bits;
    }
    static Real select(unsigned lanes, Real a, Real b)
    {
        return {choose(lanes, a.lo, b.lo), choose(lanes >> 2, a.hi, b.hi)};
    }
    static Real squareRoot(Real x)
    {
        double v[4];
        store(v, x);
        for (int l = 0; l < 4; l++)
            v[l] = std::sqrt(v[l]);
        return load(v);
    }
    static Real minimum(Real a, Real b)
    {
        double u[4], v[4];
        store(u, a);
        store(v, b);
        for (int l = 0; l < 4; l++)
            u[l] = v[l] < u[l] ? v[l] : u[l];
        return load(u);
    }
    static TwoDoubles absolute(TwoDoubles x)
    {
        TwoMasks bits = (TwoMasks)x & 0x7fffffffffffffffll;
        return (TwoDoubles)bits;
    }
    static Real magnitude(Real x) { return {absolute(x.lo), absolute(x.hi)}; }
    static unsigned greater(Real a, Real b)
    {
        TwoMasks lo = a.lo > b.lo, hi = a.hi > b.hi;
        return static_cast<unsigned>((lo[0] & 1) | (lo[1] & 2) | (hi[0] & 4) | (hi[1] & 8));
    }
    static Real logApprox(Real x, const LaneBatch &b)
    {
        double v[4];
        store(v, x);
        for (int l = 0; l < 4; l++)
            v[l] = logOf(v[l], b);
        return load(v);
    }
};
#else
// One lane of plain doubles.
struct Lanes {
    static const int width = 1;
    typedef double Real;
    static Real load(const double *p) { return *p; }
    static void store(double *p, Real x) { *p = x; }
    static Real fromInts(const int *p, int) { return *p; }
    static Real splat(double value) { return value; }
    static Real insert(Real, int, double value) { return value; }
    static Real select(unsigned lanes, Real a, Real b) { return lanes & 1 ? a : b; }
    static Real squareRoot(Real x) { return std::sqrt(x); }
    static Real minimum(Real a, Real b) { return b < a ? b : a; }
    static Real magnitude(Real x) { return std::fabs(x); }
    static unsigned greater(Real a, Real b) { return a > b; }
    static Real logApprox(Real x, const LaneBatch &b) { return logOf(x, b); }
};
#endif

// Nine popcounts of plane intersections per word of individuals.
inline void tabulateWords(const MarkerPanel &panel, int first, const int *seconds, int count,
                          int (*tables)[9])
{
    int words = panel.nWords();
    std::ptrdiff_t stride = panel.planeWords();
    const std::uint64_t *a = panel.planes(first);
    for (int k = 0; k < count; k++) {
        const std::uint64_t *b = panel.planes(seconds[k]);
        int n[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int w = 0; w < words; w++) {
            std::uint64_t a0 = a[w], a1 = a[stride + w], a2 = a[2 * stride + w];
            std::uint64_t b0 = b[w], b1 = b[stride + w], b2 = b[2 * stride + w];
            n[0] += countBits(a0 & b0);
            n[1] += countBits(a1 & b0);
            n[2] += countBits(a2 & b0);
            n[3] += countBits(a0 & b1);
            n[4] += countBits(a1 & b1);
            n[5] += countBits(a2 & b1);
            n[6] += countBits(a0 & b2);
            n[7] += countBits(a1 & b2);
            n[8] += countBits(a2 & b2);
        }
        for (int g = 0; g < 9; g++)
            tables[k][g] = n[g];
    }
}
