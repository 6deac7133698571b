/*
 * Turns the allele codes, genotype calls or packed two-bit codes of a marker into three bit
 * planes, or into one integer code per individual when its largest allele code is above 2. The
 * constructor sizes and zeroes the shared plane store; each setter then writes just the planes,
 * class count and codes of its own marker. The class count decides which of the two forms is read
 * later. setPloidy runs last, because it edits the stored genotypes in place and then builds a
 * second, smaller panel from the result.
 */
#include "ldengine/markerPanel.h"
#include "ldengine/engineError.h"

#include <algorithm>
#include <bitset>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Numbers unordered allele pairs row by row, so the order of a and b does not matter: alleles 1
// and 3 give 3 * 2 / 2 + 1 = 4. For alleles 1 and 2 the codes are 1, 2 and 3, the plane index plus
// one. Both alleles must be positive.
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
    // The odd bits go first, since the folds below would mix them into the result. Each fold then
    // halves the gaps: 0101 becomes 0111, and its mask leaves 0011.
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
    // An empty range gives 0, which setTwoBitCodes relies on for a short last block.
    std::uint64_t word = 0;
    for (int b = begin; b < end; b++)
        word |= std::uint64_t(codes[b]) << (8 * (b - begin));
    return word;
}

} // namespace

// The members are initialized in the order of their declaration, and words, stride and planeStore
// each build on earlier ones. 100 individuals need 2 words, padded to a stride of 8. The extra
// blockWords words of planeStore leave room for the shift by origin, at most 7 words.
MarkerPanel::MarkerPanel(int nIndividuals, int nMarker)
    : individuals(nIndividuals > 0 ? nIndividuals : 0), words((individuals + 63) / 64),
      stride((words + blockWords - 1) / blockWords * blockWords),
      classCounts(nMarker > 0 ? nMarker : 0, 0),
      planeStore(classCounts.size() * 3 * static_cast<std::size_t>(stride) + blockWords, 0),
      origin(0), genotypeCodes(classCounts.size())
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(planeStore.data());
    std::uintptr_t misalignment = address % (8 * blockWords);
    // The data are aligned to 8 bytes at least, so the division is exact: an address 16 bytes past
    // a boundary gives an origin of 6 words.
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
            // Counted before the pair is judged, so an individual typed at one allele still raises
            // the classes. Starting from 0 keeps negative codes out.
            largest = std::max(largest, std::max(a, b));
            // The sums 2, 3 and 4 pick planes 0, 1 and 2. Alleles 1 and 3 also sum to 4, but then
            // largest is 3 and the planes go unused.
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

// Codes p[0 .. 15] as the 16 bytes of a vector, saturated: codes 0, 1 and 2
// stay as they are, negative codes (R's NA among them) stay negative, larger
// ones stay above 2.
__m128i codeBytes(const int *p)
{
    const __m128i *v = reinterpret_cast<const __m128i *>(p);
    // Each pack narrows with signed saturation, 32 to 16 to 8 bits: 300 ends as 127 and the
    // smallest int as -128. A plain truncation could turn a large code such as 257 into a valid 1.
    return _mm_packs_epi16(_mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                           _mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
}

// The bytes of a vector of byte masks as the bits 0 .. 15 of a word.
std::uint64_t byteBits(__m128i mask)
{
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

} // namespace

// The range check on the vector part comes after its loop, so a false return can leave planes
// partly written. The class count is untouched then, and setMarker overwrites every word in use.
bool MarkerPanel::setTwoAlleleMarker(int m, const int *first, const int *second)
{
    std::uint64_t *markerPlanes = writablePlanes(m);
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2), three = _mm_set1_epi8(3);
    // the largest code as an unsigned byte: negative codes are 128 or more
    __m128i largest = _mm_setzero_si128();
    const int groups = individuals / 16;
    std::uint64_t word[3] = {0, 0, 0};
    for (int g = 0; g < groups; g++) {
        __m128i a = codeBytes(first + 16 * g), b = codeBytes(second + 16 * g);
        largest = _mm_max_epu8(largest, _mm_max_epu8(a, b));
        // of codes 0 .. 2: a & b is 1 for 1/1 alone and 2 for 2/2 alone, a ^ b
        // is 3 for 1/2 and 2/1 alone
        __m128i both = _mm_and_si128(a, b);
        // Four groups of 16 fill one plane word, group g % 4 taking the bits from 16 * (g % 4) up.
        int shift = 16 * (g % 4);
        word[0] |= byteBits(_mm_cmpeq_epi8(both, one)) << shift;
        word[1] |= byteBits(_mm_cmpeq_epi8(_mm_xor_si128(a, b), three)) << shift;
        word[2] |= byteBits(_mm_cmpeq_epi8(both, two)) << shift;
        if (g % 4 == 3) {
            for (int c = 0; c < 3; c++) {
                markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + g / 4] = word[c];
                word[c] = 0;
            }
        }
    }
    // The maximum with 2 stays 2 in every byte only if no code was above 2 or negative. A single
    // failing byte clears its mask bit.
    if (byteBits(_mm_cmpeq_epi8(_mm_max_epu8(largest, two), two)) != 0xffff)
        return false;
    // the last individuals, fewer than 16, one at a time
    unsigned largestTail = 0;
    // The tail goes on filling the word the groups left open. With 100 individuals, groups 4 and 5
    // set bits 0 to 31 of word 1 and individuals 96 to 99 set bits 32 to 35.
    for (int i = 16 * groups; i < individuals; i++) {
        // As unsigned, a negative code becomes a huge value, so the one test against 2 rejects
        // both ends.
        unsigned a = static_cast<unsigned>(first[i]), b = static_cast<unsigned>(second[i]);
        if (a > 2 || b > 2)
            return false;
        largestTail = std::max(largestTail, std::max(a, b));
        std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (a == 1 && b == 1)
            word[0] |= bit;
        else if (a + b == 3)
            word[1] |= bit;
        else if (a == 2 && b == 2)
            word[2] |= bit;
    }
    // With a multiple of 64 individuals the last word was stored in the loop, and this index would
    // lie past the words in use.
    if (individuals % 64 != 0)
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + individuals / 64] = word[c];
    // the classes are the largest code
    classCounts[m] = byteBits(_mm_cmpeq_epi8(largest, two)) || largestTail == 2   ? 2
                     : byteBits(_mm_cmpeq_epi8(largest, one)) || largestTail == 1 ? 1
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
            // Checked before the call indexes word, which has four slots. A throw leaves the class
            // count as it was.
            if (calls[i] > 3)
                throw EngineError("'x' holds uncertain SnpMatrix calls, which have no allele codes");
            word[calls[i]] |= std::uint64_t(1) << (i % 64);
        }
        // Slot 0 collects the missing calls and is dropped, hence the shift by one.
        for (int c = 0; c < 3; c++)
            markerPlanes[static_cast<std::ptrdiff_t>(c) * stride + block] = word[c + 1];
        // Both 1/2 and 2/2 carry allele 2, so either one makes two classes.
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
        // Both bounds stop at the last byte. 70 individuals take 18 bytes, so block 1 reads bytes
        // 16 and 17 into lower, and upper is empty.
        int middle = std::min(bytes, begin + 8), end = std::min(bytes, begin + 16);
        std::uint64_t lower = littleEndianWord(codes, begin, middle);
        std::uint64_t upper = littleEndianWord(codes, middle, end);
        std::uint64_t low = evenBits(lower) | evenBits(upper) << 32;
        std::uint64_t high = evenBits(lower >> 1) | evenBits(upper >> 1) << 32;
        int present = std::min(64, individuals - 64 * block);
        // Shifting a 64-bit value by 64 is undefined, so a full block gets its mask directly. The
        // mask matters because 00 means genotype 1/1: without it, the unused positions of the last
        // block would count as typed.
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
    // An individual has a bit in at most one plane, and none when missing.
    for (int c = 0; c < 3; c++)
        if (p[static_cast<std::ptrdiff_t>(c) * stride] & bit)
            return c + 1;
    return 0;
}

void MarkerPanel::setPloidy(int nGroups, const int *ploidy, const int *groups, int *heterozygotes)
{
    markerGroups.assign(groups, groups + nMarker());
    haploidMasks.assign(static_cast<std::size_t>(nGroups) * words, 0);
    // Needed only during this call: once the untyped calls are cleared, they look like any other
    // missing call.
    std::vector<std::uint64_t> untypedMasks(haploidMasks.size(), 0);
    for (int g = 0; g < nGroups; g++)
        for (int i = 0; i < individuals; i++) {
            int copies = ploidy[static_cast<std::size_t>(g) * individuals + i];
            std::uint64_t bit = std::uint64_t(1) << (i % 64);
            std::size_t word = static_cast<std::size_t>(g) * words + i / 64;
            if (copies == 1)
                haploidMasks[word] |= bit;
            else if (copies == 0)
                untypedMasks[word] |= bit;
        }
    for (int m = 0; m < nMarker(); m++) {
        heterozygotes[m] = 0;
        int g = markerGroups[m];
        // Group 0 has no masks, and the index g - 1 below would fall before the first one.
        if (g == 0)
            continue;
        const std::uint64_t *haploid = haploidWords(g);
        const std::uint64_t *untyped =
            untypedMasks.data() + static_cast<std::size_t>(g - 1) * words;
        if (hasPlanes(m)) {
            std::uint64_t *p = writablePlanes(m);
            for (int w = 0; w < words; w++) {
                // The plane at offset stride holds 1/2. The haploid heterozygotes are counted
                // here, before the next statement clears them.
                std::uint64_t heterozygous = p[stride + w] & haploid[w];
                heterozygotes[m] += static_cast<int>(std::bitset<64>(heterozygous).count());
                p[stride + w] &= ~(heterozygous | untyped[w]);
                p[w] &= ~untyped[w];
                p[2 * stride + w] &= ~untyped[w];
            }
            continue;
        }
        std::vector<int> &codes = genotypeCodes[m];
        for (int i = 0; i < individuals; i++) {
            std::uint64_t bit = std::uint64_t(1) << (i % 64);
            if (untyped[i / 64] & bit) {
                codes[i] = 0;
            } else if (haploid[i / 64] & bit && codes[i] > 0) {
                // code hi (hi - 1) / 2 + lo is a homozygote when lo = hi
                int hi = 1;
                // Stops at the larger allele, since hi (hi + 1) / 2 is the last code of its row.
                // Code 5 stops at hi = 3, where 6 differs from 5, so it is the heterozygote 2/3;
                // code 6 is 3/3 and stays.
                while (hi * (hi + 1) / 2 < codes[i])
                    hi++;
                if (hi * (hi + 1) / 2 != codes[i]) {
                    codes[i] = 0;
                    heterozygotes[m]++;
                }
            }
        }
    }

    // Markers of group 0 and those stored as codes keep -1; the others are numbered densely in
    // marker order.
    haploidIndices.assign(nMarker(), -1);
    int nHaploid = 0;
    for (int m = 0; m < nMarker(); m++)
        if (markerGroups[m] != 0 && hasPlanes(m))
            haploidIndices[m] = nHaploid++;
    // The same number of individuals gives the same words and stride, so the word offsets below
    // hold for both panels.
    auto calls = std::make_shared<MarkerPanel>(individuals, nHaploid);
    for (int m = 0; m < nMarker(); m++) {
        int h = haploidIndices[m];
        if (h < 0)
            continue;
        calls->classCounts[h] = classCounts[m];
        const std::uint64_t *haploid = haploidWords(markerGroups[m]);
        const std::uint64_t *from = planes(m);
        std::uint64_t *to = calls->writablePlanes(h);
        for (int w = 0; w < words; w++) {
            // Only the two homozygote planes are copied. The 1/2 plane keeps the zeros of the
            // constructor, as haploid heterozygotes were set missing above.
            to[w] = from[w] & haploid[w];
            to[2 * stride + w] = from[2 * stride + w] & haploid[w];
        }
    }
    haploidPanel = std::move(calls);
}
