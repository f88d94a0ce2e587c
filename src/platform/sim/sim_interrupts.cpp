// The line test's interrupt primitives on the simulated PC (sim_platform.h),
// apart from the others: varno8-sim, which runs no line test, links none of
// them.
#include "hw/sim/irq_watch.h"
#include "sim_platform.h"

namespace varno8 {

namespace {
sim::IrqWatch watch;
}  // namespace

void sim_irq_open(uint8 reported_line, IrqAccess* access)
{
    IrqAccess sim = {IRQ_METHOD_PIC, sim::irq_watch_open(&watch, reported_line), "sim PICs", "", ": the setting interrupt=disabled"};
    *access = sim;
}

void sim_irq_arm(IrqLines lines)
{
    sim::irq_watch_arm(&watch, lines);
}

IrqLines sim_irq_taken()
{
    return sim::irq_watch_taken(&watch, sim_platform_machine());
}

bool sim_irq_vector_readable(uint16)
{
    return true;
}

long sim_irq_count_traffic(int)
{
    return -1;  // not IRQ_METHOD_COUNTED
}

void sim_irq_close()
{
    sim::irq_watch_close(&watch);
}

}  // namespace varno8
