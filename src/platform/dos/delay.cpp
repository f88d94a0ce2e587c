// delay() of the DOS runtime: PIT channel 0, else the BIOS wait.
//
// Timed from PIT channel 0, which every PC has and which runs at 1193182 Hz
// whatever the BIOS, a resident program or a virtual machine made of it:
// the 8254's read-back gives its mode with the count, so the decrement per
// clock is known (mode 3: 2, mode 2: 1). The reload value cannot be read;
// it is taken as the largest count seen in this wait, which is never more
// than the true reload, so a wrap is never over-counted and a wait is
// never shorter than asked; one poll after a wrap it is within one poll
// interval of the truth. A wait ends at the first poll past its length, a
// few microseconds late. The BIOS wait (INT 15h AH=86h) is only the
// fallback: on real BIOSes it runs from the RTC's 1024 Hz interrupt, so a
// 1 ms wait lasts about 2 ms.
#include "dos.h"

namespace varno8 {

using dos::CARRY;
using dos::IntRegs;
using dos::regs_with_ax;

dos::PitSample dos::pit_sample()
{
    uint16 count, status;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movw $0x43, %%dx\n\t"
        "movb $0xC2, %%al\n\t"  // read-back: latch count and status of channel 0
        "outb %%al, %%dx\n\t"
        "movb $0x40, %%dl\n\t"
        "inb %%dx, %%al\n\t"
        "movb %%al, %%cl\n\t"  // status
        "inb %%dx, %%al\n\t"
        "movb %%al, %%ch\n\t"  // count, low byte
        "inb %%dx, %%al\n\t"   // count, high byte
        "movb %%al, %%ah\n\t"
        "movb %%ch, %%al\n\t"
        "popfw"
        : "=a"(count), "=c"(status)
        :
        : "dx", "cc", "memory");
    PitSample sample = {(uint8)status, count};
    return sample;
}

namespace {

const uint32 PIT_HZ = 1193182;
// Polls in a row with the same count after which the PIT counts as stopped
// (a real 8254 changes between any two polls). Bounds every wait.
const unsigned PIT_STALL_POLLS = 1000;
// Waits are timed in chunks this long so every sum fits 32 bits.
const unsigned CHUNK_MS = 1000;

// The status bits that say how channel 0 counts (OUT and null count left out).
const uint8 PIT_SETUP_BITS = 0x3F;
const uint8 PIT_LOBYTE_HIBYTE = 0x30;
const uint8 PIT_BCD = 0x01;
const uint8 PIT_MODE_2_OR_3 = 0x04;  // mode 2, 3, 6 or 7 (6 and 7 are 2 and 3)
const uint8 PIT_MODE_ODD = 0x02;     // mode 3 or 7: two per clock

// An empty bus reads FFh, which the BCD bit already rules out.
bool pit_usable(uint8 setup)
{
    return (setup & PIT_LOBYTE_HIBYTE) == PIT_LOBYTE_HIBYTE && !(setup & PIT_BCD) && (setup & PIT_MODE_2_OR_3);
}

unsigned pit_decrements_per_clock(uint8 setup)
{
    return (setup & PIT_MODE_ODD) ? 2 : 1;
}

// Waits milliseconds (at most CHUNK_MS) on the PIT. False when the PIT is
// unusable or stopped; *clocks_left is then what is still to be waited.
bool pit_wait(unsigned milliseconds, uint32* clocks_left)
{
    uint32 needed = ((uint32)milliseconds * PIT_HZ + 999) / 1000;
    uint32 elapsed = 0;
    dos::PitSample sample = dos::pit_sample();
    uint8 setup = sample.status & PIT_SETUP_BITS;
    uint16 last = sample.count;
    uint16 reload = sample.count;  // the largest count seen
    unsigned stalls = 0;
    bool usable = pit_usable(setup);
    while (usable && elapsed < needed) {
        sample = dos::pit_sample();
        if ((sample.status & PIT_SETUP_BITS) != setup) {
            // Reprogrammed meanwhile: go on counting from here, in the new mode.
            setup = sample.status & PIT_SETUP_BITS;
            usable = pit_usable(setup);
            last = reload = sample.count;
            stalls++;
            continue;
        }
        if (sample.count == last) {
            usable = ++stalls < PIT_STALL_POLLS;
            continue;
        }
        stalls = 0;
        if (sample.count > reload)
            reload = sample.count;
        uint32 decrements = sample.count < last ? (uint32)(last - sample.count)
                                                : (uint32)last + reload - sample.count;  // wrapped
        elapsed += decrements / pit_decrements_per_clock(setup);
        last = sample.count;
    }
    *clocks_left = elapsed < needed ? needed - elapsed : 0;
    return elapsed >= needed;
}

// Set once a BIOS is seen to wait although it returns carry set (Bochs's
// does): its carry then means nothing.
bool bios_carry_means_nothing = false;

// INT 15h AH=86h; true when it returned carry clear.
bool bios_wait_call(uint32 microseconds)
{
    IntRegs r = regs_with_ax(0x8600);
    r.cx = (uint16)(microseconds >> 16);
    r.dx = (uint16)microseconds;
    // Carry set first: a BIOS that does not know AH=86h may return with the
    // caller's flags untouched, and that must read as "no such service".
    r.flags = CARRY;
    dos::interrupt(0x15, &r);
    return !(r.flags & CARRY);
}

// Whether AH=86h waits whatever its carry says: three ticks (165 ms) asked
// for, and the tick count must move by two at least. Without the wait it
// moves by one at most; a tick count that does not move reads as no wait.
bool bios_waits_despite_carry()
{
    const uint32 TICKS_PER_DAY = 0x1800B0;  // the BIOS starts again from 0 at midnight
    uint32 start = dos::bios_ticks();
    bios_wait_call(165000);
    uint32 end = dos::bios_ticks();
    uint32 moved = end >= start ? end - start : end + TICKS_PER_DAY - start;
    return moved >= 2;
}

// True when the BIOS waited; false when it lacks the service.
bool bios_wait(uint32 microseconds)
{
    if (bios_wait_call(microseconds) || bios_carry_means_nothing)
        return true;
    bios_carry_means_nothing = bios_waits_despite_carry();
    return bios_carry_means_nothing;
}

// A PIT that counts: sane status and a count that moves within the stall
// bound. Asked once, at start-up, before anything touches the card, so
// what the question costs shifts the whole run alike.
bool pit_counts()
{
    dos::PitSample first = dos::pit_sample();
    if (!pit_usable(first.status & PIT_SETUP_BITS))
        return false;
    for (unsigned poll = 0; poll < PIT_STALL_POLLS; poll++) {
        if (dos::pit_sample().count != first.count)
            return true;
    }
    return false;
}

dos::WaitMethod wait_method = dos::WAIT_UNDECIDED;

}  // namespace

void dos::choose_delay_method()
{
    wait_method = pit_counts() ? WAIT_PIT : WAIT_BIOS;
}

dos::WaitMethod dos::delay_method()
{
    return wait_method;
}

void dos::set_delay_method(WaitMethod method)
{
    wait_method = method;
}

bool dos::pit_status_usable(uint8 status)
{
    return pit_usable(status & PIT_SETUP_BITS);
}

bool dos::pit_status_two_per_clock(uint8 status)
{
    return pit_decrements_per_clock(status & PIT_SETUP_BITS) == 2;
}

void delay(unsigned milliseconds)
{
    if (wait_method == dos::WAIT_UNDECIDED)
        dos::choose_delay_method();
    while (milliseconds > 0) {
        unsigned chunk = milliseconds < CHUNK_MS ? milliseconds : CHUNK_MS;
        milliseconds -= chunk;
        uint32 untimed_us = (uint32)chunk * 1000;
        if (wait_method == dos::WAIT_PIT) {
            uint32 clocks_left;
            if (pit_wait(chunk, &clocks_left))
                continue;
            // For good: the rest of this wait and every later one.
            wait_method = dos::WAIT_BIOS;
            untimed_us = (clocks_left * 1000 + 1192) / 1193;
        }
        // A BIOS without the service leaves no way to wait: the run goes on.
        if (wait_method == dos::WAIT_BIOS && untimed_us > 0 && !bios_wait(untimed_us))
            wait_method = dos::WAIT_NONE;
    }
}

}  // namespace varno8
