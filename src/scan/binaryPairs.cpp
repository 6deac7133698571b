/*
 * Appends one record to the buffer as raw bytes in the machine's own order: two counts, the two
 * index columns, then one column per statistic. The list holds its values pair by pair, so they
 * are regrouped by statistic on the way.
 */
#include "scan/binaryPairs.h"

#include <cstdint>
#include <cstring>

namespace {

template <typename Value>
void putValue(TextBuffer &out, Value value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

void appendBinaryPairs(int chromosome, const std::vector<int> &index1,
                       const std::vector<int> &index2, const PairList &pairs, TextBuffer &out)
{
    std::size_t n = pairs.size();
    std::size_t nOut = pairs.statistics.size();
    putValue<std::int32_t>(out, chromosome + 1);
    putValue<std::int32_t>(out, static_cast<std::int32_t>(n));
    // Both index vectors must hold at least n elements, since n comes from pairs alone.
    out.append(reinterpret_cast<const char *>(index1.data()), n * sizeof(int));
    out.append(reinterpret_cast<const char *>(index2.data()), n * sizeof(int));
    for (std::size_t k = 0; k < nOut; k++) {
        bool real = statisticColumns[pairs.statistics[k]].type == StatisticType::real;
        char *column = out.room(n * (real ? sizeof(double) : sizeof(std::int32_t)));
        for (std::size_t r = 0; r < n; r++) {
            // With three statistics, statistic 1 of pair 2 is value 2 * 3 + 1 = 7.
            double value = pairs.values[r * nOut + k];
            if (real) {
                std::memcpy(column + r * sizeof(double), &value, sizeof(double));
            } else {
                // integer statistics travel exactly in the doubles of the list
                std::int32_t whole = static_cast<std::int32_t>(value);
                std::memcpy(column + r * sizeof whole, &whole, sizeof whole);
            }
        }
        out.used(n * (real ? sizeof(double) : sizeof(std::int32_t)));
    }
}
