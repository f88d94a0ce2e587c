// PCI BIOS services (INT 1Ah, AH = B1h) wrapped as plain functions; a
// device search asks for the card's vendor (CARD_VENDOR_ID, card.h).
// Every function returns 0 when the BIOS reports failure, which callers
// treat as "nothing there".
#ifndef VARNO8_EXERCISER_PCI_H
#define VARNO8_EXERCISER_PCI_H

#include "lib/pci_registers.h"
#include "lib/platform.h"

namespace varno8 {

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
