#include "scan/tableFile.h"

#include "scan/gzipText.h"
#include "scan/textBuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// Replaces target with source in one step where the system allows it (POSIX
// rename does); elsewhere the target goes first.
int replaceFile(const char *source, const char *target)
{
#ifdef _WIN32
    std::remove(target);
#endif
    return std::rename(source, target);
}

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
    return (directory == "/" ? "" : directory) + "/." + base + "." + suffix;
}

// What a file that is not a regular one is, for the message that refuses it.
const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "a file of another kind";
}

// "'file' 'given'", and where links led elsewhere, the file they lead to.
std::string quotedTarget(const std::string &given, const std::string &path)
{
    std::string text = "'file' '" + given + "'";
    if (path != given)
        text += " (a symbolic link to '" + path + "')";
    return text;
}

bool writableDirectory(const std::string &given, const std::string &path, std::string *error)
{
    std::string directory = directoryOf(path);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = quotedTarget(given, path) + ": the directory '" + directory +
                 "' does not exist";
        return false;
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        *error = quotedTarget(given, path) + ": the directory '" + directory +
                 "' is not writable; give a path in a directory you may write";
        return false;
    }
    return true;
}

// Gives a new file the mode (and owner) of the file it replaces, or the mode
// a new file would get, whatever the file system made of the umask. An owner
// the user may not give is left as it is, and so is a group; the mode is set
// last, as a change of owner may clear its set-id bits.
bool takeOver(int descriptor, const TableTarget &target)
{
    if (!target.exists) {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(descriptor, 0666 & ~mask) == 0;
    }
    struct stat made;
    if (fstat(descriptor, &made) == 0 &&
        (made.st_uid != target.owner || made.st_gid != target.group)) {
        // an owner or group the user may not give leaves the file the user's
        int changed = fchown(descriptor, target.owner, target.group);
        if (changed != 0)
            changed = fchown(descriptor, static_cast<uid_t>(-1), target.group);
        (void) changed;
    }
    return fchmod(descriptor, target.mode) == 0;
}

} // namespace

TableFile::TableFile(int descriptor, const std::string &given, const std::string &path,
                     const std::string &namedTemporary, bool compressed)
    : descriptor(descriptor), compressed_(compressed), given(given), path(path),
      namedTemporary(namedTemporary)
{
}

bool TableFile::resolve(const std::string &path, const std::vector<std::string> &inputs,
                        TableTarget *target, std::string *error)
{
    // follow symbolic links one by one (a link may lead to a file not made
    // yet, which realpath() would not give)
    std::string current = path;
    struct stat info;
    for (int hop = 0;; hop++) {
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                *error = describe("cannot examine the output file", current);
                return false;
            }
            if (!writableDirectory(path, current, error))
                return false;
            target->path = current;
            target->exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode))
            break;
        if (hop == 40) {
            *error = quotedTarget(path, current) + ": too many levels of symbolic links";
            return false;
        }
        std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 4096;
        std::vector<char> link(size + 1);
        ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            *error = describe("cannot read the symbolic link", current);
            return false;
        }
        std::string next(link.data(), static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = quotedTarget(path, current) + " is " + kindOf(info.st_mode) +
                 ": the table is written to regular files only; give the path of a new "
                 "or a regular file";
        return false;
    }
    for (const std::string &input : inputs) {
        struct stat read;
        if (stat(input.c_str(), &read) == 0 && read.st_dev == info.st_dev &&
            read.st_ino == info.st_ino) {
            *error = quotedTarget(path, current) + " is the scan's own input '" + input +
                     "': give another path";
            return false;
        }
    }
    if (access(current.c_str(), W_OK) != 0) {
        *error = quotedTarget(path, current) +
                 " is read-only: make it writable or give another path";
        return false;
    }
    if (!writableDirectory(path, current, error))
        return false;
    target->path = current;
    target->exists = true;
    target->mode = info.st_mode & 07777;
    target->owner = info.st_uid;
    target->group = info.st_gid;
    return true;
}

TableFile *TableFile::open(const std::string &given, const std::vector<std::string> &inputs,
                           bool compressed, std::string *error)
{
    TableTarget target;
    if (!resolve(given, inputs, &target, error))
        return nullptr;
    const std::string &path = target.path;
    std::string directory = directoryOf(path);
    int descriptor = -1;
    // made readable by the user alone until it has the mode it is to have,
    // so that a file of mode 600 is never readable by others
#ifdef O_TMPFILE
    descriptor = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        if (!takeOver(descriptor, target)) {
            ::close(descriptor);
            *error = describe("cannot create the output file in", directory);
            return nullptr;
        }
        return new TableFile(descriptor, given, path, std::string(), compressed);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        *error = describe("cannot create the output file in", directory);
        return nullptr;
    }
#endif
    for (int attempt = 0; attempt < 16; attempt++) {
        std::string temporary = siblingName(path);
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            if (!takeOver(descriptor, target)) {
                ::close(descriptor);
                unlink(temporary.c_str());
                *error = describe("cannot create the output file in", directory);
                return nullptr;
            }
            return new TableFile(descriptor, given, path, temporary, compressed);
        }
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
    if (!compressed_)
        return writeEncoded(data, size, error);
    TextBuffer member;
    if (!appendGzipMember(data, size, member)) {
        *error = "cannot compress the output file '" + given + "': out of memory";
        return false;
    }
    return writeEncoded(member.data(), member.size(), error);
}

bool TableFile::writeEncoded(const char *data, std::size_t size, std::string *error)
{
    while (size > 0) {
        ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = describe("cannot write the output file", given);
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
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", descriptor);
        for (int attempt = 0; attempt < 16 && named.empty(); attempt++) {
            std::string candidate = siblingName(path);
            if (linkat(AT_FDCWD, procPath, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.empty()) {
            *error = describe("cannot give the output file its name", given);
            ok = false;
        }
    }
#endif
    if (::close(descriptor) != 0 && ok) {
        *error = describe("cannot write the output file", given);
        ok = false;
    }
    descriptor = -1;
    namedTemporary.clear();
    // the target may have changed while the table was written: it is still
    // replaced only if it is a regular file or absent
    struct stat info;
    if (ok && lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *error = quotedTarget(given, path) + " became " + kindOf(info.st_mode) +
                 " while the table was written, which is written to regular files only";
        ok = false;
    }
    if (ok && replaceFile(named.c_str(), path.c_str()) != 0) {
        *error = describe("cannot give the output file its name", given);
        ok = false;
    }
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
    if (!namedTemporary.empty()) {
        unlink(namedTemporary.c_str());
        namedTemporary.clear();
    }
}
