// varno8-check's files besides standard output: the --report file, which
// an old report leaves only for a complete new one, the --save file, and
// the spool that keeps each run's table of a log of several runs out of
// memory until the verdict is written.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_OUTPUT_FILES_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_OUTPUT_FILES_H

#include <string>
#include <sys/stat.h>

#include "host/host.h"

namespace varno8::check {

// Which regular file a name or a descriptor leads to, whatever the name,
// link or hard link: its device and inode. known is false when there is
// none, or it is no regular file (a terminal, a FIFO, /dev/null, which
// two outputs may share).
struct FileId {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool same(const FileId& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};
FileId file_id(const struct stat& status);
FileId file_id_of_path(const std::string& path);  // following links
FileId file_id_of_fd(int fd);

// The --report file. The new report is written to a temporary file in the
// same folder and renamed over the old one once it is whole, so whatever
// ends the check (a signal, SIGKILL, a full disk), the file holds either
// the old report or the whole new one; the temporary file has no name
// until then (O_TMPFILE), so that SIGKILL leaves nothing behind either.
// Where renaming cannot replace the file itself (it is no regular file,
// such as a FIFO or /dev/stdout; it has other hard links, which would keep
// the old report; a link to nowhere; a folder where no file can be made),
// it is written in place, emptied only once the report is ready.
class ReportFile {
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    // A report never put in place is removed; the old one stays.
    ~ReportFile();

    // Makes ready to write `path`, before any input is read: false with
    // *error ("No such file or directory") when it cannot be written.
    // Nothing at path changes yet.
    bool open(const std::string& path, std::string* error);
    // The file at the path now (the old report), if any.
    FileId target() const;
    // A descriptor to write the new report to, from its start.
    int begin();
    // Puts what was written in place of the old report: false with *error.
    bool commit(std::string* error);

private:
    std::string path_;  // the file to replace (links followed)
    std::string temp_;  // the new report's name until commit
    bool unnamed_ = false;  // the new report has no name yet (O_TMPFILE)
    int fd_ = -1;
    bool in_place_regular_ = false;
};

// Text written as it comes and copied out at the end, kept in an unnamed
// temporary file (in TMPDIR, else /tmp) rather than in memory; where no
// such file can be made or written (the folder is gone, the disk full) the
// rest is kept in memory, so nothing is lost.
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();

    void append(const std::string& text);
    // Everything appended, in order, to fd: false on a write error.
    bool copy_to(int fd) const;
    // Why the file could not be used, as "FOLDER: REASON" ("" while it
    // could): say it once.
    const std::string& trouble() const { return trouble_; }

private:
    int fd_ = -1;
    bool tried_ = false;
    unsigned long long in_file_ = 0;
    std::string memory_;
    std::string folder_;
    std::string trouble_;
};

// Opens path to write, created when missing, without emptying it: -1
// with errno on failure. A FIFO with no reader is an error, not a wait.
int open_to_write(const std::string& path);

// The host's write(2) until all of it is written: false on an error.
using host::write_all;
bool write_all(int fd, const std::string& text);

}  // namespace varno8::check

#endif
