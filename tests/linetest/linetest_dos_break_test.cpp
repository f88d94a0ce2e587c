// V8DIAG.COM and Ctrl-C, in-process on the emulator runner's library. The
// line test makes no DOS call, so DOS raises a Ctrl-C or Ctrl-Break typed
// at any time during it at V8DIAG's first console status call, the one
// right after the test: a break "just before the first status call" is a
// break typed anywhere in the test, the internal loopback included. It
// must end the run with errorlevel 130 and one line, no result, and every
// UART as an uninterrupted run leaves it (as the exerciser programs it).
#include <string>

#include <gtest/gtest.h>

#include "lib/uart_registers.h"
#include "tools/dosrun/pic8259.h"
#include "support/dosrun_harness.h"

namespace {

const char STOPPED_LINE[] = "V8DIAG: stopped by Ctrl-C; the channels are left as VARNO8 programs them\r\n";

std::unique_ptr<dosrun_harness::Run> run_diag(const std::string& setting, uint64_t break_at,
                                              uint8_t master_mask = 0xB8, uint8_t slave_mask = 0xFF)
{
    dosrun_harness::RunSetup setup;
    setup.setting = setting;
    setup.budget = 0;
    setup.pc.pit = varno8::dosrun::PitKind::working;
    setup.pc.break_at_status_call = break_at;
    setup.pc.pic_masks[0] = master_mask;
    setup.pc.pic_masks[1] = slave_mask;
    return dosrun_harness::run(dosrun_harness::read_file(VARNO8_DIAG_COM), setup);
}

TEST(DosLineTestBreak, ABreakDuringTheTestWaitsForTheChannelsToBeLeftRight)
{
    for (std::string setting : {"clock=virtual", "clock=virtual,no-fifo=3,line=2:dsr"}) {
        SCOPED_TRACE(setting);
        auto whole = run_diag(setting, 0);
        auto stopped = run_diag(setting, 1);
        ASSERT_EQ(whole->outcome.ending, varno8::dosrun::Ending::exited) << whole->outcome.message;
        ASSERT_EQ(stopped->outcome.ending, varno8::dosrun::Ending::exited) << stopped->outcome.message;
        EXPECT_NE(whole->out, "");
        EXPECT_EQ(stopped->outcome.status, 130);
        EXPECT_EQ(stopped->out, "");
        EXPECT_EQ(stopped->err, STOPPED_LINE);
        // Both well past anything still on its way.
        varno8::sim::machine_delay_ms(whole->machine.get(), 100);
        varno8::sim::machine_delay_ms(stopped->machine.get(), 100);
        for (int channel = 0; channel < 8; channel++) {
            SCOPED_TRACE("channel " + std::to_string(channel + 1));
            for (auto* m : {whole->machine.get(), stopped->machine.get()})
                varno8::sim::card_advance(&m->card, varno8::sim::clock_now(&m->clock));
            const varno8::sim::Uart& a = whole->machine->card.uarts[channel];
            const varno8::sim::Uart& b = stopped->machine->card.uarts[channel];
            EXPECT_EQ(b.divisor, 12);
            EXPECT_EQ(b.lcr, varno8::LCR_8N1);
            EXPECT_EQ(b.mcr, varno8::MCR_DTR | varno8::MCR_RTS | varno8::MCR_OUT2);
            EXPECT_EQ(a.divisor, b.divisor);
            EXPECT_EQ(a.ier, b.ier);
            EXPECT_EQ(a.fcr, b.fcr);
            EXPECT_EQ(a.lcr, b.lcr);
            EXPECT_EQ(a.mcr, b.mcr);
            EXPECT_EQ(a.scr, b.scr);
            EXPECT_EQ(a.lsr_errors, b.lsr_errors);
            EXPECT_EQ(a.msr & 0xF0, b.msr & 0xF0);
            EXPECT_EQ(a.rx.count, b.rx.count);
            EXPECT_EQ(a.tx.count, b.tx.count);
        }
    }
}

// The interrupt check leaves the PC as it found it, whatever the card does
// and with a Ctrl-C during the test: both PICs' masks as the BIOS left
// them (no other line disturbed), no vector of a line left pointing into
// V8DIAG, every channel at IER 0.
TEST(DosLineTestBreak, TheInterruptCheckLeavesThePicsAndVectorsAsTheyWere)
{
    for (std::string fault : {"", "interrupt=stuck", "interrupt=dead", "interrupt-line=5", "interrupt-line=10",
                              "irq=5", "interrupt=3:dead"}) {
        for (uint64_t break_at : {0, 1}) {
            if (break_at && fault != "" && fault != "interrupt=stuck")
                continue;  // a Ctrl-C on a clean card and a storming one
            SCOPED_TRACE(fault + (break_at ? " with a Ctrl-C" : ""));
            auto run = run_diag("clock=virtual" + (fault.empty() ? "" : "," + fault), break_at);
            ASSERT_EQ(run->outcome.ending, varno8::dosrun::Ending::exited) << run->outcome.message;
            EXPECT_EQ(run->outcome.status, break_at ? 130 : fault.empty() || fault == "irq=5" ? 0 : 1) << run->out;
            EXPECT_EQ(run->outcome.pic_masks[0], varno8::dosrun::PIC_MASTER_BIOS_MASK);
            EXPECT_EQ(run->outcome.pic_masks[1], varno8::dosrun::PIC_SLAVE_BIOS_MASK);
            for (uint8_t vector : run->outcome.vectors_set)
                EXPECT_FALSE((vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77))
                    << "INT " << std::hex << (int)vector << " left set";
            for (int channel = 0; channel < 8; channel++)
                EXPECT_EQ(run->machine->card.uarts[channel].ier, 0) << "channel " << channel + 1;
        }
    }
}

// Lines other programs use (open at the start) are left alone: never
// watched, their masks as they were. The card's own line is watched even
// when open (a driver of the card's), and left open again.
TEST(DosLineTestBreak, TheInterruptCheckDisturbsNoOtherLine)
{
    struct Case {
        const char* what;
        std::string setting;
        uint8_t master, slave;
        int status;
        std::string fault;  // the last line but the verdict
    };
    const Case cases[] = {
        {"IRQ 10 in use, the card on 11", "clock=virtual", 0xB8, 0xFB, 0, ""},
        {"IRQ 5 and 12 in use, the card on 11", "clock=virtual", 0x98, 0xEF, 0, ""},
        {"the card's own line open", "clock=virtual", 0xB8, 0xF7, 0, ""},
        {"the card on IRQ 7, its BIOS's line open", "clock=virtual,irq=7", 0x38, 0xFF, 0, ""},
        {"the card really on IRQ 5, IRQ 12 in use", "clock=virtual,interrupt-line=5", 0xB8, 0xEF, 1,
         "the card interrupts on IRQ 5, the BIOS reports 11: a BIOS or routing fault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = run_diag(c.setting, 0, c.master, c.slave);
        ASSERT_EQ(run->outcome.ending, varno8::dosrun::Ending::exited) << run->outcome.message;
        EXPECT_EQ(run->outcome.status, c.status) << run->out;
        EXPECT_EQ(run->outcome.pic_masks[0], c.master);
        EXPECT_EQ(run->outcome.pic_masks[1], c.slave);
        for (uint8_t vector : run->outcome.vectors_set)
            EXPECT_FALSE((vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77))
                << "INT " << std::hex << (int)vector << " left set";
        // Not even for a while: only the free lines' vectors and the card's.
        int reported = c.setting.find("irq=7") != std::string::npos ? 7 : 11;
        for (int line = 0; line < 16; line++) {
            int vector = line < 8 ? 0x08 + line : 0x70 + line - 8;
            bool open = !((line < 8 ? c.master >> line : c.slave >> (line - 8)) & 1);
            bool may = line >= 3 && (!open || line == reported);
            EXPECT_EQ(run->outcome.vectors_ever_set[vector], may) << "IRQ " << line;
        }
        if (!c.fault.empty()) {
            EXPECT_NE(run->out.find(c.fault), std::string::npos) << run->out;
        }
    }
}

}  // namespace
