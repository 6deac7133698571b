#ifndef TAVILOR_WINDOW_TEXT_H
#define TAVILOR_WINDOW_TEXT_H

// The rows of text of a window's pairs (ldGenome's pair tables): the
// chromosome, the two markers' names (or numbers), numbers and positions,
// their distance and the statistics asked for, tab-separated, one pair a
// line, in the column order of R's genomeColumns().

#include "scan/pairText.h"
#include "scan/textBuffer.h"
#include "scan/windowScan.h"

// A sink that writes each pair of a window as a row of text as it comes, so
// that a window holds its rows as text only.
struct TextRows {
    const WindowScan &scan;
    const int *markers; // the window's matrix markers
    TextBuffer &text;

    void startRow(int) {}
    void finish() {}
    void put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair);
};

#endif
