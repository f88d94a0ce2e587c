#include "machine.h"

#include "lib/pci_registers.h"

namespace varno8::sim {

namespace {

const uint32_t BAR_IO_SPACE = 0x1;
const uint32_t BAR_IO_ADDRESS_MASK = 0xFFFFFFFCu;

// Where the highest window of the card's size still fits in the 16-bit
// x86 port space: a window starting above it would run past FFFF.
const uint32_t LAST_WINDOW_BASE = 0x10000u - CARD_IO_SIZE;

// The card decodes its UART window at the first of BAR2..BAR5 that is an
// I/O BAR whose whole window lies inside the 16-bit x86 port space. The
// test is on the address alone, so no 32-bit sum can wrap round to pass.
bool card_io_window(const PciBus* bus, uint16_t* base)
{
    const PciFunction* card = pci_bus_card(bus);
    if (!card)
        return false;
    for (int bar = 2; bar <= 5; bar++) {
        uint32_t value = pci_config_dword(card, 0x10 + 4 * bar);
        uint32_t address = value & BAR_IO_ADDRESS_MASK;
        if ((value & BAR_IO_SPACE) && address != 0 && address <= LAST_WINDOW_BASE) {
            *base = (uint16_t)address;
            return true;
        }
    }
    return false;
}

bool in_card_window(const Machine* machine, uint16_t port)
{
    return machine->card_decodes && port >= machine->card_io_base &&
           port - machine->card_io_base < CARD_IO_SIZE;
}

}  // namespace

void machine_init(Machine* machine, const SimSettings& settings)
{
    machine->settings = settings;
    clock_init(&machine->clock, settings.virtual_clock);
    pci_bus_init(&machine->bus, settings);
    card_init(&machine->card, settings, &machine->clock);
    key_script_init(&machine->keys, settings.passes, settings.pauses);
    machine->card_io_base = 0;
    machine->card_decodes = card_io_window(&machine->bus, &machine->card_io_base);
}

void machine_pci_bios(Machine* machine, REGS* regs)
{
    pci_bios_interrupt(&machine->bus, regs);
}

uint8_t machine_io_read(Machine* machine, uint16_t port)
{
    clock_port_access(&machine->clock);
    if (in_card_window(machine, port))
        return card_read(&machine->card, (uint16_t)(port - machine->card_io_base));
    return 0xFF;
}

void machine_io_write(Machine* machine, uint16_t port, uint8_t value)
{
    clock_port_access(&machine->clock);
    if (in_card_window(machine, port))
        card_write(&machine->card, (uint16_t)(port - machine->card_io_base), value);
}

uint16_t machine_irq_route(const Machine* machine)
{
    const SimSettings& s = machine->settings;
    int line = s.interrupt_route >= 0 ? s.interrupt_route : s.interrupt_line;
    const PciFunction* card = pci_bus_card(&machine->bus);
    if (!card || line > 15 || s.interrupt_dead)
        return 0;
    if (pci_config_dword(card, PCI_COMMAND) & PCI_COMMAND_INTERRUPT_DISABLE)
        return 0;
    return (uint16_t)(1u << line);
}

uint16_t machine_irq_lines(Machine* machine)
{
    uint16_t route = machine_irq_route(machine);
    if (!route)
        return 0;
    const SimSettings& s = machine->settings;
    bool asserted = s.interrupt_stuck || card_interrupt(&machine->card, clock_now(&machine->clock));
    return asserted ? route : 0;
}

void machine_delay_ms(Machine* machine, unsigned ms)
{
    clock_advance_ms(&machine->clock, ms);
}

void machine_delay_us(Machine* machine, uint32_t us)
{
    clock_advance_us(&machine->clock, us);
}

}  // namespace varno8::sim
