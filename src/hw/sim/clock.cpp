/*
 * Gives the simulation its time, counted from zero at clock_init. A virtual clock moves only when
 * a port access or one of the advance calls adds to it, so it does not depend on the host's speed;
 * a real one follows the host's monotonic clock and ignores those calls.
 */
#include "clock.h"

#include <time.h>

namespace varno8::sim {

namespace {
Nanos host_monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (Nanos)ts.tv_sec * 1000000000u + (Nanos)ts.tv_nsec;
}
}  // namespace

void clock_init(Clock* clock, bool is_virtual)
{
    clock->is_virtual = is_virtual;
    clock->virtual_now = 0;
    clock->real_origin = is_virtual ? 0 : host_monotonic();
}

Nanos clock_now(const Clock* clock)
{
    if (clock->is_virtual)
        return clock->virtual_now;
    return host_monotonic() - clock->real_origin;
}

void clock_port_access(Clock* clock)
{
    if (clock->is_virtual)
        clock->virtual_now += PORT_ACCESS_NANOS;
}

void clock_advance_ms(Clock* clock, unsigned ms)
{
    if (clock->is_virtual)
        clock->virtual_now += (Nanos)ms * NANOS_PER_MS;
}

void clock_advance_us(Clock* clock, uint32_t us)
{
    if (clock->is_virtual)
        clock->virtual_now += (Nanos)us * 1000u;
}

}  // namespace varno8::sim
