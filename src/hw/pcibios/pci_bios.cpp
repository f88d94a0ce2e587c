/*
 * Translates PCI BIOS register calls into questions to a PciAccess and puts the answers back into
 * the registers. pci_bios_call fetches the list of functions first, then selects by AL: the two
 * searches share the ending that returns a handle in BX, while the installation check and the
 * configuration reads answer and return on their own. Apart from absent PCI, each outcome goes
 * through succeed or fail, which set AH and the carry together.
 */
#include "pci_bios.h"

namespace varno8::pcibios {

namespace {

const uint16_t FLAG_CARRY = 0x0001;

// The carry is held twice, in cflag and in bit 0 of flags; both are changed together so that a
// caller may test either.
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

// index counts down on matches only, since && skips the decrement for other functions. With index
// 1 the first match compares 1 and leaves 0, and the second compares 0 and is returned. found is
// left untouched when the matches run out.
template <typename Match>
bool search(const std::vector<PciFunctionId>& functions, unsigned index, Match match, PciFunctionId* found)
{
    for (const PciFunctionId& f : functions) {
        if (match(f) && index-- == 0) {
            *found = f;
            return true;
        }
    }
    return false;
}

void read_config(const PciAccess& access, REGS* regs, int width)
{
    uint16_t offset = regs->x.di;
    // Offsets must be multiples of the width: 0x3E passes for a word (62 % 2 is 0) but not for a
    // dword (62 % 4 is 2).
    if (offset >= PCI_CONFIG_SPACE_SIZE || offset % width != 0) {
        fail(regs, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    uint32_t value = 0;
    switch (access.read_config(regs->x.bx, offset, width, &value)) {
    case ConfigRead::ok:
        break;
    case ConfigRead::empty_slot:
        value = 0xFFFFFFFFu;  // as on a real bus
        break;
    case ConfigRead::unreadable:
        fail(regs, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    if (width == 1)
        regs->h.cl = (uint8_t)value;
    else
        regs->x.cx = (uint16_t)value;  // ECX's upper half does not travel
    succeed(regs);
}

}  // namespace

bool find_device(const std::vector<PciFunctionId>& functions, uint16_t vendor, uint16_t device, unsigned index,
                 PciFunctionId* found)
{
    return search(
        functions, index, [&](const PciFunctionId& f) { return f.vendor == vendor && f.device == device; }, found);
}

void pci_bios_call(const PciAccess& access, REGS* regs)
{
    std::vector<PciFunctionId> functions;
    if (!access.list(&functions)) {
        // Not done through fail, which would overwrite AH with a return code.
        regs->x.cflag = 1;
        regs->x.flags = (uint16_t)(regs->x.flags | FLAG_CARRY);
        return;
    }
    if (regs->h.ah != 0xB1) {
        fail(regs, PCI_FUNC_NOT_SUPPORTED);
        return;
    }

    PciFunctionId found;
    bool matched;
    switch (regs->h.al) {
    case 0x01: {  // installation check
        unsigned last_bus = 0;
        for (const PciFunctionId& f : functions)
            if ((unsigned)(f.handle >> 8) > last_bus)
                last_bus = f.handle >> 8;
        regs->h.al = 0x01;    // configuration mechanism #1
        regs->x.bx = 0x0210;  // interface version 2.10
        regs->h.cl = (uint8_t)last_bus;
        regs->x.dx = 0x4350;  // low half of the "PCI " signature in EDX
        succeed(regs);
        return;
    }
    case 0x02: {  // find device: CX device, DX vendor, SI index
        uint16_t device = regs->x.cx, vendor = regs->x.dx;
        if (vendor == 0xFFFF) {
            fail(regs, PCI_BAD_VENDOR_ID);
            return;
        }
        matched = find_device(functions, vendor, device, regs->x.si, &found);
        break;
    }
    case 0x03: {  // find class code: only the sub-class and interface travel
                  // in CX, so any base class matches
        uint16_t wanted = regs->x.cx;
        // A class_code of 0x070002 is compared as 0x0002, so CX = 0x0002 finds it.
        matched = search(
            functions, regs->x.si, [&](const PciFunctionId& f) { return (f.class_code & 0xFFFF) == wanted; },
            &found);
        break;
    }
    case 0x08:
        read_config(access, regs, 1);
        return;
    case 0x09:
        read_config(access, regs, 2);
        return;
    case 0x0A:
        read_config(access, regs, 4);
        return;
    default:
        fail(regs, PCI_FUNC_NOT_SUPPORTED);
        return;
    }

    if (!matched) {
        fail(regs, PCI_DEVICE_NOT_FOUND);
        return;
    }
    regs->x.bx = found.handle;
    succeed(regs);
}

}  // namespace varno8::pcibios
