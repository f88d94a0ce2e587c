// PIT channel 0 of the emulator runner, through its ports, against the
// 8254's data sheet: counts in modes 2 and 3, latches, the read-back
// command, loading counts, and the timer interrupts it would raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dosrun/pit8254.h"

namespace {

using varno8::dosrun::Pit;
using varno8::dosrun::PitKind;
using varno8::sim::Nanos;

const uint8_t READ_BACK_CHANNEL0 = 0xC2;  // latch count and status
const uint8_t LATCH_CHANNEL0 = 0x00;

// The first moment at which `clocks` whole input clocks have gone by.
Nanos at_clock(uint64_t clocks)
{
    return (Nanos)((clocks * 1000000000ull + varno8::dosrun::PIT_HZ - 1) / varno8::dosrun::PIT_HZ);
}

uint16_t read_count(Pit* pit, Nanos now)
{
    uint8_t low = varno8::dosrun::pit_read(pit, 0x40, now);
    uint8_t high = varno8::dosrun::pit_read(pit, 0x40, now);
    return (uint16_t)(low | high << 8);
}

// Control word, then the count low and high, at time `at`.
void program(Pit* pit, uint8_t control, uint16_t count, Nanos at)
{
    varno8::dosrun::pit_write(pit, 0x43, control, at);
    varno8::dosrun::pit_write(pit, 0x40, (uint8_t)count, at);
    varno8::dosrun::pit_write(pit, 0x40, (uint8_t)(count >> 8), at);
}

TEST(DosrunPit, CountsDownInModesTwoAndThree)
{
    struct Case {
        uint8_t control;  // 0 for the power-on setting in mode 3
        uint16_t count;
        uint64_t clocks;
        uint16_t expected;
    };
    const Case cases[] = {
        // Mode 3 at power-on, count 65536 (reads 0): down by two per clock.
        {0, 0, 0, 0x0000},
        {0, 0, 1, 0xFFFE},
        {0, 0, 32767, 2},
        {0, 0, 32768, 0x0000},  // half way: reloaded
        {0, 0, 32769, 0xFFFE},
        // Mode 2, count 65536: down by one, 1 is the last count.
        {0x34, 0, 1, 0xFFFF},
        {0x34, 0, 65535, 1},
        {0x34, 0, 65536, 0x0000},
        {0x34, 0, 65537, 0xFFFF},
        // 1 kHz as a resident program may set it.
        {0x34, 1193, 0, 1193},
        {0x34, 1193, 1192, 1},
        {0x34, 1193, 1193, 1193},
        {0x36, 1192, 595, 2},
        {0x36, 1192, 596, 1192},
        // Mode 3 with an odd count: the halves alternate between odd and even.
        {0x36, 1193, 596, 1},
        {0x36, 1193, 597, 1192},
        {0x36, 1193, 1193, 1193},
        // Modes 6 and 7 are 2 and 3.
        {0x3C, 100, 30, 70},
        {0x3E, 100, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << std::hex << int(c.control) << std::dec << " count "
                                        << c.count << " after " << c.clocks << " clocks");
        Pit pit;
        varno8::dosrun::pit_init(&pit, PitKind::working, 3, 0);
        const Nanos start = 5000;
        if (c.control)
            program(&pit, c.control, c.count, start);
        Nanos when = (c.control ? start : 0) + at_clock(c.clocks);
        EXPECT_EQ(read_count(&pit, when), c.expected);
        EXPECT_EQ(varno8::dosrun::pit_count(&pit, when), c.expected);
    }
}

TEST(DosrunPit, ReadBackGivesStatusThenTheCountLatchedTogether)
{
    for (uint8_t mode : {2, 3}) {
        SCOPED_TRACE(int(mode));
        Pit pit;
        varno8::dosrun::pit_init(&pit, PitKind::working, mode, 0);
        varno8::dosrun::pit_write(&pit, 0x43, READ_BACK_CHANNEL0, at_clock(10));
        // Time goes on; the latched values do not.
        uint8_t status = varno8::dosrun::pit_read(&pit, 0x40, at_clock(500));
        uint16_t count = read_count(&pit, at_clock(900));
        // OUT high, count loaded, low-then-high access, the mode, binary.
        EXPECT_EQ(status, 0x80 | 0x30 | mode << 1);
        EXPECT_EQ(count, mode == 2 ? 65536 - 10 : 65536 - 20);
        // Latches used up: the live count again.
        EXPECT_EQ(read_count(&pit, at_clock(1000)), mode == 2 ? 65536 - 1000 : 65536 - 2000);
    }
}

TEST(DosrunPit, LatchesHoldUntilReadAndASecondLatchWaits)
{
    Pit pit;
    varno8::dosrun::pit_init(&pit, PitKind::working, 2, 0);
    varno8::dosrun::pit_write(&pit, 0x43, LATCH_CHANNEL0, at_clock(100));
    varno8::dosrun::pit_write(&pit, 0x43, LATCH_CHANNEL0, at_clock(200));  // ignored: one is held
    EXPECT_EQ(read_count(&pit, at_clock(300)), 65536 - 100);
    // Read back only the status: the count keeps running meanwhile.
    varno8::dosrun::pit_write(&pit, 0x43, 0xE2, at_clock(400));
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(400)), 0xB4);
    EXPECT_EQ(read_count(&pit, at_clock(700)), 65536 - 700);
    // A counter latch between the two bytes of a live read: the flip-flop
    // goes on with the high byte of the latched count.
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(0x10000 - 0x1234)), 0x34);
    varno8::dosrun::pit_write(&pit, 0x43, LATCH_CHANNEL0, at_clock(0x10000 - 0x5678));
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(0x10000 - 0x0001)), 0x56);
    EXPECT_EQ(read_count(&pit, at_clock(0x10000 - 0x0102)), 0x0102);
}

TEST(DosrunPit, AControlWordStopsCountingUntilItsCountIsWritten)
{
    Pit pit;
    varno8::dosrun::pit_init(&pit, PitKind::working, 3, 0);
    varno8::dosrun::pit_write(&pit, 0x43, 0x34, at_clock(50));
    varno8::dosrun::pit_write(&pit, 0x43, READ_BACK_CHANNEL0, at_clock(60));
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(60)) & 0x7F, 0x40 | 0x30 | 2 << 1) << "null count";
    uint16_t held = read_count(&pit, at_clock(60));
    EXPECT_EQ(read_count(&pit, at_clock(5000)), held);
    varno8::dosrun::pit_write(&pit, 0x40, 0xE8, at_clock(6000));  // 1000, low byte first
    EXPECT_EQ(read_count(&pit, at_clock(6100)), held) << "not counting on half a count";
    const Nanos loaded = at_clock(7000);
    varno8::dosrun::pit_write(&pit, 0x40, 0x03, loaded);
    EXPECT_EQ(read_count(&pit, loaded), 1000);
    EXPECT_EQ(read_count(&pit, loaded + at_clock(250)), 750);
    varno8::dosrun::pit_write(&pit, 0x43, READ_BACK_CHANNEL0, loaded + at_clock(250));
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, loaded + at_clock(250)), 0xB4) << "loaded";
}

TEST(DosrunPit, OneByteAccessModesAndTheOtherModes)
{
    Pit pit;
    varno8::dosrun::pit_init(&pit, PitKind::working, 3, 0);
    // Low byte only: count 200 in mode 2; reads give the low byte each time.
    varno8::dosrun::pit_write(&pit, 0x43, 0x14, 0);
    varno8::dosrun::pit_write(&pit, 0x40, 200, 0);
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(50)), 150);
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(60)), 140);
    // High byte only: 0x0300.
    varno8::dosrun::pit_write(&pit, 0x43, 0x24, 0);
    varno8::dosrun::pit_write(&pit, 0x40, 0x03, 0);
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x40, at_clock(0x100)), 0x02);
    // Mode 0 counts on through 0; mode 1 waits for a gate edge for ever.
    program(&pit, 0x30, 100, 0);
    EXPECT_EQ(read_count(&pit, at_clock(101)), 0xFFFF);
    program(&pit, 0x32, 100, 0);
    EXPECT_EQ(read_count(&pit, at_clock(5000)), 100);
    // Channels 1 and 2 and their ports are not there.
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x42, 0), 0xFF);
    EXPECT_EQ(varno8::dosrun::pit_read(&pit, 0x43, 0), 0xFF);
}

TEST(DosrunPit, TicksAreTheTimerInterruptsSoFar)
{
    Pit pit;
    varno8::dosrun::pit_init(&pit, PitKind::working, 3, 0);
    EXPECT_EQ(varno8::dosrun::pit_bios_ticks(&pit, at_clock(65535)), 0u);
    EXPECT_EQ(varno8::dosrun::pit_bios_ticks(&pit, at_clock(10 * 65536)), 10u);
    // About 18.2 a second at the BIOS's rate.
    EXPECT_EQ(varno8::dosrun::pit_bios_ticks(&pit, 1000000000), 18u);
    // 1 kHz from 10 periods on: the count so far stays.
    Nanos switched = at_clock(10 * 65536);
    program(&pit, 0x34, 1193, switched);
    EXPECT_EQ(varno8::dosrun::pit_bios_ticks(&pit, switched + at_clock(1193 * 250)), 260u);
}

TEST(DosrunPit, StuckStoppedAndAbsentTimers)
{
    Pit stuck;
    varno8::dosrun::pit_init(&stuck, PitKind::stuck, 3, 0);
    varno8::dosrun::pit_write(&stuck, 0x43, READ_BACK_CHANNEL0, 1000);
    EXPECT_EQ(varno8::dosrun::pit_read(&stuck, 0x40, 1000), 0xB6) << "looks like a working one";
    EXPECT_EQ(read_count(&stuck, 1000), read_count(&stuck, 5000000));
    EXPECT_EQ(varno8::dosrun::pit_bios_ticks(&stuck, 5000000000ull), 0u);

    Pit stopping;
    varno8::dosrun::pit_init(&stopping, PitKind::working, 2, 0);
    stopping.stops_at = at_clock(300);
    EXPECT_EQ(read_count(&stopping, at_clock(200)), 65536 - 200);
    EXPECT_EQ(read_count(&stopping, at_clock(300)), 65536 - 300);
    EXPECT_EQ(read_count(&stopping, at_clock(90000)), 65536 - 300);

    Pit absent;
    varno8::dosrun::pit_init(&absent, PitKind::absent, 3, 0);
    varno8::dosrun::pit_write(&absent, 0x43, READ_BACK_CHANNEL0, 0);
    EXPECT_EQ(varno8::dosrun::pit_read(&absent, 0x40, 0), 0xFF);
    EXPECT_EQ(read_count(&absent, 0), 0xFFFF);
}

}  // namespace
