// Opening, checking and reading PLINK .bed files; decoding SNP blocks.
#include "plink/bedFile.h"

#include "messages/formatted.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plink {

namespace {

const std::uint8_t magic[2] = {0x6c, 0x1b};
const std::uint8_t snpMajor = 0x01;
const std::uint8_t individualMajor = 0x00;

// The four calls of every byte value, individual 4k + j in byte j of the
// entry: built once, so that decoding is a table lookup per byte.
struct CallTable {
    std::array<std::array<std::uint8_t, 4>, 256> calls;
    CallTable()
    {
        // two-bit code (high bit, low bit) to call: 00 -> 1, 01 -> 0, 10 -> 2, 11 -> 3
        const std::uint8_t callOfCode[4] = {1, 0, 2, 3};
        // The lowest two bits belong to the first individual. Byte 0xe4 is 11 10 01 00 from the
        // top, so its entry reads 1, 0, 2, 3.
        for (int byte = 0; byte < 256; byte++)
            for (int j = 0; j < 4; j++)
                calls[byte][j] = callOfCode[(byte >> (2 * j)) & 3];
    }
};

// Filled during static initialisation and constant afterwards, so threads can decode at the same
// time without a lock.
const CallTable callTable;

} // namespace

// A descriptor of -1 means that nothing was opened. When open() fails a check after opening the
// file, the descriptor stays set and is closed here.
BedFile::~BedFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// Expects a fresh object, as descriptor_ is overwritten. The checks go from the kind of file to
// its size, so the message names the most basic mismatch.
bool BedFile::open(const std::string &path, std::int64_t nIndividuals, std::int64_t nSnp,
                   std::string *error)
{
    const char *name = path.c_str();
    descriptor_ = ::open(name, O_RDONLY);
    if (descriptor_ < 0) {
        *error = formatted("cannot open the .bed file '%s': %s", name, std::strerror(errno));
        return false;
    }
    path_ = path;
    nIndividuals_ = nIndividuals;
    nSnp_ = nSnp;

    struct stat status;
    // Asks the open descriptor, not the path, so the size belongs to the very file that is read
    // later, even if the path is replaced meanwhile.
    if (::fstat(descriptor_, &status) != 0) {
        *error = formatted("cannot read the size of the .bed file '%s': %s", name,
                        std::strerror(errno));
        return false;
    }
    const std::int64_t size = status.st_size;
    std::uint8_t header[3] = {0, 0, 0};
    // Reads no more than the file has, so that an empty or very short file gets one of the
    // messages below rather than a read error. The bytes not read stay 0.
    const std::int64_t headerBytes = size < 3 ? size : 3;
    if (headerBytes > 0 && !readAt(0, headerBytes, header, -1, error))
        return false;
    if (size < 2 || header[0] != magic[0] || header[1] != magic[1]) {
        *error = formatted("'%s' is not a PLINK .bed file: it does not begin with the bytes "
                        "0x6c 0x1b (it has %lld bytes%s)",
                        name, static_cast<long long>(size),
                        size >= 2 ? formatted(", beginning 0x%02x 0x%02x", header[0], header[1]).c_str()
                                  : "");
        return false;
    }
    if (size < 3) {
        *error = formatted("'%s' is truncated: it ends before its mode byte (byte 3)", name);
        return false;
    }
    // Tested before the size, because the expected size below holds for SNP-major files alone.
    if (header[2] == individualMajor) {
        *error = formatted("'%s' is in individual-major mode (byte 3 is 0x00); only SNP-major "
                        ".bed files are read: rewrite it with plink1.9 --bfile PREFIX "
                        "--make-bed --out NEWPREFIX",
                        name);
        return false;
    }
    if (header[2] != snpMajor) {
        *error = formatted("'%s' has the mode byte 0x%02x at byte 3, neither 0x01 (SNP-major) "
                        "nor 0x00 (individual-major)",
                        name, header[2]);
        return false;
    }

    // For 10 individuals and 5 SNPs a block has 3 bytes and the file 3 + 5 * 3 = 18.
    const std::int64_t block = bytesPerSnp(nIndividuals);
    const std::int64_t expected = bedFileSize(nIndividuals, nSnp);
    if (size == expected)
        return true;
    // In that example a file of 14 bytes has a body of 11: 11 / 3 = 3 whole SNPs, so it stops 11 %
    // 3 = 2 bytes into SNP 4, counted from 1.
    const std::int64_t body = size - 3;
    if (size < expected) {
        // block > 0 here: with no individual every fileset has 3 bytes
        *error = formatted("'%s' is shorter than its .bim and .fam say (truncated, or they do "
                        "not belong to it): it has %lld bytes, so it stops %lld bytes into "
                        "SNP %lld of the %lld of the .bim (%lld bytes per SNP for the %lld "
                        "individuals of the .fam; the whole file needs %lld bytes)",
                        name, static_cast<long long>(size), static_cast<long long>(body % block),
                        static_cast<long long>(body / block + 1), static_cast<long long>(nSnp),
                        static_cast<long long>(block), static_cast<long long>(nIndividuals),
                        static_cast<long long>(expected));
        return false;
    }
    std::string fits;
    // A body of whole blocks hints that the .bim is the file that does not match: 24 bytes in the
    // example make a body of 21, or 7 SNPs. The test of block comes first because it is 0 without
    // individuals, and the remainder would divide by zero.
    if (block > 0 && body % block == 0)
        fits = formatted(": its body is %lld whole SNPs", static_cast<long long>(body / block));
    *error = formatted("'%s' has %lld bytes, more than the %lld that the %lld SNPs of the .bim "
                    "and the %lld individuals of the .fam need (%lld bytes per SNP)%s; the "
                    ".bim or the .fam does not belong to this .bed",
                    name, static_cast<long long>(size), static_cast<long long>(expected),
                    static_cast<long long>(nSnp), static_cast<long long>(nIndividuals),
                    static_cast<long long>(block), fits.c_str());
    return false;
}

// Loops because pread may return fewer bytes than asked for. The snp argument serves the error
// message alone, where it is counted from 1; a negative one means the header. A size of 0 succeeds
// without reading.
bool BedFile::readAt(std::int64_t offset, std::int64_t size, std::uint8_t *out,
                     std::int64_t snp, std::string *error) const
{
    while (size > 0) {
        ssize_t got = ::pread(descriptor_, out, static_cast<std::size_t>(size), offset);
        // A signal that arrived before any byte was read is no failure, so the same read is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes mean the end of the file, as when it shrank after open() checked it. Taking
        // that as progress would loop forever.
        if (got <= 0) {
            const char *reason = got < 0 ? std::strerror(errno) : "the file ends early";
            if (snp >= 0)
                *error = formatted("reading SNP %lld from '%s' failed at byte %lld: %s",
                                static_cast<long long>(snp + 1), path_.c_str(),
                                static_cast<long long>(offset), reason);
            else
                *error = formatted("reading the header of '%s' failed: %s", path_.c_str(), reason);
            return false;
        }
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

// For snps 4, 5, 6, 2 it makes two reads: three blocks from SNP 4 to the start of out, then one
// block for SNP 2 at out + 3 * block. A repeated index starts a new run and is read again. After a
// failure, out may already hold the earlier runs.
bool BedFile::readSnps(const std::int64_t *snps, std::int64_t nSelected, std::uint8_t *out,
                       std::string *error) const
{
    const std::int64_t block = bytesPerSnp(nIndividuals_);
    std::int64_t first = 0;
    while (first < nSelected) {
        // Checking the first index of a run is enough, because the run is extended only to indices
        // below nSnp_. A consecutive index that reaches nSnp_ starts the next run and is refused
        // here.
        if (snps[first] < 0 || snps[first] >= nSnp_) {
            *error = formatted("SNP %lld is not in '%s', which holds %lld SNPs",
                            static_cast<long long>(snps[first] + 1), path_.c_str(),
                            static_cast<long long>(nSnp_));
            return false;
        }
        std::int64_t last = first;
        while (last + 1 < nSelected && snps[last + 1] == snps[last] + 1 && snps[last + 1] < nSnp_)
            last++;
        const std::int64_t count = last - first + 1;
        if (!readAt(3 + snps[first] * block, count * block, out + first * block, snps[first],
                    error))
            return false;
        first = last + 1;
    }
    return true;
}

void decodeBedSnp(const std::uint8_t *block, std::int64_t nIndividuals, std::uint8_t *calls)
{
    // With 10 individuals, two whole bytes are copied four calls at a time, and individuals 8 and
    // 9 come from the first two calls of byte 2.
    const std::int64_t whole = nIndividuals / 4;
    for (std::int64_t b = 0; b < whole; b++)
        std::memcpy(calls + 4 * b, callTable.calls[block[b]].data(), 4);
    // When the count is a multiple of 4 this loop does not run, so block[whole], which would lie
    // past the block, is not read.
    for (std::int64_t i = 4 * whole; i < nIndividuals; i++)
        calls[i] = callTable.calls[block[whole]][i - 4 * whole];
}

void decodeBedAlleles(const std::uint8_t *block, std::int64_t nIndividuals, int *first,
                      int *second)
{
    // Indexed by the call, not by the two-bit code: call 2 gives alleles 1 and 2, and call 0, a
    // missing genotype, gives 0 and 0.
    const int firstAllele[4] = {0, 1, 1, 2};
    const int secondAllele[4] = {0, 1, 2, 2};
    const std::int64_t bytes = bytesPerSnp(nIndividuals);
    for (std::int64_t b = 0; b < bytes; b++) {
        const std::uint8_t *calls = callTable.calls[block[b]].data();
        // The test of i drops the padding of the last byte: with 5 individuals the second byte
        // yields one genotype, not four.
        for (std::int64_t i = 4 * b, j = 0; j < 4 && i < nIndividuals; i++, j++) {
            first[i] = firstAllele[calls[j]];
            second[i] = secondAllele[calls[j]];
        }
    }
}

} // namespace plink
