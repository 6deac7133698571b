#ifndef TAVILOR_MARKER_PANEL_H
#define TAVILOR_MARKER_PANEL_H

// MarkerPanel: the genotypes of a scan's markers in the form the fast fit
// (PairFitter) reads them, prepared once per scan (or genome window) and then
// shared, read only, by the fitters of every thread.
//
// Conventions
// - Markers and individuals count from 0; allele codes and single-marker
//   genotype codes (hi * (hi - 1) / 2 + lo) from 1; code 0 is missing.
// - A marker's classes are its largest allele code over all individuals, as
//   the engine counts them (also individuals typed at one allele only).
// - Markers of one or two classes are kept as three bit planes, one per
//   genotype code 1/1, 1/2, 2/2: bit i % 64 of word i / 64 of plane c is set
//   when individual i is typed with code c + 1. The nWords() = ceil(
//   nIndividuals / 64) words of a plane are padded with zero words to
//   planeWords(), a multiple of 8, so that vector code reads whole 64-byte
//   blocks without a tail; bits past nIndividuals are 0 as well. A marker's
//   three planes follow one another, and every plane starts on a 64-byte
//   boundary.
//   The genotype table of two such markers is nine popcounts of plane
//   intersections. Markers of more classes are kept as one genotype code per
//   individual.
// - Building: the constructor sizes everything; setMarker (or
//   setTwoAlleleMarker, setCalls, setTwoBitCodes) fills one marker and may
//   run for different markers on different threads at once; nothing else may
//   run until every marker is set. Afterwards the panel is immutable.
// - The panel owns its storage (standard containers); a panel of nIndividuals
//   individuals needs 3 * 8 * planeWords() bytes per marker.
// - Ploidy: markers of chromosomes on which some individuals carry one copy
//   (X and Y in males, MT in everyone) belong to a ploidy group g >= 1, the
//   others to group 0 (every individual diploid). A group tells of each
//   individual whether it is diploid, haploid (its call, a homozygote, is one
//   haplotype) or untyped (females on Y). setPloidy gives the groups and the
//   markers' groups once every marker is set; it sets missing the calls of
//   untyped individuals and the heterozygous calls of haploid ones. The fit
//   of a pair of two markers of groups (TwoAlleleKernel, PairFitter) counts
//   the calls of the individuals haploid in both groups as known haplotypes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MarkerPanel {
public:
    MarkerPanel(int nIndividuals, int nMarker);

    // Marker m from the two allele codes of each individual i, first[i * step]
    // and second[i * step]; a code of 0 or below is missing.
    void setMarker(int m, const int *first, const int *second, std::ptrdiff_t step);

    // Marker m from two columns of codes that are all 0, 1 or 2 (0 missing),
    // first[i] and second[i]: the planes and classes setMarker gives them,
    // 16 individuals at a time as the bytes of vector registers where the
    // processor has them (SSE2, every x86-64). False, with marker m left to setMarker, when
    // some code is outside 0 .. 2 (R's NA among them) or there are no vector
    // registers: the one pass over the codes checks them as it lays them out.
    bool setTwoAlleleMarker(int m, const int *first, const int *second);

    // Marker m from snpStats calls: 0 missing, 1, 2, 3 for the genotypes
    // 1/1, 1/2 and 2/2 (allele A is code 1). A call above 3 (uncertain) throws
    // EngineError.
    void setCalls(int m, const unsigned char *calls);

    // Marker m from two-bit genotype codes packed four to a byte, as PLINK's
    // .bed files hold a SNP: individual i at bits 2 (i % 4) (low) and
    // 2 (i % 4) + 1 (high) of byte i / 4; high bit first, 00 genotype 1/1,
    // 10 1/2, 11 2/2 and 01 missing. The bits past nIndividuals are ignored;
    // codes holds ceil(nIndividuals / 4) bytes. The planes and classes are
    // those setCalls gives for the same genotypes, 32 individuals at a time.
    void setTwoBitCodes(int m, const std::uint8_t *codes);

    // ploidy[(g - 1) * nIndividuals + i] is 0 (untyped), 1 (haploid) or 2
    // (diploid) for individual i in group g = 1 .. nGroups; groups[m] is
    // marker m's group (0 for none). Called once, after every marker is set;
    // heterozygotes[m] gets the heterozygous calls of haploid individuals
    // that marker m set missing.
    void setPloidy(int nGroups, const int *ploidy, const int *groups, int *heterozygotes);

    // The ploidy group of marker m (0: every individual diploid), and the bit
    // words (nWords()) of group g's haploid individuals, g >= 1.
    int ploidyGroup(int m) const { return markerGroups.empty() ? 0 : markerGroups[m]; }
    const std::uint64_t *haploidWords(int group) const
    {
        return haploidMasks.data() + static_cast<std::size_t>(group - 1) * words;
    }
    // The haploid calls of the markers of groups that have planes, as a panel
    // of their own (null without groups): marker haploidIndex(m) holds the
    // planes of marker m with every individual but the haploid ones of its
    // group cleared, so that the kernels' tabulation of two of its markers
    // counts the calls of the individuals haploid in both groups.
    const MarkerPanel *haploidCalls() const { return haploidPanel.get(); }
    int haploidIndex(int m) const { return haploidIndices[m]; }

    int nIndividuals() const { return individuals; }
    int nMarker() const { return static_cast<int>(classCounts.size()); }
    int nWords() const { return words; }
    int planeWords() const { return stride; }
    int classes(int m) const { return classCounts[m]; }
    bool hasPlanes(int m) const { return classCounts[m] <= 2; }

    // The three planes of a marker of at most two classes, plane c at
    // planes(m) + c * planeWords().
    const std::uint64_t *planes(int m) const
    {
        return planeStore.data() + origin + static_cast<std::ptrdiff_t>(m) * 3 * stride;
    }
    // Genotype codes of a marker of more than two classes.
    const int *codes(int m) const { return genotypeCodes[m].data(); }

    // The genotype code of individual i at marker m (0 when untyped).
    int genotypeCodeAt(int m, int i) const;
    // The code of individual i in the planes of a marker of at most two classes.
    int planeCodeAt(const std::uint64_t *markerPlanes, int i) const;

private:
    std::uint64_t *writablePlanes(int m)
    {
        return planeStore.data() + origin + static_cast<std::ptrdiff_t>(m) * 3 * stride;
    }

    int individuals;
    int words;
    int stride;
    std::vector<int> classCounts;
    std::vector<std::uint64_t> planeStore;
    std::size_t origin; // of the first plane in planeStore: a 64-byte boundary
    std::vector<std::vector<int>> genotypeCodes;
    std::vector<int> markerGroups;
    std::vector<std::uint64_t> haploidMasks;
    std::shared_ptr<const MarkerPanel> haploidPanel;
    std::vector<int> haploidIndices;
};

#endif
