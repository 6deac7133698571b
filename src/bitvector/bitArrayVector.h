#ifndef TAVILOR_BITARRAYVECTOR_H
#define TAVILOR_BITARRAYVECTOR_H

// BitArrayVector: a vector of unsigned integers of one width (1 to 32 bits),
// packed without gaps into 32-bit words.
//
// Conventions
// - Layout: the words form one bit string; bit p is bit (p % 32) of word
//   (p / 32), bit 0 being the least significant bit of a word. Element k
//   occupies bits k * width .. k * width + width - 1, lowest bit first, so an
//   element lies in one word or spans two adjacent words, never more.
// - Indexes count from 0. Valid element indexes are 0 .. size() - 1; an index
//   equal to size() is refused like a larger one, so no access leaves the
//   words.
// - size() * width() must stay below 2^32: bit positions are 32-bit unsigned,
//   and a larger vector is refused at construction rather than wrapping.
// - The object owns its words (a std::vector); copies are independent.
// - Errors are thrown as std::logic_error and never caught here; callers at
//   the R boundary catch them before any R error is raised.
// - Traces (verbose reads and two-word stores) and the construction from
//   values write on the console (host/console.h): traces and values on its
//   standard output, the name of the constructor on its standard error.

#include <cstdint>
#include <string>
#include <vector>

class BitArrayVector {
public:
    static const std::uint32_t maxWidth = 32;

    // An all-zero vector of count elements of width bits each.
    BitArrayVector(std::uint32_t width, std::uint32_t count);

    // From values that are either packed words (packed) or one element each.
    // Writes the header "vector<unsigned>" on the console's standard error and
    // one line per value on its standard output. Packed input with more
    // values than words is refused.
    BitArrayVector(const std::vector<std::uint32_t> &values, std::uint32_t count,
                   std::uint32_t width, bool packed);

    // From a plain array holding exactly count elements, or one word per
    // storage word when packed. Writes only the header "unsigned[]".
    BitArrayVector(const std::uint32_t *values, std::uint32_t count, std::uint32_t width,
                   bool packed);

    // An independent copy of the words; writes nothing.
    BitArrayVector(const BitArrayVector &other) = default;

    // Element index; verbose writes where it lies, and every step of a read
    // that spans two words.
    std::uint32_t element(std::uint32_t index, bool verbose) const;

    // With width == this->width(), stores element index. With another width,
    // stores a field of width bits at bit index * width (with width 32, word
    // index); the field may overlap several elements. verbose writes every
    // step of a store that spans two words.
    void setElement(std::uint32_t index, std::uint32_t value, std::uint32_t width,
                    bool verbose);

    std::uint32_t size() const { return count; }
    std::uint32_t width() const { return bits; }
    // The largest value an element holds: the low width() bits set.
    std::uint32_t maxValue() const { return largest; }
    const std::vector<std::uint32_t> &words() const { return packedWords; }

    // The value as 8 lower-case hexadecimal digits, leading zeros kept.
    static std::string toHexString(std::uint32_t value);

private:
    // Writes header (unless null) on the console's standard error, then
    // checks the width and the element count and sizes the words, all zero:
    // a refused vector has its header written already.
    BitArrayVector(const char *header, std::uint32_t width, std::uint32_t count);

    std::uint32_t count;
    std::uint32_t bits;
    std::uint32_t largest;
    std::vector<std::uint32_t> packedWords;
};

#endif
