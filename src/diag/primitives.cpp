// The platform primitives of varno8-diag. The real card is reached exactly
// as varno8 reaches it (the card checks and port access of
// src/platform/linux); the simulated one through the machine's own
// interface, as varno8-sim does. The line test reads no keys.
#include "../core/platform.h"
#include "../host/host.h"
#include "../linetest/interrupt_platform.h"
#include "../platform/linux/linux_interrupts.h"
#include "../sim/irq_watch.h"
#include "../platform/linux/linux_platform.h"
#include "diag_platform.h"

namespace varno8 {

namespace {
sim::Machine* machine = nullptr;
sim::IrqWatch watch;
}

void diag_platform_use_sim(sim::Machine* simulated)
{
    machine = simulated;
}

int int86(int intno, REGS* in, REGS* out)
{
    if (!machine)
        return linux_int86(intno, in, out);
    REGS regs = *in;
    if (intno == 0x1A)
        sim::machine_pci_bios(machine, &regs);
    else
        regs.x.cflag = 1;
    *out = regs;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    return machine ? sim::machine_io_read(machine, port) : linux_inportb(port);
}

void outportb(uint16 port, uint8 value)
{
    if (machine)
        sim::machine_io_write(machine, port, value);
    else
        linux_outportb(port, value);
}

void delay(unsigned milliseconds)
{
    if (machine && machine->clock.is_virtual)
        sim::machine_delay_ms(machine, milliseconds);
    else
        host::sleep_ms(milliseconds);
}

uint32 microseconds()
{
    if (machine)
        return (uint32)(sim::clock_now(&machine->clock) / 1000);
    return linux_microseconds();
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
    if (!machine) {
        linux_irq_open(reported_line, access);
        return;
    }
    IrqAccess sim = {IRQ_METHOD_PIC, sim::irq_watch_open(&watch, reported_line), "sim PICs", "", ": the setting interrupt=disabled"};
    *access = sim;
}

void irq_arm(IrqLines lines)
{
    if (machine)
        sim::irq_watch_arm(&watch, lines);
    else
        linux_irq_arm(lines);
}

IrqLines irq_taken()
{
    return machine ? sim::irq_watch_taken(&watch, machine) : linux_irq_taken();
}

bool irq_vector_readable(uint16 port)
{
    return machine ? true : linux_port_allowed(port);
}

long irq_count_traffic(int channel)
{
    return machine ? -1 : linux_irq_count_traffic(channel);
}

void irq_close()
{
    if (machine)
        sim::irq_watch_close(&watch);
    else
        linux_irq_close();
}

}  // namespace varno8
