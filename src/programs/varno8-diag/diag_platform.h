// The primitives of varno8-diag: the real card through the Linux access
// of varno8, or with --sim the simulated PC of varno8-sim.
#ifndef VARNO8_PROGRAMS_VARNO8_DIAG_DIAG_PLATFORM_H
#define VARNO8_PROGRAMS_VARNO8_DIAG_DIAG_PLATFORM_H

#include "hw/sim/machine.h"

namespace varno8 {

// Every primitive goes to the machine from now on (nullptr: the real card).
void diag_platform_use_sim(sim::Machine* machine);

}  // namespace varno8

#endif
