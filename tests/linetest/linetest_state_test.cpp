// The line test in-process on the simulated card: afterwards every UART is
// as initports alone leaves a freshly powered card (registers, FIFOs,
// transmitter, latched errors, the modem lines), so the exerciser run next
// sees what it would alone; and a run of the exerciser after it passes as
// on a fresh card. The platform primitives are the harness's.
#include <string>

#include <gtest/gtest.h>

#include "lib/rand.h"
#include "exerciser/exerciser.h"
#include "linetest/linetest.h"
#include "hw/sim/machine.h"
#include "support/sim_harness.h"

namespace {

using namespace varno8;

// What the exerciser can see of a UART, a while after the last access.
struct Seen {
    uint16 divisor;
    uint8 ier, fcr, lcr, mcr, scr, lsr, inputs;
    int rx_count, tx_count;
    bool shifting;
};

Seen seen(sim::Machine* m, int channel)
{
    sim::card_advance(&m->card, sim::clock_now(&m->clock));
    const sim::Uart& u = m->card.uarts[channel];
    return {u.divisor, u.ier, u.fcr, u.lcr, u.mcr, u.scr, u.lsr_errors, (uint8)(u.msr & 0xF0), u.rx.count,
            u.tx.count, u.shifting};
}

void expect_same(const Seen& a, const Seen& b, int channel)
{
    SCOPED_TRACE("channel " + std::to_string(channel + 1));
    EXPECT_EQ(a.divisor, b.divisor);
    EXPECT_EQ(a.ier, b.ier);
    EXPECT_EQ(a.fcr, b.fcr);
    EXPECT_EQ(a.lcr, b.lcr);
    EXPECT_EQ(a.mcr, b.mcr);
    EXPECT_EQ(a.scr, b.scr);
    EXPECT_EQ(a.lsr, b.lsr);
    EXPECT_EQ(a.inputs, b.inputs);
    EXPECT_EQ(a.rx_count, b.rx_count);
    EXPECT_EQ(a.tx_count, b.tx_count);
    EXPECT_EQ(a.shifting, b.shifting);
}

sim::SimSettings settings_of(const std::string& text)
{
    sim::SimSettings settings;
    std::string error;
    EXPECT_TRUE(sim::parse_sim_settings(text.c_str(), &settings, &error)) << error;
    return settings;
}

TEST(LineTestState, AfterTheTestEachUartIsAsInitportsLeavesAFreshCard)
{
    for (std::string setting : {"clock=virtual", "clock=virtual,plug=pairs", "clock=virtual,plug=open,no-fifo=3",
                                "clock=virtual,uart-clock=14745600,line=2:dsr"}) {
        SCOPED_TRACE(setting);
        static sim::Machine tested, fresh;
        sim::machine_init(&tested, settings_of(setting));
        sim::machine_init(&fresh, settings_of(setting));
        harness::Run record;
        harness::attach(&tested, &record);
        static CardReport report;
        run_line_test(wiring_loopback(), &report);
        ASSERT_EQ(report.card_status, 0);
        harness::attach(&fresh, &record);
        GetPCICardInfo();
        initports();
        // Both well past anything still on its way.
        sim::machine_delay_ms(&tested, 100);
        sim::machine_delay_ms(&fresh, 100);
        for (int channel = 0; channel < 8; channel++)
            expect_same(seen(&tested, channel), seen(&fresh, channel), channel);
    }
    harness::attach(nullptr, nullptr);
}

// The exerciser after the line test prints what it prints on a fresh card.
TEST(LineTestState, TheExerciserAfterTheTestRunsAsAlone)
{
    // The line test reads no keys: Esc comes at the exerciser's 300th look.
    static sim::Machine after_test, alone;
    sim::machine_init(&after_test, settings_of("clock=virtual,passes=300"));
    sim::machine_init(&alone, settings_of("clock=virtual,passes=300"));
    harness::Run line_test;
    harness::attach(&after_test, &line_test);
    static CardReport report;
    run_line_test(wiring_loopback(), &report);
    ASSERT_EQ(line_test_status(report), 0);
    std::string runs[2];
    sim::Machine* machines[2] = {&after_test, &alone};
    for (int i = 0; i < 2; i++) {
        harness::Run run;
        harness::attach(machines[i], &run);
        rand_restart();
        txcount = rxcount = 0;
        varno8::main();
        runs[i] = run.output;
    }
    harness::attach(nullptr, nullptr);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0].find("Rx channel"), std::string::npos);
}

// Random mixtures of the card's faults (a fixed seed, so every run is the
// same): whatever the mixture, the test ends within 3 s of the card's time,
// every line fits 80 columns, each planted fault shows in its own column,
// a card without one passes, and the card is left as initports leaves it.
TEST(LineTestState, RandomFaultMixtures)
{
    uint32 seed = 12345;
    auto next = [&seed](uint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* const signals[] = {"cts", "dsr", "dcd"};
    for (int round = 0; round < 40; round++) {
        std::string setting = "clock=virtual";
        bool dead[8] = {}, missing[8] = {}, no_fifo[8] = {}, broken_line[8] = {};
        bool any = false;
        uint32 uart_clock = 1843200;
        int faults = (int)next(4);
        for (int i = 0; i < faults; i++) {
            int channel = (int)next(8);
            switch (next(5)) {
            case 0: dead[channel] = true; setting += ",dead=" + std::to_string(channel + 1); break;
            case 1: missing[channel] = true; setting += ",missing=" + std::to_string(channel + 1); break;
            case 2: no_fifo[channel] = true; setting += ",no-fifo=" + std::to_string(channel + 1); break;
            case 3:
                broken_line[channel] = true;
                setting += ",line=" + std::to_string(channel + 1) + ":" + signals[next(3)];
                break;
            default: uart_clock = 921600 * (1 + next(16)); continue;
            }
            any = true;
        }
        if (uart_clock != 1843200) {
            setting += ",uart-clock=" + std::to_string(uart_clock);
            any = true;
        }
        SCOPED_TRACE(setting);
        static sim::Machine tested, fresh;
        sim::machine_init(&tested, settings_of(setting));
        sim::machine_init(&fresh, settings_of(setting));
        harness::Run record;
        harness::attach(&tested, &record);
        static CardReport report;
        run_line_test(wiring_loopback(), &report);
        record = harness::Run();
        print_line_test(report, "loopback");
        const std::string& output = record.output;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            EXPECT_LE(end - start, 80u) << output.substr(start, end - start);
            start = end + 1;
        }
        EXPECT_LT(report.elapsed_us, 3000000u);
        EXPECT_EQ(line_test_status(report), any ? 1 : 0) << output;
        for (int c = 0; c < 8; c++) {
            const ChannelReport& ch = report.channels[c];
            if (missing[c]) {
                EXPECT_EQ(ch.present, CHECK_FAILED) << c;
                continue;
            }
            EXPECT_EQ(ch.present, CHECK_PASSED) << c;
            EXPECT_EQ(ch.fifo, no_fifo[c] ? CHECK_FAILED : CHECK_PASSED) << c;
            EXPECT_EQ(ch.internal_data.outcome, dead[c] ? CHECK_FAILED : CHECK_PASSED) << c;
            if (!dead[c]) {
                EXPECT_EQ(ch.external_lines.outcome, broken_line[c] ? CHECK_FAILED : CHECK_PASSED) << c;
            }
        }
        harness::attach(&fresh, &record);
        GetPCICardInfo();
        initports();
        sim::machine_delay_ms(&tested, 100);
        sim::machine_delay_ms(&fresh, 100);
        for (int channel = 0; channel < 8; channel++) {
            if (!missing[channel])
                expect_same(seen(&tested, channel), seen(&fresh, channel), channel);
        }
    }
    harness::attach(nullptr, nullptr);
}

}  // namespace
