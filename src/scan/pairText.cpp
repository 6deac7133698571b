#include "scan/pairText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

char *putText(char *out, const char *text, std::size_t length)
{
    std::memcpy(out, text, length);
    return out + length;
}

// R's NA is a NaN whose lower word is 1954.
bool isRNA(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::isnan(value) && (bits & 0xffffffffu) == 1954;
}

// 10^0 .. 10^27 are exact in 64-bit extended precision; larger powers are
// built from them with a rounding or two, far below the margin asked for.
struct PowersOfTen {
    long double exact[28];
    PowersOfTen()
    {
        exact[0] = 1.0L;
        for (int k = 1; k < 28; k++)
            exact[k] = exact[k - 1] * 10.0L;
    }
    long double operator()(int exponent) const
    {
        long double power = 1.0L;
        for (; exponent > 27; exponent -= 27)
            power *= exact[27];
        return power * exact[exponent];
    }
};
const PowersOfTen powerOfTen;

} // namespace

bool readsBackSafely(const char *begin, const char *end, double value)
{
    if (std::numeric_limits<long double>::digits < 64)
        return true; // no extended precision to judge (nor to read) with
    const char *p = begin;
    if (p < end && *p == '-')
        p++;
    std::uint64_t digits = 0;
    int nDigits = 0, exponent = 0;
    bool fraction = false;
    for (; p < end && *p != 'e'; p++) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (digits == 0 && *p == '0') {
            if (fraction)
                exponent--;
            continue;
        }
        digits = 10 * digits + static_cast<unsigned>(*p - '0');
        nDigits++;
        if (fraction)
            exponent--;
    }
    if (nDigits > 19)
        return false;
    if (p < end) {
        int written = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, written);
        exponent += written;
    }
    long double read = static_cast<long double>(digits);
    read = exponent < 0 ? read / powerOfTen(-exponent) : read * powerOfTen(exponent);
    long double magnitude = std::fabs(static_cast<long double>(value));
    double absolute = std::fabs(value);
    // every double's neighbours and the midpoints to them are exact in long double
    long double below = (magnitude + std::nextafter(absolute, 0.0)) / 2;
    long double above = (magnitude + std::nextafter(absolute, HUGE_VAL)) / 2;
    // R reads some numbers with an error of up to about 1/1000 of the gap
    long double margin = (above - below) / 256;
    return read - below >= margin && above - read >= margin;
}

char *putDouble(char *out, double value)
{
    if (isRNA(value))
        return putText(out, "NA", 2);
    if (std::isnan(value))
        return putText(out, "NaN", 3);
    if (std::isinf(value))
        return value > 0 ? putText(out, "Inf", 3) : putText(out, "-Inf", 4);
    char *end = std::to_chars(out, out + longestDoubleText, value).ptr;
    if (value == 0 || readsBackSafely(out, end, value))
        return end;
    return std::to_chars(out, out + longestDoubleText, value, std::chars_format::general, 17).ptr;
}

char *putWhole(char *out, long long value)
{
    return std::to_chars(out, out + 24, value).ptr;
}

char *putInt(char *out, int value)
{
    if (value == std::numeric_limits<int>::min())
        return putText(out, "NA", 2);
    return std::to_chars(out, out + longestIntText, value).ptr;
}
