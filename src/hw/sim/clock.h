// The simulated machine's sense of time, in nanoseconds since power-on.
//
// Real time follows the host's monotonic clock. Virtual time moves only when
// the program does something: each port access costs one bus cycle and
// delay(ms) costs exactly ms milliseconds, so a run reproduces exactly.
#ifndef VARNO8_HW_SIM_CLOCK_H
#define VARNO8_HW_SIM_CLOCK_H

#include <cstdint>

namespace varno8::sim {

typedef uint64_t Nanos;

const Nanos NANOS_PER_MS = 1000000;
// One ISA-speed bus cycle.
const Nanos PORT_ACCESS_NANOS = 1000;

struct Clock {
    bool is_virtual;
    Nanos virtual_now;
    Nanos real_origin;  // host monotonic time at power-on
};

void clock_init(Clock* clock, bool is_virtual);
Nanos clock_now(const Clock* clock);
// Accounts for one port access (virtual time only).
void clock_port_access(Clock* clock);
// Moves virtual time on by ms milliseconds; real time needs no help.
void clock_advance_ms(Clock* clock, unsigned ms);
void clock_advance_us(Clock* clock, uint32_t us);

}  // namespace varno8::sim

#endif
