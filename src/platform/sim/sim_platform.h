// The primitives of the simulated PC, for any program's platform: varno8-sim
// (primitives.cpp), varno8-diag with --sim (src/programs/varno8-diag/primitives.cpp) and the
// tests' in-process harness, as linux_platform.h gives the real card's.
// Each reaches the machine attached last.
#ifndef VARNO8_PLATFORM_SIM_SIM_PLATFORM_H
#define VARNO8_PLATFORM_SIM_SIM_PLATFORM_H

#include "lib/platform.h"
#include "linetest/interrupt_platform.h"
#include "hw/sim/machine.h"

namespace varno8 {

// Points the primitives at the machine they drive (nullptr: none).
void sim_platform_attach(sim::Machine* machine);
// The machine attached, or nullptr.
sim::Machine* sim_platform_machine();

// INT 1Ah is the machine's PCI BIOS; no other interrupt is wired in the
// simulated PC (the carry comes back set).
int sim_int86(int intno, REGS* in, REGS* out);
uint8 sim_inportb(uint16 port);
void sim_outportb(uint16 port, uint8 value);
// On the virtual clock the machine's time moves on; on the real clock the
// host sleeps.
void sim_delay(unsigned milliseconds);
// The machine's clock in microseconds, wrapping at 2^32.
uint32 sim_microseconds();
// The settings' keyboard script when they give one, else the host console.
int sim_kbhit();
int sim_getch();

// The line test's interrupt primitives (interrupt_platform.h): the card's
// interrupt output on the line the settings route it to, as a DOS handler
// on each free line sees it (src/hw/sim/irq_watch.h; sim_interrupts.cpp).
// Every line can be watched, the vector read; nothing is counted.
void sim_irq_open(uint8 reported_line, IrqAccess* access);
void sim_irq_arm(IrqLines lines);
IrqLines sim_irq_taken();
bool sim_irq_vector_readable(uint16 port);
long sim_irq_count_traffic(int channel);
void sim_irq_close();

}  // namespace varno8

#endif
