#include "output_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace varno8::check {

FileId file_id(const struct stat& status)
{
    FileId id;
    id.known = S_ISREG(status.st_mode);
    id.device = status.st_dev;
    id.inode = status.st_ino;
    return id;
}

FileId file_id_of_path(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? file_id(status) : FileId();
}

FileId file_id_of_fd(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 ? file_id(status) : FileId();
}

bool write_all(int fd, const std::string& text)
{
    return write_all(fd, text.data(), text.size());
}

int open_to_write(const std::string& path)
{
    // Non-blocking only to open.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file from a name ending in XXXXXX (mkostemp): its descriptor, and
// its name in *made; -1 with errno when none can be made.
int make_named_temp(const std::string& pattern, std::string* made)
{
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    int fd = mkostemp(text.data(), O_CLOEXEC);
    if (fd >= 0)
        *made = text.data();
    return fd;
}

}  // namespace

ReportFile::~ReportFile()
{
    if (fd_ >= 0)
        close(fd_);
    if (!temp_.empty())
        unlink(temp_.c_str());
}

bool ReportFile::open(const std::string& path, std::string* error)
{
    // The file links lead to is the one to replace, not a link, whether
    // it is there yet or not.
    path_ = path;
    struct stat status;
    bool exists = lstat(path_.c_str(), &status) == 0;
    for (int hops = 0; exists && S_ISLNK(status.st_mode) && hops < 40; hops++) {
        char target[4096];
        ssize_t n = readlink(path_.c_str(), target, sizeof target);
        if (n <= 0 || (size_t)n >= sizeof target)
            break;
        std::string to(target, (size_t)n);
        path_ = to[0] == '/' ? to : folder_of(path_) + "/" + to;
        exists = lstat(path_.c_str(), &status) == 0;
    }
    bool replaceable = !exists || S_ISREG(status.st_mode);
    if (replaceable && exists && status.st_nlink > 1)
        replaceable = false;  // its other names would keep the old report
    if (replaceable) {
        mode_t mask = umask(0);
        umask(mask);
        mode_t mode = exists ? status.st_mode & 07777 : 0666 & ~mask;
        // Unnamed until it is whole, so that nothing is left behind even
        // by SIGKILL; where the file system has no unnamed files, a
        // hidden name beside the report.
        // (It is given its name through /proc at the end.)
        int fd = access("/proc/self/fd", X_OK) == 0
                     ? ::open(folder_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                     : -1;
        if (fd < 0)
            fd = make_named_temp(folder_of(path_) + "/." + name_of(path_) + ".varno8-check-XXXXXX", &temp_);
        if (fd >= 0) {
            fchmod(fd, mode);
            fd_ = fd;
            unnamed_ = temp_.empty();
            return true;
        }
        // No file can be made beside it: write it in place.
    }
    fd_ = open_to_write(path);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    struct stat opened;
    in_place_regular_ = fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode);
    return true;
}

FileId ReportFile::target() const
{
    return file_id_of_path(path_);
}

int ReportFile::begin()
{
    if (!unnamed_ && temp_.empty() && in_place_regular_ && fd_ >= 0)
        (void)!ftruncate(fd_, 0);
    return fd_;
}

bool ReportFile::commit(std::string* error)
{
    int fd = fd_;
    fd_ = -1;
    if (unnamed_) {
        // A name beside the report, for the rename over it.
        std::string proc = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && temp_.empty(); attempt++) {
            std::string name = folder_of(path_) + "/." + name_of(path_) + ".varno8-check-" +
                               std::to_string(getpid()) + "-" + std::to_string(attempt);
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = name;
            else if (errno != EEXIST)
                break;
        }
        if (temp_.empty()) {
            *error = strerror(errno);
            close(fd);
            return false;
        }
    }
    if (close(fd) != 0) {
        *error = strerror(errno);
        return false;
    }
    if (temp_.empty())
        return true;
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        *error = strerror(errno);
        return false;
    }
    temp_.clear();
    return true;
}

Spool::~Spool()
{
    if (fd_ >= 0)
        close(fd_);
}

void Spool::append(const std::string& text)
{
    if (!tried_) {
        tried_ = true;
        const char* folder = getenv("TMPDIR");
        if (!folder || !*folder)
            folder = "/tmp";
        folder_ = folder;
        fd_ = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::string made;
            fd_ = make_named_temp(std::string(folder) + "/varno8-check-runs-XXXXXX", &made);
            if (fd_ >= 0)
                unlink(made.c_str());
        }
        if (fd_ < 0)
            trouble_ = std::string(folder) + ": " + strerror(errno);
    }
    if (fd_ >= 0 && memory_.empty()) {
        if (write_all(fd_, text)) {
            in_file_ += text.size();
            return;
        }
        // The file keeps what it took whole (a part written is never read
        // back); this and the rest go to memory.
        trouble_ = folder_ + ": " + strerror(errno);
    }
    memory_ += text;
}

bool Spool::copy_to(int fd) const
{
    static const size_t PIECE = 64 * 1024;
    std::vector<char> buffer(in_file_ ? PIECE : 0);
    unsigned long long at = 0;
    while (at < in_file_) {
        size_t want = (size_t)(in_file_ - at < PIECE ? in_file_ - at : PIECE);
        ssize_t n = pread(fd_, buffer.data(), want, (off_t)at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (!write_all(fd, buffer.data(), (size_t)n))
            return false;
        at += (unsigned long long)n;
    }
    return write_all(fd, memory_);
}

}  // namespace varno8::check
