// The platform primitives of varno8-sim: the core runs against a simulated
// PC instead of real hardware (sim_platform.h).
#include "lib/platform.h"
#include "sim_platform.h"

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    return sim_int86(intno, in, out);
}

uint8 inportb(uint16 port)
{
    return sim_inportb(port);
}

void outportb(uint16 port, uint8 value)
{
    sim_outportb(port, value);
}

void delay(unsigned milliseconds)
{
    sim_delay(milliseconds);
}

uint32 microseconds()
{
    return sim_microseconds();
}

int kbhit()
{
    return sim_kbhit();
}

int getch()
{
    return sim_getch();
}

}  // namespace varno8
