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
    std::vector<IoRegion> allowed;   // the only ports ever touched
    std::string allowed_why;         // for the refusal, when allowed is empty
    int fd = -1;                     // opened at the first allowed access
};

// Each ends the program with status 2 and one line on stderr instead of
// touching a port outside the allowed regions, when the port device cannot
// be opened, or when the access fails.
uint8_t port_space_read(PortSpace* space, uint16_t port);
void port_space_write(PortSpace* space, uint16_t port, uint8_t value);

void port_space_close(PortSpace* space);

}  // namespace varno8::linuxpc

#endif
