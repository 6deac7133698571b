#ifndef TAVILOR_TABLE_FILE_H
#define TAVILOR_TABLE_FILE_H

// The output file of a genome scan, written so that the file at its path is
// either complete or absent: the text goes to a file without a name (Linux's
// O_TMPFILE) in the target's directory, which is given the target's name in
// one rename only when the whole table is written. A run that fails, is
// interrupted or killed leaves nothing behind, and two runs onto one path
// each leave a complete file. Where the file system cannot make files
// without a name, a hidden file beside the target takes its place and is
// removed on failure (a killed run leaves it).
//
// The table only ever replaces a regular file: a path that names a
// directory, FIFO, device or socket, a file the user may not write, or one of
// the scan's own input files is refused when the file is opened, before any
// work. A symbolic link is followed to the file it names, which is the file
// replaced (the link stays as it is). A file replaced keeps its mode and,
// where the user may set them, its owner and group.
//
// A table may be written compressed, as gzip: write() then compresses each
// piece of text into a gzip member of its own, and writeEncoded() takes
// members compressed elsewhere (on a scan's threads: gzipText.h).
//
// Conventions: plain C++ on file descriptors, no R; one writer at a time (the
// calling thread of a scan). Failures come back as false (or null) with a
// message that names the path as the user gave it.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// The file an output path leads to, once symbolic links are followed.
struct TableTarget {
    std::string path;     // of the file itself: no symbolic link in its last part
    bool exists = false;  // a regular file is there, to be replaced
    mode_t mode = 0;      // of the file there
    uid_t owner = 0;
    gid_t group = 0;
};

class TableFile {
public:
    // Follows path to the file it leads to and checks that a table may be
    // written there: false with the reason in error when not. inputs are the
    // files the scan reads, which are never written over.
    static bool resolve(const std::string &path, const std::vector<std::string> &inputs,
                        TableTarget *target, std::string *error);

    // Opens the unnamed file for path (checked as resolve() checks it), to be
    // written as gzip if compressed; null with the reason in error when it
    // cannot be had.
    static TableFile *open(const std::string &path, const std::vector<std::string> &inputs,
                           bool compressed, std::string *error);
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    // Writes text, compressed if the file is.
    bool write(const char *data, std::size_t size, std::string *error);
    // Writes bytes as they are: for a compressed file, whole gzip members.
    bool writeEncoded(const char *data, std::size_t size, std::string *error);
    bool compressed() const { return compressed_; }
    // Gives the written table the target's path; the handle is spent either way.
    bool commit(std::string *error);
    // Drops what was written; the target is left as it was.
    void discard();
    bool isOpen() const { return descriptor >= 0; }
    const std::string &target() const { return path; }

private:
    TableFile(int descriptor, const std::string &given, const std::string &path,
              const std::string &namedTemporary, bool compressed);

    int descriptor;
    bool compressed_;
    std::string given;          // the path as the user gave it, for messages
    std::string path;           // the file replaced
    std::string namedTemporary; // empty for an unnamed file
};

#endif
