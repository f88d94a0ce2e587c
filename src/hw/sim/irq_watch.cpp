/*
 * Keeps the watched and the armed lines as bit masks; taking a line clears its armed bit, so a
 * line that stays asserted is reported once per arming.
 */
#include "irq_watch.h"

namespace varno8::sim {

uint16_t irq_watch_open(IrqWatch* watch, uint8_t reported_line)
{
    (void)reported_line;  // watched with the others, unless it is one of those
    watch->watched = (uint16_t)~IRQ_NEVER_WATCHED;
    watch->armed = 0;
    return watch->watched;
}

void irq_watch_arm(IrqWatch* watch, uint16_t lines)
{
    // After irq_watch_close the watched mask is 0, so nothing can be armed.
    watch->armed |= (uint16_t)(lines & watch->watched);
}

uint16_t irq_watch_taken(IrqWatch* watch, Machine* machine)
{
    uint16_t taken = (uint16_t)(machine_irq_lines(machine) & watch->armed);
    watch->armed &= (uint16_t)~taken;
    return taken;
}

void irq_watch_close(IrqWatch* watch)
{
    watch->watched = 0;
    watch->armed = 0;
}

}  // namespace varno8::sim
