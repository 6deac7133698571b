/*
 * Turns one fitted pair into a line of text at the end of the window's buffer. Each field is
 * appended together with the character that ends it, so the last field must bring the newline. The
 * pair's i and j count within the window; markers turns them into matrix markers, which index the
 * scan's arrays.
 */
#include "scan/windowText.h"

namespace {

void putField(TextBuffer &text, const char *field, std::size_t length, char after)
{
    text.append(field, length);
    text.push_back(after);
}

// A whole number as R's integers hold it: NA beyond their range.
void putNumber(TextBuffer &text, long long value, char after)
{
    char buffer[24];
    char *end = value > 2147483647LL || value < -2147483647LL ? putInt(buffer, missingInteger)
                                                              : putWhole(buffer, value);
    putField(text, buffer, static_cast<std::size_t>(end - buffer), after);
}

} // namespace

void TextRows::put(int i, int j, const std::ptrdiff_t *, int, const PairStatistics &pair)
{
    const TextFields &fields = *scan.text;
    int first = markers[i], second = markers[j];
    putField(text, fields.chromosomes.text[first],
             static_cast<std::size_t>(fields.chromosomes.length[first]), '\t');
    // Without names, a marker's index is written twice: here in place of the name and again below
    // as its number.
    for (int marker : {first, second}) {
        if (fields.names.empty())
            putNumber(text, scan.markerIndex[marker], '\t');
        else
            putField(text, fields.names.text[marker],
                     static_cast<std::size_t>(fields.names.length[marker]), '\t');
    }
    putNumber(text, scan.markerIndex[first], '\t');
    putNumber(text, scan.markerIndex[second], '\t');
    // Widened before subtracting: -2000000000 and 2000000000 lie 4000000000 apart, which would
    // overflow an int; putNumber then writes the missing value.
    long long position1 = scan.positions[first], position2 = scan.positions[second];
    putNumber(text, position1, '\t');
    putNumber(text, position2, '\t');
    putNumber(text, position2 > position1 ? position2 - position1 : position1 - position2,
              scan.statistics.empty() ? '\n' : '\t');
    char buffer[longestDoubleText + longestIntText];
    for (std::size_t k = 0; k < scan.statistics.size(); k++) {
        int s = scan.statistics[k];
        char *end = statisticColumns[s].type == StatisticType::real
                        ? putDouble(buffer, realStatistic(pair, s))
                        : putInt(buffer, integerStatistic(pair, s));
        // With three statistics, k = 0 and 1 end in a tab and k = 2 in the newline; with none, the
        // distance has already ended the line.
        putField(text, buffer, static_cast<std::size_t>(end - buffer),
                 k + 1 < scan.statistics.size() ? '\t' : '\n');
    }
}
