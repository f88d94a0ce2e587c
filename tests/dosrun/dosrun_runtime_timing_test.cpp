// The DOS runtime's delay() on the emulator runner's PIT, in simulated
// time: RTCHECK.COM's timing runs show how long each delay(1) lasts on
// every timer setup, and VARNO8.COM shows the txc time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/dosrun_runtime.h"

namespace {

using namespace dosrun_runtime;

TEST(DosrunRuntimeDelay, EachMillisecondLastsAtLeastOneAndAtMostTwoPercentMore)
{
    struct Case {
        uint8_t power_on_mode;
        std::string tail;
        long ticks;  // the BIOS ticks of the thousand; -1 when the rate is not the BIOS's
    };
    const Case cases[] = {
        {3, "TIME MARKS", 18},
        {2, "TIME MARKS", 18},
        // A resident program's 1 kHz, an odd count in mode 3, a count that
        // is no power of two.
        {3, "TIME MODE3 RELOAD=1193 MARKS", -1},
        {3, "TIME MODE2 RELOAD=1193 MARKS", -1},
        {3, "TIME MODE3 RELOAD=1001 MARKS", -1},
        {3, "TIME MODE2 RELOAD=30000 NOBIOS MARKS", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.power_on_mode) << " at power-on, " << c.tail);
        RunSetup setup = with_pit();
        setup.pc.pit_mode = c.power_on_mode;
        auto r = timing_run(c.tail, setup);
        EXPECT_EQ(report_value(*r, "method"), 2) << r->out;
        if (c.ticks >= 0) {
            EXPECT_EQ(report_value(*r, "ticks"), c.ticks) << r->out;
        }
        std::vector<Nanos> lengths = delay_lengths(*r);
        ASSERT_EQ(lengths.size(), 1000u);
        Nanos shortest = *std::min_element(lengths.begin(), lengths.end());
        Nanos longest = *std::max_element(lengths.begin(), lengths.end());
        EXPECT_GE(shortest, MS);
        EXPECT_LE(longest, MS + MS / 50);
        std::printf("%-37s mode %d at power-on: delay(1) from %.4f to %.4f ms\n", c.tail.c_str(),
                    c.power_on_mode, shortest / 1e6, longest / 1e6);
    }
}

TEST(DosrunRuntimeDelay, WithoutACountingPitTheBiosWaitsAndWithoutThatNothingHangs)
{
    struct Case {
        const char* name;
        PitKind pit;
        Nanos stops_at;
        bool bios_wait;
        int method;
        Nanos shortest;  // a delay(1), at least
        Nanos longest;   // and at most
    };
    const Case cases[] = {
        {"no PIT", PitKind::absent, 0, true, 1, MS, MS},
        {"a PIT that never moves", PitKind::stuck, 0, true, 1, MS, MS},
        // Stopping half way: the wait under way stalls 1000 polls (4 ms
        // here) and then the BIOS waits the rest.
        {"a PIT that stops", PitKind::working, 500 * MS, true, 1, MS, 6 * MS},
        {"no PIT and no BIOS wait", PitKind::absent, 0, false, 3, 0, 0},
        {"a PIT that stops and no BIOS wait", PitKind::working, 500 * MS, false, 3, 0, 5 * MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.pc.pit = c.pit;
        setup.pc.pit_stops_at = c.stops_at;
        setup.pc.bios_wait = c.bios_wait;
        auto r = timing_run("TIME MARKS", setup, 50000000);  // a wait that hangs runs out of instructions
        EXPECT_EQ(report_value(*r, "method"), c.method) << r->out;
        std::vector<Nanos> lengths = delay_lengths(*r);
        ASSERT_EQ(lengths.size(), 1000u);
        EXPECT_GE(*std::min_element(lengths.begin(), lengths.end()), c.shortest);
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), c.longest);
    }
}

// The Tx lines' times: txc gives up on a dead channel after 1000 delays.
std::vector<Nanos> tx_line_times(const Run& r)
{
    std::vector<Nanos> times;
    for (const dosrun_harness::Write& w : r.writes) {
        if (w.handle == 1 && w.data.rfind("Tx channel ", 0) == 0)
            times.push_back(w.at);
    }
    return times;
}

TEST(DosrunRuntimeTxc, GivesUpAfterAboutOneSecondOnEveryTimer)
{
    struct Case {
        const char* name;
        PitKind pit;
        uint8_t mode;
    };
    const Case cases[] = {
        {"PIT in mode 3", PitKind::working, 3},
        {"PIT in mode 2", PitKind::working, 2},
        {"the BIOS wait", PitKind::absent, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.setting = "clock=virtual,passes=2,dead=1,dead=2,dead=3,dead=4,dead=5,dead=6,dead=7,dead=8";
        setup.budget = 0;
        setup.pc.pit = c.pit;
        setup.pc.pit_mode = c.mode;
        auto r = dosrun_harness::run(varno8_com(), setup);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->outcome.status, 0);
        std::vector<Nanos> times = tx_line_times(*r);
        ASSERT_EQ(times.size(), 2u);
        for (size_t i = 1; i < times.size(); i++) {
            Nanos timeout = times[i] - times[i - 1];
            // 1000 delays, 1000 status reads and eight receive polls.
            EXPECT_GE(timeout, 1000 * MS);
            EXPECT_LE(timeout, 1025 * MS);
            std::printf("txc time-out, %s: %.4f s\n", c.name, timeout / 1e9);
        }
    }
}

}  // namespace
