// The columns of PLINK text tables, and the number syntax of their fields.
#include "plinktext/plinkText.h"

#include "messages/formatted.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace plinktext {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits with an optional sign, point and exponent: what a decimal number
// is. Hexadecimal, "Inf", "NaN" and the like are none.
bool isDecimal(const char *begin, const char *end)
{
    const char *p = begin;
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    const char *digits = p;
    while (p < end && isDigit(*p))
        p++;
    // At least one digit must stand before or after the point: "5." and ".5" pass, while "", "-"
    // and "." end here.
    bool any = p > digits;
    if (p < end && *p == '.') {
        p++;
        const char *fraction = p;
        while (p < end && isDigit(*p))
            p++;
        any = any || p > fraction;
    }
    if (!any)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        if (p < end && (*p == '+' || *p == '-'))
            p++;
        const char *exponent = p;
        while (p < end && isDigit(*p))
            p++;
        // An exponent mark needs digits of its own, so "1e" and "1e+" are no numbers.
        if (p == exponent)
            return false;
    }
    return p == end;
}

// R's NA of doubles, a NaN of its own payload (1954 in the low word), which
// R tells apart from the NaN of arithmetic.
double missingReal()
{
    const std::uint64_t bits = 0x7FF00000000007A2ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The line number is the reader's current one, so a field must be converted before the next line
// is fetched. mustBe finishes the sentence of the message.
[[noreturn]] void throwBadField(LineReader &lines, const char *begin, const char *end,
                                const std::string &label, const char *mustBe)
{
    throw std::runtime_error(formatted(
        "the %s '%s' has \"%s\" on line %lld, where its %s must be %s",
        lines.source().what().c_str(), lines.source().path().c_str(),
        shownField(begin, end).c_str(), lines.lineNumber(), label.c_str(), mustBe));
}

double realField(const char *begin, const char *end, LineReader &lines,
                 const std::string &label)
{
    double value = 0;
    // The syntax is checked first because from_chars alone would accept "inf" and "nan". The check
    // also turns an empty field away before *begin is read.
    if (isDecimal(begin, end)) {
        // from_chars takes no plus sign
        const char *from = *begin == '+' ? begin + 1 : begin;
        // a number beyond the double range (1e999) is out of range: no value
        std::from_chars_result read = std::from_chars(from, end, value);
        if (read.ec == std::errc() && read.ptr == end && std::isfinite(value))
            return value;
    }
    throwBadField(lines, begin, end, label, "a number");
}

// Stricter than realField(): a plus sign, a point or an exponent is refused. The magnitude is held
// to INT_MAX, so -2147483648 is refused too, which is the value R keeps for its integer NA.
int wholeField(const char *begin, const char *end, LineReader &lines, const std::string &label)
{
    const char *p = begin;
    bool negative = p < end && *p == '-';
    if (negative)
        p++;
    long long magnitude = 0;
    // An empty field or a lone minus sign fails here, before the loop.
    bool fits = p < end;
    for (; p < end && fits; p++) {
        // The loop stops at the first digit that passes the limit, so magnitude cannot overflow:
        // 2147483648 takes it from 214748364 to 2147483648, above INT_MAX, and fits turns false.
        fits = isDigit(*p) && (magnitude = 10 * magnitude + (*p - '0')) <= INT_MAX;
    }
    if (!fits)
        throwBadField(lines, begin, end, label, "a whole number");
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

void Column::add(const char *begin, const char *end, LineReader &lines)
{
    switch (field.kind) {
    case ColumnKind::text:
        // Texts lie end to end in one string, with ends telling where each stops: "AB" then "C"
        // gives "ABC" and ends 2 and 3.
        text.append(begin, end);
        ends.push_back(text.size());
        break;
    case ColumnKind::real:
        reals.push_back(realField(begin, end, lines, field.label));
        break;
    case ColumnKind::whole:
        wholes.push_back(wholeField(begin, end, lines, field.label));
        break;
    case ColumnKind::phenotype: {
        std::size_t length = static_cast<std::size_t>(end - begin);
        // Codes are compared byte for byte before any number is parsed, so a code need not be a
        // number. With the code "-9", a field "-9.0" is still read as a value.
        for (const std::string &missing : *missingPhenotypes)
            if (missing.size() == length && std::memcmp(missing.data(), begin, length) == 0) {
                reals.push_back(missingReal());
                return;
            }
        reals.push_back(realField(begin, end, lines, field.label));
        break;
    }
    }
}

std::size_t Column::size() const
{
    switch (field.kind) {
    case ColumnKind::text:
        return ends.size();
    case ColumnKind::whole:
        return wholes.size();
    default:
        return reals.size();
    }
}

std::vector<Column> readTable(TextSource &source, const std::vector<Layout> &layouts,
                              const std::vector<std::string> &missingPhenotypes)
{
    LineReader lines(source);
    std::vector<Column> columns;
    std::vector<const char *> fieldBegins;
    std::vector<const char *> fieldEnds;
    const char *begin;
    const char *end;
    while (lines.next(begin, end)) {
        fieldBegins.clear();
        fieldEnds.clear();
        const char *p = begin;
        while (const char *field = nextField(p, end, lines)) {
            fieldBegins.push_back(field);
            fieldEnds.push_back(p);
        }
        // Blank lines are skipped but still counted, so messages keep the file's own line numbers.
        if (fieldBegins.empty())
            continue;
        // The first line with fields settles the columns for the whole file. If no layout has its
        // field count, the first layout stays chosen and the count check below throws: five fields
        // against layouts of three and four report that three are expected. layouts must not be
        // empty.
        if (columns.empty()) {
            const Layout *chosen = &layouts.front();
            for (const Layout &layout : layouts)
                if (layout.size() == fieldBegins.size()) {
                    chosen = &layout;
                    break;
                }
            for (const ColumnField &field : *chosen)
                columns.emplace_back(field, missingPhenotypes);
        }
        // Checked before any field of the line is added, so the columns stay equally long.
        if (fieldBegins.size() != columns.size())
            throw std::runtime_error(formatted(
                "the %s '%s' has %zu fields on line %lld, where %zu are expected",
                source.what().c_str(), source.path().c_str(), fieldBegins.size(),
                lines.lineNumber(), columns.size()));
        for (std::size_t k = 0; k < columns.size(); k++)
            columns[k].add(fieldBegins[k], fieldEnds[k], lines);
    }
    // Line number 0 means that not even a blank line was read.
    if (columns.empty())
        throw std::runtime_error(formatted("the %s '%s' %s", source.what().c_str(),
                                           source.path().c_str(),
                                           lines.lineNumber() ? "holds no fields" : "is empty"));
    return columns;
}

} // namespace plinktext
