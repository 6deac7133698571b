// libFuzzer harness of the parser of VCF text records, built without R and
// htslib: an arbitrary line goes through parseTextRecord, and whether it is
// refused, and the fixed columns, allele codes and counts it gives, are
// checked against a small model of the format that splits the line with
// std::string, so that a slip of the parser's fast path for "0/1"-like calls
// or of its walk over the columns shows up as a crash, not only memory errors.
//
// Input layout: byte 0 chooses the number of samples (1 to 8), byte 1 the
// most alleles a site may have (1 to 16); the rest is the line.
#include "vcf/textRecords.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool allDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The value of a run of digits, held at INT_MAX + 1 once it is larger.
long long saturated(const std::string &digits)
{
    long long value = 0;
    for (char c : digits)
        value = std::min(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    return value;
}

// The model's reading of a call: its alleles (-1 missing), or false when
// the text is no call.
bool modelCall(const std::string &text, std::vector<long long> *alleles)
{
    std::string allele;
    std::vector<std::string> parts;
    for (char c : text) {
        if (c == '/' || c == '|') {
            parts.push_back(allele);
            allele.clear();
        } else {
            allele += c;
        }
    }
    parts.push_back(allele);
    for (const std::string &part : parts) {
        if (part == ".")
            alleles->push_back(-1);
        else if (allDigits(part))
            alleles->push_back(saturated(part));
        else
            return false;
    }
    return true;
}

struct Model {
    bool refused = false;
    std::string chromosome;
    long position = -1;
    int nAlleles = 0;
    std::vector<std::uint16_t> first, second;
    double missing = 0, haploid = 0;
};

Model model(const std::string &line, int nSamples, int maxAlleles)
{
    Model m;
    m.first.assign(nSamples, 0);
    m.second.assign(nSamples, 0);
    const std::vector<std::string> columns = split(line, '\t');
    const long long position =
        columns.size() > 1 && allDigits(columns[1]) ? saturated(columns[1]) : 0;
    if (columns.size() != static_cast<std::size_t>(9 + nSamples) || columns[0].empty() ||
        !allDigits(columns[1]) || position > INT_MAX) {
        m.refused = true;
        return m;
    }
    m.chromosome = columns[0];
    m.position = static_cast<long>(position);
    m.nAlleles = columns[4] == "." ? 1 : static_cast<int>(split(columns[4], ',').size()) + 1;
    if (m.nAlleles > maxAlleles) {
        m.refused = true;
        return m;
    }
    const std::vector<std::string> keys = split(columns[8], ':');
    int gtIndex = -1;
    for (std::size_t k = 0; k < keys.size() && gtIndex < 0; k++)
        if (keys[k] == "GT")
            gtIndex = static_cast<int>(k);
    if (gtIndex < 0) {
        m.missing = nSamples;
        return m;
    }
    for (int i = 0; i < nSamples; i++) {
        const std::vector<std::string> subfields = split(columns[9 + i], ':');
        if (subfields.size() <= static_cast<std::size_t>(gtIndex)) {
            m.missing++;
            continue;
        }
        std::vector<long long> alleles;
        if (!modelCall(subfields[gtIndex], &alleles) || alleles.size() > 2) {
            m.refused = true;
            return m;
        }
        bool isMissing = false;
        for (long long allele : alleles) {
            if (allele >= m.nAlleles) {
                m.refused = true;
                return m;
            }
            isMissing = isMissing || allele < 0;
        }
        if (isMissing) {
            m.missing++;
        } else if (alleles.size() == 1) {
            // a haploid call: counted, and kept as the homozygote
            m.haploid++;
            m.first[i] = m.second[i] = static_cast<std::uint16_t>(alleles[0] + 1);
        } else {
            m.first[i] = static_cast<std::uint16_t>(alleles[0] + 1);
            m.second[i] = static_cast<std::uint16_t>(alleles[1] + 1);
        }
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int nSamples = 1 + data[0] % 8;
    const int maxAlleles = 1 + data[1] % 16;
    // a std::string, so that the byte after the line is readable, as the
    // parser asks
    const std::string line(reinterpret_cast<const char *>(data + 2), size - 2);
    std::vector<std::string> names;
    for (int i = 0; i < nSamples; i++)
        names.push_back("s" + std::to_string(i));
    SiteCalls calls(names);
    Pacer pacer([] {});
    RecordFields record;
    bool refused = false;
    try {
        parseTextRecord(line.data(), line.size(), maxAlleles, &record, &calls, &pacer);
    } catch (const RecordFault &) {
        refused = true;
    }
    const Model expected = model(line, nSamples, maxAlleles);
    if (refused != expected.refused)
        std::abort();
    if (refused)
        return 0;
    if (std::string(record.chromosome) != expected.chromosome ||
        record.position != expected.position || record.nAlleles != expected.nAlleles ||
        calls.first != expected.first || calls.second != expected.second ||
        calls.missing != expected.missing || calls.haploid != expected.haploid)
        std::abort();
    return 0;
}
