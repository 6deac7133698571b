// The .ped reader: the six leading fields as columns, the genotypes coded
// marker by marker while the file is read.
#include "plinktext/plinkText.h"

#include "messages/formatted.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace plinktext {

namespace {

// Provisional allele numbers are those of first appearance, held in 16 bits
// until the file is read.
using Provisional = std::uint16_t;
const std::size_t maxLabelsPerMarker = 65535;

// The allele labels of one marker in order of first appearance.
class MarkerLabels {
public:
    // The provisional number (from 1) of the label [begin, end); 0 when the
    // marker has too many labels.
    Provisional numberOf(const char *begin, std::size_t length)
    {
        for (std::size_t k = 0; k < labels.size(); k++) {
            const std::string &label = labels[k];
            if (label.size() == length && std::memcmp(label.data(), begin, length) == 0)
                return static_cast<Provisional>(k + 1);
        }
        if (labels.size() == maxLabelsPerMarker)
            return 0;
        labels.emplace_back(begin, length);
        return static_cast<Provisional>(labels.size());
    }
    std::vector<std::string> labels;
};

// The first one-byte labels of a marker with their numbers, side by side
// for all markers: the labels of most genotypes are single letters or
// digits, found here without a visit to the marker's own list.
struct SingleByteLabels {
    static const int capacity = 3;
    unsigned char count = 0;
    char bytes[capacity] = {0, 0, 0};
    Provisional numbers[capacity] = {0, 0, 0};

    // 0 when the byte is none of them. Without branches: which of the
    // alleles a genotype holds is a coin toss that no branch predicts. An
    // unused place has number 0, and no label is the NUL byte.
    Provisional find(char byte) const
    {
        return static_cast<Provisional>((bytes[0] == byte) * numbers[0] |
                                        (bytes[1] == byte) * numbers[1] |
                                        (bytes[2] == byte) * numbers[2]);
    }
    void add(char byte, Provisional number)
    {
        if (count == capacity)
            return;
        bytes[count] = byte;
        numbers[count++] = number;
    }
};

// Whether a label marks a missing allele.
class MissingLabels {
public:
    explicit MissingLabels(const std::vector<std::string> &labels)
    {
        std::memset(singleByte, 0, sizeof singleByte);
        for (const std::string &label : labels) {
            if (label.size() == 1)
                singleByte[static_cast<unsigned char>(label[0])] = true;
            else
                longer.push_back(label);
        }
    }
    bool operator()(const char *begin, std::size_t length) const
    {
        if (length == 1)
            return singleByte[static_cast<unsigned char>(*begin)];
        for (const std::string &label : longer)
            if (label.size() == length && std::memcmp(label.data(), begin, length) == 0)
                return true;
        return false;
    }

private:
    bool singleByte[256];
    std::vector<std::string> longer;
};

// The individuals of a regular file are counted before they are read; a
// file written to meanwhile has another count.
[[noreturn]] void throwChanged(const std::string &path, const std::string &what)
{
    throw std::runtime_error(formatted("the %s '%s' changed while it was read", what.c_str(),
                                       path.c_str()));
}

bool hasField(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; p++)
        if (byteClass(*p) != separatorByte)
            return true;
    return false;
}

// The number of lines with fields: the individuals of a regular file.
std::size_t countIndividuals(TextSource &source)
{
    LineReader lines(source);
    std::size_t count = 0;
    const char *begin;
    const char *end;
    while (lines.next(begin, end))
        count += hasField(begin, end);
    return count;
}

// Rows of provisional numbers, row-major, a block of individuals at a time,
// moved into the column-major code matrix once that exists.
class CodeBlocks {
public:
    CodeBlocks(std::size_t nMarker, CodeAllocator allocate)
        : width(2 * nMarker), allocate(std::move(allocate)), codes(nullptr), nRows(0), filled(0)
    {
    }
    // For a known number of individuals: the matrix is made now, and every
    // block goes into it when full.
    void reserve(std::size_t nIndividuals)
    {
        nRows = nIndividuals;
        codes = allocate(nRows);
    }
    Provisional *nextRow()
    {
        if (blocks.empty() || blockUsed == blockRows) {
            if (codes && !blocks.empty()) {
                moveBlock(blocks.back(), blockRows);
                blocks.back().swap(spare);
                blocks.pop_back();
            }
            blocks.emplace_back();
            blocks.back().swap(spare);
            blocks.back().resize(blockRows * width);
            blockUsed = 0;
        }
        filled++;
        return blocks.back().data() + width * blockUsed++;
    }
    std::size_t rows() const { return filled; }
    // The rows the matrix was made for; 0 while it is not made.
    std::size_t reserved() const { return codes ? nRows : 0; }
    // Moves what is left into the matrix, made now when it was not before;
    // gives the matrix.
    int *finish()
    {
        if (!codes) {
            nRows = filled;
            codes = allocate(nRows);
        }
        for (std::size_t b = 0; b < blocks.size(); b++) {
            bool last = b + 1 == blocks.size();
            moveBlock(blocks[b], last ? blockUsed : blockRows);
            std::vector<Provisional>().swap(blocks[b]);
        }
        return codes;
    }

private:
    // Blocks of 64 rows: each column of a block is 64 consecutive ints of the
    // matrix, and the rows a block reads stay in the cache.
    static const std::size_t blockRows = 64;

    void moveBlock(const std::vector<Provisional> &block, std::size_t used)
    {
        std::size_t firstRow = moved;
        moved += used;
        for (std::size_t c = 0; c < width; c++) {
            int *column = codes + c * nRows + firstRow;
            const Provisional *cell = block.data() + c;
            for (std::size_t r = 0; r < used; r++)
                column[r] = cell[r * width];
        }
    }

    std::size_t width;
    CodeAllocator allocate;
    int *codes;
    std::size_t nRows;
    std::size_t filled;
    std::size_t moved = 0;
    std::size_t blockUsed = 0;
    std::vector<std::vector<Provisional>> blocks;
    std::vector<Provisional> spare;
};

} // namespace

PedText readPed(const std::string &path, const std::string &what, Checkpoint checkpoint,
                std::size_t nMarker, const Layout &lead,
                const std::vector<std::string> &missingPhenotypes,
                const std::vector<std::string> &missingAlleles, CodeAllocator allocate)
{
    TextSource source(path, what, checkpoint);
    CodeBlocks blocks(nMarker, std::move(allocate));
    if (!source.isPipe()) {
        TextSource counted(path, what, checkpoint);
        blocks.reserve(countIndividuals(counted));
    }
    PedText result;
    for (const ColumnField &field : lead)
        result.lead.emplace_back(field, missingPhenotypes);
    const std::size_t nLead = lead.size();
    const std::size_t expected = nLead + 2 * nMarker;
    std::vector<MarkerLabels> markers(nMarker);
    std::vector<SingleByteLabels> singles(nMarker);
    MissingLabels isMissing(missingAlleles);
    double missing = 0;
    double halfMissing = 0;

    LineReader lines(source);
    const char *begin;
    const char *end;
    while (lines.next(begin, end)) {
        if (!hasField(begin, end))
            continue;
        if (blocks.reserved() && blocks.rows() == blocks.reserved())
            throwChanged(path, what);
        Provisional *row = blocks.nextRow();
        std::size_t nFields = 0;
        bool firstMissing = false;
        Provisional firstAllele = 0;
        const char *p = begin;
        while (const char *field = nextField(p, end, lines)) {
            std::size_t index = nFields++;
            if (index < nLead) {
                result.lead[index].add(field, p, lines);
                continue;
            }
            if (index >= expected)
                continue;
            std::size_t allele = index - nLead;
            std::size_t length = static_cast<std::size_t>(p - field);
            bool absent = isMissing(field, length);
            Provisional number = 0;
            const std::size_t marker = allele / 2;
            if (!absent && length == 1)
                number = singles[marker].find(*field);
            if (!absent && number == 0) {
                number = markers[marker].numberOf(field, length);
                if (length == 1)
                    singles[marker].add(*field, number);
                if (number == 0)
                    throw std::runtime_error(formatted(
                        "the %s '%s' has more than %zu allele labels for marker %zu "
                        "(columns %zu and %zu)", what.c_str(), path.c_str(),
                        maxLabelsPerMarker, allele / 2 + 1, allele + nLead + 1 - allele % 2,
                        allele + nLead + 2 - allele % 2));
            }
            if (allele % 2 == 0) {
                firstMissing = absent;
                firstAllele = number;
                continue;
            }
            if (firstMissing || absent) {
                row[allele - 1] = 0;
                row[allele] = 0;
                if (firstMissing && absent)
                    missing++;
                else
                    halfMissing++;
            } else {
                row[allele - 1] = firstAllele;
                row[allele] = number;
            }
        }
        if (nFields != expected)
            throw std::runtime_error(formatted(
                "the %s '%s' has %zu fields on line %lld, where %zu are expected", what.c_str(),
                path.c_str(), nFields, lines.lineNumber(), expected));
    }
    if (blocks.rows() == 0)
        throw std::runtime_error(formatted("the %s '%s' %s", what.c_str(), path.c_str(),
                                           lines.lineNumber() ? "holds no fields" : "is empty"));
    if (blocks.reserved() && blocks.rows() != blocks.reserved())
        throwChanged(path, what);
    std::size_t nRows = blocks.rows();
    int *codes = blocks.finish();

    // final codes: by count from the rarest, ties to the one seen later
    result.alleles.resize(nMarker);
    result.nAlleles.resize(nMarker);
    std::vector<int> order;
    std::vector<int> codeOf;
    // four tallies, summed after, so that consecutive copies of one allele
    // do not each wait for the previous increment
    std::vector<std::size_t> tallies;
    std::vector<std::size_t> counts;
    for (std::size_t m = 0; m < nMarker; m++) {
        const std::vector<std::string> &labels = markers[m].labels;
        int *first = codes + 2 * m * nRows;
        int *second = first + nRows;
        // copies in the genotypes with both alleles (the missing ones are
        // 0 0), over the marker's two columns, which lie one after the other
        const std::size_t nNumbers = labels.size() + 1;
        tallies.assign(4 * nNumbers, 0);
        std::size_t i = 0;
        for (; i + 4 <= 2 * nRows; i += 4) {
            tallies[first[i]]++;
            tallies[nNumbers + first[i + 1]]++;
            tallies[2 * nNumbers + first[i + 2]]++;
            tallies[3 * nNumbers + first[i + 3]]++;
        }
        for (; i < 2 * nRows; i++)
            tallies[first[i]]++;
        counts.assign(nNumbers, 0);
        for (std::size_t k = 0; k < nNumbers; k++)
            counts[k] = tallies[k] + tallies[nNumbers + k] + tallies[2 * nNumbers + k] +
                        tallies[3 * nNumbers + k];
        order.clear();
        for (std::size_t k = 1; k <= labels.size(); k++)
            if (counts[k] > 0)
                order.push_back(static_cast<int>(k));
        std::sort(order.begin(), order.end(), [&counts](int a, int b) {
            if (counts[a] != counts[b])
                return counts[a] < counts[b];
            return a > b;
        });
        codeOf.assign(labels.size() + 1, 0);
        std::string &joined = result.alleles[m];
        for (std::size_t rank = 0; rank < order.size(); rank++) {
            codeOf[order[rank]] = static_cast<int>(rank + 1);
            if (rank)
                joined += ',';
            joined += labels[order[rank] - 1];
        }
        result.nAlleles[m] = static_cast<int>(order.size());
        for (std::size_t i = 0; i < nRows; i++) {
            int a = codeOf[first[i]];
            int b = codeOf[second[i]];
            first[i] = std::min(a, b);
            second[i] = std::max(a, b);
        }
        std::vector<std::string>().swap(markers[m].labels);
    }
    result.nIndividuals = nRows;
    result.missing = missing;
    result.halfMissing = halfMissing;
    return result;
}

} // namespace plinktext
