// varno8-sim: the exerciser on a simulated PC with a simulated card. The
// simulated hardware is chosen by VARNO8_SIM (see settings.h); the
// exerciser itself reads no arguments.
#include <cstdlib>
#include <string>

#include "exerciser/exerciser.h"
#include "host/host.h"
#include "hw/sim/machine.h"
#include "platform/sim/sim_platform.h"

int main(int, char**)
{
    varno8::host::set_program_name("varno8-sim");

    varno8::sim::SimSettings settings;
    std::string error;
    if (!varno8::sim::parse_sim_settings(std::getenv("VARNO8_SIM"), &settings, &error))
        varno8::host::fail(varno8::host::EXIT_BAD_SETUP, "%s", error.c_str());

    static varno8::sim::Machine machine;
    varno8::sim::machine_init(&machine, settings);
    varno8::sim_platform_attach(&machine);

    // A scripted keyboard leaves the terminal's own settings alone.
    varno8::host::console_open(!settings.keyboard_scripted());
    int status = varno8::main();
    varno8::host::console_restore();
    return status;
}
