// The line test's interrupt primitives on the simulated PC, for the
// programs that run the line test in-process on a machine (varno8-diag
// --sim, the tests): what a DOS handler on each watched line does, on the
// machine's interrupt lines. A line is taken when it is asserted while
// armed, and is then masked until armed again, as the handler masks it.
#ifndef VARNO8_HW_SIM_IRQ_WATCH_H
#define VARNO8_HW_SIM_IRQ_WATCH_H

#include <cstdint>

#include "linetest/interrupt_platform.h"
#include "machine.h"

namespace varno8::sim {

struct IrqWatch {
    uint16_t watched;
    uint16_t armed;
};

// Every line but the timer's, the keyboard's and the cascade (IRQ 0, 1
// and 2) is free on the simulated PC and watched, as on DOS.
uint16_t irq_watch_open(IrqWatch* watch, uint8_t reported_line);
void irq_watch_arm(IrqWatch* watch, uint16_t lines);
uint16_t irq_watch_taken(IrqWatch* watch, Machine* machine);
void irq_watch_close(IrqWatch* watch);

}  // namespace varno8::sim

#endif
