/*
 * Builds PCI configuration space as plain byte arrays and answers PCI BIOS calls from them.
 * pci_bus_init fills the functions from the settings, and the functions that read the bus take it
 * as const. An INT 1Ah call wraps the bus in a SimulatedAccess, through whose list and read_config
 * the pcibios code reaches it. The machine reads the same bytes with pci_config_dword to find the
 * card's window and interrupt state, so both views agree.
 */
#include "pci_bus.h"

#include <cstring>

#include "lib/card.h"

namespace varno8::sim {

namespace {

const int CFG_VENDOR = 0x00;
const int CFG_DEVICE = 0x02;
const int CFG_COMMAND = 0x04;
const int CFG_REVISION = 0x08;
const int CFG_CLASS = 0x09;  // prog-if, sub-class, base class
const int CFG_HEADER_TYPE = 0x0E;
const int CFG_BAR0 = 0x10;
const int CFG_INTERRUPT_LINE = 0x3C;
const int CFG_INTERRUPT_PIN = 0x3D;

struct DeviceModel {
    uint16_t handle, vendor, device;
    uint8_t base_class, sub_class, prog_if;
};

const DeviceModel HOST_BRIDGE = {0x0000, 0x8086, 0x1237, 0x06, 0x00, 0x00};
const DeviceModel VGA = {0x0010, 0x1234, 0x1111, 0x03, 0x00, 0x00};
// A communications controller (multiport serial) in slot 5.
const DeviceModel CARD = {0x0028, CARD_VENDOR_ID, CARD_DEVICE_ID, 0x07, 0x02, 0x00};

// Stores the low byte first, as configuration space is little-endian: 0x8086 becomes 86 then 80.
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

PciFunction* add_function(PciBus* bus, const DeviceModel& model)
{
    // Callers must stay within PCI_MAX_FUNCTIONS and add in ascending handle order; pci_bus_init
    // adds three at most, 0x0000, 0x0010 and 0x0028.
    PciFunction* f = &bus->functions[bus->count++];
    // Registers not set below read as 0, among them the BARs and the interrupt line.
    std::memset(f, 0, sizeof *f);
    f->handle = model.handle;
    put16(f->config, CFG_VENDOR, model.vendor);
    put16(f->config, CFG_DEVICE, model.device);
    put16(f->config, CFG_COMMAND, 0x0003);  // I/O and memory decoding on, interrupts allowed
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



// The simulated bus as one way of reaching PCI configuration space.
class SimulatedAccess : public pcibios::PciAccess {
public:
    explicit SimulatedAccess(const PciBus* simulated) : bus(simulated) {}

    bool list(std::vector<pcibios::PciFunctionId>* ids) const override
    {
        if (!bus->bios_present)
            return false;
        ids->clear();
        for (int i = 0; i < bus->count; i++) {
            const PciFunction* f = &bus->functions[i];
            // The dword at 08h holds the revision in its low byte, so the shift leaves base class,
            // sub-class and prog-if: 0x070200 for the card.
            uint32_t class_code = pci_config_dword(f, CFG_REVISION) >> 8;
            ids->push_back({f->handle, config16(f, CFG_VENDOR), config16(f, CFG_DEVICE), class_code});
        }
        return true;
    }

    // On an empty slot *value is left alone. A width other than 1 or 2 reads four bytes, and
    // offset plus width must stay within the configuration space.
    pcibios::ConfigRead read_config(uint16_t handle, int offset, int width, uint32_t* value) const override
    {
        const PciFunction* f = find_by_handle(bus, handle);
        if (!f)
            return pcibios::ConfigRead::empty_slot;
        *value = width == 1 ? f->config[offset] : width == 2 ? config16(f, offset) : pci_config_dword(f, offset);
        return pcibios::ConfigRead::ok;
    }

private:
    const PciBus* bus;
};

}  // namespace

uint32_t pci_config_dword(const PciFunction* f, int offset)
{
    return (uint32_t)config16(f, offset) | (uint32_t)config16(f, offset + 2) << 16;
}

void pci_bus_init(PciBus* bus, const SimSettings& settings)
{
    std::memset(bus, 0, sizeof *bus);
    bus->bios_present = settings.pci_bios;
    add_function(bus, HOST_BRIDGE);
    PciFunction* vga = add_function(bus, VGA);
    put32(vga->config, CFG_BAR0, 0xFD000008);  // prefetchable frame buffer
    if (settings.card_present) {
        PciFunction* card = add_function(bus, CARD);
        // bars[0] goes to BAR2 at 0x18 and bars[3] to BAR5 at 0x24; the card's BAR0 and BAR1 stay
        // 0.
        for (int i = 0; i < 4; i++)
            put32(card->config, CFG_BAR0 + 4 * (2 + i), settings.bars[i]);
        card->config[CFG_INTERRUPT_LINE] = settings.interrupt_line;
        card->config[CFG_INTERRUPT_PIN] = 0x01;  // INTA#
        // Replaces the 0x0003 from add_function but keeps its two decoding bits; machine_irq_route
        // sees bit 10 and then returns no line.
        if (settings.interrupt_disabled)
            put16(card->config, CFG_COMMAND, 0x0403);  // and Interrupt Disable (bit 10) set
    }
}

const PciFunction* pci_bus_card(const PciBus* bus)
{
    for (int i = 0; i < bus->count; i++) {
        const PciFunction* f = &bus->functions[i];
        if (config16(f, CFG_VENDOR) == CARD_VENDOR_ID && config16(f, CFG_DEVICE) == CARD_DEVICE_ID)
            return f;
    }
    return nullptr;
}

void pci_bios_interrupt(const PciBus* bus, REGS* regs)
{
    pcibios::pci_bios_call(SimulatedAccess(bus), regs);
}

}  // namespace varno8::sim
