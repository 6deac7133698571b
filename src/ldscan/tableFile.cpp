/*
 * Writes bytes to a temporary file in the target's directory and moves it onto the target path by
 * rename. open tries an unnamed file first and falls back to an exclusively created hidden one; an
 * empty namedTemporary tells the two apart later. After any number of writes, commit or discard
 * ends the handle by setting descriptor to -1, which makes the destructor's discard do nothing.
 */
#include "ldscan/tableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// Replaces target with source in one step where the system allows it (POSIX
// rename does); elsewhere the target goes first.
int replaceFile(const char *source, const char *target)
{
#ifdef _WIN32
    // Rename on Windows fails when the target exists.
    std::remove(target);
#endif
    return std::rename(source, target);
}

// "out.tsv" gives ".", "/out.tsv" gives "/" and "a/b.tsv" gives "a".
std::string directoryOf(const std::string &path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describe(const char *what, const std::string &path)
{
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// A name beside the target that no other run picks: the target's name with
// a random suffix, hidden.
std::string siblingName(const std::string &path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937_64 draw((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                         static_cast<std::uint64_t>(getpid()));
    std::string suffix;
    for (int k = 0; k < 12; k++)
        suffix += letters[draw() % (sizeof letters - 1)];
    std::string directory = directoryOf(path);
    std::string base = path.substr(path.find_last_of('/') == std::string::npos
                                       ? 0 : path.find_last_of('/') + 1);
    // The root is dropped here because the added slash already stands for it.
    return (directory == "/" ? "" : directory) + "/." + base + "." + suffix;
}

} // namespace

TableFile::TableFile(int descriptor, const std::string &path, const std::string &namedTemporary)
    : descriptor(descriptor), path(path), namedTemporary(namedTemporary)
{
}

TableFile *TableFile::open(const std::string &path, std::string *error)
{
    std::string directory = directoryOf(path);
    int descriptor = -1;
#ifdef O_TMPFILE
    descriptor = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        // give the file the mode a new file would get, whatever the file
        // system made of the umask
        mode_t mask = umask(0);
        // The mask can only be read by setting it, so the old one is put back at once. With a mask
        // of 022 the file gets mode 0644.
        umask(mask);
        if (fchmod(descriptor, 0666 & ~mask) != 0) {
            ::close(descriptor);
            *error = describe("cannot create the output file in", directory);
            return nullptr;
        }
        return new TableFile(descriptor, path, std::string());
    }
    // These errors can mean that unnamed files are not supported here, so the named way is tried;
    // a missing directory then fails there too. Other errors are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        *error = describe("cannot create the output file in", directory);
        return nullptr;
    }
#endif
    for (int attempt = 0; attempt < 16; attempt++) {
        std::string temporary = siblingName(path);
        // O_EXCL refuses a name already in use, and the loop then draws another.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return new TableFile(descriptor, path, temporary);
        if (errno != EEXIST)
            break;
    }
    *error = describe("cannot create the output file in", directory);
    return nullptr;
}

TableFile::~TableFile()
{
    discard();
}

bool TableFile::write(const char *data, std::size_t size, std::string *error)
{
    // One call may take only part of the data: if 600 of 1000 bytes go out, the next round starts
    // 600 further with 400 left.
    while (size > 0) {
        ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = describe("cannot write the output file", path);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TableFile::commit(std::string *error)
{
    std::string named = namedTemporary;
    bool ok = true;
#ifdef O_TMPFILE
    if (named.empty()) {
        // an unnamed file gets a hidden name first, then the target's in one
        // rename, which replaces an existing file whole
        char procPath[64];
        // Following this link lets linkat name the open file. linkat never replaces an existing
        // name, hence the hidden name before the rename.
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", descriptor);
        for (int attempt = 0; attempt < 16 && named.empty(); attempt++) {
            std::string candidate = siblingName(path);
            if (linkat(AT_FDCWD, procPath, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.empty()) {
            *error = describe("cannot give the output file its name", path);
            ok = false;
        }
    }
#endif
    // Closing can report a delayed write error, so it comes before the rename. It runs even when
    // naming failed, and ok then keeps the earlier message.
    if (::close(descriptor) != 0 && ok) {
        *error = describe("cannot write the output file", path);
        ok = false;
    }
    descriptor = -1;
    namedTemporary.clear();
    if (ok && replaceFile(named.c_str(), path.c_str()) != 0) {
        *error = describe("cannot give the output file its name", path);
        ok = false;
    }
    // After any failure the hidden name, if there is one, is removed.
    if (!ok && !named.empty())
        unlink(named.c_str());
    return ok;
}

void TableFile::discard()
{
    if (descriptor < 0)
        return;
    ::close(descriptor);
    descriptor = -1;
    // An unnamed file is already gone once closed; a named one must be unlinked.
    if (!namedTemporary.empty()) {
        unlink(namedTemporary.c_str());
        namedTemporary.clear();
    }
}
