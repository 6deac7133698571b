// Pedigree text file reader: getDimOfFile checks a file's shape, getPed loads it.
#include "input/input.h"

#include "host/console.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>

bool pollDue(std::chrono::steady_clock::time_point &lastPoll)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPoll < std::chrono::milliseconds(20))
        return false;
    lastPoll = now;
    return true;
}

int isWhitespace(int c)
{
    return c == ' ';
}

int countWords(FILE *stream, int checkIntegers)
{
    int nFields = 0;
    int afterBlank = 1;
    for (;;) {
        const int c = fgetc(stream);
        if (c == EOF)
            return -1;
        if (c == '\n')
            return nFields;
        const int blank = isWhitespace(c);
        if (checkIntegers && isalnum(c) && !isdigit(c)) {
            consoleOut("c=%d, nc=%d\n", c, nFields);
            return -2 - nFields;
        }
        if (!blank && afterBlank && isalnum(c))
            ++nFields;
        afterBlank = blank;
    }
}

int countLines(FILE *stream, int nMarker, int nLead)
{
    // Wide enough for any nLead the caller passes, so the comparison cannot overflow.
    const long long expected = static_cast<long long>(nLead) + 2LL * nMarker;
    int nAccepted = 0;
    auto lastPoll = std::chrono::steady_clock::now();
    for (;;) {
        if (pollDue(lastPoll))
            pollInterrupts(stream);
        fpos_t position;
        if (fgetpos(stream, &position) != 0) {
            fclose(stream);
            Rf_errorcall(R_NilValue, "Error in fgetpos()!\n");
        }
        const int nFields = countWords(stream, 1);
        if (nFields == 0 || nFields == -1)
            return nAccepted;
        if (nFields < -1) {
            consoleOut("Integer expected. (Line=%d, column=%d) is not an integer!\n",
                       nAccepted + 2, -1 - nFields);
            return nFields;
        }
        if (nFields != expected) {
            consoleOut("number of fields inconsistent with number of markers!\n");
            consoleOut("nMarker=%d, number of fields in line %d is %d\n",
                       nMarker, nAccepted + 1, nFields);
            consoleOut("expected number of fields in line %d is %lld\n", nAccepted + 1, expected);
            return -1;
        }
        ++nAccepted;
    }
}

// Some editors on Windows begin UTF-8 files with the byte-order mark EF BB BF. It carries
// nothing and would hide the first marker name (its bytes are no letters or digits), so both
// routines start behind it. Only a stream that can go back is peeked at, so no other first
// bytes are lost; one that cannot (a pipe) is read from its first byte.
FILE *openPedFile(const char *path)
{
    FILE *stream = fopen(path, "r");
    if (stream == NULL)
        return NULL;
    fpos_t start;
    if (fgetpos(stream, &start) != 0)
        return stream;
    static const unsigned char byteOrderMark[] = {0xEF, 0xBB, 0xBF};
    for (const unsigned char expected : byteOrderMark)
        if (fgetc(stream) != expected) {
            fsetpos(stream, &start);
            break;
        }
    return stream;
}

extern "C" void getDimOfFile(char **fileName, int *nLines, int *nLead, int *nMarker, int *status)
{
    const int leadCount = *nLead;
    FILE *stream = openPedFile(fileName[0]);
    if (stream == NULL) {
        consoleOut("Can't open file %s!\n", fileName[0]);
        *status = -1;
        return;
    }
    const int markerCount = countWords(stream, 0);
    *nMarker = markerCount;
    if (markerCount == -1) {
        consoleOut("Warning! The file %s does not contain ped data!\n", fileName[0]);
        *status = -1;
        fclose(stream);
        return;
    }
    const int lineCount = countLines(stream, markerCount, leadCount);
    fclose(stream);
    if (lineCount < 0) {
        *status = -1;
        return;
    }
    *nLines = lineCount;
}

static void skipSpace(FILE *stream)
{
    int c;
    do
        c = fgetc(stream);
    while (c != EOF && isspace(c));
    if (c != EOF)
        ungetc(c, stream);
}

// Reads the next white-space delimited token into name, keeping at most as many characters
// as name held on entry and skipping the rest of the token. At end of file name stays as it
// was.
static void readToken(FILE *stream, char *name)
{
    const size_t capacity = strlen(name);
    skipSpace(stream);
    size_t length = 0;
    int c = fgetc(stream);
    if (c == EOF)
        return;
    for (; c != EOF && !isspace(c); c = fgetc(stream)) {
        if (length < capacity)
            name[length] = (char)c;
        ++length;
    }
    name[length < capacity ? length : capacity] = '\0';
}

enum class FieldRead { integer, noInteger, beyondIntRange };

// Reads one decimal integer with an optional sign, leading white space skipped; value is
// written only for FieldRead::integer. noInteger when no digit follows. A non-negative value
// above INT_MAX is beyondIntRange: no int holds it, and the caller stops there. A negative one
// saturates at -INT_MAX instead: it stays negative, never R's NA_integer_ (INT_MIN), and the
// caller refuses negative fields anyway with their position.
static FieldRead readInteger(FILE *stream, int *value)
{
    skipSpace(stream);
    int c = fgetc(stream);
    const int negative = c == '-';
    if (c == '-' || c == '+')
        c = fgetc(stream);
    if (c == EOF || !isdigit(c)) {
        if (c != EOF)
            ungetc(c, stream);
        return FieldRead::noInteger;
    }
    // Digits stop adding once the magnitude is past INT_MAX, so it cannot overflow and leading
    // zeros cost nothing.
    long long magnitude = 0;
    for (; c != EOF && isdigit(c); c = fgetc(stream))
        if (magnitude <= INT_MAX)
            magnitude = 10 * magnitude + (c - '0');
    if (c != EOF)
        ungetc(c, stream);
    if (magnitude > INT_MAX) {
        if (!negative)
            return FieldRead::beyondIntRange;
        magnitude = INT_MAX;
    }
    *value = negative ? -(int)magnitude : (int)magnitude;
    return FieldRead::integer;
}

extern "C" void getPed(char **fileName, int *ped, int *nRows, int *nCols, int *nNames,
                       char **markerNames, int *status)
{
    const int rowCount = *nRows;
    const int colCount = *nCols;
    const int nameCount = *nNames;
    FILE *stream = openPedFile(fileName[0]);
    if (stream == NULL) {
        consoleOut("cannot open the file %s!n", fileName[0]);
        *status = -1;
        return;
    }
    auto lastPoll = std::chrono::steady_clock::now();
    // a clock read every 4096 fields, an interrupt check every 20 ms
    const int pollFields = 4096;
    for (int k = 0; k < nameCount; ++k) {
        if (k % pollFields == 0 && pollDue(lastPoll))
            pollInterrupts(stream);
        readToken(stream, markerNames[k]);
    }
    // Data lines lie one after another in ped, so the fields fill it in file order. The first
    // field that is no integer, or is beyond the int range, stops the load: it and every later
    // element keep the caller's values, so the caller finds its place as the first of them.
    const size_t nFields = rowCount > 0 && colCount > 0 ? (size_t)rowCount * colCount : 0;
    FieldRead last = FieldRead::integer;
    for (size_t i = 0; i < nFields && last == FieldRead::integer; ++i) {
        if (i % pollFields == 0 && pollDue(lastPoll))
            pollInterrupts(stream);
        last = readInteger(stream, &ped[i]);
    }
    fclose(stream);
    *status = last == FieldRead::beyondIntRange ? -2 : 0;
}
