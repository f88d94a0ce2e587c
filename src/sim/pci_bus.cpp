/*
 * Simulates a small PCI bus and the BIOS calls that search it. pci_bus_init must run first: it
 * fills the configuration bytes of a host bridge, a VGA adapter and, if the settings ask for it,
 * the card. pci_bios_interrupt then picks a service by AL, reads those bytes and answers in the
 * caller's registers, with succeed or fail setting the status in AH and the carry. The calls take
 * the bus as const, so nothing a program asks changes it.
 */
#include "pci_bus.h"

#include <cstring>

namespace varno8::sim {

namespace {

const uint16_t FLAG_CARRY = 0x0001;

const int CFG_VENDOR = 0x00;
const int CFG_DEVICE = 0x02;
const int CFG_COMMAND = 0x04;
const int CFG_REVISION = 0x08;
const int CFG_CLASS = 0x09;  // prog-if, sub-class, base class
const int CFG_HEADER_TYPE = 0x0E;
const int CFG_BAR0 = 0x10;
const int CFG_INTERRUPT_LINE = 0x3C;
const int CFG_INTERRUPT_PIN = 0x3D;

// The handle is what the BIOS calls return and accept in BX: bus number in the high byte, then
// five bits of device and three of function. 0x0028 is thus bus 0, device 5, function 0.
struct DeviceModel {
    uint16_t handle, vendor, device;
    uint8_t base_class, sub_class, prog_if;
};

const DeviceModel HOST_BRIDGE = {0x0000, 0x8086, 0x1237, 0x06, 0x00, 0x00};
const DeviceModel VGA = {0x0010, 0x1234, 0x1111, 0x03, 0x00, 0x00};
// A communications controller (multiport serial) in slot 5.
const DeviceModel CARD = {0x0028, CARD_VENDOR, CARD_DEVICE, 0x07, 0x02, 0x00};

// Configuration space is little-endian whatever the host is: 0x8086 is stored as 86, then 80.
void put16(uint8_t* config, int offset, uint16_t value)
{
    config[offset] = (uint8_t)value;
    config[offset + 1] = (uint8_t)(value >> 8);
}

void put32(uint8_t* config, int offset, uint32_t value)
{
    put16(config, offset, (uint16_t)value);
    put16(config, offset + 2, (uint16_t)(value >> 16));
}

// Takes the next free entry without testing for room; pci_bus_init adds three at most. The
// returned pointer leads into the bus itself, so the caller can go on to fill in base addresses.
PciFunction* add_function(PciBus* bus, const DeviceModel& model)
{
    PciFunction* f = &bus->functions[bus->count++];
    std::memset(f, 0, sizeof *f);
    f->handle = model.handle;
    put16(f->config, CFG_VENDOR, model.vendor);
    put16(f->config, CFG_DEVICE, model.device);
    put16(f->config, CFG_COMMAND, 0x0003);  // I/O and memory decoding on
    f->config[CFG_REVISION] = 0x01;
    f->config[CFG_CLASS] = model.prog_if;
    f->config[CFG_CLASS + 1] = model.sub_class;
    f->config[CFG_CLASS + 2] = model.base_class;
    f->config[CFG_HEADER_TYPE] = 0x00;
    return f;
}

const PciFunction* find_by_handle(const PciBus* bus, uint16_t handle)
{
    for (int i = 0; i < bus->count; i++)
        if (bus->functions[i].handle == handle)
            return &bus->functions[i];
    return nullptr;
}

uint16_t config16(const PciFunction* f, int offset)
{
    return (uint16_t)(f->config[offset] | f->config[offset + 1] << 8);
}

// The carry is kept in two places, cflag and bit 0 of flags. Both are set together here and in
// fail, so a caller may test either.
void succeed(REGS* regs)
{
    regs->h.ah = PCI_SUCCESSFUL;
    regs->x.cflag = 0;
    regs->x.flags = (uint16_t)(regs->x.flags & ~FLAG_CARRY);
}

void fail(REGS* regs, uint8_t code)
{
    regs->h.ah = code;
    regs->x.cflag = 1;
    regs->x.flags = (uint16_t)(regs->x.flags | FLAG_CARRY);
}

// Finds the index-th function matching; nullptr when there are fewer.
template <typename Match>
const PciFunction* search(const PciBus* bus, uint16_t index, Match match)
{
    // The index goes down only on a match, because && skips the decrement otherwise. With index 1
    // the first match lowers it to 0 and the second is returned.
    for (int i = 0; i < bus->count; i++)
        if (match(&bus->functions[i]) && index-- == 0)
            return &bus->functions[i];
    return nullptr;
}

void read_config(const PciBus* bus, REGS* regs, int width)
{
    uint16_t offset = regs->x.di;
    // Tested before the handle, so a bad offset is an error even for an empty slot. The offset
    // must be a multiple of the width: 0x0E is fine for 2 bytes but not for 4.
    if (offset >= PCI_CONFIG_SIZE || offset % width != 0) {
        fail(regs, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    const PciFunction* f = find_by_handle(bus, regs->x.bx);
    // An empty slot answers with all ones, as on a real bus.
    uint32_t value = 0xFFFFFFFFu;
    if (f) {
        value = width == 1 ? f->config[offset]
              : width == 2 ? config16(f, offset)
                           : pci_config_dword(f, offset);
    }
    if (width == 1)
        regs->h.cl = (uint8_t)value;
    else
        regs->x.cx = (uint16_t)value;  // ECX's upper half does not travel
    succeed(regs);
}

}  // namespace

// The casts come before the shift because a 16-bit value would otherwise be promoted to int, and a
// high half such as 0xFD00 would overflow it. Bytes 08 00 00 FD give 0xFD000008.
uint32_t pci_config_dword(const PciFunction* f, int offset)
{
    return (uint32_t)config16(f, offset) | (uint32_t)config16(f, offset + 2) << 16;
}

void pci_bus_init(PciBus* bus, const SimSettings& settings)
{
    // Also sets count to 0, which add_function relies on for its first entry.
    std::memset(bus, 0, sizeof *bus);
    bus->bios_present = settings.pci_bios;
    add_function(bus, HOST_BRIDGE);
    PciFunction* vga = add_function(bus, VGA);
    put32(vga->config, CFG_BAR0, 0xFD000008);  // prefetchable frame buffer
    if (settings.card_present) {
        PciFunction* card = add_function(bus, CARD);
        // Fills base addresses 2 to 5, at offsets 0x18, 0x1C, 0x20 and 0x24; the first two stay
        // zero.
        for (int i = 0; i < 4; i++)
            put32(card->config, CFG_BAR0 + 4 * (2 + i), settings.bars[i]);
        card->config[CFG_INTERRUPT_LINE] = settings.interrupt_line;
        card->config[CFG_INTERRUPT_PIN] = 0x01;  // INTA#
    }
}

// Null when the settings left the card out.
const PciFunction* pci_bus_card(const PciBus* bus)
{
    return search(bus, 0, [](const PciFunction* f) {
        return config16(f, CFG_VENDOR) == CARD_VENDOR && config16(f, CFG_DEVICE) == CARD_DEVICE;
    });
}

void pci_bios_interrupt(const PciBus* bus, REGS* regs)
{
    // Without a PCI BIOS the time-of-day services know nothing of AH = B1h:
    // carry set, registers untouched.
    if (!bus->bios_present || regs->h.ah != 0xB1) {
        if (bus->bios_present)
            fail(regs, PCI_FUNC_NOT_SUPPORTED);
        else {
            regs->x.cflag = 1;
            regs->x.flags = (uint16_t)(regs->x.flags | FLAG_CARRY);
        }
        return;
    }

    const PciFunction* found;
    switch (regs->h.al) {
    case 0x01:  // installation check
        regs->h.al = 0x01;     // configuration mechanism #1
        regs->x.bx = 0x0210;   // interface version 2.10
        regs->h.cl = 0x00;     // last bus
        regs->x.dx = 0x4350;   // low half of the "PCI " signature in EDX
        succeed(regs);
        return;
    case 0x02: {  // find device: CX device, DX vendor, SI index
        uint16_t device = regs->x.cx, vendor = regs->x.dx;
        // 0xFFFF is what an empty slot reads as, so it can never name a real vendor.
        if (vendor == 0xFFFF) {
            fail(regs, PCI_BAD_VENDOR_ID);
            return;
        }
        found = search(bus, regs->x.si, [&](const PciFunction* f) {
            return config16(f, CFG_VENDOR) == vendor && config16(f, CFG_DEVICE) == device;
        });
        break;
    }
    case 0x03: {  // find class code: only the sub-class and interface travel in CX,
                  // so any base class matches
        uint16_t wanted = regs->x.cx;
        // Reads the interface byte and the sub-class above it. The card's 0x02 and 0x00 match CX =
        // 0x0200; CX = 0 matches the host bridge at SI = 0 and the VGA adapter at SI = 1.
        found = search(bus, regs->x.si, [&](const PciFunction* f) { return config16(f, CFG_CLASS) == wanted; });
        break;
    }
    case 0x08:
        read_config(bus, regs, 1);
        return;
    case 0x09:
        read_config(bus, regs, 2);
        return;
    case 0x0A:
        read_config(bus, regs, 4);
        return;
    default:
        fail(regs, PCI_FUNC_NOT_SUPPORTED);
        return;
    }

    // Both searches end here. BX is written only on success, so a failed search leaves the
    // caller's value in place.
    if (!found) {
        fail(regs, PCI_DEVICE_NOT_FOUND);
        return;
    }
    regs->x.bx = found->handle;
    succeed(regs);
}

}  // namespace varno8::sim
