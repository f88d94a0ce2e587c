// The DOS runtime on the emulator runner, in simulated time: what one
// interrupt leaves of the registers, the BIOS wait under a handler that
// changes upper halves, and VARNO8.COM ended by Ctrl-C, a lost line and too
// little memory. (The timing runs are in dosrun_runtime_timing_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/dosrun_runtime.h"

namespace {

using namespace dosrun_runtime;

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

// The runtime in a program whose data has a segment of its own
// (RTSPLIT.COM, RTCHECK linked SPLIT_DATA, with a ballast the code leaves
// no room for in one segment): DS is another segment than CS, the whole
// ballast holds what is written to it, and the runtime's paths that meet
// DS != CS (the registers an interrupt keeps, int86's stub, the BIOS wait
// under a hook of the program's own, too little memory) end as in the
// program linked all in one segment. (Ctrl-C: in DOSBox, whose keyboard
// buffer RTCHECK's BREAK fills.)
TEST(DosrunRuntimeSplit, AProgramWithItsDataApartRunsAsOneInOneSegment)
{
    RunSetup split;
    split.tail = " SPLIT";
    split.budget = 0;
    auto r = dosrun_harness::run(rtsplit(), split);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->outcome.status, 42);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->out, m,
                                  std::regex("split: data segment at PSP\\+([0-9]+) paragraphs \\(linked ([0-9]+)\\), "
                                             "BSS ends at ([0-9]+)\r\n")))
        << r->out;
    const unsigned long paragraphs = std::stoul(m[1]), bss_end = std::stoul(m[3]);
    EXPECT_EQ(m[1], m[2]) << "DS is where the link put the data";
    EXPECT_GT(paragraphs, 0u) << "DS is CS";
    EXPECT_LT(paragraphs * 16 + 0x10, 0x100 + rtsplit().size()) << "the data's first byte is in the image";
    EXPECT_GT(paragraphs * 16 + bss_end + 0x1000, 0x10000u) << "code, data and stack would fit in one segment";
    EXPECT_NE(r->out.find("split: 57344 bytes of ballast, 0 wrong\r\n"), std::string::npos) << r->out;

    // What both models run the same.
    for (const char* tail : {" REGS", " TIME NOBIOS", " TIME BIOSWAIT"}) {
        SCOPED_TRACE(tail);
        RunSetup setup = with_pit();
        setup.tail = tail;
        setup.budget = 0;
        setup.pc.clobber_registers = true;
        auto one = dosrun_harness::run(rtcheck(), setup);
        auto apart = dosrun_harness::run(rtsplit(), setup);
        ASSERT_EQ(apart->outcome.ending, Ending::exited) << apart->outcome.message;
        EXPECT_EQ(apart->outcome.status, one->outcome.status);
        EXPECT_EQ(apart->outcome.status, 42);
        EXPECT_EQ(apart->out, one->out);
        EXPECT_EQ(apart->err, one->err);
    }

    // Too little memory: the data segment, its BSS and stack counted from
    // the PSP on; with just enough, the run goes on.
    const unsigned long needed = paragraphs * 16 + bss_end + 0x1000;
    for (uint32_t kib : {(uint32_t)(needed / 1024 / 4 * 4), (uint32_t)((needed + 4095) / 4096 * 4)}) {
        SCOPED_TRACE(kib);
        RunSetup setup = split;
        setup.pc.memory_bytes = kib * 1024;
        auto small = dosrun_harness::run(rtsplit(), setup);
        ASSERT_EQ(small->outcome.ending, Ending::exited) << small->outcome.message;
        if (kib * 1024 < needed) {
            EXPECT_EQ(small->outcome.status, 2);
            EXPECT_EQ(small->out, "");
            EXPECT_EQ(small->err, "VARNO8: not enough memory: needs " + std::to_string((needed + 1023) / 1024) +
                                      " KiB, has " + std::to_string(kib) + " KiB\r\n");
        } else {
            EXPECT_EQ(small->outcome.status, 42) << small->err;
            EXPECT_EQ(small->out, r->out);
        }
    }
}

}  // namespace
