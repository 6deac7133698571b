#ifndef TAVILOR_CONSOLE_H
#define TAVILOR_CONSOLE_H

// The console: where the native code writes what it shows the user (the LD
// report, the pedigree reader's messages, the bit-vector traces and self
// tests). In the package these calls go to R's console through Rprintf and
// REprintf (host/console.cpp), so that the text shows in RStudio and R's GUI
// and capture.output() and sink() see it. A program built without R (the
// ThreadSanitizer driver in tools/tsan) links its own implementation of the
// same two calls on standard output and standard error, so the code that
// writes is the same in both.
//
// Conventions
// - Calling thread only: R's console is not thread safe. Worker threads keep
//   what they would show (the LD report keeps ReportRow) and the calling
//   thread writes it, in order.
// - Text is formatted as printf formats it; a call may write part of a line
//   or several lines.
// - A call never leaves by a long jump, so it may run with C++ objects alive.

void consoleOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
void consoleError(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
