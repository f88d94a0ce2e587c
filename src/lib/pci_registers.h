// The PCI BIOS's function codes and the configuration space's command
// register, named once for the exerciser's PCI services, the simulated PC
// that answers them and the Linux platform that reads sysfs.
#ifndef VARNO8_LIB_PCI_REGISTERS_H
#define VARNO8_LIB_PCI_REGISTERS_H

#include "platform.h"

namespace varno8 {

// Function codes of the PCI BIOS services used here.
const uint16 PCI_BIOS_PRESENT = 0xB101;
const uint16 PCI_FIND_DEVICE = 0xB102;
const uint16 PCI_FIND_CLASS_CODE = 0xB103;
const uint16 PCI_READ_CONFIG_BYTE = 0xB108;
const uint16 PCI_READ_CONFIG_WORD = 0xB109;
const uint16 PCI_READ_CONFIG_DWORD = 0xB10A;
const int PCI_BIOS_INTERRUPT = 0x1A;

// The configuration space's command register: its I/O Space bit (the
// function decodes its I/O ports), and its Interrupt Disable bit (bit 10:
// while it is set the function raises no interrupt).
const int16 PCI_COMMAND = 0x04;
const uint16 PCI_COMMAND_IO = 0x0001;
const uint16 PCI_COMMAND_INTERRUPT_DISABLE = 0x0400;

}  // namespace varno8

#endif
