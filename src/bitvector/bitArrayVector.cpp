#include "bitvector/bitArrayVector.h"

#include "host/console.h"
#include "messages/formatted.h"

#include <stdexcept>

namespace {

// The low width bits set; formed without a shift by 32, which C++ leaves
// undefined.
std::uint32_t lowBitsMask(std::uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// Where a field of width bits at position index lies. The products are taken
// in 32-bit unsigned arithmetic on purpose: a position that wraps ends up
// neither in one word nor in two adjacent ones, and callers refuse it.
struct BitSpan {
    std::uint32_t firstBit, lastBit;
    std::uint32_t firstWord, firstOffset;
    std::uint32_t lastWord, lastOffset;

    BitSpan(std::uint32_t index, std::uint32_t width)
        : firstBit(index * width), lastBit((index + 1u) * width - 1u),
          firstWord(firstBit / 32u), firstOffset(firstBit % 32u),
          lastWord(lastBit / 32u), lastOffset(lastBit % 32u)
    {
    }
};

void writePositions(std::uint32_t index, const BitSpan &span)
{
    consoleOut("index=%u\n", index);
    consoleOut("Bit indexes:%u:%u\n", span.firstBit, span.lastBit);
    consoleOut("Real indexes: %u[%u]:%u[%u]\n", span.firstWord, span.firstOffset,
               span.lastWord, span.lastOffset);
}

std::string indexMessage(std::uint32_t index, std::uint32_t limit)
{
    return formatted("index out of range (index=%u > size=%u)", index, limit);
}

} // namespace

BitArrayVector::BitArrayVector(const char *header, std::uint32_t width, std::uint32_t count)
    : count(0), bits(0), largest(0)
{
    if (header)
        consoleError("%s\n", header);
    if (width > maxWidth)
        throw std::logic_error("nbits > maxbits");
    if (width == 0)
        throw std::logic_error("nbits < 1");
    const std::uint64_t totalBits = std::uint64_t{count} * width;
    if (totalBits > 0xFFFFFFFFull)
        throw std::logic_error(
            formatted("size * nbits (%u * %u) must be below 2^32 bits", count, width));
    this->count = count;
    bits = width;
    largest = lowBitsMask(width);
    packedWords.assign(static_cast<std::size_t>((totalBits + 31u) / 32u), 0u);
}

BitArrayVector::BitArrayVector(std::uint32_t width, std::uint32_t count)
    : BitArrayVector(nullptr, width, count)
{
}

BitArrayVector::BitArrayVector(const std::vector<std::uint32_t> &values, std::uint32_t count,
                               std::uint32_t width, bool packed)
    : BitArrayVector("vector<unsigned>", width, count)
{
    if (packed && values.size() > packedWords.size())
        throw std::logic_error(formatted(
            "too many packed values (%zu) for the words of bitArrayVector (%zu)", values.size(),
            packedWords.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The line goes out before the store so that a failing value is
        // already named when its error is thrown.
        consoleOut("%s data[%zu]=%08x\n", packed ? "packed" : "element", i, values[i]);
        if (packed)
            packedWords[i] = values[i];
        else
            setElement(static_cast<std::uint32_t>(i), values[i], bits, false);
    }
}

BitArrayVector::BitArrayVector(const std::uint32_t *values, std::uint32_t count,
                               std::uint32_t width, bool packed)
    : BitArrayVector("unsigned[]", width, count)
{
    const std::size_t nValues = packed ? packedWords.size() : std::size_t{this->count};
    if (values == nullptr && nValues > 0)
        throw std::logic_error("values must not be a null pointer");
    for (std::size_t i = 0; i < nValues; ++i) {
        // Packed words are stored as 32-bit fields: field i is word i, which
        // never straddles two words, so the verbose flag writes nothing.
        if (packed)
            setElement(static_cast<std::uint32_t>(i), values[i], 32u, true);
        else
            setElement(static_cast<std::uint32_t>(i), values[i], bits, false);
    }
}

std::uint32_t BitArrayVector::element(std::uint32_t index, bool verbose) const
{
    if (index >= count)
        throw std::logic_error("index out of range (index > size)");
    const BitSpan span(index, bits);
    if (verbose) {
        consoleOut("\n");
        writePositions(index, span);
        consoleOut("\n");
    }
    if (span.lastWord == span.firstWord)
        return (packedWords[span.firstWord] >> span.firstOffset) & largest;
    if (span.lastWord != span.firstWord + 1u)
        throw std::logic_error("Unhandled case");

    // Two words: the element starts at a non-zero offset, so both shifts lie
    // in 1 .. 31.
    const std::uint32_t lowerWord = packedWords[span.firstWord];
    const std::uint32_t upperWord = packedWords[span.lastWord];
    const std::uint32_t low = lowerWord >> span.firstOffset;
    const std::uint32_t high = upperWord << (32u - span.firstOffset);
    const std::uint32_t combined = low | high;
    const std::uint32_t result = combined & largest;
    if (verbose) {
        // The trace shows the two words, then the lower one shifted down,
        // then the upper one shifted up, then their union with and without
        // the mask.
        consoleOut("\nRetrieving...\n");
        writePositions(index, span);
        consoleOut("\nlower_byte: %08x\nupper_byte: %08x\n", lowerWord, upperWord);
        consoleOut("\nlower_byte: %08x\nupper_byte: %08x\n", low, upperWord);
        consoleOut("\nlower_byte: %08x\nupper_byte: %08x\n", low, high);
        consoleOut("\ncombined_byte: %08x\n", combined);
        consoleOut("\ncombined_byte with mask: %08x\n\n", result);
    }
    return result;
}

void BitArrayVector::setElement(std::uint32_t index, std::uint32_t value, std::uint32_t width,
                                bool verbose)
{
    // Every test comes before the first write, so a refused store leaves the
    // words as they were.
    if (width > maxWidth)
        throw std::logic_error(formatted("width (%u) > maxbits", width));
    if (width == bits) {
        if (index >= count)
            throw std::logic_error(indexMessage(index, count));
        if (value > largest)
            throw std::logic_error(formatted(
                "value (%u) too large for number of bits (%u) of bitArrayVector elements", value,
                width));
    } else {
        const std::uint32_t nWords = static_cast<std::uint32_t>(packedWords.size());
        const std::uint32_t limit = lowBitsMask(width);
        if (index >= nWords)
            throw std::logic_error(indexMessage(index, nWords));
        if (value > limit)
            throw std::logic_error(formatted(
                "setElement(%u,%u,%u,%d): \nvalue (%u) too large for specified number of bits "
                "(%u).\nmaximum value is %u",
                index, value, width, verbose ? 1 : 0, value, width, limit));
    }

    const std::uint32_t mask = lowBitsMask(width);
    const BitSpan span(index, width);
    if (span.lastWord == span.firstWord) {
        std::uint32_t &word = packedWords[span.firstWord];
        word = (word & ~(mask << span.firstOffset)) | (value << span.firstOffset);
        return;
    }
    if (span.lastWord != span.firstWord + 1u)
        throw std::logic_error("Unhandled case");

    // Two words: the high bits of the field go to the bottom of the upper
    // word, the low bits to the top of the lower word.
    const std::uint32_t shift = 32u - span.firstOffset;
    const std::uint32_t upperMask = mask >> shift;
    const std::uint32_t upperValue = value >> shift;
    const std::uint32_t lowerMask = mask << span.firstOffset;
    const std::uint32_t lowerValue = value << span.firstOffset;
    std::uint32_t &lowerWord = packedWords[span.firstWord];
    std::uint32_t &upperWord = packedWords[span.lastWord];
    auto writeWords = [&]() {
        consoleOut("data[%u]: %08x\ndata[%u]: %08x\n", span.firstWord, lowerWord,
                   span.lastWord, upperWord);
    };
    if (verbose) {
        consoleOut("\nStoring...\n");
        writePositions(index, span);
        consoleOut("\nvalue:%u\nvalue: %08x\nmask:  %08x\n", value, value, mask);
        consoleOut("upper_mask: %08x\nupper_byte: %08x\n", upperMask, upperValue);
        consoleOut("lower_mask: %08x\nlower_byte: %08x\n", lowerMask, lowerValue);
        writeWords();
    }
    // The words are shown cleared and then filled, so a trace tells a bad
    // mask from a bad value.
    upperWord &= ~upperMask;
    lowerWord &= ~lowerMask;
    if (verbose)
        writeWords();
    upperWord |= upperValue;
    lowerWord |= lowerValue;
    if (verbose)
        writeWords();
}

std::string BitArrayVector::toHexString(std::uint32_t value)
{
    return formatted("%08x", value);
}
