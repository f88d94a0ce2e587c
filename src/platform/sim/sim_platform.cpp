// The simulated PC's primitives, once for every program that runs on it.
#include "sim_platform.h"

#include "../../host/host.h"
#include "../../sim/irq_watch.h"

namespace varno8 {

namespace {
sim::Machine* machine = nullptr;
sim::IrqWatch watch;
}  // namespace

void sim_platform_attach(sim::Machine* simulated)
{
    machine = simulated;
}

sim::Machine* sim_platform_machine()
{
    return machine;
}

int sim_int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    if (intno == 0x1A)
        sim::machine_pci_bios(machine, &regs);
    else
        regs.x.cflag = 1;
    *out = regs;
    return out->x.ax;
}

uint8 sim_inportb(uint16 port)
{
    return sim::machine_io_read(machine, port);
}

void sim_outportb(uint16 port, uint8 value)
{
    sim::machine_io_write(machine, port, value);
}

void sim_delay(unsigned milliseconds)
{
    if (machine->clock.is_virtual)
        sim::machine_delay_ms(machine, milliseconds);
    else
        host::sleep_ms(milliseconds);
}

uint32 sim_microseconds()
{
    return (uint32)(sim::clock_now(&machine->clock) / 1000);
}

int sim_kbhit()
{
    if (machine->settings.keyboard_scripted())
        return sim::key_script_kbhit(&machine->keys);
    return host::console_kbhit();
}

int sim_getch()
{
    if (machine->settings.keyboard_scripted())
        return sim::key_script_getch(&machine->keys);
    return host::console_getch();
}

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
    return sim::irq_watch_taken(&watch, machine);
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
