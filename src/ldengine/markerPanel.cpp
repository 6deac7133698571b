#include "ldengine/markerPanel.h"
#include "ldengine/engineError.h"

#include <algorithm>

namespace {

int genotypeCode(int a, int b)
{
    int hi = a > b ? a : b;
    int lo = a > b ? b : a;
    return hi * (hi - 1) / 2 + lo;
}

// Eight words make the 64-byte block of the planes' alignment and padding.
const int blockWords = 8;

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
