// The platform primitives of varno8-sim: the core runs against a simulated
// PC instead of real hardware.
#include "../../core/platform.h"
#include "../../host/host.h"
#include "../../sim/machine.h"
#include "sim_platform.h"

namespace varno8 {

namespace {
sim::Machine* machine = nullptr;
}

void sim_platform_attach(sim::Machine* simulated)
{
    machine = simulated;
}

int int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    if (intno == 0x1A)
        sim::machine_pci_bios(machine, &regs);
    else
        regs.x.cflag = 1;  // nothing else is wired in the simulated PC
    *out = regs;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    return sim::machine_io_read(machine, port);
}

void outportb(uint16 port, uint8 value)
{
    sim::machine_io_write(machine, port, value);
}

void delay(unsigned milliseconds)
{
    if (machine->clock.is_virtual)
        sim::machine_delay_ms(machine, milliseconds);
    else
        host::sleep_ms(milliseconds);
}

uint32 microseconds()
{
    return (uint32)(sim::clock_now(&machine->clock) / 1000);
}

int kbhit()
{
    if (machine->settings.keyboard_scripted())
        return sim::key_script_kbhit(&machine->keys);
    return host::console_kbhit();
}

int getch()
{
    if (machine->settings.keyboard_scripted())
        return sim::key_script_getch(&machine->keys);
    return host::console_getch();
}

}  // namespace varno8
