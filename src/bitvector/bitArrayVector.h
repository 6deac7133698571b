// bitArrayVector: a vector of unsigned integers of one width (1 to 32 bits),
// packed without gaps into 32-bit words.
//
// Conventions
// - Layout: the words form one bit string; bit p is bit (p % 32) of word
//   (p / 32), bit 0 being the least significant bit of a word. Element k
//   occupies bits k*nbits .. k*nbits + nbits - 1, lowest bit first, so an
//   element lies in one word or spans two adjacent words, never more.
// - Indexes are 0-based. Valid element indexes are 0 .. size - 1; an index
//   equal to size is refused like a larger one, so no access leaves `data`.
// - size * nbits must stay below 2^32: bit positions are 32-bit unsigned,
//   and a larger vector is refused at construction rather than wrapping.
// - The object owns its words (a std::vector); copies are independent.
// - Errors are thrown as std::logic_error and never caught here; callers at
//   the R boundary must catch them before any R error is raised.
// - Traces (verbose reads and two-word stores) and the construction headers
//   go to std::cout / std::cerr, one flushed line at a time, so that they
//   interleave with other output in program order.
#ifndef TAVILOR_BITARRAYVECTOR_H
#define TAVILOR_BITARRAYVECTOR_H

#include <cstdint>
#include <string>
#include <vector>

class bitArrayVector {
public:
    static const uint32_t maxbits = 32;

    // An all-zero vector of `count` elements of `width` bits each.
    bitArrayVector(uint32_t width, uint32_t count);

    // From values that are either packed words (`packed`) or one element
    // each. Prints a header on std::cerr and one line per value on
    // std::cout. Packed input with more values than words is refused.
    bitArrayVector(const std::vector<uint32_t>& values, uint32_t count,
                   uint32_t width, bool packed);

    // From a plain array holding exactly `count` elements, or one word per
    // storage word when `packed`. Prints only a header on std::cerr.
    bitArrayVector(const uint32_t* values, uint32_t count, uint32_t width,
                   bool packed);

    // An independent copy of the words; prints nothing.
    bitArrayVector(const bitArrayVector& other) = default;

    uint32_t getElement(uint32_t index, bool verbose) const;

    // With width == nbits, stores element `index`. With another width,
    // stores a field of `width` bits at bit index * width (with width 32,
    // word `index`); the field may overlap several elements.
    void setElement(uint32_t index, uint32_t value, uint32_t width,
                    bool verbose);

    // A copy of the packed words.
    std::vector<uint32_t> getData() const;

    // Read access to the fields; the object keeps its invariants itself.
    uint32_t getSize() const { return size; }
    uint32_t getNbits() const { return nbits; }
    uint32_t getMaxValue() const { return maxValue; }
    const std::vector<uint32_t>& words() const { return data; }

    // The value as 8 lower-case hexadecimal digits, leading zeros kept.
    static std::string toHexString(uint32_t value);

private:
    uint32_t size;
    uint32_t nbits;
    uint32_t maxValue;
    std::vector<uint32_t> data;

    // Checks the width and the element count, sets the fields and sizes
    // `data` to the word count with every word zero.
    void allocate(uint32_t width, uint32_t count);
};

#endif
