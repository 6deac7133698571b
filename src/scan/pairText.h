#ifndef TAVILOR_PAIR_TEXT_H
#define TAVILOR_PAIR_TEXT_H

// The text of a table of pairs, as ldGenome writes it: fields separated by
// tabs, a newline after each row, doubles in a form that reads back as the
// same double, NA, NaN and Inf as R writes them.
//
// Conventions: pure functions on plain data, usable from any thread. Doubles
// are written in their shortest exact form unless that form lies so near the
// middle between two doubles that a reader working in extended precision
// (R's read.table on x86-64) could round it to the neighbour; those are
// written with 17 significant digits, which any such reader rounds back.

#include <cstddef>

// Longest text of one double, and of one int.
const std::size_t longestDoubleText = 32;
const std::size_t longestIntText = 11;

// Writes the value at out (room for longestDoubleText characters) and
// returns the end of its text. R's NA is written as "NA".
char *putDouble(char *out, double value);
char *putInt(char *out, int value);
// A whole number of up to 24 characters.
char *putWhole(char *out, long long value);

// Whether the decimal text [begin, end) (as std::to_chars writes doubles)
// rounds to value when read in 64-bit extended precision, with a margin of
// at least 1/256 of the gap between doubles on either side.
bool readsBackSafely(const char *begin, const char *end, double value);

#endif
