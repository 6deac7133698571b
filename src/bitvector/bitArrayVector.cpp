#include "bitvector/bitArrayVector.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// The low `width` bits set; formed without a shift by 32, which C++ leaves
// undefined.
uint32_t lowBitsMask(uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// Where a field of `width` bits at position `index` lies. The products are
// taken in 32-bit unsigned arithmetic on purpose: a position that wraps ends
// up neither in one word nor in two adjacent ones and is refused by callers.
struct BitSpan {
    uint32_t firstBit, lastBit;
    uint32_t firstWord, firstOffset;
    uint32_t lastWord, lastOffset;
};

BitSpan spanOf(uint32_t index, uint32_t width) {
    BitSpan s;
    s.firstBit = index * width;
    s.lastBit = (index + 1u) * width - 1u;
    s.firstWord = s.firstBit / 32u;
    s.firstOffset = s.firstBit % 32u;
    s.lastWord = s.lastBit / 32u;
    s.lastOffset = s.lastBit % 32u;
    return s;
}

void printPositions(uint32_t index, const BitSpan& s) {
    std::cout << "index=" << index << std::endl;
    std::cout << "Bit indexes:" << s.firstBit << ":" << s.lastBit << std::endl;
    std::cout << "Real indexes: " << s.firstWord << "[" << s.firstOffset
              << "]:" << s.lastWord << "[" << s.lastOffset << "]" << std::endl;
}

std::string indexMessage(uint32_t index, uint32_t limit) {
    std::ostringstream msg;
    msg << "index out of range (index=" << index << " > size=" << limit << ")";
    return msg.str();
}

// Standard output is flushed first so that headers on standard error stay in
// program order with the lines already written to standard output.
void headerLine(const char* text) {
    std::cout.flush();
    std::cerr << text << std::endl;
}

} // namespace

void bitArrayVector::allocate(uint32_t width, uint32_t count) {
    if (width > maxbits) throw std::logic_error("nbits > maxbits");
    if (width == 0) throw std::logic_error("nbits < 1");
    const uint64_t totalBits = uint64_t(count) * width;
    if (totalBits > 0xFFFFFFFFull) {
        std::ostringstream msg;
        msg << "size * nbits (" << count << " * " << width
            << ") must be below 2^32 bits";
        throw std::logic_error(msg.str());
    }
    size = count;
    nbits = width;
    maxValue = lowBitsMask(width);
    data.assign(size_t((totalBits + 31u) / 32u), 0u);
}

bitArrayVector::bitArrayVector(uint32_t width, uint32_t count)
    : size(0), nbits(0), maxValue(0) {
    allocate(width, count);
}

bitArrayVector::bitArrayVector(const std::vector<uint32_t>& values,
                               uint32_t count, uint32_t width, bool packed)
    : size(0), nbits(0), maxValue(0) {
    headerLine("vector<unsigned>");
    allocate(width, count);
    if (packed && values.size() > data.size()) {
        std::ostringstream msg;
        msg << "too many packed values (" << values.size()
            << ") for the words of bitArrayVector (" << data.size() << ")";
        throw std::logic_error(msg.str());
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // The line goes out before the store so that a failing value is
        // already named when its error is thrown.
        std::cout << (packed ? "packed data[" : "element data[") << i
                  << "]=" << toHexString(values[i]) << std::endl;
        if (packed) {
            data[i] = values[i];
        } else {
            setElement(uint32_t(i), values[i], nbits, false);
        }
    }
}

bitArrayVector::bitArrayVector(const uint32_t* values, uint32_t count,
                               uint32_t width, bool packed)
    : size(0), nbits(0), maxValue(0) {
    headerLine("unsigned[]");
    allocate(width, count);
    const size_t nValues = packed ? data.size() : size_t(size);
    if (values == nullptr && nValues > 0)
        throw std::logic_error("values must not be a null pointer");
    for (size_t i = 0; i < nValues; ++i) {
        // Packed words are stored as 32-bit fields: field i is word i, which
        // never straddles two words, so the verbose flag prints nothing.
        if (packed) {
            setElement(uint32_t(i), values[i], 32u, true);
        } else {
            setElement(uint32_t(i), values[i], nbits, false);
        }
    }
}

uint32_t bitArrayVector::getElement(uint32_t index, bool verbose) const {
    if (index >= size)
        throw std::logic_error("index out of range (index > size)");
    const BitSpan s = spanOf(index, nbits);
    if (verbose) {
        std::cout << std::endl;
        printPositions(index, s);
        std::cout << std::endl;
    }
    if (s.lastWord == s.firstWord)
        return (data[s.firstWord] >> s.firstOffset) & maxValue;
    if (s.lastWord != s.firstWord + 1u)
        throw std::logic_error("Unhandled case");

    // Two words: the element starts at a non-zero offset, so both shifts
    // lie in 1..31.
    const uint32_t lowerWord = data[s.firstWord];
    const uint32_t upperWord = data[s.lastWord];
    const uint32_t low = lowerWord >> s.firstOffset;
    const uint32_t high = upperWord << (32u - s.firstOffset);
    const uint32_t combined = low | high;
    const uint32_t result = combined & maxValue;
    if (verbose) {
        std::cout << std::endl;
        std::cout << "Retrieving..." << std::endl;
        printPositions(index, s);
        std::cout << std::endl;
        std::cout << "lower_byte: " << toHexString(lowerWord) << std::endl;
        std::cout << "upper_byte: " << toHexString(upperWord) << std::endl;
        std::cout << std::endl;
        std::cout << "lower_byte: " << toHexString(low) << std::endl;
        std::cout << "upper_byte: " << toHexString(upperWord) << std::endl;
        std::cout << std::endl;
        std::cout << "lower_byte: " << toHexString(low) << std::endl;
        std::cout << "upper_byte: " << toHexString(high) << std::endl;
        std::cout << std::endl;
        std::cout << "combined_byte: " << toHexString(combined) << std::endl;
        std::cout << std::endl;
        std::cout << "combined_byte with mask: " << toHexString(result)
                  << std::endl;
        std::cout << std::endl;
    }
    return result;
}

void bitArrayVector::setElement(uint32_t index, uint32_t value, uint32_t width,
                                bool verbose) {
    // Every test comes before the first write, so a refused store leaves the
    // words as they were.
    if (width > maxbits) {
        std::ostringstream msg;
        msg << "width (" << width << ") > maxbits";
        throw std::logic_error(msg.str());
    }
    if (width == nbits) {
        if (index >= size) throw std::logic_error(indexMessage(index, size));
        if (value > maxValue) {
            std::ostringstream msg;
            msg << "value (" << value << ") too large for number of bits ("
                << width << ") of bitArrayVector elements";
            throw std::logic_error(msg.str());
        }
    } else {
        const uint32_t nWords = uint32_t(data.size());
        const uint32_t limit = lowBitsMask(width);
        if (index >= nWords) throw std::logic_error(indexMessage(index, nWords));
        if (value > limit) {
            std::ostringstream msg;
            msg << "setElement(" << index << "," << value << "," << width << ","
                << (verbose ? 1 : 0) << "): \n"
                << "value (" << value
                << ") too large for specified number of bits (" << width
                << ").\n"
                << "maximum value is " << limit;
            throw std::logic_error(msg.str());
        }
    }

    const uint32_t mask = lowBitsMask(width);
    const BitSpan s = spanOf(index, width);
    if (s.lastWord == s.firstWord) {
        uint32_t& word = data[s.firstWord];
        word = (word & ~(mask << s.firstOffset)) | (value << s.firstOffset);
        return;
    }
    if (s.lastWord != s.firstWord + 1u) throw std::logic_error("Unhandled case");

    // Two words: the high bits of the field go to the bottom of the upper
    // word, the low bits to the top of the lower word.
    const uint32_t shift = 32u - s.firstOffset;
    const uint32_t upperMask = mask >> shift;
    const uint32_t upperValue = value >> shift;
    const uint32_t lowerMask = mask << s.firstOffset;
    const uint32_t lowerValue = value << s.firstOffset;
    uint32_t& lowerWord = data[s.firstWord];
    uint32_t& upperWord = data[s.lastWord];
    auto printWords = [&]() {
        std::cout << "data[" << s.firstWord << "]: " << toHexString(lowerWord)
                  << std::endl;
        std::cout << "data[" << s.lastWord << "]: " << toHexString(upperWord)
                  << std::endl;
    };
    if (verbose) {
        std::cout << std::endl;
        std::cout << "Storing..." << std::endl;
        printPositions(index, s);
        std::cout << std::endl;
        std::cout << "value:" << value << std::endl;
        std::cout << "value: " << toHexString(value) << std::endl;
        std::cout << "mask:  " << toHexString(mask) << std::endl;
        std::cout << "upper_mask: " << toHexString(upperMask) << std::endl;
        std::cout << "upper_byte: " << toHexString(upperValue) << std::endl;
        std::cout << "lower_mask: " << toHexString(lowerMask) << std::endl;
        std::cout << "lower_byte: " << toHexString(lowerValue) << std::endl;
        printWords();
    }
    upperWord &= ~upperMask;
    lowerWord &= ~lowerMask;
    if (verbose) printWords();
    upperWord |= upperValue;
    lowerWord |= lowerValue;
    if (verbose) printWords();
}

std::vector<uint32_t> bitArrayVector::getData() const { return data; }

std::string bitArrayVector::toHexString(uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int k = 7; k >= 0; --k) {
        text[size_t(k)] = digits[value & 0xFu];
        value >>= 4;
    }
    return text;
}
