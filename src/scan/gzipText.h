#ifndef TAVILOR_GZIP_TEXT_H
#define TAVILOR_GZIP_TEXT_H

// Text compressed as gzip (RFC 1952) by zlib, a piece at a time: each piece
// becomes a gzip member of its own, and members written one after the other
// make one gzip file, which gzip, zcat, R's gzfile() and zlib read as the
// pieces' text concatenated. So the threads of a scan can each compress the
// text of their own windows, and the calling thread only writes the members
// in window order.
//
// Conventions: a pure function on plain data, usable from any thread at once.
// The compression level is zlib's fastest: on the text of pair tables it
// gives about a quarter of the size at a fraction of the cost of the higher
// levels, which would gain a few percent only.

#include "scan/textBuffer.h"

#include <cstddef>

// Appends the gzip member of [text, text + size) to out; false when zlib
// fails (it only fails for want of memory). Growth of out may throw
// std::bad_alloc.
bool appendGzipMember(const char *text, std::size_t size, TextBuffer &out);

#endif
