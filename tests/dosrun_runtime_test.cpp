// The DOS runtime on the emulator runner, in simulated time: RTCHECK.COM's
// timing runs show how long each delay(1) lasts on every timer setup, and
// VARNO8.COM shows the txc time-out, Ctrl-C, a lost line and too little
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosrun_harness.h"

namespace {

using dosrun_harness::Run;
using dosrun_harness::RunSetup;
using varno8::dosrun::Ending;
using varno8::dosrun::PitKind;
using varno8::sim::Nanos;

const Nanos MS = 1000000;

const std::vector<uint8_t>& rtcheck()
{
    static const std::vector<uint8_t> image = dosrun_harness::read_file(VARNO8_DOS_CHECK_COM);
    return image;
}

const std::vector<uint8_t>& varno8_com()
{
    static const std::vector<uint8_t> image = dosrun_harness::read_file(VARNO8_COM);
    return image;
}

// The length of each delay(1) of a MARKS run: the time between one "."
// and the next (nothing else between them takes simulated time). The
// first comes before the first delay.
std::vector<Nanos> delay_lengths(const Run& r)
{
    std::vector<Nanos> marks;
    for (const dosrun_harness::Write& w : r.writes) {
        if (w.handle == 1 && w.data == ".")
            marks.push_back(w.at);
    }
    std::vector<Nanos> lengths;
    for (size_t i = 1; i < marks.size(); i++)
        lengths.push_back(marks[i] - marks[i - 1]);
    return lengths;
}

// The value after key= in RTCHECK's report line.
long report_value(const Run& r, const std::string& key)
{
    size_t at = r.out.find(" " + key + "=");
    if (at == std::string::npos)
        return -1;
    int base = key == "found" || key == "set" ? 16 : 10;
    return std::strtol(r.out.c_str() + at + key.size() + 2, nullptr, base);
}

// A PC's PIT, counting in mode 3, unless the setup says otherwise.
RunSetup with_pit()
{
    RunSetup setup;
    setup.pc.pit = PitKind::working;
    return setup;
}

std::unique_ptr<Run> timing_run(const std::string& tail, RunSetup setup = with_pit(), uint64_t budget = 0)
{
    setup.tail = " " + tail;
    setup.budget = budget;
    auto r = dosrun_harness::run(rtcheck(), setup);
    EXPECT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->outcome.status, 42);
    return r;
}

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
        {3, "TIME MODE2 MARKS", 18},
        // A resident program's 1 kHz, an odd count in mode 3, a count that
        // is no power of two.
        {3, "TIME MODE3 RELOAD=1193 MARKS", -1},
        {3, "TIME MODE2 RELOAD=1193 MARKS", -1},
        {3, "TIME MODE3 RELOAD=1001 MARKS", -1},
        {3, "TIME MODE2 RELOAD=30000 MARKS", -1},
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
        std::printf("%-30s mode %d at power-on: delay(1) from %.4f to %.4f ms\n", c.tail.c_str(),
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

TEST(DosrunRuntimeDelay, TheBiosWaitSurvivesAHandlerThatChangesUpperHalves)
{
    // With upper halves clobbered by every INT 15h, the old runtime's wait
    // loop lost its count of milliseconds and never ended.
    RunSetup setup = with_pit();
    setup.pc.clobber_registers = true;
    auto r = timing_run("TIME BIOSWAIT MARKS", setup);
    EXPECT_EQ(report_value(*r, "method"), 1);
    std::vector<Nanos> lengths = delay_lengths(*r);
    ASSERT_EQ(lengths.size(), 1000u);
    EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), MS);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), MS);
}

TEST(DosrunRuntimeInterrupts, AHandlerThatChangesUpperHalvesAndFsGsChangesNothingTheCodeKeeps)
{
    for (bool clobber : {false, true}) {
        SCOPED_TRACE(clobber ? "clobbering" : "plain");
        RunSetup setup;
        setup.pc.clobber_registers = clobber;
        setup.tail = " REGS";
        auto r = dosrun_harness::run(rtcheck(), setup);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->out,
                  "registers kept: ebx=11112222 esi=33334444 edi=55556666 ebp=77778888 esp-high=0000 fs=1234 "
                  "gs=5678\r\n== end\r\n");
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

// The registers each channel keeps, read back from the simulated card.
std::vector<int> channel_registers(varno8::sim::Machine* machine)
{
    std::vector<int> values;
    for (uint16_t channel = 0; channel < 8; channel++) {
        uint16_t base = (uint16_t)(0xD000 + 8 * channel);
        for (uint16_t offset : {1, 3, 4})  // IER, LCR, MCR
            values.push_back(varno8::sim::machine_io_read(machine, (uint16_t)(base + offset)));
        uint8_t lcr = varno8::sim::machine_io_read(machine, (uint16_t)(base + 3));
        varno8::sim::machine_io_write(machine, (uint16_t)(base + 3), (uint8_t)(lcr | 0x80));
        values.push_back(varno8::sim::machine_io_read(machine, base));              // divisor, low
        values.push_back(varno8::sim::machine_io_read(machine, (uint16_t)(base + 1)));  // and high
        varno8::sim::machine_io_write(machine, (uint16_t)(base + 3), lcr);
    }
    return values;
}

TEST(DosrunRuntimeVarno8, CtrlCEndsWith130AndLeavesTheChannelsAsEscDoes)
{
    // The same key check brings Esc in one run and Ctrl-C in the other.
    RunSetup esc;
    esc.quiet_checks = 30;
    esc.keys = {27};
    esc.budget = 0;
    RunSetup ctrl_c = esc;
    ctrl_c.keys = {3};
    auto by_esc = dosrun_harness::run(varno8_com(), esc);
    auto by_ctrl_c = dosrun_harness::run(varno8_com(), ctrl_c);
    ASSERT_EQ(by_esc->outcome.ending, Ending::exited) << by_esc->outcome.message;
    ASSERT_EQ(by_ctrl_c->outcome.ending, Ending::exited) << by_ctrl_c->outcome.message;
    EXPECT_EQ(by_esc->outcome.status, 0);
    EXPECT_EQ(by_ctrl_c->outcome.status, 130);
    EXPECT_EQ(by_ctrl_c->out, by_esc->out);
    EXPECT_EQ(by_ctrl_c->err, "");
    std::vector<int> after_esc = channel_registers(by_esc->machine.get());
    EXPECT_EQ(channel_registers(by_ctrl_c->machine.get()), after_esc);
    EXPECT_EQ(after_esc[1], 0x03) << "programmed: 8N1";
    EXPECT_EQ(after_esc[3], 0x0C) << "programmed: 9600 bit/s";
}

TEST(DosrunRuntimeVarno8, ALostLineEndsTheRunWithOneLineOnStandardErrorAndErrorlevel3)
{
    struct Case {
        const char* name;
        long (*answer)(size_t n, size_t size);
        std::string message;
    };
    const Case cases[] = {
        {"carry set", [](size_t n, size_t size) { return n == 2 ? -5L : (long)size; },
         "VARNO8: cannot write standard output: DOS error 5\r\n"},
        {"a full disk", [](size_t n, size_t size) { return n == 2 ? (long)size - 1 : (long)size; },
         "VARNO8: cannot write standard output: disk full (32 of 33 bytes written)\r\n"},
        {"nothing taken", [](size_t n, size_t size) { return n == 2 ? 0L : (long)size; },
         "VARNO8: cannot write standard output: disk full (0 of 33 bytes written)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.setting = "clock=virtual,passes=100";
        setup.budget = 0;
        setup.stdout_answer = c.answer;
        auto r = dosrun_harness::run(varno8_com(), setup);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->outcome.status, 3);
        EXPECT_EQ(r->err, c.message);
        // Nothing written after the line that was lost.
        size_t stdout_writes = 0;
        for (const dosrun_harness::Write& w : r->writes)
            stdout_writes += w.handle == 1;
        EXPECT_EQ(stdout_writes, 3u);
        EXPECT_EQ(r->writes.back().handle, 2);
    }
}

TEST(DosrunRuntimeVarno8, TooLittleMemoryEndsWithErrorlevel2BeforeTouchingAnything)
{
    for (uint32_t kib : {8u, 12u}) {
        SCOPED_TRACE(kib);
        RunSetup setup;
        setup.setting = "clock=virtual,passes=5";
        setup.pc.memory_bytes = kib * 1024;
        auto r = dosrun_harness::run(varno8_com(), setup);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->outcome.status, 2);
        EXPECT_EQ(r->out, "");
        EXPECT_EQ(r->err, "VARNO8: not enough memory: needs 13 KiB, has " + std::to_string(kib) + " KiB\r\n");
        EXPECT_EQ(varno8::sim::clock_now(&r->machine->clock), 0u) << "not one port was read or written";
    }
    // Enough: the same run as with a whole segment.
    RunSetup whole;
    whole.setting = "clock=virtual,passes=50";
    whole.budget = 0;
    RunSetup enough = whole;
    enough.pc.memory_bytes = 16 * 1024;
    auto with_whole = dosrun_harness::run(varno8_com(), whole);
    auto with_enough = dosrun_harness::run(varno8_com(), enough);
    EXPECT_EQ(with_enough->outcome.status, 0) << with_enough->outcome.message;
    EXPECT_EQ(with_enough->out, with_whole->out);
    EXPECT_EQ(with_enough->err, "");
}

}  // namespace
