#ifndef TAVILOR_FORMATTED_H
#define TAVILOR_FORMATTED_H

// A message written as printf writes it, as a std::string: how the plain C++
// parts (the file readers, the scans' checks) word the failures they hand
// back. Messages longer than 1023 bytes are cut there.

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string formatted(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

inline std::string formatted(const char *pattern, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

#endif
