// Stand-in for R's header when the threaded scan is built without R for
// ThreadSanitizer: the engine needs R's transient allocator only for the
// engine's own fits, which run on the calling thread (scan-driver.cpp
// defines them over malloc).
#ifndef TAVILOR_TSAN_STUB_R_H
#define TAVILOR_TSAN_STUB_R_H

#include <cstddef>

typedef enum { FALSE = 0, TRUE } Rboolean;

extern "C" {
char *R_alloc(std::size_t count, int size);
void *vmaxget(void);
void vmaxset(const void *mark);
Rboolean R_ToplevelExec(void (*fun)(void *), void *data);
}

#endif
