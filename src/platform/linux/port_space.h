// 8-bit port I/O through a port device, limited to allowed regions.
//
// The port device is /dev/port: a read or write of one byte at offset =
// port is an inb or outb done by the kernel. It is used instead of ioperm
// with inb/outb because the kernel checks the rights once, when it is
// opened (CAP_SYS_RAWIO), every failure comes back as an error instead of
// a fault, and a regular file can stand in for it in tests.
#ifndef VARNO8_PLATFORM_LINUX_PORT_SPACE_H
#define VARNO8_PLATFORM_LINUX_PORT_SPACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "io_regions.h"

namespace varno8::linuxpc {

struct PortSpace {
    std::string device;              // empty: none configured, nothing opens
    std::string lockdown;            // the kernel's lockdown file, read when the open is refused
    std::vector<IoRegion> allowed;   // the only ports ever touched
    std::string allowed_why;         // for the refusal, when allowed is empty
    int fd = -1;                     // opened at the first allowed access
};

// The kernel's lockdown mode from the text of its lockdown file, such as
// "none [integrity] confidentiality": the word in brackets, or "" when
// that is none or the text says nothing.
std::string lockdown_mode(const std::string& text);

// Whether a process whose /proc/self/uid_map reads text runs in a user
// namespace of its own: anything but the initial namespace's one line,
// every id mapped to itself. Root and capabilities there count only for
// what the namespace owns, never for a device such as the port node.
bool user_namespace_of(const std::string& uid_map_text);

// What a node is, from its mode and device numbers: "character device
// 1:4", "block device 8:0", or "not a device".
std::string node_kind(unsigned mode, unsigned major, unsigned minor);
const char* const PORT_NODE = "character device 1:4";

// Why the port device would not open, as far as can be told from here.
struct OpenFailure {
    std::string device;
    int error;             // errno of the open
    std::string lockdown;  // lockdown_mode of the running kernel
    bool raw_io_capable;   // CAP_SYS_RAWIO in the effective set
    std::string program;   // this program's file, for setcap
    std::string name;      // this program's name, for "run NAME as root"
    // CAP_SYS_RAWIO in the bounding set: without it neither root nor a
    // file capability can have it (a program given it by setcap does not
    // even start).
    bool raw_io_in_bounding_set = true;
    bool user_namespace = false;  // user_namespace_of this process
    std::string node;             // node_kind of the device, "" if not seen
};

// One line: what failed, its likely cause and the remedy.
std::string describe_open_failure(const OpenFailure& failure);

// Each ends the program with status 2 and one line on stderr instead of
// touching a port outside the allowed regions, when the port device cannot
// be opened, or when the access fails.
uint8_t port_space_read(PortSpace* space, uint16_t port);
void port_space_write(PortSpace* space, uint16_t port, uint8_t value);

void port_space_close(PortSpace* space);

}  // namespace varno8::linuxpc

#endif
