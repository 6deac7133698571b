// The AVX2 path of the two-allele kernel: pairs in the four lanes of 256-bit
// registers, tabulation with byte-wise popcounts by table look-up (AVX2, FMA).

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
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Counts the genotype tables of marker pairs and supplies the AVX2 form of the pair fit, the
// logarithm and the grid likelihood. Lanes gives laneKernel.h its vector operations, so it has to
// be defined before that include. The types and helpers sit in an anonymous namespace, since the
// AVX-512 path defines others of the same names. Tabulation does not use Lanes and works on
// integer registers. The entry points at the end need a processor with AVX2 and FMA.
struct Lanes {
    static const int width = 4;
    typedef __m256d Real;
    static Real load(const double *p) { return _mm256_loadu_pd(p); }
    static void store(double *p, Real x) { _mm256_storeu_pd(p, x); }
    // Reads p[0], p[stride], p[2 stride] and p[3 stride]; with stride 3 these are elements 0, 3, 6
    // and 9. The conversion to double is exact.
    static Real fromInts(const int *p, int stride)
    {
        __m128i index = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(stride));
        return _mm256_cvtepi32_pd(_mm_i32gather_epi32(p, index, 4));
    }
    static Real splat(double value) { return _mm256_set1_pd(value); }
    // Turns bit i of lanes into a full mask of lane i, as the blends below need: lanes = 5 sets
    // lanes 0 and 2. Bits above the fourth have no effect.
    static Real laneMask(unsigned lanes)
    {
        __m256i bits = _mm256_and_si256(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(1, 2, 4, 8));
        return _mm256_castsi256_pd(_mm256_cmpgt_epi64(bits, _mm256_setzero_si256()));
    }
    static Real insert(Real x, int lane, double value)
    {
        return _mm256_blendv_pd(x, splat(value), laneMask(1u << lane));
    }
    // A set bit takes a, a clear one b. The blend takes its second operand where the mask is set,
    // hence b first.
    static Real select(unsigned lanes, Real a, Real b)
    {
        return _mm256_blendv_pd(b, a, laneMask(lanes));
    }
    static Real magnitude(Real x) { return _mm256_andnot_pd(splat(-0.0), x); }
    static Real squareRoot(Real x) { return _mm256_sqrt_pd(x); }
    static Real minimum(Real a, Real b) { return _mm256_min_pd(a, b); }
    // Bit i is lane i, the form select takes. A comparison with NaN is false, so such a lane gives
    // 0.
    static unsigned greater(Real a, Real b)
    {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)));
    }
    // laneKernel.h's logApprox, the table read by gathers. The exponent
    // comes out of the bits as 2^52 + biased exponent, read as a double, less
    // 2^52 + 1023, which is exact.
    static Real logApprox(Real x, const LaneBatch &b)
    {
        __m256i bits = _mm256_castpd_si256(x);
        __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffll)),
                                           _mm256_set1_epi64x(0x3ff0000000000000ll));
        Real m = _mm256_castsi256_pd(mantissa);
        // The sign bit is not masked off, so x must be positive; it must also be normal, for the
        // mantissa to have its implied leading 1. For x = 6 the biased exponent is 1025, so e = 2
        // and m = 1.5.
        __m256i biased = _mm256_or_si256(_mm256_srli_epi64(bits, 52),
                                         _mm256_set1_epi64x(0x4330000000000000ll));
        Real e = _mm256_sub_pd(_mm256_castsi256_pd(biased), splat(4503599627371519.0));
        // The top four fraction bits number the sixteenth of [1, 2) that holds m: m = 1.5 gives j
        // = 8.
        __m256i j = _mm256_and_si256(_mm256_srli_epi64(bits, 48), _mm256_set1_epi64x(15));
        Real inverse = _mm256_i64gather_pd(b.logInverse, j, 8);
        Real minusLog = _mm256_i64gather_pd(b.logMinusLog, j, 8);
        Real r = _mm256_fmsub_pd(m, inverse, splat(1.0));
        // Horner's rule for log(1 + r) / r up to r^7; the factor r comes in with logM. These steps
        // are fused because the intrinsics ask for it, although contraction is off for the rest.
        Real p = splat(-1.0 / 8);
        p = _mm256_fmadd_pd(p, r, splat(1.0 / 7));
        p = _mm256_fmadd_pd(p, r, splat(-1.0 / 6));
        p = _mm256_fmadd_pd(p, r, splat(1.0 / 5));
        p = _mm256_fmadd_pd(p, r, splat(-1.0 / 4));
        p = _mm256_fmadd_pd(p, r, splat(1.0 / 3));
        p = _mm256_fmadd_pd(p, r, splat(-1.0 / 2));
        p = _mm256_fmadd_pd(p, r, splat(1.0));
        Real logM = _mm256_fmadd_pd(p, r, minusLog);
        return _mm256_fmadd_pd(e, splat(0.6931471805599453), logM);
    }
};

#include "ldengine/laneKernel.h"
#define TAVILOR_GRID_LANES 4
#include "ldengine/gridLanes.h"

// The set bits of each byte, by looking up each half byte.
inline __m256i byteCounts(__m256i x)
{
    // The sixteen counts stand twice because the byte shuffle looks up within each 128-bit half
    // separately.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    __m256i lo = _mm256_and_si256(x, low);
    // There is no shift of single bytes, so the 16-bit shift brings in bits of the neighbouring
    // byte, which the mask removes. Byte 0xb7 gives 3 for its low half and 3 for its high half, 6
    // in all.
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), low);
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}

inline int sumOfLanes(__m256i x)
{
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return static_cast<int>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

} // namespace

// Cell c0 + 3 c1 is the number of bits set in both plane c0 of the first marker and plane c1 of
// the second. The loads are aligned and take four words each, so planes must start on 32-byte
// boundaries and the stride must be a multiple of 4.
void tabulateAvx2(const MarkerPanel &panel, int first, const int *seconds, int count,
                  int (*tables)[9])
{
    std::ptrdiff_t stride = panel.planeWords();
    const std::uint64_t *a = panel.planes(first);
    // A byte of a byte-count sum grows by 8 at most per block of four words:
    // 31 blocks keep it below 256.
    const std::ptrdiff_t run = 4 * 31;
    for (int k = 0; k < count; k++) {
        const std::uint64_t *b = panel.planes(seconds[k]);
        for (int c1 = 0; c1 < 3; c1++) {
            const std::uint64_t *plane1 = b + c1 * stride;
            __m256i n0 = _mm256_setzero_si256(), n1 = n0, n2 = n0;
            // Byte sums are emptied into 64-bit totals after each run. With a stride of 200 words
            // the runs are words 0 to 123 and 124 to 199; a byte reaches at most 31 * 8 = 248.
            for (std::ptrdiff_t start = 0; start < stride; start += run) {
                std::ptrdiff_t end = start + run < stride ? start + run : stride;
                __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0;
                for (std::ptrdiff_t w = start; w < end; w += 4) {
                    __m256i bw = _mm256_load_si256(reinterpret_cast<const __m256i *>(plane1 + w));
                    __m256i a0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(a + w));
                    __m256i a1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(a + stride + w));
                    __m256i a2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(a + 2 * stride + w));
                    s0 = _mm256_add_epi8(s0, byteCounts(_mm256_and_si256(a0, bw)));
                    s1 = _mm256_add_epi8(s1, byteCounts(_mm256_and_si256(a1, bw)));
                    s2 = _mm256_add_epi8(s2, byteCounts(_mm256_and_si256(a2, bw)));
                }
                const __m256i zero = _mm256_setzero_si256();
                // The sum of absolute differences from zero adds the eight bytes of each 64-bit
                // lane, at most 8 * 248 = 1984 per run.
                n0 = _mm256_add_epi64(n0, _mm256_sad_epu8(s0, zero));
                n1 = _mm256_add_epi64(n1, _mm256_sad_epu8(s1, zero));
                n2 = _mm256_add_epi64(n2, _mm256_sad_epu8(s2, zero));
            }
            tables[k][3 * c1] = sumOfLanes(n0);
            tables[k][3 * c1 + 1] = sumOfLanes(n1);
            tables[k][3 * c1 + 2] = sumOfLanes(n2);
        }
    }
}

void fitAvx2(LaneBatch &batch)
{
    fitInLanes(batch);
}

void approximateLogsAvx2(const LaneBatch &batch, const double *x, int n, double *out)
{
    approximateLogs(batch, x, n, out);
}

// out[i] belongs to point first + i. A whole block of x is loaded from first even for a smaller
// count, so gridBlock values must be readable there.
void gridPointsAvx2(const GridModel &model, int first, int count, double reference,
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
