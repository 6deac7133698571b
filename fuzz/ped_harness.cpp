// libFuzzer harness of the pedigree reader, built without R: arbitrary bytes
// go through countWords and countLines on an in-memory stream, and through
// getDimOfFile and getPed on a file. The field and line counts, and the names,
// integers and status that getPed gives, are checked against a small model of
// the file format that works on the byte buffer, so that a stream-handling or
// conversion slip shows up as a crash, not only memory errors.
//
// Input layout: byte 0 chooses nLead (0 to 7), byte 1 the capacity of every
// marker-name element (0 to 15 characters); the rest is the file.
#include "host/console.h"
#include "input/input.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

static jmp_buf hostError;

// R's error call long-jumps out of the routine; here it jumps back into the
// harness, which is what the reader must survive.
extern "C" SEXP R_NilValue = nullptr;
extern "C" void Rf_errorcall(SEXP, const char *, ...)
{
    longjmp(hostError, 1);
}

// The reader prints diagnostics for most inputs; they would swamp the log.
void consoleOut(const char *, ...) {}
void consoleError(const char *, ...) {}

// Without R there is no interrupt to act on.
void pollInterrupts(FILE *)
{
}

static std::string scratchFile;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A file in memory where there is such a folder: fuzzing writes one per input.
    scratchFile = (access("/dev/shm", W_OK) == 0 ? "/dev/shm/tavilor-fuzz-ped-" : "/tmp/tavilor-fuzz-ped-") + std::to_string(getpid());
    // libFuzzer ends a timed run through exit(): the scratch file goes with it
    std::atexit([] { std::remove(scratchFile.c_str()); });
    return 0;
}

// The model: fields of the line that starts at `at` under the reader's rules;
// -1 when the buffer ends before the newline; -2 - n on a letter when
// checking integers. `at` moves past the newline.
static long modelCountWords(const uint8_t *text, size_t size, size_t *at, bool checkIntegers)
{
    long nFields = 0;
    bool afterBlank = true;
    for (; *at < size; ++*at) {
        const int c = text[*at];
        if (c == '\n') {
            ++*at;
            return nFields;
        }
        if (checkIntegers && isalpha(c))
            return -2 - nFields;
        if (c != ' ' && afterBlank && isalnum(c))
            ++nFields;
        afterBlank = c == ' ';
    }
    return -1;
}

struct ModelShape {
    long nMarker;
    long nLines;  // -1 when the data lines are refused
};

// The routines that open the file start behind a UTF-8 byte-order mark; the
// counting functions, handed a stream, do not.
static size_t modelStart(const uint8_t *text, size_t size, bool skipMark)
{
    static const uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};
    return skipMark && size >= 3 && std::memcmp(text, byteOrderMark, 3) == 0 ? 3 : 0;
}

static ModelShape modelShape(const uint8_t *text, size_t size, int nLead, bool skipMark)
{
    size_t at = modelStart(text, size, skipMark);
    ModelShape shape = {modelCountWords(text, size, &at, false), -1};
    if (shape.nMarker < 0)
        return shape;
    long accepted = 0;
    for (;;) {
        const long b = modelCountWords(text, size, &at, true);
        if (b == 0 || b == -1) {
            shape.nLines = accepted;
            return shape;
        }
        if (b < -1 || b != nLead + 2 * shape.nMarker)
            return shape;
        ++accepted;
    }
}

static void checkCounts(const uint8_t *text, size_t size, int nLead)
{
    const ModelShape expected = modelShape(text, size, nLead, false);
    FILE *stream = fmemopen(const_cast<uint8_t *>(text), size, "r");
    if (!stream)
        return;
    const int nMarker = countWords(stream, 0);
    if (nMarker != expected.nMarker)
        __builtin_trap();
    if (nMarker >= 0) {
        const int nLines = countLines(stream, nMarker, nLead);
        if ((expected.nLines >= 0) != (nLines >= 0) ||
            (nLines >= 0 && nLines != expected.nLines))
            __builtin_trap();
    }
    std::fclose(stream);
}

// What getPed reads: nNames white-space delimited tokens, each cut to
// `capacity` characters (a name stays as it was at end of file), then up to
// nFields integers with an optional sign. The load stops at the first field
// without a digit or with a non-negative value above INT_MAX (judged on the
// digit string, not by arithmetic); negative values saturate at -INT_MAX.
struct ModelLoad {
    std::vector<std::string> names;  // each token as cut to the capacity
    std::vector<bool> namesRead;      // false where the file ended first: the name stays
    std::vector<int> values;
    bool beyondIntRange = false;
};

static ModelLoad modelLoad(const uint8_t *text, size_t size, int nNames, size_t capacity,
                           size_t nFields)
{
    ModelLoad load;
    size_t at = modelStart(text, size, true);
    auto skipSpace = [&] {
        while (at < size && isspace(text[at]))
            ++at;
    };
    for (int k = 0; k < nNames; ++k) {
        skipSpace();
        const size_t begin = at;
        while (at < size && !isspace(text[at]))
            ++at;
        load.namesRead.push_back(at > begin);
        load.names.emplace_back(reinterpret_cast<const char *>(text) + begin,
                                std::min(at - begin, capacity));
    }
    while (load.values.size() < nFields) {
        skipSpace();
        bool negative = false;
        if (at < size && (text[at] == '-' || text[at] == '+'))
            negative = text[at++] == '-';
        std::string digits;
        while (at < size && isdigit(text[at]))
            digits += static_cast<char>(text[at++]);
        if (digits.empty())
            break;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        const bool beyond = digits.size() > 10 || (digits.size() == 10 && digits > "2147483647");
        if (beyond && !negative) {
            load.beyondIntRange = true;
            break;
        }
        const int magnitude = beyond ? 2147483647 : (digits.empty() ? 0 : std::stoi(digits));
        load.values.push_back(negative ? -magnitude : magnitude);
    }
    return load;
}

static void readFile(const uint8_t *text, size_t size, int nLead, size_t nameCapacity)
{
    FILE *file = std::fopen(scratchFile.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(text, 1, size, file);
    std::fclose(file);

    char *path = const_cast<char *>(scratchFile.c_str());
    int nLines = -9, nMarker = -9, status = 0;
    getDimOfFile(&path, &nLines, &nLead, &nMarker, &status);
    const ModelShape expected = modelShape(text, size, nLead, true);
    if (nMarker != expected.nMarker || (status == 0) != (expected.nLines >= 0) ||
        (status == 0 && nLines != expected.nLines))
        __builtin_trap();

    // getPed is called also on refused files, with the shape the header
    // gives: the reader must stay inside ped and the names whatever it meets.
    const int nRows = status == 0 ? nLines : 2;
    const int nNames = nMarker > 0 ? nMarker : 0;
    const long long nCols = nLead + 2LL * nNames;
    if (nCols * nRows > (1 << 20))
        return;
    int rows = nRows, cols = (int)nCols, names = nNames, pedStatus = -9;
    // Exact sizes, so that AddressSanitizer sees any write past an element.
    const size_t nFields = static_cast<size_t>(nCols * nRows);
    const int unread = -7;
    int *ped = static_cast<int *>(std::malloc(sizeof(int) * (nFields + 1)));
    std::fill(ped, ped + nFields, unread);
    std::vector<char *> markerNames(nNames + 1);
    for (int k = 0; k < nNames; ++k) {
        markerNames[k] = static_cast<char *>(std::malloc(nameCapacity + 1));
        std::memset(markerNames[k], 'x', nameCapacity);
        markerNames[k][nameCapacity] = '\0';
    }
    getPed(&path, ped, &rows, &cols, &names, markerNames.data(), &pedStatus);
    const ModelLoad load = modelLoad(text, size, nNames, nameCapacity, nFields);
    if (pedStatus != (load.beyondIntRange ? -2 : 0))
        __builtin_trap();
    for (size_t i = 0; i < nFields; ++i)
        if (ped[i] != (i < load.values.size() ? load.values[i] : unread))
            __builtin_trap();
    for (int k = 0; k < nNames; ++k) {
        const std::string name = load.namesRead[k] ? load.names[k]
                                                   : std::string(nameCapacity, 'x');
        if (std::memcmp(markerNames[k], name.data(), name.size()) != 0 ||
            markerNames[k][name.size()] != '\0')
            __builtin_trap();
        std::free(markerNames[k]);
    }
    std::free(ped);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int nLead = data[0] % 8;
    const size_t nameCapacity = data[1] % 16;
    const uint8_t *text = data + 2;
    const size_t textSize = size - 2;
    if (setjmp(hostError) == 0) {
        checkCounts(text, textSize, nLead);
        readFile(text, textSize, nLead, nameCapacity);
    }
    return 0;
}
