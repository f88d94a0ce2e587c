/*
 * Works out a timer channel's count, output and interrupt total from the time passed in, instead
 * of stepping a counter. The state keeps the load time, the reload value and the ticks of earlier
 * counts, and clocks_since_load turns these times into input clocks for the other helpers. A
 * control word written through pit_write stops counting until a count is loaded. pit_read gives
 * out a latched status first, then a latched count, then the live one.
 */
#include "pit8254.h"

namespace varno8::dosrun {

namespace {

const uint32_t FULL_COUNT = 65536;
const sim::Nanos NANOS_PER_SECOND = 1000000000;

// Whole input clocks since the count in force was loaded.
uint64_t clocks_since_load(const Pit* pit, sim::Nanos now)
{
    if (pit->stops_at != 0 && now > pit->stops_at)
        now = pit->stops_at;
    // Zero clocks leave the count at its reload value and add no ticks. A count loaded after
    // stops_at also ends here, since the clamped time is before loaded_at.
    if (pit->kind != PitKind::working || !pit->counting || now < pit->loaded_at)
        return 0;
    // The product can outgrow 64 bits on a long run, hence the 128-bit step. The division drops
    // any part of a clock.
    return (uint64_t)((unsigned __int128)(now - pit->loaded_at) * PIT_HZ / NANOS_PER_SECOND);
}

// The counting element, 1..65536 in modes 2 and 3, as a 16-bit read shows it.
uint16_t count_after(const Pit* pit, uint64_t clocks)
{
    uint32_t n = pit->reload;
    switch (pit->mode) {
    case 2:
        // With n = 4 the reads go 4, 3, 2, 1 and back to 4. A full count of 65536 reads as 0.
        return (uint16_t)(n - clocks % n);
    case 3:
        // The count falls by two and runs down twice per period: with n = 100, clock 10 shows 80
        // and clock 50 shows 100 again.
        return (uint16_t)(n - (2 * clocks) % n);
    case 0:
    case 4:
        // No reload in these modes: past zero the count wraps to FFFFh and keeps falling.
        return (uint16_t)((n - clocks) & 0xFFFF);
    default:  // 1 and 5 wait for a rising gate, which channel 0 never sees
        return (uint16_t)n;
    }
}

bool output_after(const Pit* pit, uint64_t clocks)
{
    uint32_t n = pit->reload;
    switch (pit->mode) {
    case 2:
        return count_after(pit, clocks) != 1;
    case 3:
        // An odd count spends its extra clock high: n = 5 gives 3 clocks high, then 2 low.
        return clocks % n < (n + 1) / 2;
    case 0:
        return clocks >= n;
    case 4:
        return clocks != n;
    default:
        return true;
    }
}

// Timer interrupts (rising edges of the output) under the count in force.
uint64_t ticks_since_load(const Pit* pit, sim::Nanos now)
{
    uint64_t clocks = clocks_since_load(pit, now);
    switch (pit->mode) {
    case 2:
    case 3:
        return clocks / pit->reload;
    case 0:
    case 4:
        return clocks >= pit->reload ? 1 : 0;
    default:
        return 0;
    }
}

// A new count takes effect at once (the 8254 would finish the period under
// way in modes 2 and 3 first).
void load_count(Pit* pit, uint32_t value, sim::Nanos now)
{
    // The old count's ticks must be added before reload and loaded_at change, or the BIOS total
    // would lose them.
    pit->ticks_before += ticks_since_load(pit, now);
    pit->reload = value == 0 ? FULL_COUNT : value;
    pit->loaded_at = now;
    pit->counting = true;
    pit->null_count = false;
}

void latch_count(Pit* pit, sim::Nanos now)
{
    if (pit->count_latched)
        return;  // the first latch holds until it is read
    pit->latched_count = pit_count(pit, now);
    pit->count_latched = true;
}

uint8_t read_count_byte(Pit* pit, uint16_t count, bool* done)
{
    *done = true;
    if (pit->access == 1)
        return (uint8_t)count;
    if (pit->access == 2)
        return (uint8_t)(count >> 8);
    // Low and high byte alternate here. After the low one done is false, so a latched count is
    // kept until its high byte is read.
    if (!pit->read_high_next) {
        pit->read_high_next = true;
        *done = false;
        return (uint8_t)count;
    }
    pit->read_high_next = false;
    return (uint8_t)(count >> 8);
}

}  // namespace

void pit_init(Pit* pit, PitKind kind, uint8_t mode, sim::Nanos now)
{
    *pit = Pit();
    pit->kind = kind;
    pit->mode = mode;
    pit->loaded_at = now;
}

uint16_t pit_count(const Pit* pit, sim::Nanos now)
{
    if (!pit->counting)
        return (uint16_t)pit->reload;
    return count_after(pit, clocks_since_load(pit, now));
}

uint8_t pit_status(const Pit* pit, sim::Nanos now)
{
    bool out = pit->counting ? output_after(pit, clocks_since_load(pit, now)) : pit->mode != 0;
    return (uint8_t)((out ? 0x80 : 0) | (pit->null_count ? 0x40 : 0) | pit->access << 4 | pit->mode << 1 |
                     (pit->bcd ? 1 : 0));
}

uint32_t pit_bios_ticks(const Pit* pit, sim::Nanos now)
{
    return (uint32_t)(pit->ticks_before + ticks_since_load(pit, now));
}

uint8_t pit_read(Pit* pit, uint16_t port, sim::Nanos now)
{
    if (pit->kind == PitKind::absent || port != PIT_PORT_COUNTER0)
        return 0xFF;
    if (pit->status_latched) {
        pit->status_latched = false;
        return pit->latched_status;
    }
    bool done;
    if (pit->count_latched) {
        uint8_t byte = read_count_byte(pit, pit->latched_count, &done);
        if (done)
            pit->count_latched = false;
        return byte;
    }
    // Without a latch each byte comes from the count at its own moment, so a low and high pair may
    // belong to different counts.
    return read_count_byte(pit, pit_count(pit, now), &done);
}

void pit_write(Pit* pit, uint16_t port, uint8_t value, sim::Nanos now)
{
    if (pit->kind == PitKind::absent)
        return;
    if (port == PIT_PORT_COUNTER0) {
        if (pit->access == 1) {
            load_count(pit, value, now);
        } else if (pit->access == 2) {
            load_count(pit, (uint32_t)value << 8, now);
        } else if (!pit->write_high_next) {
            pit->written_low = value;
            pit->write_high_next = true;
        } else {
            pit->write_high_next = false;
            load_count(pit, pit->written_low | (uint32_t)value << 8, now);
        }
        return;
    }
    if (port != PIT_PORT_CONTROL)
        return;
    uint8_t select = value >> 6;
    if (select == 3) {  // read-back; bit 1 selects channel 0, bits 5 and 4 (clear) ask for count and status
        if (!(value & 0x02))
            return;
        if (!(value & 0x20))
            latch_count(pit, now);
        if (!(value & 0x10) && !pit->status_latched) {
            pit->latched_status = pit_status(pit, now);
            pit->status_latched = true;
        }
        return;
    }
    if (select != 0)
        return;  // channels 1 and 2
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
        latch_count(pit, now);
        return;
    }
    // A new control word: counting stops until the count is written.
    pit->ticks_before += ticks_since_load(pit, now);
    pit->access = access;
    uint8_t mode = (value >> 1) & 7;
    // Modes 6 and 7 are taken as 2 and 3.
    pit->mode = mode >= 6 ? (uint8_t)(mode - 4) : mode;
    pit->bcd = (value & 1) != 0;
    // With counting off, load_count later finds zero clocks, so the ticks just added are not added
    // twice.
    pit->counting = false;
    pit->null_count = true;
    pit->write_high_next = false;
    pit->read_high_next = false;
    pit->count_latched = false;
    pit->status_latched = false;
}

}  // namespace varno8::dosrun
