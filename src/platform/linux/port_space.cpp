/*
 * Carries out one-byte port reads and writes as pread and pwrite on a device node, and ends the
 * program with an explanation when it cannot. Each access goes through transfer, which checks the
 * port against the allowed regions before it asks open_port_device for the descriptor. That
 * descriptor is opened once and stays in the PortSpace until port_space_close. When the open
 * fails, small probes of the process, the kernel and the node fill an OpenFailure, which
 * describe_open_failure turns into one line. The parsing and wording functions work only on their
 * arguments.
 */
#include "port_space.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host/host.h"
#include "shell_word.h"

namespace varno8::linuxpc {

namespace {

// Ends the program through host::fail. An empty region list is reported apart, since it has no
// ranges to print and allowed_why tells more.
void refuse_outside(const PortSpace* space, const char* access, uint16_t port)
{
    if (space->allowed.empty())
        host::fail(host::EXIT_BAD_SETUP, "refused to %s port %04X: the card has no I/O region to allow (%s)", access,
                   port, space->allowed_why.c_str());
    host::fail(host::EXIT_BAD_SETUP, "refused to %s port %04X: outside the card's I/O ports (%s)", access, port,
               describe_io_regions(space->allowed).c_str());
}

// Only the first line is read, up to 127 characters. An empty result, also after a failed read,
// makes describe_open_failure pass over lockdown and look at the other causes.
std::string lockdown_of_this_kernel(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return "";  // no lockdown support, or no security file system to show it
    char text[128] = {};
    bool got = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    return got ? lockdown_mode(text) : "";
}

// When that cannot be read, as if it were, so that the usual remedies are
// named.
bool raw_io_in_bounding_set()
{
    return prctl(PR_CAPBSET_READ, CAP_SYS_RAWIO, 0, 0, 0) != 0;
}

// Reads the map in parts, because a namespace can have several lines and user_namespace_of must
// see that more follows the first. The size is tested before each append, so the text can pass
// 4096 by at most one part.
bool this_process_in_user_namespace()
{
    FILE* file = std::fopen("/proc/self/uid_map", "r");
    if (!file)
        return false;  // no user namespaces in this kernel
    std::string text;
    char part[256];
    while (text.size() < 4096 && std::fgets(part, sizeof part, file))
        text += part;
    std::fclose(file);
    return user_namespace_of(text);
}

// stat follows symbolic links, so a link is judged by the node it leads to. When stat fails, the
// empty string selects the general ENXIO wording.
std::string node_of(const std::string& device)
{
    struct stat info;
    if (stat(device.c_str(), &info) != 0)
        return "";
    return node_kind(info.st_mode, major(info.st_rdev), minor(info.st_rdev));
}

// Looks at the effective set, the one the kernel checks, not the permitted one. Version 3 of the
// call returns 64 capability bits in two 32-bit elements, so data must have both, and CAP_TO_INDEX
// picks the right one.
bool raw_io_capable()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return true;  // cannot tell: blame something else
    return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

// Gives the full path where it can, as setcap needs a file and does not search PATH for a name.
std::string this_program()
{
    char path[PATH_MAX];
    // readlink adds no terminator; the byte held back here leaves room for the one written below.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return host::program_name();
    path[length] = '\0';
    return path;
}

// Opened only now, so a run that finds no card needs no rights at all.
int open_port_device(PortSpace* space)
{
    if (space->fd >= 0)
        return space->fd;
    if (space->device.empty())
        host::fail(host::EXIT_BAD_SETUP, "no port device configured");
    // One descriptor serves both directions, hence O_RDWR even if the first access is a read.
    // O_CLOEXEC keeps it out of programs started by exec.
    int fd = open(space->device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        OpenFailure failure;
        failure.device = space->device;
        // Saved before the probes below, whose own system calls can overwrite errno.
        failure.error = errno;
        failure.lockdown = lockdown_of_this_kernel(space->lockdown);
        failure.raw_io_capable = raw_io_capable();
        failure.program = this_program();
        failure.name = host::program_name();
        failure.raw_io_in_bounding_set = raw_io_in_bounding_set();
        failure.user_namespace = this_process_in_user_namespace();
        if (failure.error == ENXIO)
            failure.node = node_of(space->device);
        host::fail(host::EXIT_BAD_SETUP, "%s", describe_open_failure(failure).c_str());
    }
    space->fd = fd;
    return fd;
}

// One byte at offset = port; anything short of that is an I/O that did
// not happen, and the exerciser must not go on as if it had.
void transfer(PortSpace* space, bool write, uint16_t port, uint8_t* byte)
{
    const char* access = write ? "write" : "read";
    // Checked before the open, so a refused port never causes the device to be opened.
    if (!io_regions_contain(space->allowed, port))
        refuse_outside(space, access, port);
    int fd = open_port_device(space);
    ssize_t done;
    // A call interrupted by a signal before it moved the byte returns -1 with EINTR, so repeating
    // it does not access the port twice.
    do
        done = write ? pwrite(fd, byte, 1, port) : pread(fd, byte, 1, port);
    while (done < 0 && errno == EINTR);
    // A result of 0 sets no errno, for example a read past the end of a regular file, so it gets
    // its own words.
    if (done != 1)
        host::fail(host::EXIT_BAD_SETUP, "cannot %s port %04X through %s: %s", access, port, space->device.c_str(),
                   done < 0 ? std::strerror(errno) : "nothing transferred");
}

}  // namespace

// For "none [integrity] confidentiality" the brackets are at 5 and 15, so 15 - 5 - 1 = 9
// characters are taken: "integrity". With "[none] integrity" the result is "".
std::string lockdown_mode(const std::string& text)
{
    size_t open = text.find('[');
    size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    std::string mode = text.substr(open + 1, close - open - 1);
    return mode == "none" ? "" : mode;
}

// The trailing %c catches anything after the first three numbers. "0 0 4294967295" gives got == 3
// and false; "0 1000 1" fails on outside, a second line makes got 4, and empty text matches
// nothing, so these give true.
bool user_namespace_of(const std::string& uid_map_text)
{
    unsigned long inside, outside, count;
    char end;
    int got = std::sscanf(uid_map_text.c_str(), " %lu %lu %lu %c", &inside, &outside, &count, &end);
    return !(got == 3 && inside == 0 && outside == 0 && count == 4294967295ul);
}

// The wording must stay in step with PORT_NODE, because describe_open_failure compares the two as
// strings.
std::string node_kind(unsigned mode, unsigned major, unsigned minor)
{
    const char* kind = S_ISCHR(mode) ? "character device " : S_ISBLK(mode) ? "block device " : nullptr;
    if (!kind)
        return "not a device";
    return kind + std::to_string(major) + ":" + std::to_string(minor);
}

// The order of the tests matters: lockdown, user namespace and bounding set come first because
// each defeats the remedies offered further down, such as sudo or setcap. They apply only to EPERM
// and EACCES; other errors go straight to the switch.
std::string describe_open_failure(const OpenFailure& f)
{
    std::string line = "cannot open " + f.device + " for port I/O: " + std::strerror(f.error);
    // Paths go through shell_word because the user is meant to paste these commands.
    const std::string setcap = "sudo setcap cap_sys_rawio+ep " + shell_word(f.program);
    const std::string run = "run " + shell_word(f.name);
    const std::string device = shell_word(f.device);
    const bool refused = f.error == EPERM || f.error == EACCES;
    // Nothing opens the port device in lockdown, so the rights do not matter.
    if (refused && !f.lockdown.empty())
        return line + ": the kernel is in lockdown (" + f.lockdown + "), which refuses port I/O to every "
                      "process, root included; boot the kernel without lockdown (no lockdown= on its command "
                      "line, Secure Boot off in the firmware setup)";
    // The kernel asks for CAP_SYS_RAWIO in its first user namespace; one a
    // rootless container is given counts only inside.
    if (refused && f.user_namespace)
        return line + ": the process runs in a user namespace (a rootless container), where root and "
                      "CAP_SYS_RAWIO count only inside it, and the node wants them outside; " + run +
                      " as root on the host, outside any user namespace";
    // Root gets no capability the bounding set lacks, and exec refuses a
    // program whose file capabilities it cannot grant.
    if (refused && !f.raw_io_in_bounding_set)
        return line + ": CAP_SYS_RAWIO is not in the process's bounding set (a container started without it), "
                      "so neither root nor setcap can give it here, and a program given it with setcap would "
                      "not start; " + run + " on the host, or start the container with it (docker run "
                      "--cap-add SYS_RAWIO)";
    switch (f.error) {
    case ENOENT:
        // A rootless container given the node would still be refused it.
        if (f.user_namespace)
            return line + ": there is no such node here, in a user namespace (a rootless container), where the "
                          "node would not open either, as CAP_SYS_RAWIO counts only inside it; " + run +
                          " as root on the host, outside any user namespace";
        return line + ": there is no such node (a container without the host's devices, or a kernel built "
                      "without CONFIG_DEVPORT); " + run + " on the host, or give the container the node "
                      "(docker run --device " + device + ")";
    case ENXIO:
        // A node with the right numbers needs no remaking, so only the kernel is left to blame.
        if (f.node == PORT_NODE)
            return line + ": the node is " + PORT_NODE + ", and no driver serves it: the kernel was built "
                          "without CONFIG_DEVPORT; use a kernel with CONFIG_DEVPORT=y";
        // A node of any other kind is in the way of mknod; the new one is
        // made as Debian's udev makes it: root's, group kmem, mode 0640.
        return line + ": " +
               (f.node.empty() ? "the node has no driver behind it (a node that is not " + std::string(PORT_NODE) +
                                     ", or a kernel built without CONFIG_DEVPORT)"
                               : "the node is " + f.node + ", not the port device's 1:4 (or the kernel was built "
                                 "without CONFIG_DEVPORT)") +
               "; make it again, as root: rm -f " + device + " && mknod -m 0640 " + device +
               " c 1 4 && chgrp kmem " + device;
    case EACCES:
        return line + ": this user may not open the node; " + run + " as root (sudo), or give the user write "
                      "access to the node and grant the program CAP_SYS_RAWIO: " + setcap;
    case EPERM:
        // raw_io_capable is also true when the capabilities could not be read, which leads to the
        // device rules message below.
        if (!f.raw_io_capable)
            return line + ": the process lacks CAP_SYS_RAWIO; " + run + " as root (in a container: --cap-add "
                          "SYS_RAWIO), or grant it to the program: " + setcap;
        return line + ": the process has CAP_SYS_RAWIO and the kernel is not in lockdown, so a container's "
                      "device rules or a security module refuse the node; " + run + " on the host, or allow the "
                      "node in the container (docker run --device " + device + ")";
    default:
        return line;
    }
}

uint8_t port_space_read(PortSpace* space, uint16_t port)
{
    uint8_t byte = 0;
    transfer(space, false, port, &byte);
    return byte;
}

void port_space_write(PortSpace* space, uint16_t port, uint8_t value)
{
    transfer(space, true, port, &value);
}

void port_space_close(PortSpace* space)
{
    // Setting fd to -1 makes a second close do nothing and lets the next access open the device
    // again.
    if (space->fd >= 0)
        close(space->fd);
    space->fd = -1;
}

}  // namespace varno8::linuxpc
