// The console of host/console.h for the driver built without R: standard
// output and standard error, which run.sh compares between thread counts.
#include "host/console.h"

#include <cstdarg>
#include <cstdio>

void consoleOut(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void consoleError(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
