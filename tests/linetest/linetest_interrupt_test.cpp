// The line test's interrupt check in-process on the simulated PC (the
// harness's primitives, the sim PICs as varno8-diag --sim has them):
//   - the simulated card's interrupt output: level, each UART's INTR the
//     same as its IIR says, on the line the settings route it to;
//   - the diagnosis against an obviously right reference, on thousands of
//     random cards (route, reported line, dead output, stuck line,
//     Interrupt Disable, dead and missing UARTs) with known truth;
//   - afterwards every channel at IER 0 and no line asserted.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exerciser/exerciser.h"
#include "linetest/interrupt_check.h"
#include "hw/sim/machine.h"
#include "support/sim_harness.h"

namespace {

using namespace varno8;

struct Card {
    int reported = 11;  // irq=
    int route = -1;     // interrupt-line=, -1: the reported line
    bool dead = false, stuck = false, disabled = false;
    bool uart_dead[8] = {};
    bool missing[8] = {};
};

std::string setting_of(const Card& c)
{
    std::string s = "clock=virtual,irq=" + std::to_string(c.reported);
    if (c.route >= 0)
        s += ",interrupt-line=" + std::to_string(c.route);
    if (c.dead)
        s += ",interrupt=dead";
    if (c.stuck)
        s += ",interrupt=stuck";
    if (c.disabled)
        s += ",interrupt=disabled";
    for (int channel = 0; channel < 8; channel++) {
        if (c.uart_dead[channel])
            s += ",interrupt=" + std::to_string(channel + 1) + ":dead";
        if (c.missing[channel])
            s += ",missing=" + std::to_string(channel + 1);
    }
    return s;
}

const std::string ANYWHERE = "no channel's interrupt arrives anywhere: the card's interrupt output or its routing";

// What the check must say, worked out the slow and plain way: where the
// card's output really goes, whether anything can be seen there, and then
// each channel by itself. The watched lines are 3 to 15.
std::vector<std::string> reference(const Card& c)
{
    if (c.disabled)
        return {"the card's Interrupt Disable bit is set: the setting interrupt=disabled"};
    std::vector<int> answering;
    for (int channel = 0; channel < 8; channel++) {
        if (!c.missing[channel])
            answering.push_back(channel);
    }
    if (answering.empty())
        return {};
    int line = c.route >= 0 ? c.route : c.reported;
    bool reaches = !c.dead && line >= 3 && line <= 15;
    if (reaches && c.stuck && line == c.reported)
        return {"IRQ " + std::to_string(line) + " stays asserted with every UART quiet: stuck, the card or a device on it"};
    // A stuck line that is not the reported one is left alone as another
    // device's; the card's output is then seen nowhere.
    std::vector<int> alive;
    for (int channel : answering) {
        if (!c.uart_dead[channel])
            alive.push_back(channel);
    }
    if (!reaches || c.stuck || alive.empty())
        return {ANYWHERE};
    std::vector<std::string> lines;
    if (line != c.reported)
        lines.push_back("the card interrupts on IRQ " + std::to_string(line) + ", the BIOS reports " +
                        (c.reported <= 15 ? std::to_string(c.reported) : std::string("none")) +
                        ": a BIOS or routing fault");
    for (int channel : answering) {
        if (c.uart_dead[channel])
            lines.push_back("channel " + std::to_string(channel + 1) + " never interrupts, the others do: its UART");
    }
    return lines;
}

struct Checked {
    InterruptReport report;
    std::vector<std::string> faults;
    std::vector<uint8> ier;
    uint16_t lines_after;
};

void collect(void* context, int, const Text& line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line.text);
}

Checked check(const Card& c)
{
    sim::SimSettings settings;
    std::string error;
    EXPECT_TRUE(sim::parse_sim_settings(setting_of(c).c_str(), &settings, &error)) << error;
    auto machine = std::make_unique<sim::Machine>();
    sim::machine_init(machine.get(), settings);
    harness::Run record;
    harness::attach(machine.get(), &record);
    Checked out;
    EXPECT_EQ(GetPCICardInfo(), 0);
    initports();
    bool good[8];
    for (int channel = 0; channel < 8; channel++)
        good[channel] = !c.missing[channel];
    run_interrupt_check(good, &out.report);
    interrupt_faults(out.report, collect, &out.faults);
    for (int channel = 0; channel < 8; channel++)
        out.ier.push_back(machine->card.uarts[channel].ier);
    out.lines_after = sim::machine_irq_lines(machine.get());
    harness::attach(nullptr, nullptr);
    return out;
}

TEST(InterruptCheck, SimulatedFaultsAsATable)
{
    struct Case {
        const char* name;
        Card card;
        std::vector<std::string> faults;
        InterruptOutcome outcome;
    };
    Card clean;
    Card dead = clean;
    dead.dead = true;
    Card stuck = clean;
    stuck.stuck = true;
    Card uart5 = clean;
    uart5.uart_dead[4] = true;
    Card elsewhere = clean;
    elsewhere.route = 10;
    Card disabled = clean;
    disabled.disabled = true;
    Card master = clean;
    master.reported = 5;
    Card every_uart = clean;
    for (bool& d : every_uart.uart_dead)
        d = true;
    const Case cases[] = {
        {"clean", clean, {}, INTERRUPT_PASSED},
        {"on the master PIC", master, {}, INTERRUPT_PASSED},
        {"output dead", dead, {ANYWHERE}, INTERRUPT_FAILED},
        {"stuck", stuck, {"IRQ 11 stays asserted with every UART quiet: stuck, the card or a device on it"},
         INTERRUPT_FAILED},
        {"channel 5's UART", uart5, {"channel 5 never interrupts, the others do: its UART"}, INTERRUPT_FAILED},
        {"every UART", every_uart, {ANYWHERE}, INTERRUPT_FAILED},
        {"routed elsewhere", elsewhere, {"the card interrupts on IRQ 10, the BIOS reports 11: a BIOS or routing fault"},
         INTERRUPT_FAILED},
        {"Interrupt Disable", disabled, {"the card's Interrupt Disable bit is set: the setting interrupt=disabled"},
         INTERRUPT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked got = check(c.card);
        EXPECT_EQ(got.faults, c.faults);
        EXPECT_EQ(got.faults, reference(c.card));
        EXPECT_EQ(got.report.outcome, c.outcome);
        EXPECT_EQ(got.ier, std::vector<uint8>(8, 0));
        EXPECT_EQ(got.lines_after, c.card.stuck ? 1u << 11 : 0u);
        EXPECT_LT(got.report.elapsed_us, 500000u) << "the whole card within 0.5 s";
    }
}

// On a clean card each channel's interrupt came on the reported line alone
// with IIR naming THR empty, went once acknowledged, and base + 40h was
// read with channel 1 pending.
TEST(InterruptCheck, EachChannelArrivesNamesItsCauseAndStops)
{
    Checked got = check(Card());
    for (int channel = 0; channel < 8; channel++) {
        SCOPED_TRACE(channel + 1);
        const ChannelInterrupt& c = got.report.channels[channel];
        EXPECT_TRUE(c.tested);
        EXPECT_EQ(c.arrived, 1u << 11);
        EXPECT_EQ(c.iir & 0x0F, 0x02);
        EXPECT_EQ(c.still, 0u);
    }
    EXPECT_EQ(got.report.vector_channel, 0);
    EXPECT_EQ(got.report.reported_line, 11);
    EXPECT_FALSE(got.report.interrupt_disable);
}

// Thousands of random cards, each against the reference.
TEST(InterruptCheck, RandomCardsAgainstTheReference)
{
    std::mt19937 random(24);
    const int CARDS = 2000;
    int passed = 0;
    for (int n = 0; n < CARDS; n++) {
        Card c;
        const int reported_lines[] = {3, 5, 7, 9, 10, 11, 12, 15, 255};
        c.reported = reported_lines[random() % 9];
        if (random() % 3 == 0)
            c.route = (int)(random() % 16);
        c.dead = random() % 8 == 0;
        c.stuck = random() % 8 == 0;
        c.disabled = random() % 10 == 0;
        for (int channel = 0; channel < 8; channel++) {
            c.uart_dead[channel] = random() % 10 == 0;
            c.missing[channel] = random() % 12 == 0;
        }
        Checked got = check(c);
        ASSERT_EQ(got.faults, reference(c)) << setting_of(c);
        ASSERT_EQ(got.ier, std::vector<uint8>(8, 0)) << setting_of(c);
        bool any = false;
        for (bool m : c.missing)
            any = any || !m;
        ASSERT_EQ(got.report.outcome == INTERRUPT_PASSED, any && got.faults.empty()) << setting_of(c);
        passed += got.report.outcome == INTERRUPT_PASSED;
    }
    // The generator reaches both verdicts.
    EXPECT_GT(passed, CARDS / 20);
    EXPECT_LT(passed, CARDS / 2);
}

}  // namespace
