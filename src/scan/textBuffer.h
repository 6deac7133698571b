#ifndef TAVILOR_TEXT_BUFFER_H
#define TAVILOR_TEXT_BUFFER_H

// TextBuffer: the rows of one genome window as text, in memory mapped from
// the system for this buffer alone where the system offers that (POSIX).
// TextPool: the buffers of a scan, handed from window to window.
//
// Why: freed blocks of several megabytes stay with glibc's allocator, in the
// arena of the thread that wrote them, so that a scan on many threads held
// several times the text in flight; and fresh memory costs a page fault per
// page. Buffers passed on through the pool keep their pages, and at the end
// of the scan their memory goes straight back to the system.
//
// Conventions: one writer per buffer at a time; a buffer owns its memory and
// may be moved, not copied. Growth that the system refuses throws
// std::bad_alloc. The pool may be used from any thread.

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    TextBuffer(TextBuffer &&other) noexcept { take(other); }
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~TextBuffer() { release(); }

    void append(const char *text, std::size_t length)
    {
        if (length > capacity_ - size_)
            grow(size_ + length);
        std::memcpy(data_ + size_, text, length);
        size_ += length;
    }
    void push_back(char c)
    {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = c;
    }

    const char *data() const { return data_; }
    std::size_t size() const { return size_; }

    // Room for at least length more bytes after the text, for a writer that
    // fills them in place (a compressor) and then says how many it used.
    char *room(std::size_t length)
    {
        if (length > capacity_ - size_)
            grow(size_ + length);
        return data_ + size_;
    }
    void used(std::size_t length) { size_ += length; }

    // Empties the buffer and keeps its memory.
    void clear() { size_ = 0; }
    // Gives the memory back; the buffer is empty again.
    void release();

private:
    void grow(std::size_t needed);
    void take(TextBuffer &other)
    {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }

    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};


class TextPool {
public:
    // An empty buffer: one given back before, or a new one.
    TextBuffer take()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (spare.empty())
            return TextBuffer();
        TextBuffer buffer = std::move(spare.back());
        spare.pop_back();
        return buffer;
    }
    void giveBack(TextBuffer &buffer)
    {
        buffer.clear();
        std::lock_guard<std::mutex> hold(lock);
        spare.push_back(std::move(buffer));
    }

private:
    std::mutex lock;
    std::vector<TextBuffer> spare;
};

#endif
