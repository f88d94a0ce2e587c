// The DOS runtime on PCs the runner models beside its 386 with a plain
// BIOS: an 8086 or 286, on which the start-up must stop with one line
// before its first 386 instruction, and BIOS waits (INT 15h AH=86h) whose
// carry says something else than what they did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dosrun_runtime.h"

namespace {

using namespace dosrun_runtime;
using varno8::dosrun::Cpu;

TEST(DosrunOldPc, ProgramsOnAnOlderCpuThanThe386StopWithOneLineAndStatusTwo)
{
    struct Case {
        const char* what;
        Cpu cpu;
    };
    for (const Case& c : {Case{"8086", Cpu::i8086}, Case{"80286", Cpu::i286}}) {
        for (const std::vector<uint8_t>* program : {&varno8_com(), &rtcheck()}) {
            SCOPED_TRACE(std::string(c.what) + (program == &rtcheck() ? ", RTCHECK.COM" : ", VARNO8.COM"));
            RunSetup setup;
            setup.pc.cpu = c.cpu;
            auto r = dosrun_harness::run(*program, setup);
            // A fault here is a 386 instruction run before the check.
            ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
            EXPECT_EQ(r->outcome.status, 2);
            EXPECT_EQ(r->err, "VARNO8: needs a 386 or later processor\r\n");
            EXPECT_EQ(r->out, "");
        }
    }
}

// The model itself: without the check, the first 32-bit prefix is a fault.
TEST(DosrunOldPc, TheModelStopsAtThe386sOperandSizePrefix)
{
    // pushf / pop ax / mov eax,0 / mov ax,4C00h / int 21h
    const std::vector<uint8_t> program = {0x9C, 0x58, 0x66, 0xB8, 0, 0, 0, 0, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    RunSetup setup;
    setup.pc.cpu = Cpu::i8086;
    auto r = dosrun_harness::run(program, setup);
    EXPECT_EQ(r->outcome.ending, Ending::fault);
    EXPECT_NE(r->outcome.message.find("a 386 instruction on an 8086"), std::string::npos) << r->outcome.message;
    setup.pc.cpu = Cpu::i386;
    r = dosrun_harness::run(program, setup);
    EXPECT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
}

// delay() told to take the BIOS wait (RTCHECK's BIOSWAIT), on a PIT that
// keeps the BIOS tick count. Bochs's BIOS waits and returns carry set: the
// runtime sees by the tick count that it waited (one check of 165 ms, in
// the first delay) and keeps using it. A BIOS without the wait that
// returns the caller's flags untouched reads as no wait, because the
// runtime sets carry before the call.
TEST(DosrunOldPc, TheBiosWaitIsJudgedByWhatItDidNotOnlyByItsCarry)
{
    struct Case {
        const char* name;
        bool bios_wait, sets_carry, keeps_flags;
        int method;
        Nanos first_longest, longest;  // the first delay(1), every later one
    };
    const Case cases[] = {
        {"waits, carry clear", true, false, false, 1, MS, MS},
        {"waits, carry set", true, true, false, 1, 167 * MS, MS},
        {"no wait, carry set", false, false, false, 3, 0, 0},
        {"no wait, flags as the caller left them", false, false, true, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.pc.pit = PitKind::working;
        setup.pc.bios_wait = c.bios_wait;
        setup.pc.bios_wait_sets_carry = c.sets_carry;
        setup.pc.bios_wait_missing_keeps_flags = c.keeps_flags;
        auto r = timing_run("TIME BIOSWAIT MARKS", setup, 50000000);
        EXPECT_EQ(report_value(*r, "method"), c.method) << r->out;
        std::vector<Nanos> lengths = delay_lengths(*r);
        ASSERT_EQ(lengths.size(), 1000u);
        EXPECT_LE(lengths[0], c.first_longest);
        EXPECT_GE(lengths[0], c.method == 1 ? MS : 0);
        EXPECT_EQ(*std::min_element(lengths.begin() + 1, lengths.end()), c.method == 1 ? MS : 0);
        EXPECT_EQ(*std::max_element(lengths.begin() + 1, lengths.end()), c.longest);
    }
}

}  // namespace
