#include "host/console.h"

#include <R.h>
#include <Rinternals.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct ConsoleText {
    const char *text;
    bool toError;
};

void writeText(void *data)
{
    const ConsoleText *console = static_cast<const ConsoleText *>(data);
    if (console->toError)
        REprintf("%s", console->text);
    else
        Rprintf("%s", console->text);
}

// The text is formatted here rather than by Rprintf so that it can be written
// under R_ToplevelExec: a sink whose connection fails to write raises an R
// error, whose long jump would otherwise skip the C++ objects of the caller.
// R reports such an error itself; the caller goes on.
void write(bool toError, const char *format, std::va_list arguments)
{
    char shortText[1024];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(shortText, sizeof shortText, format, arguments);
    ConsoleText console{shortText, toError};
    std::vector<char> longText;
    if (length >= static_cast<int>(sizeof shortText)) {
        longText.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longText.data(), longText.size(), format, again);
        console.text = longText.data();
    }
    va_end(again);
    if (length > 0)
        R_ToplevelExec(writeText, &console);
}

} // namespace

void consoleOut(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    write(false, format, arguments);
    va_end(arguments);
}

void consoleError(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    write(true, format, arguments);
    va_end(arguments);
}
