/*
 * Gets and gives back the memory behind a text buffer, with anonymous page mappings on Unix-like
 * systems and realloc elsewhere. The inline append, push_back and room call grow when space runs
 * short; the destructor and move assignment call release. The mapped branches need capacity_ to be
 * the exact length of the mapping.
 */
#include "scan/textBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define TAVILOR_MAPPED_TEXT 1
#endif

namespace {

#if TAVILOR_MAPPED_TEXT
std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}
#endif

} // namespace

void TextBuffer::grow(std::size_t needed)
{
    // at least doubled, so that appending stays linear
    std::size_t wanted = std::max({needed, 2 * capacity_, std::size_t(1) << 16});
#if TAVILOR_MAPPED_TEXT
    std::size_t page = pageSize();
    // Rounded up to whole pages, so that capacity_ covers the whole mapping: with 4096-byte pages,
    // 70000 becomes 18 * 4096 = 73728.
    wanted = (wanted + page - 1) / page * page;
#if defined(__linux__)
    // Linux moves the pages themselves, without a copy
    void *mapped = data_ ? mremap(data_, capacity_, wanted, MREMAP_MAYMOVE)
                         : mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char *grown = static_cast<char *>(mapped);
#else
    void *mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char *grown = static_cast<char *>(mapped);
    if (size_ > 0)
        std::memcpy(grown, data_, size_);
    if (data_)
        munmap(data_, capacity_);
#endif
#else
    char *grown = static_cast<char *>(std::realloc(data_, wanted));
    if (!grown)
        throw std::bad_alloc();
#endif
    // Set only once the new block exists: a throw above leaves the old text and capacity intact.
    data_ = grown;
    capacity_ = wanted;
}

void TextBuffer::release()
{
    if (data_) {
#if TAVILOR_MAPPED_TEXT
        munmap(data_, capacity_);
#else
        std::free(data_);
#endif
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}
