// The simulated PC as the exerciser sees it: the PCI BIOS, the I/O port
// space with the card in it, the clock and the stand-in keyboard. Both
// varno8-sim and the DOS emulator runner drive the program through this.
#ifndef VARNO8_HW_SIM_MACHINE_H
#define VARNO8_HW_SIM_MACHINE_H

#include <cstdint>

#include "lib/platform.h"
#include "card.h"
#include "clock.h"
#include "keyboard_script.h"
#include "pci_bus.h"
#include "settings.h"

namespace varno8::sim {

struct Machine {
    SimSettings settings;
    Clock clock;
    PciBus bus;
    Card card;
    KeyScript keys;
    bool card_decodes;      // the card answers in the port space
    uint16_t card_io_base;  // where its window starts, when it does
};

void machine_init(Machine* machine, const SimSettings& settings);

// INT 1Ah.
void machine_pci_bios(Machine* machine, REGS* regs);

// The port space: the card's window when it decodes one, an empty bus
// (reads 0xFF, writes lost) everywhere else. Each access costs a bus cycle.
uint8_t machine_io_read(Machine* machine, uint16_t port);
void machine_io_write(Machine* machine, uint16_t port, uint8_t value);

// The PC's interrupt lines IRQ 0 to 15 the card asserts now (bit N: IRQ
// N; level-triggered, as PCI interrupts are): its output on the line it
// is routed to, unless the settings break it or the PCI command register's
// Interrupt Disable bit (bit 10) holds it back.
uint16_t machine_irq_lines(Machine* machine);
// The line the card's interrupt can reach at all (bit N: IRQ N), 0 for
// none; cheap, for a caller that only looks when that line is open.
uint16_t machine_irq_route(const Machine* machine);

// A wait in virtual time; on the real clock the caller sleeps instead.
void machine_delay_ms(Machine* machine, unsigned ms);
void machine_delay_us(Machine* machine, uint32_t us);

}  // namespace varno8::sim

#endif
