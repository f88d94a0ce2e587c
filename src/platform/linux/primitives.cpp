// The platform primitives of varno8 on a Linux PC with the real card.
#include "lib/platform.h"
#include "host/host.h"
#include "linux_platform.h"

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    return linux_int86(intno, in, out);
}

uint8 inportb(uint16 port)
{
    return linux_inportb(port);
}

void outportb(uint16 port, uint8 value)
{
    linux_outportb(port, value);
}

void delay(unsigned milliseconds)
{
    host::sleep_ms(milliseconds);
}

uint32 microseconds()
{
    return linux_microseconds();
}

int kbhit()
{
    return host::console_kbhit();
}

int getch()
{
    return host::console_getch();
}

}  // namespace varno8
