// Staging of the genotypes of a VCF or BCF file (genotypeStore.h).
#include "vcf/genotypeStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Chunks of 64 MB (of address space: only the pages written become
// resident): beyond the largest size that glibc's malloc serves from its
// heap (32 MB), so each chunk is mapped on its own and goes back to the
// system when it is released, as the copy into the result goes on, which
// keeps the peak near the result's size.
constexpr std::size_t chunkBytes = std::size_t(1) << 26;

// The two-bit .bed code of a call of a site of at most two alleles, by
// 3 * first + second of its codes (0 missing).
constexpr unsigned char bedCodes[9] = {1, 1, 1, 1, 0, 2, 1, 2, 3};

} // namespace

GenotypeStore::GenotypeStore(int nSamples)
    : nSamples(nSamples), bytesPerSite((static_cast<std::size_t>(nSamples) + 3) / 4)
{
}

template <class T>
T *GenotypeStore::nextSite(std::vector<std::vector<T>> &chunks, std::size_t perSite)
{
    const std::size_t sitesPerChunk = std::max<std::size_t>(1, chunkBytes / (perSite * sizeof(T)));
    if (chunks.empty() || chunks.back().size() == sitesPerChunk * perSite) {
        chunks.emplace_back();
        chunks.back().reserve(sitesPerChunk * perSite);
    }
    std::vector<T> &chunk = chunks.back();
    const std::size_t at = chunk.size();
    chunk.resize(at + perSite);
    return chunk.data() + at;
}

void GenotypeStore::add(const std::uint16_t *first, const std::uint16_t *second, int nAlleles)
{
    if (isPacked && nAlleles > 2)
        unpack();
    nSites++;
    if (!isPacked) {
        std::uint16_t *codes = nextSite(codeChunks, 2 * static_cast<std::size_t>(nSamples));
        std::memcpy(codes, first, nSamples * sizeof(std::uint16_t));
        std::memcpy(codes + nSamples, second, nSamples * sizeof(std::uint16_t));
        return;
    }
    unsigned char *block = nextSite(blockChunks, bytesPerSite);
    std::memset(block, 0, bytesPerSite);
    for (int i = 0; i < nSamples; i++)
        block[i >> 2] |= static_cast<unsigned char>(bedCodes[3 * first[i] + second[i]]
                                                    << (2 * (i & 3)));
}

// The packed sites become codes: 00 to 1 1, 10 to 1 2, 11 to 2 2, 01 to 0 0.
void GenotypeStore::unpack()
{
    static const std::uint16_t firstOf[4] = {1, 0, 1, 2};
    static const std::uint16_t secondOf[4] = {1, 0, 2, 2};
    const std::size_t perSite = 2 * static_cast<std::size_t>(nSamples);
    for (std::vector<unsigned char> &chunk : blockChunks) {
        for (std::size_t at = 0; at < chunk.size(); at += bytesPerSite) {
            std::uint16_t *codes = nextSite(codeChunks, perSite);
            for (int i = 0; i < nSamples; i++) {
                const unsigned call = (chunk[at + (i >> 2)] >> (2 * (i & 3))) & 3u;
                codes[i] = firstOf[call];
                codes[nSamples + i] = secondOf[call];
            }
        }
        std::vector<unsigned char>().swap(chunk);
    }
    blockChunks.clear();
    isPacked = false;
}

void GenotypeStore::moveBlocksTo(unsigned char *out)
{
    for (std::vector<unsigned char> &chunk : blockChunks) {
        out = std::copy(chunk.begin(), chunk.end(), out);
        std::vector<unsigned char>().swap(chunk);
    }
    blockChunks.clear();
}

void GenotypeStore::moveCodesTo(int *out)
{
    for (std::vector<std::uint16_t> &chunk : codeChunks) {
        out = std::copy(chunk.begin(), chunk.end(), out);
        std::vector<std::uint16_t>().swap(chunk);
    }
    codeChunks.clear();
}
