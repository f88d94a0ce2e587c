// Channel 0 of the PC's 8254 timer (ports 40h and 43h) on the simulated
// machine's clock: what a program that times itself from the PIT reads,
// and the BIOS tick count its interrupt would have kept (0040:006Ch).
//
// Modelled: the control word (access mode, mode, BCD bit), loading a count
// (low, high or low then high byte), the counter latch command, the
// read-back command (count and status), the live count, modes 2 and 3 as
// the BIOS runs them (mode 3 counts down by two per clock), 0 and 4 as a
// 16-bit down counter, 1 and 5 as waiting for a gate edge that never
// comes. Channels 1 and 2 are not modelled (their ports stay an empty
// bus). Counting runs at 1193182 Hz of simulated time.
#ifndef VARNO8_TOOLS_DOSRUN_PIT8254_H
#define VARNO8_TOOLS_DOSRUN_PIT8254_H

#include <cstdint>

#include "hw/sim/clock.h"

namespace varno8::dosrun {

const uint32_t PIT_HZ = 1193182;
const uint16_t PIT_PORT_COUNTER0 = 0x40;
const uint16_t PIT_PORT_CONTROL = 0x43;

// What stands in channel 0's place.
enum class PitKind {
    working,  // counts in simulated time
    stuck,    // answers like a working one, but its count never moves
    absent,   // nothing decodes the ports: reads give FFh
};

struct Pit {
    PitKind kind = PitKind::working;
    // From this time on (if not 0) the counter stops where it is, as a
    // timer that stops advancing in some virtual machines.
    sim::Nanos stops_at = 0;
    // The control word in force.
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    uint8_t mode = 3;    // 0..5
    bool bcd = false;
    // The count counting from loaded_at; 1..65536 (a 0 written is 65536).
    uint32_t reload = 65536;
    sim::Nanos loaded_at = 0;
    bool counting = true;     // false between a control word and its count
    bool null_count = false;  // a count written but not yet counting
    uint64_t ticks_before = 0;  // BIOS ticks counted under earlier counts
    // Loading a count in low-then-high access.
    bool write_high_next = false;
    uint8_t written_low = 0;
    // Reading: the latches and the low/high flip-flop.
    bool count_latched = false;
    uint16_t latched_count = 0;
    bool status_latched = false;
    uint8_t latched_status = 0;
    bool read_high_next = false;
};

// Channel 0 as the BIOS leaves it: the given mode (2 or 3), count 65536,
// low-then-high access, counting since now.
void pit_init(Pit* pit, PitKind kind, uint8_t mode, sim::Nanos now);

// The ports 40h and 43h (reading 43h gives FFh, as on the 8254).
uint8_t pit_read(Pit* pit, uint16_t port, sim::Nanos now);
void pit_write(Pit* pit, uint16_t port, uint8_t value, sim::Nanos now);

// The count and the status byte as a read-back would give them now.
uint16_t pit_count(const Pit* pit, sim::Nanos now);
uint8_t pit_status(const Pit* pit, sim::Nanos now);

// Timer interrupts since power-on: the BIOS tick count at 0040:006Ch.
uint32_t pit_bios_ticks(const Pit* pit, sim::Nanos now);

}  // namespace varno8::dosrun

#endif
