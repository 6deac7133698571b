// The AVX-512 path of the two-allele kernel: pairs in the eight lanes of
// 512-bit registers, tabulation with the vector popcount (AVX512F and
// AVX512VPOPCNTDQ).

#include "ldengine/kernelBatch.h"
#include "ldengine/engineError.h"
#include "ldengine/exactFit.h"

#if TAVILOR_VECTOR_PATHS

#include "ldengine/markerPanel.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__clang__)
#pragma clang fp contract(off)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vpopcntdq"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vpopcntdq")
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Counts the genotype tables of marker pairs with 64-bit popcounts and supplies the AVX-512 form
// of the pair fit, the logarithm and the grid likelihood. Lanes has to come before laneKernel.h,
// which builds on its operations, and lane choices are plain bit masks held in mask registers.
// Tabulation runs separately, from the panel's bit planes through countedAnd to storeSums. The
// grid code uses 256-bit vectors, half the width of Lanes. The entry points need a processor with
// both AVX-512 extensions.
struct Lanes {
    static const int width = 8;
    typedef __m512d Real;
    static Real load(const double *p) { return _mm512_loadu_pd(p); }
    static void store(double *p, Real x) { _mm512_storeu_pd(p, x); }
    // All eight elements p[0] to p[7 stride] are read, so they must be readable even where fewer
    // lanes hold pairs.
    static Real fromInts(const int *p, int stride)
    {
        __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_set1_epi32(stride));
        return _mm512_cvtepi32_pd(_mm256_i32gather_epi32(p, index, 4));
    }
    static Real splat(double value) { return _mm512_set1_pd(value); }
    static Real insert(Real x, int lane, double value)
    {
        return _mm512_mask_mov_pd(x, static_cast<__mmask8>(1u << lane), splat(value));
    }
    // A set bit takes a, a clear one keeps b; the cast drops bits above the eighth.
    static Real select(unsigned lanes, Real a, Real b)
    {
        return _mm512_mask_mov_pd(b, static_cast<__mmask8>(lanes), a);
    }
    static Real magnitude(Real x) { return _mm512_abs_pd(x); }
    static Real squareRoot(Real x) { return _mm512_sqrt_pd(x); }
    static Real minimum(Real a, Real b) { return _mm512_min_pd(a, b); }
    // The comparison yields the bit mask directly, bit i for lane i, with 0 where either side is
    // NaN.
    static unsigned greater(Real a, Real b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    // laneKernel.h's logApprox, e and m by getexp and getmant.
    static Real logApprox(Real x, const LaneBatch &b)
    {
        // Splits x into m in [1, 2) and a whole e held as a double: x = 6 gives m = 1.5 and e = 2.
        // No bits of the exponent have to be converted by hand.
        Real m = _mm512_getmant_pd(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
        Real e = _mm512_getexp_pd(x);
        // The exponent bits of m stay above the four index bits and need no mask, because the
        // permutation reads only the low four bits of each index. For m = 1.5 the shift leaves
        // 0x3ff8, so entry 8 is taken.
        __m512i j = _mm512_srli_epi64(_mm512_castpd_si512(m), 48);
        // The sixteen entries fill two registers; bit 3 of the index picks the register and bits 0
        // to 2 the lane, so no gather is needed.
        Real inverse = _mm512_permutex2var_pd(_mm512_loadu_pd(b.logInverse), j,
                                              _mm512_loadu_pd(b.logInverse + 8));
        Real minusLog = _mm512_permutex2var_pd(_mm512_loadu_pd(b.logMinusLog), j,
                                               _mm512_loadu_pd(b.logMinusLog + 8));
        // Fused, so that the product is not rounded before 1 is taken away and the small
        // difference r keeps its accuracy.
        Real r = _mm512_fmsub_pd(m, inverse, splat(1.0));
        Real p = splat(-1.0 / 8);
        p = _mm512_fmadd_pd(p, r, splat(1.0 / 7));
        p = _mm512_fmadd_pd(p, r, splat(-1.0 / 6));
        p = _mm512_fmadd_pd(p, r, splat(1.0 / 5));
        p = _mm512_fmadd_pd(p, r, splat(-1.0 / 4));
        p = _mm512_fmadd_pd(p, r, splat(1.0 / 3));
        p = _mm512_fmadd_pd(p, r, splat(-1.0 / 2));
        p = _mm512_fmadd_pd(p, r, splat(1.0));
        Real logM = _mm512_fmadd_pd(p, r, minusLog);
        return _mm512_fmadd_pd(e, splat(0.6931471805599453), logM);
    }
};

#include "ldengine/laneKernel.h"
// This stays 4 although Lanes has eight lanes: gridSplat in gridLanes.h fills four elements or
// two, so a width of 8 would leave lanes at zero.
#define TAVILOR_GRID_LANES 4
#include "ldengine/gridLanes.h"

// Each 64-bit lane keeps its own total, so the sums need no emptying in between, however many
// words a plane has.
inline __m512i countedAnd(__m512i total, __m512i a, __m512i b)
{
    return _mm512_add_epi64(total, _mm512_popcnt_epi64(_mm512_and_si512(a, b)));
}

// The sums of the lanes of n0..n7, in that order, as eight ints at table,
// and the sum of the lanes of n8 at table[8]: pairs of lanes added within
// 128-bit blocks, then blocks added across registers, halving the registers
// at each stage.
inline void storeSums(__m512i n0, __m512i n1, __m512i n2, __m512i n3, __m512i n4, __m512i n5,
                      __m512i n6, __m512i n7, __m512i n8, int *table)
{
    // Each 128-bit block of u0 now holds a partial sum of n0 in its low lane and one of n1 in its
    // high lane; u1 to u3 do the same for the later pairs.
    __m512i u0 = _mm512_add_epi64(_mm512_unpacklo_epi64(n0, n1), _mm512_unpackhi_epi64(n0, n1));
    __m512i u1 = _mm512_add_epi64(_mm512_unpacklo_epi64(n2, n3), _mm512_unpackhi_epi64(n2, n3));
    __m512i u2 = _mm512_add_epi64(_mm512_unpacklo_epi64(n4, n5), _mm512_unpackhi_epi64(n4, n5));
    __m512i u3 = _mm512_add_epi64(_mm512_unpacklo_epi64(n6, n7), _mm512_unpackhi_epi64(n6, n7));
    // Adds blocks 0 and 1, and blocks 2 and 3, of each input. The lower half of v0 comes from u0
    // and the upper from u1, which keeps the order of the cells.
    __m512i v0 = _mm512_add_epi64(_mm512_shuffle_i64x2(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_i64x2(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
    __m512i v1 = _mm512_add_epi64(_mm512_shuffle_i64x2(u2, u3, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_i64x2(u2, u3, _MM_SHUFFLE(3, 1, 3, 1)));
    __m512i w = _mm512_add_epi64(_mm512_shuffle_i64x2(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm512_shuffle_i64x2(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
    // Only the low 32 bits of each sum are kept, so a count must fit an int.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(table), _mm512_cvtepi64_epi32(w));
    // n8 has no partner and is folded onto itself: halves, then neighbouring blocks, then the two
    // lanes of a block. After three additions the lowest lane holds the sum of all eight.
    __m512i t = _mm512_add_epi64(n8, _mm512_shuffle_i64x2(n8, n8, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm512_add_epi64(t, _mm512_shuffle_i64x2(t, t, _MM_SHUFFLE(2, 3, 0, 1)));
    t = _mm512_add_epi64(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
    table[8] = static_cast<int>(_mm_cvtsi128_si64(_mm512_castsi512_si128(t)));
}

} // namespace

// Fills all nine cells in one pass over the words. Planes must start on 64-byte boundaries and the
// stride must be a multiple of 8, as the loads are aligned and take eight words each.
void tabulateAvx512(const MarkerPanel &panel, int first, const int *seconds, int count,
                    int (*tables)[9])
{
    std::ptrdiff_t stride = panel.planeWords();
    const std::uint64_t *a = panel.planes(first);
    for (int k = 0; k < count; k++) {
        const std::uint64_t *b = panel.planes(seconds[k]);
        __m512i n0 = _mm512_setzero_si512(), n1 = n0, n2 = n0, n3 = n0, n4 = n0, n5 = n0,
                n6 = n0, n7 = n0, n8 = n0;
        for (std::ptrdiff_t w = 0; w < stride; w += 8) {
            __m512i a0 = _mm512_load_si512(a + w);
            __m512i a1 = _mm512_load_si512(a + stride + w);
            __m512i a2 = _mm512_load_si512(a + 2 * stride + w);
            __m512i b0 = _mm512_load_si512(b + w);
            __m512i b1 = _mm512_load_si512(b + stride + w);
            __m512i b2 = _mm512_load_si512(b + 2 * stride + w);
            // The number of each total is its cell, c0 + 3 c1: plane 2 of the first marker with
            // plane 1 of the second goes to n5.
            n0 = countedAnd(n0, a0, b0);
            n1 = countedAnd(n1, a1, b0);
            n2 = countedAnd(n2, a2, b0);
            n3 = countedAnd(n3, a0, b1);
            n4 = countedAnd(n4, a1, b1);
            n5 = countedAnd(n5, a2, b1);
            n6 = countedAnd(n6, a0, b2);
            n7 = countedAnd(n7, a1, b2);
            n8 = countedAnd(n8, a2, b2);
        }
        storeSums(n0, n1, n2, n3, n4, n5, n6, n7, n8, tables[k]);
    }
}

void fitAvx512(LaneBatch &batch)
{
    fitInLanes(batch);
}

void approximateLogsAvx512(const LaneBatch &batch, const double *x, int n, double *out)
{
    approximateLogs(batch, x, n, out);
}

// Points are numbered from first and results from out[0]; count may be at most gridBlock, the size
// of the block computed at once.
void gridPointsAvx512(const GridModel &model, int first, int count, double reference,
                   GridValues *out)
{
    gridPointsInLanes(model, first, count, reference, out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
