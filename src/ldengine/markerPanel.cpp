#include "ldengine/markerPanel.h"
#include "ldengine/engineError.h"
#include "ldengine/kernelBatch.h" // TAVILOR_UNROLLED

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int genotypeCode(int a, int b)
{
    int hi = a > b ? a : b;
    int lo = a > b ? b : a;
    return hi * (hi - 1) / 2 + lo;
}

// Eight words make the 64-byte block of the planes' alignment and padding.
const int blockWords = 8;

// Bits 0, 2, ..., 62 of x moved to bits 0 .. 31.
std::uint64_t evenBits(std::uint64_t x)
{
    x &= 0x5555555555555555u;
    x = (x | x >> 1) & 0x3333333333333333u;
    x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0fu;
    x = (x | x >> 4) & 0x00ff00ff00ff00ffu;
    x = (x | x >> 8) & 0x0000ffff0000ffffu;
    return (x | x >> 16) & 0x00000000ffffffffu;
}

// Bytes [begin, end) of codes as a little-endian word (at most 8 bytes):
// byte order fixes the place of each individual whatever the machine's.
std::uint64_t littleEndianWord(const std::uint8_t *codes, int begin, int end)
{
    std::uint64_t word = 0;
    for (int b = begin; b < end; b++)
        word |= std::uint64_t(codes[b]) << (8 * (b - begin));
    return word;
}

} // namespace

MarkerPanel::MarkerPanel(int nIndividuals, int nMarker)
    : individuals(nIndividuals > 0 ? nIndividuals : 0), words((individuals + 63) / 64),
      stride((words + blockWords - 1) / blockWords * blockWords),
      classCounts(nMarker > 0 ? nMarker : 0, 0),
      planeStore(classCounts.size() * 3 * static_cast<std::size_t>(stride) + blockWords, 0),
      origin(0), genotypeCodes(classCounts.size())
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(planeStore.data());
    std::uintptr_t misalignment = address % (8 * blockWords);
    if (misalignment != 0)
        origin = (8 * blockWords - misalignment) / 8;
}

void MarkerPanel::setMarker(int m, const int *first, const int *second, std::ptrdiff_t step)
{
    // One pass over the codes: the planes as if the marker had at most two
    // classes (slot 3 takes the individuals in no plane), and its classes;
    // a marker of more classes is then laid out as codes instead, and its
    // planes are never read.
    std::uint64_t *markerPlanes = writablePlanes(m);
    int largest = 0;
    for (int block = 0; block < words; block++) {
        std::uint64_t word[4] = {0, 0, 0, 0};
        int end = std::min(individuals, 64 * (block + 1));
        for (int i = 64 * block; i < end; i++) {
            int a = first[i * step], b = second[i * step];
            largest = std::max(largest, std::max(a, b));
            int plane = a > 0 && b > 0 && a + b <= 4 ? a + b - 2 : 3;
            word[plane] |= std::uint64_t(1) << (i % 64);
        }
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + block] = word[c];
    }
    classCounts[m] = largest;
    if (largest <= 2)
        return;
    std::vector<int> &codes = genotypeCodes[m];
    codes.resize(individuals);
    for (int i = 0; i < individuals; i++) {
        int a = first[i * step], b = second[i * step];
        codes[i] = a > 0 && b > 0 ? genotypeCode(a, b) : 0;
    }
}

#if defined(__SSE2__)

namespace {

// The 16 lanes of four vectors of 32-bit masks (all bits set or none) as the
// bits 0 .. 15 of a word, lane k of vector q at bit 4 q + k.
std::uint64_t laneBits(const __m128i mask[4])
{
    __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(mask[0], mask[1]),
                                    _mm_packs_epi32(mask[2], mask[3]));
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

} // namespace

bool MarkerPanel::setTwoAlleleMarker(int m, const int *first, const int *second)
{
    std::uint64_t *markerPlanes = writablePlanes(m);
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    // a code outside 0 .. 2, as unsigned (negative codes are large): signed
    // comparison of codes with the sign bit flipped
    const __m128i sign = _mm_set1_epi32(INT32_MIN), twoFlipped = _mm_set1_epi32(2 ^ INT32_MIN);
    __m128i outside = _mm_setzero_si128(), anyOne = outside, anyTwo = outside;
    const int groups = individuals / 16;
    std::uint64_t word[3] = {0, 0, 0};
    for (int g = 0; g < groups; g++) {
        __m128i homozygous1[4], heterozygous[4], homozygous2[4];
        TAVILOR_UNROLLED
        for (int q = 0; q < 4; q++) {
            int i = 16 * g + 4 * q;
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + i));
            __m128i a1 = _mm_cmpeq_epi32(a, one), a2 = _mm_cmpeq_epi32(a, two);
            __m128i b1 = _mm_cmpeq_epi32(b, one), b2 = _mm_cmpeq_epi32(b, two);
            outside = _mm_or_si128(outside,
                                   _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(a, sign), twoFlipped),
                                                _mm_cmpgt_epi32(_mm_xor_si128(b, sign), twoFlipped)));
            anyOne = _mm_or_si128(anyOne, _mm_or_si128(a1, b1));
            anyTwo = _mm_or_si128(anyTwo, _mm_or_si128(a2, b2));
            homozygous1[q] = _mm_and_si128(a1, b1);
            heterozygous[q] = _mm_or_si128(_mm_and_si128(a1, b2), _mm_and_si128(a2, b1));
            homozygous2[q] = _mm_and_si128(a2, b2);
        }
        int shift = 16 * (g % 4);
        word[0] |= laneBits(homozygous1) << shift;
        word[1] |= laneBits(heterozygous) << shift;
        word[2] |= laneBits(homozygous2) << shift;
        if (g % 4 == 3) {
            for (int c = 0; c < 3; c++) {
                markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + g / 4] = word[c];
                word[c] = 0;
            }
        }
    }
    // the last individuals, fewer than 16, one at a time
    bool outsideTail = false, oneTail = false, twoTail = false;
    for (int i = 16 * groups; i < individuals; i++) {
        unsigned a = static_cast<unsigned>(first[i]), b = static_cast<unsigned>(second[i]);
        outsideTail = outsideTail || a > 2 || b > 2;
        oneTail = oneTail || a == 1 || b == 1;
        twoTail = twoTail || a == 2 || b == 2;
        std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (a == 1 && b == 1)
            word[0] |= bit;
        else if (a + b == 3)
            word[1] |= bit;
        else if (a == 2 && b == 2)
            word[2] |= bit;
    }
    if (_mm_movemask_epi8(outside) || outsideTail)
        return false;
    if (individuals % 64 != 0)
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + individuals / 64] = word[c];
    // the classes are the largest code
    classCounts[m] = _mm_movemask_epi8(anyTwo) || twoTail ? 2
                     : _mm_movemask_epi8(anyOne) || oneTail ? 1
                                                            : 0;
    return true;
}

#else

bool MarkerPanel::setTwoAlleleMarker(int, const int *, const int *)
{
    return false;
}

#endif

void MarkerPanel::setCalls(int m, const unsigned char *calls)
{
    std::uint64_t *markerPlanes = writablePlanes(m);
    int largest = 0;
    for (int block = 0; block < words; block++) {
        std::uint64_t word[4] = {0, 0, 0, 0};
        int end = std::min(individuals, 64 * (block + 1));
        for (int i = 64 * block; i < end; i++) {
            if (calls[i] > 3)
                throw EngineError("'x' holds uncertain SnpMatrix calls, which have no allele codes");
            word[calls[i]] |= std::uint64_t(1) << (i % 64);
        }
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + block] = word[c + 1];
        if (word[2] | word[3])
            largest = 2;
        else if (word[1] && largest == 0)
            largest = 1;
    }
    classCounts[m] = largest;
}

void MarkerPanel::setTwoBitCodes(int m, const std::uint8_t *codes)
{
    std::uint64_t *markerPlanes = writablePlanes(m);
    const int bytes = (individuals + 3) / 4;
    std::uint64_t anyFirst = 0, anyOther = 0;
    for (int block = 0; block < words; block++) {
        // the 64 individuals of a plane word are 16 bytes: two words of 32
        // codes, whose low and high bits are split apart
        int begin = 16 * block;
        int middle = std::min(bytes, begin + 8), end = std::min(bytes, begin + 16);
        std::uint64_t lower = littleEndianWord(codes, begin, middle);
        std::uint64_t upper = littleEndianWord(codes, middle, end);
        std::uint64_t low = evenBits(lower) | evenBits(upper) << 32;
        std::uint64_t high = evenBits(lower >> 1) | evenBits(upper >> 1) << 32;
        int present = std::min(64, individuals - 64 * block);
        std::uint64_t typed = present == 64 ? ~std::uint64_t(0)
                                            : (std::uint64_t(1) << present) - 1;
        std::uint64_t word[3] = {~high & ~low & typed, high & ~low & typed, high & low & typed};
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + block] = word[c];
        anyFirst |= word[0];
        anyOther |= word[1] | word[2];
    }
    classCounts[m] = anyOther ? 2 : anyFirst ? 1 : 0;
}

int MarkerPanel::genotypeCodeAt(int m, int i) const
{
    if (!hasPlanes(m))
        return genotypeCodes[m][i];
    return planeCodeAt(planes(m), i);
}

int MarkerPanel::planeCodeAt(const std::uint64_t *markerPlanes, int i) const
{
    const std::uint64_t *p = markerPlanes + i / 64;
    std::uint64_t bit = std::uint64_t(1) << (i % 64);
    for (int c = 0; c < 3; c++)
        if (p[static_cast<std::ptrdiff_t>(c) * stride] & bit)
            return c + 1;
    return 0;
}
