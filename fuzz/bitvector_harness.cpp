// libFuzzer harness of BitArrayVector: the input is a sequence of operations
// (constructions, stores of the element width and of other widths, reads,
// copies) run on a few vectors and on a model that keeps every bit in a
// plain array of booleans. After each operation the vector's words, fields
// and the thrown-or-not outcome must equal the model's; any difference traps.
#include "bitvector/bitArrayVector.h"
#include "host/console.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// The console the class writes its traces and construction headers on:
// discarding them keeps the fuzzer fast and its log readable.
void consoleOut(const char *, ...) {}
void consoleError(const char *, ...) {}

namespace {

struct Model {
    uint32_t size = 0, nbits = 0, maxValue = 0;
    std::vector<bool> bits;  // all bits of all words

    static uint32_t mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
    size_t words() const { return bits.size() / 32; }

    // What the constructor must refuse; otherwise the model is built.
    bool construct(uint32_t width, uint32_t count) {
        if (width == 0 || width > 32 || uint64_t(count) * width > 0xFFFFFFFFull) return false;
        size = count;
        nbits = width;
        maxValue = mask(width);
        bits.assign(size_t((uint64_t(count) * width + 31) / 32) * 32, false);
        return true;
    }
    uint32_t field(uint64_t first, uint32_t width) const {
        uint32_t value = 0;
        for (uint32_t b = 0; b < width; ++b)
            if (bits[first + b]) value |= 1u << b;
        return value;
    }
    bool get(uint32_t index, uint32_t* value) const {
        if (index >= size) return false;
        *value = field(uint64_t(index) * nbits, nbits);
        return true;
    }
    bool set(uint32_t index, uint32_t value, uint32_t width) {
        if (width > 32) return false;
        if (width == nbits) {
            if (index >= size || value > maxValue) return false;
        } else {
            if (index >= words() || value > mask(width)) return false;
            // a zero width has no field; the class reports it as an error
            if (width == 0) return false;
        }
        const uint64_t first = uint64_t(index) * width;
        for (uint32_t b = 0; b < width; ++b) bits[first + b] = (value >> b) & 1u;
        return true;
    }
    std::vector<uint32_t> packed() const {
        std::vector<uint32_t> out(words(), 0);
        for (size_t w = 0; w < out.size(); ++w) out[w] = field(uint64_t(w) * 32, 32);
        return out;
    }
};

void agree(const BitArrayVector& vector, const Model& model) {
    if (vector.size() != model.size || vector.width() != model.nbits ||
        vector.maxValue() != model.maxValue || vector.words() != model.packed())
        __builtin_trap();
}

// Widths mostly valid, sometimes 0 or above 32; counts mostly small, sometimes
// so large that count * width reaches 2^32 (refused before any allocation).
uint32_t pickWidth(FuzzedDataProvider& in) {
    const uint8_t w = in.ConsumeIntegral<uint8_t>();
    return w < 240 ? 1 + w % 32 : w - 240 + 30;  // 30 .. 45 for the rare ones
}
uint32_t pickCount(FuzzedDataProvider& in, uint32_t width) {
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0 && width > 0)
        return uint32_t(0xFFFFFFFFull / width + in.ConsumeIntegralInRange<uint32_t>(1, 1000));
    return in.ConsumeIntegralInRange<uint32_t>(0, 700);
}
uint32_t pickValue(FuzzedDataProvider& in, uint32_t limit) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return limit;
    case 1: return limit + 1;
    case 2: return in.ConsumeIntegral<uint32_t>();
    default: return limit ? in.ConsumeIntegralInRange<uint32_t>(0, limit) : 0;
    }
}
uint32_t pickIndex(FuzzedDataProvider& in, uint32_t bound) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return bound;
    case 1: return bound + 1;
    case 2: return in.ConsumeIntegral<uint32_t>();
    default: return bound ? in.ConsumeIntegralInRange<uint32_t>(0, bound - 1) : 0;
    }
}

struct Pair {
    std::unique_ptr<BitArrayVector> vector;
    Model model;
};

void makeOne(FuzzedDataProvider& in, std::vector<Pair>& pairs) {
    const uint32_t width = pickWidth(in);
    const uint32_t count = pickCount(in, width);
    const int how = in.ConsumeIntegralInRange<int>(0, 2);
    Pair pair;
    bool expected = pair.model.construct(width, count);
    std::vector<uint32_t> values;
    const bool packed = in.ConsumeBool();
    if (how > 0 && expected) {
        const size_t slots = packed ? pair.model.words() : pair.model.size;
        // the vector form may get fewer values (the rest stay zero) or, packed, too many
        size_t n = how == 1 ? in.ConsumeIntegralInRange<size_t>(0, slots + 2) : slots;
        if (how == 1 && !packed && n > slots) n = slots;
        for (size_t i = 0; i < n; ++i)
            values.push_back(pickValue(in, packed ? 0xFFFFFFFFu : pair.model.maxValue));
        if (packed && values.size() > slots) expected = false;
        for (size_t i = 0; expected && i < values.size(); ++i)
            expected = packed ? pair.model.set(uint32_t(i), values[i], 32)
                              : pair.model.set(uint32_t(i), values[i], width);
    }
    bool built = true;
    try {
        if (how == 0)
            pair.vector.reset(new BitArrayVector(width, count));
        else if (how == 1)
            pair.vector.reset(new BitArrayVector(values, count, width, packed));
        else
            pair.vector.reset(new BitArrayVector(values.data(), count, width, packed));
    } catch (const std::logic_error&) {
        built = false;
    }
    if (built != expected) __builtin_trap();
    if (built) {
        agree(*pair.vector, pair.model);
        pairs.push_back(std::move(pair));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<Pair> pairs;
    for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange<int>(0, 9);
        if (op == 0 || pairs.empty()) {
            if (pairs.size() < 4) makeOne(in, pairs);
            continue;
        }
        Pair& pair = pairs[in.ConsumeIntegralInRange<size_t>(0, pairs.size() - 1)];
        const bool verbose = in.ConsumeBool();
        if (op == 1) {
            // an independent copy: a store into it must leave the source alone
            Pair copy{std::unique_ptr<BitArrayVector>(new BitArrayVector(*pair.vector)), pair.model};
            agree(*copy.vector, copy.model);
            if (copy.model.size > 0) {
                const uint32_t index = in.ConsumeIntegralInRange<uint32_t>(0, copy.model.size - 1);
                copy.vector->setElement(index, copy.model.maxValue, copy.model.nbits, false);
                copy.model.set(index, copy.model.maxValue, copy.model.nbits);
            }
            agree(*copy.vector, copy.model);
            agree(*pair.vector, pair.model);
            if (pairs.size() < 4) pairs.push_back(std::move(copy));
        } else if (op <= 4) {
            // element store
            const uint32_t index = pickIndex(in, pair.model.size);
            const uint32_t value = pickValue(in, pair.model.maxValue);
            Model next = pair.model;
            const bool expected = next.set(index, value, next.nbits);
            bool stored = true;
            try {
                pair.vector->setElement(index, value, pair.model.nbits, verbose);
            } catch (const std::logic_error&) {
                stored = false;
            }
            if (stored != expected) __builtin_trap();
            if (stored) pair.model = next;
            agree(*pair.vector, pair.model);
        } else if (op <= 6) {
            // a store of another width, zero and above 32 included
            const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 40);
            const uint32_t index = pickIndex(in, uint32_t(pair.model.words()));
            const uint32_t value = pickValue(in, Model::mask(width > 32 ? 32 : width));
            Model next = pair.model;
            const bool expected = next.set(index, value, width);
            bool stored = true;
            try {
                pair.vector->setElement(index, value, width, verbose);
            } catch (const std::logic_error&) {
                stored = false;
            }
            if (stored != expected) __builtin_trap();
            if (stored) pair.model = next;
            agree(*pair.vector, pair.model);
        } else {
            const uint32_t index = pickIndex(in, pair.model.size);
            uint32_t expectedValue = 0;
            const bool expected = pair.model.get(index, &expectedValue);
            bool read = true;
            uint32_t value = 0;
            try {
                value = pair.vector->element(index, verbose);
            } catch (const std::logic_error&) {
                read = false;
            }
            if (read != expected || (read && value != expectedValue)) __builtin_trap();
        }
    }
    return 0;
}
