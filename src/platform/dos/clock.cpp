// microseconds() of the DOS runtime, the clock the line test times with.
//
// The BIOS tick count (0040:006Ch), which PIT channel 0's interrupt moves
// on every 65536 clocks as the BIOS programs it, gives the whole periods;
// the count within the period gives the clocks since the last one (mode 3
// runs through the count twice a period, OUT high in the first half).
// When delay found no PIT count to read back, only the tick is left: 55 ms
// steps (and none where the PIT does not run, since it drives the tick).
// Each call adds the clocks since the last to a running count: time never
// goes back, even when the PIT has wrapped and its interrupt is not yet
// served (the tick one behind), which reads as up to one period early.
// Services used: the same PIT channel 0 read-back as delay() (delay.cpp)
// and the BIOS tick count at 0040:006Ch, read through FS.
#include "lib/platform.h"
#include "runtime.h"

namespace varno8 {

namespace {

const uint32 PIT_PERIOD_CLOCKS = 65536;

// Clocks since midnight as the tick and the PIT tell, modulo 2^32.
uint32 pit_clocks_now()
{
    uint32 ticks = dos::bios_ticks();
    dos::PitSample sample = dos::pit_sample();
    for (int tries = 0; tries < 3; tries++) {
        uint32 again = dos::bios_ticks();
        if (again == ticks)
            break;
        ticks = again;  // the tick moved during the sample: take both again
        sample = dos::pit_sample();
    }
    uint32 clocks = ticks * PIT_PERIOD_CLOCKS;
    if (dos::delay_method() != dos::WAIT_PIT || !dos::pit_status_usable(sample.status))
        return clocks;
    uint32 into = (uint16)(0 - sample.count);  // counted down from 65536
    if (dos::pit_status_two_per_clock(sample.status)) {
        into /= 2;
        if (!(sample.status & 0x80))
            into += PIT_PERIOD_CLOCKS / 2;  // OUT low: the second half
    }
    return clocks + into;
}

uint32 last_clocks;
bool clocks_started = false;
uint32 elapsed_us;
uint32 clock_remainder;  // thousandths of a clock not yet counted

}  // namespace

uint32 microseconds()
{
    if (dos::delay_method() == dos::WAIT_UNDECIDED)
        dos::choose_delay_method();
    uint32 clocks = pit_clocks_now();
    if (!clocks_started) {
        clocks_started = true;
        last_clocks = clocks;
    }
    uint32 delta = clocks - last_clocks;
    if ((int32)delta < 0 && (int32)delta > -(int32)PIT_PERIOD_CLOCKS)
        return elapsed_us;  // the tick not yet moved on: wait for it
    last_clocks = clocks;
    if ((int32)delta < 0)
        return elapsed_us;  // the tick went back (midnight): count on from here
    // 1193 clocks to the millisecond (0.015% short of the PIT's 1193.182).
    const uint32 CLOCKS_PER_MS = 1193;
    while (delta >= CLOCKS_PER_MS * 1000) {
        elapsed_us += 1000000;
        delta -= CLOCKS_PER_MS * 1000;
    }
    uint32 scaled = delta * 1000 + clock_remainder;
    elapsed_us += scaled / CLOCKS_PER_MS;
    clock_remainder = scaled % CLOCKS_PER_MS;
    return elapsed_us;
}

}  // namespace varno8
