#ifndef VARNO8_PLATFORM_SIM_H
#define VARNO8_PLATFORM_SIM_H

#include "../../sim/machine.h"

namespace varno8 {

// Points the primitives at the machine they drive.
void sim_platform_attach(sim::Machine* machine);

}  // namespace varno8

#endif
