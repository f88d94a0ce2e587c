// The simulated PC's primitives, once for every program that runs on it.
#include "sim_platform.h"

#include "host/host.h"

namespace varno8 {

namespace {
// Borrowed: nothing here frees it, so it must outlive its use. The delay, clock and keyboard
// functions dereference it unchecked and need a machine attached first.
sim::Machine* machine = nullptr;
}  // namespace

void sim_platform_attach(sim::Machine* simulated)
{
    machine = simulated;
}

sim::Machine* sim_platform_machine()
{
    return machine;
}

// Works on a copy, so in and out may be the same object. For other interrupts AX comes back as it
// was passed.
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

// Dividing before the cast keeps the wrap at 2^32: a clock of 4294967297000 gives 4294967297,
// returned as 1.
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

}  // namespace varno8
