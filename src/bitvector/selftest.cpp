// Self-test drivers, reached by name through .C (the tests compare what they
// write): main sweeps BitArrayVector through widths 1 to 17 and its
// constructors, test walks a std::vector<bool>. Both write on the console
// (host/console.h). Nothing here catches: an error of the class leaves the
// driver once its objects are destroyed.
#include "bitvector/bitArrayVector.h"

#include "host/console.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Entries "[i]:value " with a line end after every eighth and one after the
// last, so that a dump ends on a line of its own.
void writeElements(const BitArrayVector &vector, bool hex)
{
    for (std::uint32_t i = 0; i < vector.size(); ++i) {
        const std::uint32_t value = vector.element(i, false);
        if (hex)
            consoleOut("[%u]:%08x ", i, value);
        else
            consoleOut("[%u]:%u ", i, value);
        if ((i + 1u) % 8u == 0u)
            consoleOut("\n");
    }
    consoleOut("\n");
}

void writeWords(const BitArrayVector &vector)
{
    for (const std::uint32_t word : vector.words())
        consoleOut("%08x-", word);
    consoleOut("\n");
}

void fillMasked(BitArrayVector &vector)
{
    for (std::uint32_t i = 0; i < vector.size(); ++i)
        vector.setElement(i, i & vector.maxValue(), vector.width(), false);
}

// Stores and reads back every element of a vector of 5 * 2^width elements;
// a value that does not come back is shown with the traces of its store and
// read. The progress lines go to standard error.
void sweepWidth(std::uint32_t width)
{
    const std::uint32_t length = 5u << width;
    consoleError("Create a %u-bit bitArrayVector of length %u...\n", width, length);
    BitArrayVector vector(width, length);
    consoleError("Storage space used is: %zu bytes\n", 4u * vector.words().size());

    consoleError("Filling from the front..\n");
    for (std::uint32_t i = 0; i < length; ++i)
        vector.setElement(i, i % vector.maxValue(), width, false);

    consoleError("Checking values..\n");
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t stored = i % vector.maxValue();
        vector.setElement(i, stored, width, false);
        const std::uint32_t retrieved = vector.element(i, false);
        if (retrieved != stored) {
            consoleOut("---------------------\n");
            consoleOut("Incorrect store/retrieve:  bav[%u]:  Stored %u retrieved %u\n", i, stored,
                       retrieved);
            consoleOut("---------------------\n");
            vector.setElement(i, stored, width, true);
            vector.element(i, true);
        }
    }

    consoleError("Filling from the back..\n");
    consoleError("Checking values..\n");
    consoleError("\n");
    consoleError("\n");
}

void writeBits(const char *label, const std::vector<bool> &bits)
{
    std::string digits;
    for (const bool bit : bits)
        digits += bit ? '1' : '0';
    consoleOut("%s\n%s\n", label, digits.c_str());
}

} // namespace

extern "C" int main()
{
    for (std::uint32_t width = 1; width <= 17; ++width)
        sweepWidth(width);

    BitArrayVector twoBits(2, 32);
    consoleOut("size:  %u\n", twoBits.size());
    consoleOut("nbits: %u\n", twoBits.width());
    consoleOut("#cells:%zu\n", twoBits.words().size());
    fillMasked(twoBits);
    consoleOut("\nbav2:\n");
    writeElements(twoBits, false);

    BitArrayVector threeBits(3, 21);
    fillMasked(threeBits);
    consoleOut("\nbav3:\n");
    writeElements(threeBits, false);

    const BitArrayVector twoBitsCopy(twoBits);
    consoleOut("\nbav2_2:\n");
    writeElements(twoBitsCopy, false);

    std::uint32_t values[40];
    for (std::uint32_t i = 0; i < 40; ++i) {
        values[i] = i & 31u;
        consoleOut("ui[%2u]=%u\n", i, values[i]);
    }

    // The same 40 five-bit values from a plain array of elements, then of
    // their packed words, then of a std::vector of those words.
    const BitArrayVector fromElements(values, 40, 5, false);
    consoleOut("\nbav5:\n");
    writeElements(fromElements, false);

    consoleOut("\nbav5_p:\n");
    writeWords(fromElements);

    const BitArrayVector fromWords(fromElements.words().data(), 40, 5, true);
    consoleOut("bav5_p:\n");
    consoleOut("\nbav5_p:\n");
    writeElements(fromWords, true);

    writeWords(fromElements);

    const BitArrayVector fromWordVector(fromElements.words(), 40, 5, true);
    consoleOut("\nbav5_vp:\n");
    writeElements(fromWordVector, true);

    return 0;
}

extern "C" void test()
{
    std::vector<bool> bits(10, true);
    writeBits("First", bits);

    bits.push_back(false);
    writeBits("Second", bits);

    bits = {true, false, false, true, true, true, true, false, false, true};
    writeBits("Third", bits);

    bits.flip();
    writeBits("Fourth", bits);

    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = false;
    writeBits("Fifth", bits);

    consoleOut("End\n");
}
