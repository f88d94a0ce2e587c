#include "port_space.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "../../host/host.h"

namespace varno8::linuxpc {

namespace {

void refuse_outside(const PortSpace* space, const char* access, uint16_t port)
{
    if (space->allowed.empty())
        host::fail(host::EXIT_BAD_SETUP, "refused to %s port %04X: the card has no I/O region to allow (%s)", access,
                   port, space->allowed_why.c_str());
    host::fail(host::EXIT_BAD_SETUP, "refused to %s port %04X: outside the card's I/O ports (%s)", access, port,
               describe_io_regions(space->allowed).c_str());
}

// Opened only now, so a run that finds no card needs no rights at all.
int open_port_device(PortSpace* space)
{
    if (space->fd >= 0)
        return space->fd;
    if (space->device.empty())
        host::fail(host::EXIT_BAD_SETUP, "no port device configured");
    int fd = open(space->device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == EACCES || error == EPERM)
            host::fail(host::EXIT_BAD_SETUP, "cannot open %s for port I/O: %s; run as root or grant CAP_SYS_RAWIO",
                       space->device.c_str(), std::strerror(error));
        host::fail(host::EXIT_BAD_SETUP, "cannot open %s for port I/O: %s", space->device.c_str(),
                   std::strerror(error));
    }
    space->fd = fd;
    return fd;
}

// One byte at offset = port; anything short of that is an I/O that did
// not happen, and the exerciser must not go on as if it had.
void transfer(PortSpace* space, bool write, uint16_t port, uint8_t* byte)
{
    const char* access = write ? "write" : "read";
    if (!io_regions_contain(space->allowed, port))
        refuse_outside(space, access, port);
    int fd = open_port_device(space);
    ssize_t done;
    do
        done = write ? pwrite(fd, byte, 1, port) : pread(fd, byte, 1, port);
    while (done < 0 && errno == EINTR);
    if (done != 1)
        host::fail(host::EXIT_BAD_SETUP, "cannot %s port %04X through %s: %s", access, port, space->device.c_str(),
                   done < 0 ? std::strerror(errno) : "nothing transferred");
}

}  // namespace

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
    if (space->fd >= 0)
        close(space->fd);
    space->fd = -1;
}

}  // namespace varno8::linuxpc
