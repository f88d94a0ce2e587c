// The PCI BIOS (INT 1Ah, AH = B1h) in front of any way of reaching PCI
// configuration space: the simulated bus, Linux's sysfs, a replayed capture.
// Each way is one small PciAccess; the register conventions live here once.
#ifndef VARNO8_HW_PCIBIOS_PCI_BIOS_H
#define VARNO8_HW_PCIBIOS_PCI_BIOS_H

#include <cstdint>
#include <vector>

#include "lib/platform.h"

namespace varno8::pcibios {

// Return codes (AH).
const uint8_t PCI_SUCCESSFUL = 0x00;
const uint8_t PCI_FUNC_NOT_SUPPORTED = 0x81;
const uint8_t PCI_BAD_VENDOR_ID = 0x83;
const uint8_t PCI_DEVICE_NOT_FOUND = 0x86;
const uint8_t PCI_BAD_REGISTER_NUMBER = 0x87;

// The register numbers a configuration read accepts.
const int PCI_CONFIG_SPACE_SIZE = 256;

struct PciFunctionId {
    uint16_t handle;  // bus << 8 | device << 3 | function
    uint16_t vendor, device;
    uint32_t class_code;  // base class, sub-class, interface
};

enum class ConfigRead { ok, empty_slot, unreadable };

class PciAccess {
public:
    virtual ~PciAccess() = default;
    // The functions present, in handle order. False when there is no PCI
    // at all: then there is no PCI BIOS either.
    virtual bool list(std::vector<PciFunctionId>* functions) const = 0;
    // width (1, 2 or 4) little-endian bytes at an aligned offset below 256.
    virtual ConfigRead read_config(uint16_t handle, int offset, int width, uint32_t* value) const = 0;
};

// Answers one INT 1Ah call on *regs: AH = 0 and carry clear on success, a
// return code in AH and carry set on failure. Without PCI the call is
// unknown to the time-of-day services: carry set, registers untouched.
void pci_bios_call(const PciAccess& access, REGS* regs);

// The index-th function with this vendor and device, in handle order.
bool find_device(const std::vector<PciFunctionId>& functions, uint16_t vendor, uint16_t device, unsigned index,
                 PciFunctionId* found);

}  // namespace varno8::pcibios

#endif
