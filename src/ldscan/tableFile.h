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
// Conventions: plain C++ on file descriptors, no R; one writer at a time (the
// calling thread of a scan). Failures come back as false with a message.

#include <cstddef>
#include <string>

class TableFile {
public:
    // Opens the unnamed file for path; null with the reason in error when it
    // cannot be had.
    static TableFile *open(const std::string &path, std::string *error);
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    bool write(const char *data, std::size_t size, std::string *error);
    // Gives the written table the target's path; the handle is spent either way.
    bool commit(std::string *error);
    // Drops what was written; the target is left as it was.
    void discard();
    bool isOpen() const { return descriptor >= 0; }
    const std::string &target() const { return path; }

private:
    TableFile(int descriptor, const std::string &path, const std::string &namedTemporary);

    int descriptor;
    std::string path;
    std::string namedTemporary; // empty for an unnamed file
};

#endif
