// A simulated PCI bus and the PCI BIOS (INT 1Ah, AH = B1h) in front of it.
#ifndef VARNO8_HW_SIM_PCI_BUS_H
#define VARNO8_HW_SIM_PCI_BUS_H

#include <cstdint>

#include "lib/platform.h"
#include "hw/pcibios/pci_bios.h"
#include "settings.h"

namespace varno8::sim {

const int PCI_MAX_FUNCTIONS = 8;
const int PCI_CONFIG_SIZE = pcibios::PCI_CONFIG_SPACE_SIZE;

struct PciFunction {
    uint16_t handle;  // bus << 8 | device << 3 | function
    uint8_t config[PCI_CONFIG_SIZE];
};

struct PciBus {
    bool bios_present;
    int count;  // functions in handle order
    PciFunction functions[PCI_MAX_FUNCTIONS];
};

// Builds the bus of the simulated PC: a host bridge, a VGA controller and,
// unless switched off, the card with the BARs and interrupt line set.
void pci_bus_init(PciBus* bus, const SimSettings& settings);

// Answers one INT 1Ah call on *regs, as a PCI BIOS would: AH = 0 and carry
// clear on success, an error code in AH and carry set on failure.
void pci_bios_interrupt(const PciBus* bus, REGS* regs);

// The card's configuration space, or nullptr without a card.
const PciFunction* pci_bus_card(const PciBus* bus);

uint32_t pci_config_dword(const PciFunction* function, int offset);

}  // namespace varno8::sim

#endif
