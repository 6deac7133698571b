#ifndef TAVILOR_GENOTYPE_COLUMNS_H
#define TAVILOR_GENOTYPE_COLUMNS_H

// The genotypes of a scan as R holds them, in one of two forms:
// - a genotype matrix: one row per individual, two columns per marker,
//   column-major, of R integers (NA for a missing code) or R doubles (NA or
//   NaN for a missing code);
// - the SNP blocks of a PLINK .bed fileset (plink/bedFile.h), two bits per
//   genotype, in memory (a raw matrix of one column per SNP) or in the .bed
//   file, read where needed.
// checkCodes() reads every code of a matrix once, on the scan's threads, and
// tells what it found; checkAndLayOut() lays the markers out in that same
// pass; lumpMarkers() lumps the markers with codes above 2; layOut() fills
// markers of a MarkerPanel, from the two-bit blocks straight into its bit
// planes; markerCodes() gives any marker's two allele codes as plain ints (0
// missing), lumped where lumping applied.
//
// Conventions: markers and individuals count from 0; the genotypes are the
// caller's and are only read. Reading R's data pointers (and opening the .bed
// file) happens on the calling thread, in the constructor; the other
// functions touch no R API. A .bed block decodes to the allele codes 1 1
// (00), 1 2 (10), 2 2 (11) and 0 0 (01, missing), as the R readers decode it,
// so that a scan of the blocks and one of their allele codes are the same.

#include "host/host.h"
#include "ldengine/markerPanel.h"
#include "plink/bedFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The two largest of a run of class counts.
struct LargestTwo {
    int first = 0;
    int second = 0;
    void add(int value)
    {
        if (value > first) {
            second = first;
            first = value;
        } else if (value > second) {
            second = value;
        }
    }
};

// Refuses (HostError) a pair of markers with as many classes as the two
// largest counts, when it is beyond what the engine can fit.
void checkPairClasses(const LargestTwo &largest);

class GenotypeColumns {
public:
    // x: an integer, double or logical (all NA) matrix with an even number
    // of columns; or .bed blocks, list(blocks = raw matrix of one column per
    // SNP, nIndividuals) in memory or list(bedFile = path, nIndividuals,
    // nSnp) in the file. A .bed file that fails its checks throws HostError.
    explicit GenotypeColumns(SEXP x);

    int nIndividuals() const { return individuals; }
    int nMarker() const { return markers; }

    // What a check of every code found, and the message of the first failure
    // found (null when none). R's dosage guard begins its message about
    // fractional codes with notWholeMessage (codeCheckMessages()).
    struct Check {
        bool notWhole = false;  // a non-finite or fractional double
        bool aboveLimit = false;
        bool negative = false;
        bool missing = false;   // an NA (or NaN) code
        const char *failure() const;

        static const char *const notWholeMessage;
        static const char *const aboveLimitMessage;
        static const char *const negativeMessage;
    };
    static const int largestCode = 1 << 20;

    // Checks every code, records each marker's largest code, and returns what
    // it found; markers spread over the threads. Two-bit codes are always
    // valid and bound each marker to two classes.
    Check checkCodes(int threads, HostPoll &poll);
    // checkCodes() for a scan that needs nothing from the check but valid
    // codes: its first failure is thrown as a HostError.
    void requireValidCodes(int threads, HostPoll &poll);
    // The same check with every marker laid out into the panel (of
    // nIndividuals() individuals and nMarker() markers) in the same pass, a
    // marker's two columns read once: what a matrix scan needs before lumping.
    // Markers with a code that fails the check, and markers with codes above
    // 2 (laid out once lumpMarkers() has lumped them), are left unset.
    Check checkAndLayOut(MarkerPanel &panel, int threads, HostPoll &poll);
    int largest(int m) const { return largestCodes[m]; }

    // The classes of each marker as the fit will see them: its largest code
    // when that is at most 2 (such markers are never recoded), else the number
    // of distinct codes present, which after lumping is the largest lumped code.
    std::vector<int> classBounds() const;

    // Lumps every marker whose largest code is above 2; true when some code
    // changed.
    bool lumpMarkers(double threshold);
    bool lumped(int m) const { return !lumpedCodes[m].empty(); }

    // Marker m's two codes of individual i at first[i * step] and
    // second[i * step]; a code of 0 or below is missing (R's integer NA is
    // negative). Points into the matrix, the lumped codes, or scratch.
    struct MarkerCodes {
        const int *first;
        const int *second;
        std::ptrdiff_t step;

        // Copies the codes of the n individuals to toFirst[i * toStep] and
        // toSecond[i * toStep], every missing code as 0, the one missing code
        // of the engine's layout and of the genotypes given back to R.
        void copyTo(int n, int *toFirst, int *toSecond, std::ptrdiff_t toStep) const
        {
            for (int i = 0; i < n; i++) {
                toFirst[i * toStep] = std::max(0, first[i * step]);
                toSecond[i * toStep] = std::max(0, second[i * step]);
            }
        }
    };
    // .bed blocks are decoded into scratch (a failed read throws HostError).
    MarkerCodes markerCodes(int m, std::vector<int> &scratch) const;

    // Sets panel markers first .. first + count - 1 from markers[0 .. count -
    // 1] of the genotypes; .bed blocks are read from the file in runs of
    // consecutive SNPs (a failed read throws HostError). May run on worker
    // threads, for different panel markers at once.
    void layOut(MarkerPanel &panel, int first, const int *markers, int count) const;

    // Whether the scan may give back the input as the genotypes it read: a
    // matrix of plain integer codes without NA, or .bed blocks.
    bool canonical(const Check &check) const
    {
        return isTwoBit || (isInteger && !check.missing);
    }

private:
    // Checks marker m's codes: adds what it found to found and records the
    // marker's largest valid code.
    void checkMarker(int m, Check &found);
    // The codes of marker m of a double matrix as ints in scratch (both
    // columns, NaN as 0, noted in found), or null when some code is not a
    // whole number from 0 to largestCode.
    const int *wholeCodes(std::size_t m, std::vector<int> &scratch, Check &found) const;

    // The .bed block of SNP m: in memory, or read into bytes.
    const std::uint8_t *bedBlock(int m, std::vector<std::uint8_t> &bytes) const;

    int individuals;
    int markers;
    bool isInteger;
    bool isDouble;
    bool isTwoBit;
    const int *integers;
    const double *doubles;
    const std::uint8_t *bedInMemory; // null when the blocks are in bedFile
    std::unique_ptr<plink::BedFile> bedFile;
    std::int64_t bedBytes; // of a SNP's block
    std::vector<int> largestCodes;
    std::vector<std::vector<int>> lumpedCodes; // interleaved pairs, for lumped markers
};

#endif
