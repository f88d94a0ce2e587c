/*
 * Each wrapper loads a zeroed register block, raises the PCI BIOS interrupt with the same block
 * for input and output, and reads the result only if AH came back 0, the BIOS's success status.
 */
#include "pci.h"

#include "lib/card.h"

namespace varno8 {

int IsPCIPresent()
{
    REGS r = {};
    r.x.ax = PCI_BIOS_PRESENT;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    return r.h.ah == 0 ? 1 : 0;
}

uint16 FindPCIDevice(uint16 deviceID)
{
    REGS r = {};
    r.x.ax = PCI_FIND_DEVICE;
    r.x.cx = deviceID;
    r.x.dx = CARD_VENDOR_ID;
    // SI is the index among matching devices, so 0 asks for the first one.
    r.x.si = 0;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    // BX packs the bus number in BH and the device and function in BL; the config reads take it
    // back unchanged as pciaddr.
    return r.h.ah == 0 ? r.x.bx : 0;
}

uint16 FindPCIClassCode(uint16 classCode)
{
    REGS r = {};
    r.x.ax = PCI_FIND_CLASS_CODE;
    r.x.cx = classCode;
    r.x.si = 0;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    return r.h.ah == 0 ? r.x.bx : 0;
}

uint8 ReadPCIConfigByte(uint16 pciaddr, int16 index)
{
    REGS r = {};
    r.x.ax = PCI_READ_CONFIG_BYTE;
    r.x.bx = pciaddr;
    r.x.di = (uint16)index;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    return r.h.ah == 0 ? r.h.cl : 0;
}

uint16 ReadPCIConfigWord(uint16 pciaddr, int16 index)
{
    REGS r = {};
    r.x.ax = PCI_READ_CONFIG_WORD;
    r.x.bx = pciaddr;
    r.x.di = (uint16)index;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    return r.h.ah == 0 ? r.x.cx : 0;
}

uint32 ReadPCIConfigDWord(uint16 pciaddr, int16 index)
{
    REGS r = {};
    r.x.ax = PCI_READ_CONFIG_DWORD;
    r.x.bx = pciaddr;
    r.x.di = (uint16)index;
    int86(PCI_BIOS_INTERRUPT, &r, &r);
    return r.h.ah == 0 ? (uint32)r.x.cx : 0;
}

}  // namespace varno8
