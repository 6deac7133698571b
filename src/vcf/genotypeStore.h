#ifndef TAVILOR_VCF_GENOTYPE_STORE_H
#define TAVILOR_VCF_GENOTYPE_STORE_H

// The genotypes of the sites read so far, in the smaller of two forms:
// - while no site has more than two alleles, PLINK's .bed blocks (two bits
//   per sample, 00 code 1 1, 10 codes 1 2, 11 code 2 2, 01 missing; the
//   sample 4k + j at bits 2j and 2j + 1 of byte k), the form readPlink()
//   keeps and the scans read directly: an eighth of the 16-bit codes;
// - from the first site of more alleles on, 16-bit allele codes (what was
//   packed until then is unpacked once).
// Either is kept in chunks of whole sites, so that growing never copies what
// was read, and the chunks are released one by one as they are copied into
// the result, so that the result and the store are not held in full at once.
// Plain C++: no R here.

#include <cstddef>
#include <cstdint>
#include <vector>

class GenotypeStore {
public:
    explicit GenotypeStore(int nSamples);

    // One site of nAlleles alleles: its calls as allele codes (0 missing),
    // the first allele of each sample in first[0..nSamples), the second in
    // second[0..nSamples).
    void add(const std::uint16_t *first, const std::uint16_t *second, int nAlleles);

    bool packed() const { return isPacked; }
    std::size_t sites() const { return nSites; }
    std::size_t blockBytes() const { return bytesPerSite; }

    // The blocks of every site, bytesPerSite each (packed() only).
    void moveBlocksTo(unsigned char *out);
    // The codes of every site as an nSamples x (2 * sites()) column-major
    // matrix: the first then the second allele of each site (!packed() only).
    void moveCodesTo(int *out);

private:
    void unpack();
    template <class T>
    T *nextSite(std::vector<std::vector<T>> &chunks, std::size_t perSite);

    int nSamples;
    std::size_t bytesPerSite;
    bool isPacked = true;
    std::size_t nSites = 0;
    std::vector<std::vector<unsigned char>> blockChunks;
    std::vector<std::vector<std::uint16_t>> codeChunks;
};

#endif
