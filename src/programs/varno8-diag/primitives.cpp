// The platform primitives of varno8-diag. The real card is reached exactly
// as varno8 reaches it (the card checks and port access of
// src/platform/linux); the simulated one as varno8-sim reaches it
// (src/platform/sim/sim_platform.h). Each primitive only picks one of the
// two. The line test reads no keys.
#include "lib/platform.h"
#include "host/host.h"
#include "linetest/interrupt_platform.h"
#include "platform/linux/linux_interrupts.h"
#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_platform.h"
#include "diag_platform.h"

namespace varno8 {

namespace {
bool on_sim()
{
    return sim_platform_machine() != nullptr;
}
}  // namespace

void diag_platform_use_sim(sim::Machine* simulated)
{
    sim_platform_attach(simulated);
}

int int86(int intno, REGS* in, REGS* out)
{
    return on_sim() ? sim_int86(intno, in, out) : linux_int86(intno, in, out);
}

uint8 inportb(uint16 port)
{
    return on_sim() ? sim_inportb(port) : linux_inportb(port);
}

void outportb(uint16 port, uint8 value)
{
    if (on_sim())
        sim_outportb(port, value);
    else
        linux_outportb(port, value);
}

void delay(unsigned milliseconds)
{
    if (on_sim())
        sim_delay(milliseconds);
    else
        host::sleep_ms(milliseconds);
}

uint32 microseconds()
{
    return on_sim() ? sim_microseconds() : linux_microseconds();
}

// The exerciser's loop, linked with its driver, is never run here.
int kbhit()
{
    return 0;
}

int getch()
{
    return 27;
}

// The card's interrupt: on the simulated PC its lines as a DOS handler
// sees them; on Linux what the kernel offers (linux_interrupts.h).
void irq_open(uint8 reported_line, IrqAccess* access)
{
    if (on_sim())
        sim_irq_open(reported_line, access);
    else
        linux_irq_open(reported_line, access);
}

void irq_arm(IrqLines lines)
{
    if (on_sim())
        sim_irq_arm(lines);
    else
        linux_irq_arm(lines);
}

IrqLines irq_taken()
{
    return on_sim() ? sim_irq_taken() : linux_irq_taken();
}

bool irq_vector_readable(uint16 port)
{
    return on_sim() ? sim_irq_vector_readable(port) : linux_port_allowed(port);
}

long irq_count_traffic(int channel)
{
    return on_sim() ? sim_irq_count_traffic(channel) : linux_irq_count_traffic(channel);
}

void irq_close()
{
    if (on_sim())
        sim_irq_close();
    else
        linux_irq_close();
}

}  // namespace varno8
