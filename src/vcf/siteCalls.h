#ifndef TAVILOR_VCF_SITE_CALLS_H
#define TAVILOR_VCF_SITE_CALLS_H

// What the readers of VCF text and of BCF share: the checks and the coding
// of the calls of one site, the fault of a record, and the pace of the
// interrupt checks. Plain C++: no R and no htslib here.

#include "messages/formatted.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A record that cannot be read: the message says what is wrong with it; the
// reader adds the file and the place.
class RecordFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Calls `poll` (which throws to stop the reading) when a tenth of a second
// has passed since the last time: a check by the clock, not by a count of
// records, holds whatever their size, from a few samples to 200,000.
class Pacer {
public:
    explicit Pacer(std::function<void()> poll)
        : poll(std::move(poll)), last(std::chrono::steady_clock::now())
    {
    }
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= interval) {
            last = now;
            poll();
        }
    }
    // The samples between two looks at the clock inside one record.
    static constexpr int samplesPerTick = 4096;

private:
    static constexpr std::chrono::milliseconds interval{100};
    std::function<void()> poll;
    std::chrono::steady_clock::time_point last;
};

// The calls of one site as allele codes: allele index a becomes code a + 1;
// a call with a missing allele becomes 0 0 and is counted; a haploid call of
// allele a becomes the homozygote a + 1, a + 1, is counted, and its sample
// listed in haploidSamples (the scans read it as one haplotype on the
// chromosomes that are haploid in males); a call of more than two alleles or
// an allele index beyond the site's alleles is a fault.
class SiteCalls {
public:
    explicit SiteCalls(const std::vector<std::string> &sampleNames)
        : sampleNames(sampleNames), first(sampleNames.size()), second(sampleNames.size())
    {
    }

    // A new site: every call missing until taken.
    void start(int nAlleles)
    {
        this->nAlleles = nAlleles;
        std::fill(first.begin(), first.end(), 0);
        std::fill(second.begin(), second.end(), 0);
        haploidSamples.clear();
    }

    // The call of sample i: nCopies allele indices, -1 for a missing allele.
    void take(int i, const int *alleles, int nCopies)
    {
        if (nCopies > 2)
            throw RecordFault(formatted("holds a call of %d alleles for sample '%s'; only "
                                        "diploid (and haploid) calls are read",
                                        nCopies, sampleNames[i].c_str()));
        bool isMissing = nCopies == 0;
        for (int k = 0; k < nCopies; k++) {
            if (alleles[k] < 0)
                isMissing = true;
            else if (alleles[k] >= nAlleles)
                throw RecordFault(formatted("gives sample '%s' the allele %d, but the site has "
                                            "only %d alleles (0 to %d)",
                                            sampleNames[i].c_str(), alleles[k], nAlleles,
                                            nAlleles - 1));
        }
        if (isMissing) {
            missing += 1;
        } else if (nCopies == 1) {
            haploid += 1;
            haploidSamples.push_back(i);
            diploid(i, alleles[0], alleles[0]);
        } else {
            diploid(i, alleles[0], alleles[1]);
        }
    }

    // A diploid call of two alleles of the site.
    void diploid(int i, int allele1, int allele2)
    {
        first[i] = static_cast<std::uint16_t>(allele1 + 1);
        second[i] = static_cast<std::uint16_t>(allele2 + 1);
    }
    void missingCall() { missing += 1; }

    // Every call of the site missing (a site without GT values).
    void allMissing() { missing += static_cast<double>(first.size()); }

    const std::vector<std::string> &sampleNames;
    std::vector<std::uint16_t> first;
    std::vector<std::uint16_t> second;
    std::vector<int> haploidSamples;
    int nAlleles = 0;
    double missing = 0;
    double haploid = 0;
};

#endif
