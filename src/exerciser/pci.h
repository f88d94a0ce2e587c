// PCI BIOS services (INT 1Ah, AH = B1h) wrapped as plain functions; a
// device search asks for the card's vendor (CARD_VENDOR_ID, card.h).
// Every function returns 0 when the BIOS reports failure, which callers
// treat as "nothing there".
#ifndef VARNO8_EXERCISER_PCI_H
#define VARNO8_EXERCISER_PCI_H

#include "lib/platform.h"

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

int IsPCIPresent();
uint16 FindPCIDevice(uint16 deviceID);
uint16 FindPCIClassCode(uint16 classCode);
uint8 ReadPCIConfigByte(uint16 pciaddr, int16 index);
uint16 ReadPCIConfigWord(uint16 pciaddr, int16 index);
// Only the low 16 bits travel back through the register block; the upper
// half of the result is always 0.
uint32 ReadPCIConfigDWord(uint16 pciaddr, int16 index);

}  // namespace varno8

#endif
