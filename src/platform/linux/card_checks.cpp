/*
 * Works out from sysfs and /proc whether testing the card would collide with the kernel or with a
 * running process, and returns the answer as a verdict and a message; acting on it is left to the
 * caller. For the driver check, the bound driver's name leads to the ttys inside the card's device
 * folder, and their device numbers are then matched against the open files of the processes. The
 * I/O decoding check stands apart and reads the card's configuration space. No state is kept
 * between calls, and the sysfs and /proc roots come in as arguments, so another folder tree can
 * take their place.
 */
#include "card_checks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/pci_registers.h"
#include "shell_word.h"

namespace varno8::linuxpc {

namespace {

// In the flags of /proc/PID/stat.
const unsigned long PF_KTHREAD = 0x00200000;

// A path without a slash comes back whole, and one ending in a slash gives "".
std::string last_part(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// An empty file counts as unreadable, since fgets then returns null. On failure *line keeps its
// old value.
bool read_first_line(const std::string& path, std::string* line)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    char text[256];
    bool got = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!got)
        return false;
    *line = text;
    // A line longer than the buffer arrives without its line end, so the last character is tested
    // before it is dropped.
    if (!line->empty() && line->back() == '\n')
        line->pop_back();
    return true;
}

namespace {

// The path with its symbolic links followed, or "" when it does not resolve. realpath allocates
// the result here, so it is freed once copied.
std::string resolved(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return "";
    std::string result = real;
    std::free(real);
    return result;
}

// Picks the process folders out of /proc; an empty name is refused.
bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// The tty an open file is, if it is one of ttys. Links that are not
// paths (pipes, sockets, anonymous inodes) are skipped without a look,
// and the look takes the attributes the kernel has at hand, so a file on
// an unreachable network mount cannot hold the check up.
const CardTty* open_tty(const std::string& fd_link, const std::vector<CardTty>& ttys)
{
    char target[PATH_MAX];
    ssize_t length = readlink(fd_link.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, but the first character is the one thing looked at, and a
    // length above 0 guarantees it.
    if (length <= 0 || target[0] != '/')
        return nullptr;
    struct statx info;
    // Without a no-follow flag statx goes through the link, so the type and numbers are those of
    // the open file itself.
    if (statx(AT_FDCWD, fd_link.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0 || !S_ISCHR(info.stx_mode))
        return nullptr;
    for (const CardTty& tty : ttys)
        if (info.stx_rdev_major == tty.major && info.stx_rdev_minor == tty.minor)
            return &tty;
    return nullptr;
}

// A kernel thread's flags say so; its stat is readable by anyone, while
// its fd folder is not. A stat that cannot be read or parsed counts as a
// process.
bool kernel_thread(const std::string& folder)
{
    std::string stat;
    if (!read_first_line(folder + "/stat", &stat))
        return false;
    // Searching from the end finds the parenthesis that closes the comm: in "12 (a) b) S 1" it is
    // the one before S.
    size_t close = stat.rfind(')');  // the comm may hold blanks and parentheses
    if (close == std::string::npos)
        return false;
    // After the comm: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    const char* at = stat.c_str() + close + 1;
    char state;
    long ppid, pgrp, session, tty, tpgid;
    unsigned long flags;
    // Anything short of all seven fields leaves flags unset, so it is not used.
    if (std::sscanf(at, " %c %ld %ld %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &tty, &tpgid, &flags) != 7)
        return false;
    return (flags & PF_KTHREAD) != 0;
}

std::string release_command(const std::string& sysfs_root, const std::string& driver, const std::string& name)
{
    // Builds the text of a command for the user and runs nothing. Both words go through shell_word
    // because they end up in a shell.
    return "as root: echo " + shell_word(name) + " > " +
           shell_word(sysfs_root + "/bus/pci/drivers/" + driver + "/unbind");
}

}  // namespace

std::string function_name(const SysfsFunction& function)
{
    return last_part(function.path);
}

std::string bound_driver(const SysfsFunction& function)
{
    char target[PATH_MAX];
    ssize_t length = readlink((function.path + "/driver").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    // readlink does not terminate what it writes; the size passed to it left one byte free for
    // this.
    target[length] = '\0';
    return last_part(target);
}

std::vector<CardTty> function_ttys(const std::string& sysfs_root, const SysfsFunction& function)
{
    std::vector<CardTty> ttys;
    // Entries in class/tty are normally links into the device tree, so both sides are resolved
    // before their paths are compared.
    std::string inside = resolved(function.path);
    if (inside.empty())
        return ttys;
    // The slash keeps out a folder whose name merely starts with the same characters.
    inside += "/";
    std::string folder = sysfs_root + "/class/tty";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return ttys;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string device = resolved(folder + "/" + entry->d_name);
        // An entry that did not resolve is "" and fails this comparison too.
        if (device.compare(0, inside.size(), inside) != 0)
            continue;
        std::string numbers;
        CardTty tty;
        char end;
        // The trailing %c catches leftovers: "4:68" converts two items and is taken, "4:68x"
        // converts three and is skipped. This relies on read_first_line having removed the line
        // end.
        if (!read_first_line(device + "/dev", &numbers) ||
            std::sscanf(numbers.c_str(), "%u:%u%c", &tty.major, &tty.minor, &end) != 2)
            continue;
        tty.name = entry->d_name;
        ttys.push_back(tty);
    }
    closedir(dir);
    // readdir gives no useful order. Sorting by number puts 4:68 before 4:74, where sorting by
    // name would put ttyS10 before ttyS4.
    std::sort(ttys.begin(), ttys.end(), [](const CardTty& a, const CardTty& b) {
        return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    });
    return ttys;
}

HolderScan find_tty_holders(const std::string& proc_root, const std::vector<CardTty>& ttys)
{
    HolderScan scan;
    if (ttys.empty())
        return scan;
    DIR* processes = opendir(proc_root.c_str());
    if (!processes)
        return scan;
    while (const dirent* process = readdir(processes)) {
        if (!all_digits(process->d_name))
            continue;
        std::string folder = proc_root + "/" + process->d_name;
        DIR* fds = opendir((folder + "/fd").c_str());
        if (!fds) {
            // errno must be tested first, while it is still opendir's; kernel_thread opens a file
            // and may change it.
            if (errno != ENOENT && !kernel_thread(folder))  // gone meanwhile: nothing held
                scan.unchecked++;
            continue;
        }
        const CardTty* held = nullptr;
        while (const dirent* fd = readdir(fds)) {
            // Stops at the first match, so a process holding several of the ttys is listed once,
            // with the tty found first.
            if (fd->d_name[0] != '.' && (held = open_tty(folder + "/fd/" + fd->d_name, ttys)))
                break;
        }
        closedir(fds);
        if (!held)
            continue;
        TtyHolder holder;
        holder.pid = std::strtol(process->d_name, nullptr, 10);
        // The process may have ended since its files were looked at; it is still reported, with
        // "?" for its name.
        if (!read_first_line(folder + "/comm", &holder.process))
            holder.process = "?";
        holder.tty = held->name;
        scan.holders.push_back(holder);
    }
    closedir(processes);
    // Puts the lowest pid first, which is the one check_card_driver names.
    std::sort(scan.holders.begin(), scan.holders.end(),
              [](const TtyHolder& a, const TtyHolder& b) { return a.pid < b.pid; });
    return scan;
}

Check check_card_driver(const std::string& sysfs_root, const std::string& proc_root, const SysfsFunction& card)
{
    Check check;
    std::string driver = bound_driver(card);
    if (driver.empty())
        return check;
    std::string name = function_name(card);
    std::string release = release_command(sysfs_root, driver, name);
    std::vector<CardTty> ttys = function_ttys(sysfs_root, card);
    HolderScan scan = find_tty_holders(proc_root, ttys);

    if (!scan.holders.empty()) {
        const TtyHolder& first = scan.holders[0];
        // Cannot wrap below zero, as the list is not empty here. Three holders give "and 2
        // others".
        size_t others = scan.holders.size() - 1;
        check.verdict = Verdict::stop;
        check.line = first.tty + " of the card " + name + " is open in process " + std::to_string(first.pid) +
                     " (" + first.process + ")";
        if (others > 0)
            check.line += " and " + std::to_string(others) + (others == 1 ? " other" : " others");
        check.line += others > 0 ? "; testing would reprogram their ports and take their bytes; stop them"
                                 : "; testing would reprogram its port and take its bytes; stop it";
        check.line += ", or release the card from the kernel driver " + driver + ", " + release;
        return check;
    }

    // The part in parentheses, for example "ttyS4, ttyS5, none of them open". Processes that could
    // not be looked into are added to it, so the message claims no more than was seen.
    std::string held;
    if (ttys.empty()) {
        held = "no tty of it";
    } else {
        for (const CardTty& tty : ttys)
            held += tty.name + ", ";
        held += "none of them open";
        if (scan.unchecked > 0)
            held += " as far as can be seen: the open files of " + std::to_string(scan.unchecked) +
                    (scan.unchecked == 1 ? " process" : " processes") + " could not be read";
    }
    check.verdict = Verdict::warn;
    check.line = "warning: the kernel driver " + driver + " is bound to the card " + name + " (" + held +
                 ") and may use it during the test; to release it, " + release;
    return check;
}

Check check_io_decoding(const SysfsFunction& card)
{
    Check check;
    std::string config = card.path + "/config";
    unsigned char bytes[2];
    int fd = open(config.c_str(), O_RDONLY | O_CLOEXEC);
    // Stays -1 when the open fails, so a failed open, a failed read and a short read all end in
    // the same warning.
    ssize_t got = -1;
    if (fd >= 0) {
        do
            got = pread(fd, bytes, sizeof bytes, PCI_COMMAND);
        while (got < 0 && errno == EINTR);
        close(fd);
    }
    std::string name = function_name(card);
    if (got != (ssize_t)sizeof bytes) {
        check.verdict = Verdict::warn;
        check.line = "warning: cannot read the PCI command register of the card " + name + " from " + config +
                     "; its I/O decoding is not checked";
        return check;
    }
    // Configuration space is little-endian: bytes 06 04 make 0406, whose bit 0 is clear, so the
    // verdict is stop.
    uint16_t command = (uint16_t)(bytes[0] | bytes[1] << 8);
    if (command & PCI_COMMAND_IO)
        return check;
    char value[8];
    std::snprintf(value, sizeof value, "%04X", command);
    check.verdict = Verdict::stop;
    // In COMMAND=1:1 the part after the colon is a mask, so setpci changes bit 0 and leaves the
    // others alone.
    check.line = "the card " + name + " has its I/O decoding off (PCI command register " + value +
                 ", bit 0 clear), so every port of it reads FF; turn it on with setpci (pciutils), as root: "
                 "setpci -s " + shell_word(name) + " COMMAND=1:1";
    return check;
}

std::string card_count_line(const std::vector<SysfsFunction>& cards_in_every_domain, const SysfsFunction& tested)
{
    // The count spans the domains while the named card is the caller's choice, as in "2 cards
    // found; testing the first, 0000:02:00.0".
    if (cards_in_every_domain.size() < 2)
        return "";
    return std::to_string(cards_in_every_domain.size()) + " cards found; testing the first, " + function_name(tested);
}

}  // namespace varno8::linuxpc
