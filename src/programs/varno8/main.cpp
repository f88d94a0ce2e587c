// varno8: the exerciser on a Linux PC with the real card. It reads the PCI
// view from sysfs and reaches the ports through /dev/port; like every
// platform of the exerciser it reads no arguments.
#include "exerciser/exerciser.h"
#include "host/host.h"
#include "platform/linux/linux_platform.h"

int main(int, char**)
{
    varno8::host::set_program_name("varno8");
    varno8::linux_platform_configure("/sys", "/dev/port", "/proc");
    varno8::host::console_open();
    int status = varno8::main();
    varno8::host::console_restore();
    return status;
}
