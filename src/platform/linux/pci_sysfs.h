// The PCI BIOS (INT 1Ah, AH = B1h) answered from Linux's PCI view in sysfs.
//
// Only domain 0 is served: a BIOS handle (bus << 8 | device << 3 |
// function) has no room for a domain, so functions in other domains are
// left out of every search and no handle reaches them. They are listed
// only when asked for, to be counted.
#ifndef VARNO8_PLATFORM_LINUX_PCI_SYSFS_H
#define VARNO8_PLATFORM_LINUX_PCI_SYSFS_H

#include <cstdint>
#include <string>
#include <vector>

#include "lib/platform.h"
#include "hw/pcibios/pci_bios.h"

namespace varno8::linuxpc {

struct PciAddress {
    unsigned domain, bus, device, function;
};

// Parses a sysfs function name, DDDD:BB:DD.F in hex; false for anything else.
bool parse_pci_name(const std::string& name, PciAddress* address);

uint16_t pci_handle(const PciAddress& address);

struct SysfsFunction {
    uint16_t handle;
    std::string path;  // its folder under bus/pci/devices
    uint16_t vendor, device;
    uint32_t class_code;  // base class, sub-class, interface
    unsigned domain = 0;
};

// The domain-0 functions under sysfs_root/bus/pci/devices in handle order
// (the folder's own order means nothing), or with every_domain those of
// all domains, by domain and then handle. False when that folder is not
// there: then there is no PCI BIOS.
bool sysfs_functions(const std::string& sysfs_root, std::vector<SysfsFunction>* functions,
                     bool every_domain = false);

// Every function with this vendor and device ID, in the same order (in
// domain 0, that of the BIOS search). False when there is no PCI view at
// all.
bool sysfs_find_devices(const std::string& sysfs_root, uint16_t vendor, uint16_t device,
                        std::vector<SysfsFunction>* found, bool every_domain = false);

// Answers one INT 1Ah call on *regs: AH = 0 and carry clear on success, a
// BIOS return code in AH and carry set on failure.
void sysfs_pci_bios(const std::string& sysfs_root, REGS* regs);

}  // namespace varno8::linuxpc

#endif
