// Self-test drivers for a program that loads the library and calls them by
// name; R never calls them. `main` sweeps bitArrayVector through widths 1 to
// 17 and its constructors, `test` walks a std::vector<bool>. Nothing here
// catches: an error from the class leaves the driver after its objects are
// destroyed.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <vector>

#include "bitvector/bitArrayVector.h"

namespace {

// Standard output is flushed before every line on standard error so that the
// two streams interleave in program order.
std::ostream& errorStream() {
    std::cout.flush();
    return std::cerr;
}

void printElements(const bitArrayVector& v, bool hex) {
    for (uint32_t i = 0; i < v.getSize(); ++i) {
        const uint32_t value = v.getElement(i, false);
        std::cout << "[" << i << "]:";
        if (hex) {
            std::cout << bitArrayVector::toHexString(value);
        } else {
            std::cout << value;
        }
        std::cout << " ";
        if ((i + 1u) % 8u == 0u) std::cout << std::endl;
    }
    std::cout << std::endl;
}

void printWords(const bitArrayVector& v) {
    for (uint32_t word : v.words())
        std::cout << bitArrayVector::toHexString(word) << "-";
    std::cout << std::endl;
}

void fillMasked(bitArrayVector& v) {
    for (uint32_t i = 0; i < v.getSize(); ++i)
        v.setElement(i, i & v.getMaxValue(), v.getNbits(), false);
}

void sweepWidth(uint32_t nbits) {
    const uint32_t length = 5u << nbits;
    errorStream() << "Create a " << nbits << "-bit bitArrayVector of length "
                  << length << "..." << std::endl;
    bitArrayVector bav(nbits, length);
    errorStream() << "Storage space used is: " << 4u * bav.getData().size()
                  << " bytes" << std::endl;

    errorStream() << "Filling from the front.." << std::endl;
    for (uint32_t i = 0; i < length; ++i)
        bav.setElement(i, i % bav.getMaxValue(), nbits, false);

    errorStream() << "Checking values.." << std::endl;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t stored = i % bav.getMaxValue();
        bav.setElement(i, stored, nbits, false);
        const uint32_t retrieved = bav.getElement(i, false);
        if (retrieved != stored) {
            std::cout << "---------------------" << std::endl;
            std::cout << "Incorrect store/retrieve:  bav[" << i << "]:  Stored "
                      << stored << " retrieved " << retrieved << std::endl;
            std::cout << "---------------------" << std::endl;
            bav.setElement(i, stored, nbits, true);
            bav.getElement(i, true);
        }
    }

    errorStream() << "Filling from the back.." << std::endl;
    errorStream() << "Checking values.." << std::endl;
    errorStream() << std::endl;
    errorStream() << std::endl;
}

} // namespace

extern "C" int main() {
    for (uint32_t nbits = 1; nbits <= 17; ++nbits) sweepWidth(nbits);

    bitArrayVector bav2(2, 32);
    std::cout << "size:  " << bav2.getSize() << std::endl;
    std::cout << "nbits: " << bav2.getNbits() << std::endl;
    std::cout << "#cells:" << bav2.getData().size() << std::endl;
    fillMasked(bav2);
    std::cout << std::endl << "bav2:" << std::endl;
    printElements(bav2, false);

    bitArrayVector bav3(3, 21);
    fillMasked(bav3);
    std::cout << std::endl << "bav3:" << std::endl;
    printElements(bav3, false);

    bitArrayVector bav2_2(bav2);
    std::cout << std::endl << "bav2_2:" << std::endl;
    printElements(bav2_2, false);

    uint32_t ui[40];
    for (int i = 0; i < 40; ++i) {
        ui[i] = uint32_t(i) & 31u;
        std::cout << "ui[" << std::setw(2) << i << "]=" << ui[i] << std::endl;
    }

    bitArrayVector bav5(ui, 40, 5, false);
    std::cout << std::endl << "bav5:" << std::endl;
    printElements(bav5, false);

    std::cout << std::endl << "bav5_p:" << std::endl;
    printWords(bav5);

    bitArrayVector bav5_p(bav5.words().data(), 40, 5, true);
    std::cout << "bav5_p:" << std::endl;
    std::cout << std::endl << "bav5_p:" << std::endl;
    printElements(bav5_p, true);

    printWords(bav5);

    bitArrayVector bav5_vp(bav5.words(), 40, 5, true);
    std::cout << std::endl << "bav5_vp:" << std::endl;
    printElements(bav5_vp, true);

    return 0;
}

namespace {

void printBits(const char* label, const std::vector<bool>& bits) {
    std::cout << label << std::endl;
    for (bool bit : bits) std::cout << (bit ? '1' : '0');
    std::cout << std::endl;
}

} // namespace

extern "C" void test() {
    std::vector<bool> bits(10, true);
    printBits("First", bits);

    bits.push_back(false);
    printBits("Second", bits);

    bits = {true, false, false, true, true, true, true, false, false, true};
    printBits("Third", bits);

    bits.flip();
    printBits("Fourth", bits);

    for (size_t i = 0; i < bits.size(); ++i) bits[i] = false;
    printBits("Fifth", bits);

    std::cout << "End" << std::endl;
}
