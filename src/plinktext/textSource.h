#ifndef TAVILOR_PLINKTEXT_TEXTSOURCE_H
#define TAVILOR_PLINKTEXT_TEXTSOURCE_H

// Reading of PLINK text files (.ped, .map, .bim, .fam) where they are, in
// chunks, one line at a time: no copy of the file is made, a pipe is read as
// it comes, and the reader calls back often enough for an interrupt to end it
// at once.
//
// Conventions
// - The files are plain C++ work: no R API here. The caller's checkpoint is
//   called at least every 20 ms of reading and every 50 ms of waiting on a
//   pipe; it may throw (an interrupt turned into HostUnwind, host.h), which
//   unwinds the reader and closes the file.
// - Failures throw std::runtime_error with a message naming the file (as
//   `what`, such as ".ped file", and its path) and, for its contents, the line.
// - A regular file or a pipe (FIFO) is read; anything else (a directory, a
//   device, a socket) is refused at open. A pipe is opened without blocking,
//   so that one nobody writes to waits in slices that the checkpoint breaks;
//   a pipe ends when its writer closes it after writing (one that writes
//   nothing leaves the reader waiting for data, until an interrupt).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace plinktext {

using Checkpoint = std::function<void()>;

// What a path names, as stat() tells it without opening it.
enum class FileKind { regular, pipe, other, absent };
FileKind fileKind(const char *path);

class TextSource {
public:
    TextSource(const std::string &path, const std::string &what, Checkpoint checkpoint);
    ~TextSource();
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    // Up to size bytes into buffer; 0 at the end of the file.
    std::size_t read(char *buffer, std::size_t size);
    bool isPipe() const { return pipe; }
    const std::string &path() const { return filePath; }
    const std::string &what() const { return fileWhat; }
    // Calls the checkpoint when 20 ms have passed since it was last called.
    void maybeCheckpoint();

private:
    std::string filePath;
    std::string fileWhat;
    Checkpoint checkpoint;
    int fd;
    bool pipe;
    bool dataSeen;
    long long lastCheckpoint; // steady-clock nanoseconds
};

// The lines of a file, without their newline, each whole in memory however
// long it is. A UTF-8 byte-order mark before the first line is skipped.
class LineReader {
public:
    explicit LineReader(TextSource &source);
    // The next line as [begin, end); false at the end of the file. A last
    // line without its newline counts as a line.
    bool next(const char *&begin, const char *&end);
    // The 1-based number of the line last returned.
    long long lineNumber() const { return line; }
    TextSource &source() { return input; }

private:
    bool fill();

    TextSource &input;
    std::vector<char> buffer;
    std::size_t start;
    std::size_t filled;
    std::size_t searched; // bytes after start known to hold no newline
    bool ended;
    long long line;
};

// The byte classes of the field splitting: PLINK separates fields by runs of
// blanks and tabs; a carriage return (of Windows line ends) separates as well.
// A NUL byte is no text.
enum ByteClass : unsigned char { fieldByte = 0, separatorByte = 1, nulByte = 2 };
extern const unsigned char byteClasses[256];

inline unsigned char byteClass(char c) { return byteClasses[static_cast<unsigned char>(c)]; }

// Throws the error of a NUL byte on the reader's current line.
[[noreturn]] void throwNulByte(LineReader &lines);

// The next field of a line [p, end) from p on: its first byte, with p moved
// just past it; null when only separators are left. A NUL byte is an error
// of the line.
inline const char *nextField(const char *&p, const char *end, LineReader &lines)
{
    while (p < end && byteClass(*p) == separatorByte)
        p++;
    if (p == end)
        return nullptr;
    const char *field = p;
    unsigned char kind = fieldByte;
    for (; p < end && (kind = byteClass(*p)) == fieldByte; p++) {
    }
    if (p < end && kind == nulByte)
        throwNulByte(lines);
    return field;
}

// The field as it may be shown in a message: at most 40 bytes, with "..."
// after a longer one.
std::string shownField(const char *begin, const char *end);

} // namespace plinktext

#endif
