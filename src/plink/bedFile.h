#ifndef TAVILOR_PLINK_BED_FILE_H
#define TAVILOR_PLINK_BED_FILE_H

// PLINK 1 binary genotype files (.bed), read in plain C++ without R, so that
// the genome scan's worker threads can read the SNPs of their windows
// straight from the file.
//
// Conventions
// - A .bed file is three header bytes, 0x6c 0x1b and the mode byte 0x01
//   (SNP-major), then one block of bytesPerSnp(nIndividuals) =
//   ceil(nIndividuals / 4) bytes per SNP, in the order of the .bim. The
//   genotype of individual i (the i-th line of the .fam) is in byte i / 4 of
//   its SNP's block, at bits 2 (i % 4) (low) and 2 (i % 4) + 1 (high); the
//   bits after the last individual are padding.
// - Two-bit codes, high bit first: 00 homozygous for allele 1 (the 5th
//   column of the .bim), 01 missing, 10 heterozygous, 11 homozygous for
//   allele 2.
// - Genotype calls (decodeBedSnp): one byte per individual, 0 missing, 1 for
//   allele codes 1/1, 2 for 1/2, 3 for 2/2: the raw calls of a snpStats
//   SnpMatrix, so that .bed and SnpMatrix genotypes decode alike. Allele
//   codes (decodeBedAlleles): the two codes of those calls, 0 0 when missing.
// - SNPs and individuals count from 0; counts, sizes and offsets are 64-bit.
// - A BedFile owns its file descriptor and closes it when it dies. readSnps
//   is const and reads with pread, which leaves the file offset alone, so any
//   number of threads may read through one open BedFile at once.
// - Nothing here calls R, throws on a bad file or allocates per SNP:
//   failures come back as false with a message that names the file and the
//   place, in a std::string of the caller.

#include <cstdint>
#include <string>

namespace plink {

// Bytes of one SNP's block for nIndividuals individuals.
inline std::int64_t bytesPerSnp(std::int64_t nIndividuals)
{
    return (nIndividuals + 3) / 4;
}

// The size a .bed file of nIndividuals and nSnp must have.
inline std::int64_t bedFileSize(std::int64_t nIndividuals, std::int64_t nSnp)
{
    return 3 + nSnp * bytesPerSnp(nIndividuals);
}

class BedFile {
public:
    BedFile() = default;
    ~BedFile();
    BedFile(const BedFile &) = delete;
    BedFile &operator=(const BedFile &) = delete;

    // Opens path and checks it against the fileset's counts (lines of the
    // .fam and of the .bim): the magic bytes, the SNP-major mode and the size.
    // False, with *error set, when the file cannot be opened or fails a check.
    bool open(const std::string &path, std::int64_t nIndividuals, std::int64_t nSnp,
              std::string *error);

    // Copies the blocks of snps[0], ..., snps[nSelected - 1] (any order,
    // repeats allowed) one after another into out, which holds nSelected *
    // bytesPerSnp(nIndividuals()) bytes. Runs of consecutive SNPs are read
    // with one call. False, with *error set, on an index outside the file or
    // a failed read.
    bool readSnps(const std::int64_t *snps, std::int64_t nSelected, std::uint8_t *out,
                  std::string *error) const;

    std::int64_t nIndividuals() const { return nIndividuals_; }
    std::int64_t nSnp() const { return nSnp_; }
    const std::string &path() const { return path_; }

private:
    bool readAt(std::int64_t offset, std::int64_t size, std::uint8_t *out, std::int64_t snp,
                std::string *error) const;

    int descriptor_ = -1;
    std::int64_t nIndividuals_ = 0;
    std::int64_t nSnp_ = 0;
    std::string path_;
};

// The genotype calls of one SNP's block: calls[i] for individual i.
void decodeBedSnp(const std::uint8_t *block, std::int64_t nIndividuals, std::uint8_t *calls);

// The two allele codes of each individual i of one SNP's block, first[i] and
// second[i]: 1 1, 1 2, 2 2 for the calls 1, 2, 3, and 0 0 for a missing call.
void decodeBedAlleles(const std::uint8_t *block, std::int64_t nIndividuals, int *first,
                      int *second);

} // namespace plink

#endif
