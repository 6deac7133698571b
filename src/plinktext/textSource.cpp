#include "plinktext/textSource.h"

#include "messages/formatted.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinktext {

namespace {

const long long checkpointNanoseconds = 20000000;
const int pipeWaitMilliseconds = 50;
const std::size_t chunkBytes = std::size_t(1) << 20;

long long nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void throwNeitherFileNorPipe(const std::string &what, const std::string &path)
{
    throw std::runtime_error(formatted(
        "the %s '%s' is neither a regular file nor a pipe, so it cannot be read as text",
        what.c_str(), path.c_str()));
}

} // namespace

const unsigned char byteClasses[256] = {
    2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, // NUL; tab, carriage return
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // blank
};

FileKind fileKind(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return FileKind::absent;
    if (S_ISREG(status.st_mode))
        return FileKind::regular;
    if (S_ISFIFO(status.st_mode))
        return FileKind::pipe;
    return FileKind::other;
}

TextSource::TextSource(const std::string &path, const std::string &what, Checkpoint checkpoint)
    : filePath(path), fileWhat(what), checkpoint(std::move(checkpoint)), fd(-1), pipe(false),
      dataSeen(false), lastCheckpoint(nowNanoseconds())
{
    // a device or a socket is refused before it is opened, which some
    // devices would take as a request
    if (fileKind(path.c_str()) == FileKind::other)
        throwNeitherFileNorPipe(what, path);
    // without O_NONBLOCK, opening a pipe that nobody writes to would wait
    // for a writer with no way to stop it
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(formatted("the %s '%s' cannot be opened: %s", what.c_str(),
                                           path.c_str(), std::strerror(errno)));
    struct stat status;
    if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
        ::close(fd);
        throwNeitherFileNorPipe(what, path);
    }
    pipe = S_ISFIFO(status.st_mode);
    if (!pipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

TextSource::~TextSource()
{
    ::close(fd);
}

void TextSource::maybeCheckpoint()
{
    long long now = nowNanoseconds();
    if (now - lastCheckpoint < checkpointNanoseconds)
        return;
    lastCheckpoint = now;
    checkpoint();
}

std::size_t TextSource::read(char *buffer, std::size_t size)
{
    for (;;) {
        if (pipe) {
            // A pipe polls as ready once it holds data, or as hung up when a
            // writer that came after the open has closed it. A writer that
            // waited for the open and then closes it makes no hang-up, so
            // once data has come, a quiet pipe is read to see whether its
            // writer is gone (read() gives 0 then; before the first data
            // that would also be so while no writer has come yet).
            struct pollfd ready = {fd, POLLIN, 0};
            int polled = ::poll(&ready, 1, pipeWaitMilliseconds);
            if (polled < 0 && errno != EINTR)
                throw std::runtime_error(formatted("the %s '%s' cannot be read: %s",
                                                   fileWhat.c_str(), filePath.c_str(),
                                                   std::strerror(errno)));
            if (polled <= 0) {
                lastCheckpoint = nowNanoseconds();
                checkpoint();
                if (!dataSeen)
                    continue;
            }
        }
        ssize_t got = ::read(fd, buffer, size);
        if (got > 0) {
            dataSeen = true;
            return static_cast<std::size_t>(got);
        }
        if (got == 0)
            return 0;
        if (errno == EINTR || errno == EAGAIN) {
            maybeCheckpoint();
            continue;
        }
        throw std::runtime_error(formatted("the %s '%s' cannot be read: %s", fileWhat.c_str(),
                                           filePath.c_str(), std::strerror(errno)));
    }
}

LineReader::LineReader(TextSource &source)
    : input(source), buffer(chunkBytes), start(0), filled(0), searched(0), ended(false), line(0)
{
    while (filled < 3 && fill()) {
    }
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    if (filled >= 3 && std::memcmp(buffer.data(), byteOrderMark, 3) == 0)
        start = 3;
}

// Reads more of the file behind the bytes kept from start; false at its end.
bool LineReader::fill()
{
    if (ended)
        return false;
    if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, filled - start);
        filled -= start;
        start = 0;
    }
    if (filled + chunkBytes / 4 > buffer.size())
        buffer.resize(2 * buffer.size());
    std::size_t got = input.read(buffer.data() + filled, buffer.size() - filled);
    input.maybeCheckpoint();
    if (got == 0) {
        ended = true;
        return false;
    }
    filled += got;
    return true;
}

bool LineReader::next(const char *&begin, const char *&end)
{
    for (;;) {
        const char *from = buffer.data() + start + searched;
        const void *newline = std::memchr(from, '\n', filled - start - searched);
        if (newline) {
            begin = buffer.data() + start;
            end = static_cast<const char *>(newline);
            start = static_cast<std::size_t>(end - buffer.data()) + 1;
            searched = 0;
            line++;
            input.maybeCheckpoint();
            return true;
        }
        searched = filled - start;
        if (!fill()) {
            if (start == filled)
                return false;
            begin = buffer.data() + start;
            end = buffer.data() + filled;
            start = filled;
            searched = 0;
            line++;
            return true;
        }
    }
}

void throwNulByte(LineReader &lines)
{
    throw std::runtime_error(formatted(
        "the %s '%s' holds a NUL byte on line %lld, so it is no text file",
        lines.source().what().c_str(), lines.source().path().c_str(), lines.lineNumber()));
}

std::string shownField(const char *begin, const char *end)
{
    const std::ptrdiff_t shownBytes = 40;
    if (end - begin <= shownBytes)
        return std::string(begin, end);
    return std::string(begin, begin + shownBytes) + "...";
}

} // namespace plinktext
