// The primitives of varno8 on Linux: the PCI BIOS answered from sysfs, port
// I/O through a port device limited to the card's own I/O regions, and the
// shared host console, output and sleep.
#ifndef VARNO8_PLATFORM_LINUX_LINUX_PLATFORM_H
#define VARNO8_PLATFORM_LINUX_LINUX_PLATFORM_H

#include "lib/platform.h"

namespace varno8 {

// Where the PCI view, the port space and the processes are: sysfs_root
// holds bus/pci/devices, class/tty and kernel/security/lockdown (the
// shipped program passes "/sys"), port_device is read and written at
// offset = port (it passes "/dev/port"), proc_root holds a folder per
// process with its open files (it passes "/proc"). Tests point them at
// fakes. Forgets the card's regions and checks and closes the port device,
// so the next port access starts afresh. Until this is called there is no
// PCI BIOS and every port access is refused, so nothing can reach the real
// port space by default.
void linux_platform_configure(const char* sysfs_root, const char* port_device, const char* proc_root = "/proc");

// The card's primitives as configured above, for any program's platform:
// INT 1Ah from sysfs, and port access that checks the card and opens the
// port device at the first access (card_access.cpp).
int linux_int86(int intno, REGS* in, REGS* out);
uint8 linux_inportb(uint16 port);
void linux_outportb(uint16 port, uint8 value);
// The monotonic clock in microseconds, wrapping at 2^32.
uint32 linux_microseconds();
// The sysfs root configured above (the interrupt primitives' card).
const char* linux_sysfs_root();
// Whether a port lies in the card's own I/O regions, the only ones the
// port access above touches (it learns them first when it must).
bool linux_port_allowed(uint16 port);

}  // namespace varno8

#endif
