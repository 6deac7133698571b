// Parsing of VCF text records (textRecords.h).
#include "vcf/textRecords.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The fixed columns CHROM, POS, ID, REF, ALT, QUAL, FILTER, INFO; FORMAT
// follows them in a file with samples.
constexpr int nFixedColumns = 8;

// An allele index above any that a site can have, where longer digit runs
// are capped so that they cannot overflow.
constexpr int alleleCap = 1 << 20;

// The end of the field that starts at `from`: its tab, or the line's end.
inline const char *fieldEnd(const char *from, const char *end)
{
    const void *tab = std::memchr(from, '\t', static_cast<std::size_t>(end - from));
    return tab ? static_cast<const char *>(tab) : end;
}

// The columns of the line from `from` on.
int columnsFrom(const char *from, const char *end)
{
    int count = 1;
    for (const char *at = fieldEnd(from, end); at != end; at = fieldEnd(at + 1, end))
        count++;
    return count;
}

std::string quoted(std::string_view text)
{
    const std::size_t shown = 40;
    if (text.size() <= shown)
        return formatted("\"%.*s\"", static_cast<int>(text.size()), text.data());
    return formatted("\"%.*s...\"", static_cast<int>(shown), text.data());
}

// A record of other than the header's columns: the fixed ones, FORMAT and
// one per sample.
RecordFault columnFault(int found, int nSamples)
{
    return RecordFault(formatted("has %d columns, where %d are expected: CHROM to FORMAT and one "
                                 "for each of the header's %d sample%s",
                                 found, nFixedColumns + 1 + nSamples, nSamples,
                                 nSamples == 1 ? "" : "s"));
}

// A POS of decimal digits alone, at most 2^31 - 1 (the scans' positions).
std::int64_t readPosition(std::string_view text)
{
    if (text.empty())
        throw RecordFault("has an empty POS, where a whole number is expected");
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw RecordFault(formatted("has the POS %s, which is not a whole number",
                                        quoted(text).c_str()));
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            throw RecordFault("lies beyond position 2^31 - 1, which the scans cannot hold");
    }
    return value;
}

// The index of GT among the keys of FORMAT, -1 when it has none.
int gtIndexOf(std::string_view format)
{
    int index = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = format.find(':', at);
        const std::string_view key = format.substr(at, colon == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : colon - at);
        if (key == "GT")
            return index;
        if (colon == std::string_view::npos)
            return -1;
        at = colon + 1;
        index++;
    }
}

} // namespace

void parseTextRecord(const char *line, std::size_t length, int maxAlleles, RecordFields *record,
                     SiteCalls *calls, Pacer *pacer)
{
    const char *const end = line + length;
    const int nSamples = static_cast<int>(calls->first.size());
    const int nColumns = nFixedColumns + 1 + nSamples;
    std::string_view fixed[nFixedColumns + 1];
    const char *at = line;
    for (int k = 0; k <= nFixedColumns; k++) {
        const char *stop = fieldEnd(at, end);
        fixed[k] = std::string_view(at, static_cast<std::size_t>(stop - at));
        if (stop == end && k < nFixedColumns) {
            if (k + 1 < nFixedColumns)
                throw RecordFault(formatted("has %d column%s, fewer than the %d fixed ones "
                                            "(CHROM to INFO)",
                                            k + 1, k ? "s" : "", nFixedColumns));
            throw columnFault(k + 1, nSamples);
        }
        at = stop + 1;
    }
    record->chromosome = fixed[0];
    if (record->chromosome.empty())
        throw RecordFault("has an empty CHROM");
    record->position = readPosition(fixed[1]);
    record->id = fixed[2];
    record->ref = fixed[3];
    record->alt = fixed[4];
    // REF, then the comma-separated ALT alleles ("." for none)
    int nAlleles = 1;
    if (record->alt != ".")
        nAlleles += 1 + static_cast<int>(std::count(record->alt.begin(), record->alt.end(), ','));
    record->nAlleles = nAlleles;
    if (nAlleles > maxAlleles)
        throw RecordFault(formatted("has %d alleles, more than the %d that the LD engine fits "
                                    "for one marker",
                                    nAlleles, maxAlleles));
    calls->start(nAlleles);

    // at: the first sample column, or one past the line's end without any
    auto columnCount = [nSamples](int found) { return columnFault(found, nSamples); };
    const int gtIndex = gtIndexOf(fixed[nFixedColumns]);
    if (gtIndex < 0) {
        const int found = at > end ? nFixedColumns + 1 : nFixedColumns + 1 + columnsFrom(at, end);
        if (found != nColumns)
            throw columnCount(found);
        calls->allMissing();
        return;
    }
    for (int i = 0; i < nSamples; i++) {
        if (at > end)
            throw columnCount(nFixedColumns + 1 + i);
        if (i > 0 && i % Pacer::samplesPerTick == 0)
            pacer->tick();
        // GT is the gtIndex-th of the sample's subfields; trailing ones may
        // be left out, and a call without it is missing
        const char *p = at;
        bool absent = false;
        for (int k = 0; k < gtIndex && !absent; k++) {
            while (p != end && *p != ':' && *p != '\t')
                p++;
            absent = p == end || *p == '\t';
            if (!absent)
                p++;
        }
        if (absent) {
            calls->take(i, nullptr, 0);
            at = p + 1;
            continue;
        }
        // the common call of two single-digit alleles, "0/1", "1|1", "./."
        if (end - p >= 3 && (p[1] == '/' || p[1] == '|') &&
            (p + 3 == end || p[3] == '\t' || p[3] == ':')) {
            const int a = p[0] - '0';
            const int b = p[2] - '0';
            bool taken = true;
            if (a >= 0 && a <= 9 && a < nAlleles && b >= 0 && b <= 9 && b < nAlleles)
                calls->diploid(i, a, b);
            else if (p[0] == '.' && p[2] == '.')
                calls->missingCall();
            else
                taken = false;
            if (taken) {
                p += 3;
                if (*p == ':')
                    p = fieldEnd(p, end);
                at = p + 1;
                continue;
            }
        }
        const char *callStart = p;
        auto notACall = [&] {
            const char *stop = callStart;
            while (stop != end && *stop != ':' && *stop != '\t')
                stop++;
            return RecordFault(formatted(
                "gives sample '%s' the GT %s, which is not a genotype call",
                calls->sampleNames[i].c_str(),
                quoted(std::string_view(callStart, static_cast<std::size_t>(stop - callStart)))
                    .c_str()));
        };
        int alleles[3];
        int nCopies = 0;
        while (true) {
            int allele = -1;
            if (p != end && *p == '.') {
                p++;
            } else if (p != end && *p >= '0' && *p <= '9') {
                allele = 0;
                do {
                    allele = std::min(allele * 10 + (*p - '0'), alleleCap);
                    p++;
                } while (p != end && *p >= '0' && *p <= '9');
            } else {
                throw notACall();
            }
            if (nCopies < 3)
                alleles[nCopies] = allele;
            nCopies++;
            if (p == end || (*p != '/' && *p != '|'))
                break;
            p++;
        }
        if (p != end && *p != ':' && *p != '\t')
            throw notACall();
        // take() refuses a call of more than two alleles before it reads them
        calls->take(i, alleles, nCopies);
        if (p != end && *p == ':')
            p = fieldEnd(p, end);
        at = p + 1;
    }
    if (at <= end)
        throw columnCount(nColumns + columnsFrom(at, end));
}
