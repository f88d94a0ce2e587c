// The line test's own logic on the fake platform: a small 16550 model in
// the fake port space, faults planted in it one at a time, the clock under
// the test's control; and the pure parts (the wiring grammar, what it
// takes and what it refuses and why; the clock advice).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "exerciser/exerciser.h"
#include "support/fake_platform.h"
#include "linetest/linetest.h"

namespace {

using namespace varno8;

const uint16 BASE = 0x300;

// Eight UARTs that send with no line time, like an emulator's: whatever is
// written to THR is at once in its receiver (in loopback) or the receiver
// the plug names; the modem inputs off the connector are whatever
// line_inputs says (an emulator's fixed CTS, DSR and DCD, by default).
struct FakeCard {
    struct Uart {
        uint8 ier = 0, lcr = 0, mcr = 0, scr = 0, fcr = 0, dll = 0, dlm = 0;
        std::vector<uint8> rx;
        uint8 line_inputs = MSR_CTS | MSR_DSR | MSR_DCD;
        // Planted faults.
        uint8 scratch_stuck_high = 0;  // bits that always read 1
        bool lsr_reads_ff = false;
        uint8 iir_fifo_bits = IIR_FIFO_WORKING;
        bool transmitter_stuck = false;
        bool absent = false;
    };
    Uart uarts[8];
    int plug_to[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

FakeCard* card = nullptr;

uint8 card_read(uint16 port)
{
    int channel = (port - BASE) / 8, reg = (port - BASE) % 8;
    if (port < BASE || channel >= 8 || card->uarts[channel].absent)
        return 0xFF;
    FakeCard::Uart& u = card->uarts[channel];
    switch (reg) {
    case REG_DATA: {
        if (u.lcr & LCR_DLAB)
            return u.dll;
        if (u.rx.empty())
            return 0;
        uint8 b = u.rx.front();
        u.rx.erase(u.rx.begin());
        return b;
    }
    case REG_IIR:
        return (uint8)(0x01 | ((u.fcr & FCR_ENABLE) ? u.iir_fifo_bits : 0));
    case REG_LCR: return u.lcr;
    case REG_MCR: return u.mcr;
    case REG_LSR: {
        if (u.lsr_reads_ff)
            return 0xFF;
        uint8 lsr = u.rx.empty() ? 0 : LSR_DATA_READY;
        if (!u.transmitter_stuck)
            lsr |= LSR_THR_EMPTY | LSR_TX_EMPTY;
        return lsr;
    }
    case REG_MSR:
        if (u.mcr & MCR_LOOP)
            return (uint8)(((u.mcr & MCR_RTS) ? MSR_CTS : 0) | ((u.mcr & MCR_DTR) ? MSR_DSR : 0) |
                           ((u.mcr & MCR_OUT1) ? MSR_RI : 0) | ((u.mcr & MCR_OUT2) ? MSR_DCD : 0));
        return u.line_inputs;
    case REG_SCR: return (uint8)(u.scr | u.scratch_stuck_high);
    default: return u.ier;
    }
}

void card_write(uint16 port, uint8 value)
{
    int channel = (port - BASE) / 8, reg = (port - BASE) % 8;
    if (port < BASE || channel >= 8 || card->uarts[channel].absent)
        return;
    FakeCard::Uart& u = card->uarts[channel];
    switch (reg) {
    case REG_DATA:
        if (u.lcr & LCR_DLAB) {
            u.dll = value;
        } else if (!u.transmitter_stuck) {
            int to = (u.mcr & MCR_LOOP) ? channel : card->plug_to[channel];
            if (to >= 0 && card->uarts[to].rx.size() < 16)
                card->uarts[to].rx.push_back(value);
        }
        break;
    case REG_IER:
        if (u.lcr & LCR_DLAB)
            u.dlm = value;
        else
            u.ier = value;
        break;
    case REG_FCR:
        u.fcr = value;
        if (value & FCR_CLEAR_RX)
            u.rx.clear();
        break;
    case REG_LCR: u.lcr = value; break;
    case REG_MCR: u.mcr = value; break;
    case REG_SCR: u.scr = value; break;
    default: break;
    }
}

// The PCI BIOS with the card at BASE (BAR2), or with no card.
void pci_bios(bool card_there)
{
    fake::state().int86_handler = [card_there](int, REGS* r) {
        uint16 function = r->x.ax;
        r->h.ah = 0;
        if (function == 0xB102) {
            if (!card_there)
                r->h.ah = 0x86;
            r->x.bx = 0x0108;
        } else if (function == 0xB10A) {
            r->x.cx = r->x.di == 0x18 ? (uint16)(BASE | 1) : 0;
        } else if (function == 0xB108) {
            r->h.cl = 11;
        }
    };
}

// A plug on every connector: each channel's inputs follow its own
// outputs at the time its MSR is read.
void inputs_follow_outputs()
{
    fake::state().port_reader = [](uint16 port) -> uint8 {
        int channel = (port - BASE) / 8;
        if (port >= BASE && channel < 8) {
            FakeCard::Uart& u = card->uarts[channel];
            u.line_inputs =
                (uint8)(((u.mcr & MCR_RTS) ? MSR_CTS : 0) | ((u.mcr & MCR_DTR) ? MSR_DSR | MSR_DCD : 0));
        }
        return card_read(port);
    };
}

class LineTestCore : public ::testing::Test {
protected:
    FakeCard fake_card;
    CardReport report;

    void SetUp() override
    {
        fake::reset();
        card = &fake_card;
        fake::state().port_reader = card_read;
        fake::state().port_writer = card_write;
        fake::state().us_per_access = 1;
        pci_bios(true);
    }

    std::string run(const Wiring& wiring = wiring_loopback())
    {
        run_line_test(wiring, &report);
        fake::state().output.clear();
        print_line_test(report, "loopback");
        return fake::state().output;
    }

    static std::vector<std::string> faults(const std::string& out)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        int n = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            std::string line = out.substr(start, end - start);
            // The interrupt check's lines aside: this fake platform sees none.
            if (n++ >= 11 && line.compare(0, 4, "PASS") != 0 && line.compare(0, 4, "FAIL") != 0 &&
                line.compare(0, 9, "interrupt") != 0)
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }
};

// What QEMU's 16550s show: the UART passes, the rate is no rate, and the
// connector's inputs are on whatever the outputs do.
TEST_F(LineTestCore, AnEmulatedUartSendsWithNoLineTimeAndItsInputsStayOn)
{
    std::string out = run();
    EXPECT_EQ(line_test_status(report), 1);
    for (int c = 0; c < 8; c++) {
        const ChannelReport& ch = report.channels[c];
        EXPECT_EQ(ch.present, CHECK_PASSED);
        EXPECT_EQ(ch.fifo, CHECK_PASSED);
        EXPECT_EQ(ch.internal_data.outcome, CHECK_PASSED);
        EXPECT_EQ(ch.internal_lines.outcome, CHECK_PASSED);
        EXPECT_EQ(ch.external_data.outcome, CHECK_PASSED);
        EXPECT_EQ(ch.external_lines.outcome, CHECK_FAILED);
        EXPECT_EQ(ch.external_lines.stuck_on, PAIR_RTS_CTS | PAIR_DTR_DSR | PAIR_DTR_DCD);
        EXPECT_EQ(ch.rate.outcome, RATE_NO_LINE_TIME);
    }
    std::vector<std::string> lines = faults(out);
    ASSERT_EQ(lines.size(), 8u * 4) << out;
    EXPECT_EQ(lines[0], "channel 1, plug: CTS on with RTS off (DB9 8, DB25 5)");
    EXPECT_EQ(lines[3], "channel 1, UART: sends with no line time (an emulated UART): no rate");
}

// A platform that sees no interrupts: the check is not made, its refusal
// is one fault however many lines it takes (the rest say what to do), in
// the table's count and the JSON's alike, and the verdict is FAIL.
TEST_F(LineTestCore, ARefusedInterruptCheckIsOneFaultOfAsManyLinesAsItTakes)
{
    fake::state().irq_refusal = "interrupt: not checked: none here\n  do this\n  then that\n";
    std::string out = run();
    EXPECT_EQ(report.interrupt.outcome, INTERRUPT_NOT_MADE);
    EXPECT_EQ(line_test_status(report), 1);
    EXPECT_NE(out.find("\ninterrupt: not checked here (see below)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ninterrupt: not checked: none here\n  do this\n  then that\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFAIL: 33 faults ("), std::string::npos) << out;  // 32 of QEMU-like UARTs, and this one
    EXPECT_EQ(fake::state().irq_opened, 1);
    EXPECT_EQ(fake::state().irq_closed, 1);
    fake::state().output.clear();
    print_line_test_json(report, "loopback");
    const std::string& json = fake::state().output;
    EXPECT_NE(json.find("\"fault_count\": 33,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"text\": \"  then that\"}"), std::string::npos) << json;
}

// The same UART under a slow or busy emulator: every access takes 100 us,
// so the burst lasts as long as a real one at some 100,000 bit/s; its
// transmitter is still never seen busy, and that is no rate.
TEST_F(LineTestCore, AnEmulatedUartOnABusyHostStillSendsWithNoLineTime)
{
    fake::state().us_per_access = 100;
    inputs_follow_outputs();
    run();
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(report.channels[c].rate.outcome, RATE_NO_LINE_TIME) << c;
}

TEST_F(LineTestCore, InputsThatFollowTheOutputsPassTheExternalLines)
{
    inputs_follow_outputs();
    run();
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(report.channels[c].external_lines.outcome, CHECK_PASSED) << c;
}

// Each UART fault is found by the check meant for it, named, and stops
// the checks after it on that channel only.
TEST_F(LineTestCore, UartFaultsEachNamed)
{
    fake_card.uarts[0].scratch_stuck_high = 0x01;
    fake_card.uarts[1].lsr_reads_ff = true;
    fake_card.uarts[2].iir_fifo_bits = 0x80;
    fake_card.uarts[3].iir_fifo_bits = 0x00;
    fake_card.uarts[4].transmitter_stuck = true;
    fake_card.uarts[5].absent = true;
    std::string out = run();
    std::vector<std::string> lines = faults(out);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("channel 1, UART: scratch register wrote 0xAA, read 0xAB: replace the UART")) << out;
    EXPECT_TRUE(has("channel 2, UART: line status reads 0xFF: replace the UART")) << out;
    EXPECT_TRUE(has("channel 3, UART: its FIFO does not work (IIR 0x81): fit a 16550A")) << out;
    EXPECT_TRUE(has("channel 4, UART: no FIFO, it answers as a 16450: fit a 16550")) << out;
    EXPECT_TRUE(has("channel 5, UART: transmitter stuck, took 0 of 16 bytes: replace the UART")) << out;
    EXPECT_TRUE(has("channel 6, UART: nothing answers at port 0328 (reads 0xFF): replace the card")) << out;
    EXPECT_EQ(report.channels[0].internal_data.outcome, CHECK_NOT_MADE);
    EXPECT_EQ(report.channels[2].internal_data.outcome, CHECK_PASSED);  // a FIFO fault goes on, a byte at a time
    EXPECT_EQ(report.channels[4].external_data.outcome, CHECK_NOT_MADE);
    EXPECT_EQ(report.channels[4].rate.outcome, RATE_NOT_MADE);
    EXPECT_EQ(report.channels[6].internal_data.outcome, CHECK_PASSED);
}

// Every channel the test touched ends as initports leaves it, its receiver
// empty and its scratch value back.
TEST_F(LineTestCore, LeavesEveryChannelAsTheExerciserProgramsIt)
{
    for (int c = 0; c < 8; c++)
        fake_card.uarts[c].scr = (uint8)(0x40 + c);
    fake_card.uarts[3].transmitter_stuck = true;
    run();
    for (int c = 0; c < 8; c++) {
        const FakeCard::Uart& u = fake_card.uarts[c];
        EXPECT_EQ(u.dll, 12) << c;
        EXPECT_EQ(u.dlm, 0) << c;
        EXPECT_EQ(u.lcr, 0x03) << c;
        EXPECT_EQ(u.ier, 0x00) << c;
        EXPECT_EQ(u.mcr, 0x0B) << c;
        EXPECT_EQ(u.fcr, 0xD1) << c;
        EXPECT_EQ(u.scr, 0x40 + c) << c;
        EXPECT_TRUE(u.rx.empty()) << c;
    }
}

TEST_F(LineTestCore, NoCardTouchesNoPort)
{
    pci_bios(false);
    run_line_test(wiring_loopback(), &report);
    EXPECT_NE(report.card_status, 0);
    EXPECT_TRUE(fake::state().accesses.empty());
}

// A transmitter that never empties and a clock that only the accesses
// move: every wait ends, and the card is done within 3 s of that clock.
TEST_F(LineTestCore, EveryWaitIsBounded)
{
    for (FakeCard::Uart& u : fake_card.uarts)
        u.transmitter_stuck = true;
    run();
    EXPECT_LT(report.elapsed_us, 3000000u);
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(report.channels[c].internal_data.outcome, CHECK_FAILED);
}

// A clock that never moves is said once, and the run still ends.
TEST_F(LineTestCore, AClockThatDoesNotMoveIsNoRate)
{
    fake::state().us_per_access = 0;
    inputs_follow_outputs();
    std::string out = run();
    std::vector<std::string> lines = faults(out);
    int said = 0;
    for (const std::string& line : lines)
        said += line == "bit rate not measured: the platform's clock does not move";
    EXPECT_EQ(said, 1) << out;
    EXPECT_EQ(report.channels[0].rate.outcome, RATE_NO_CLOCK);
}

TEST_F(LineTestCore, ACoarseClockIsNoRate)
{
    // 55 ms steps, as a PC whose PIT does not count: about one step in
    // 55,000 accesses.
    fake::state().us_per_access = 0;
    long accesses = 0;
    fake::state().port_reader = [&accesses](uint16 port) {
        if (++accesses % 1000 == 0)
            fake::state().now_us += 54925;
        return card_read(port);
    };
    run();
    EXPECT_EQ(report.channels[0].rate.outcome, RATE_NO_CLOCK);
    EXPECT_EQ(report.channels[0].rate.clock_step_us, 54925u);
}

// On Linux the clock counts microseconds: a step seen as large is the
// time a register poll takes, and is named so, without DOS's PIT.
TEST_F(LineTestCore, ASlowPollOnLinuxIsNamedAsThePoll)
{
    fake::state().us_per_access = 217;
    inputs_follow_outputs();
    std::string out = run();
    EXPECT_EQ(report.channels[0].rate.outcome, RATE_NO_CLOCK);
    std::vector<std::string> lines = faults(out);
    int said = 0;
    for (const std::string& line : lines) {
        said += line == "bit rate not measured: a register poll took 217 us, too slow to time a frame";
        EXPECT_EQ(line.find("PIT"), std::string::npos) << line;
    }
    EXPECT_EQ(said, 1) << out;
}

TEST_F(LineTestCore, ACableToAChannelWithABadUartIsNotTested)
{
    fake_card.uarts[1].transmitter_stuck = true;
    for (int c = 0; c < 8; c++)
        fake_card.plug_to[c] = c ^ 1;
    run(wiring_pairs());
    EXPECT_EQ(report.channels[0].external_data.outcome, CHECK_NOT_MADE);
    EXPECT_EQ(line_test_status(report), 1);
    EXPECT_EQ(report.channels[2].external_data.outcome, CHECK_PASSED);
}

// A page at a time: after so many lines the prompt, and the next page after
// a key or, with none, after the 30 s time-out; every line is there.
TEST_F(LineTestCore, APageAtATimeGoesOnAfterAKeyOrItsTimeOut)
{
    const std::string PROMPT = "-- more: a key goes on (or it goes on in 30 s) --";
    // The emulated UARTs' 32 faults, and the interrupt check's line and its
    // one fault (the fake platform takes no interrupt).
    std::string whole = run();
    std::vector<std::string> all;
    for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1)
        all.push_back(whole.substr(at, whole.find('\n', at) - at));
    ASSERT_EQ(all.size(), 3u + 8 + 1 + 32 + 1 + 1);
    for (bool with_keys : {true, false}) {
        SCOPED_TRACE(with_keys ? "keys" : "no key");
        fake::state().output.clear();
        fake::state().keys_at_check.clear();
        fake::state().key_checks = 0;
        if (with_keys) {
            // A key of two codes at the first page's prompt, one at the next.
            fake::state().keys_at_check[1] = {0, 0x48};
            fake::state().keys_at_check[3] = {' '};
        }
        uint32 before = fake::state().now_us;
        print_line_test(report, "loopback", 19);
        uint32 took = fake::state().now_us - before;
        std::vector<std::string> lines;
        std::vector<size_t> prompts;
        const std::string& out = fake::state().output;
        for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
            std::string line = out.substr(at, out.find('\n', at) - at);
            if (line == PROMPT)
                prompts.push_back(lines.size());
            else
                lines.push_back(line);
        }
        EXPECT_EQ(lines, all);
        EXPECT_EQ(prompts, (std::vector<size_t>{19, 38}));
        if (with_keys) {
            EXPECT_LT(took, 1000000u);
        } else {
            EXPECT_GE(took, 2 * 30000000u);
            EXPECT_LT(took, 2 * 31000000u);
        }
    }
}

TEST(ClockAdvice, TheUartClockAndTheDivisorFor9600)
{
    struct Case {
        uint32 rate, ppm, clock, divisor;
        bool crystal;
    };
    const Case cases[] = {
        {9600, 500, 1843200, 12, true},      {9590, 2300, 1843200, 12, true},    {76800, 500, 14745600, 96, true},
        {76650, 2300, 14745600, 96, true},   {4800, 500, 921600, 6, true},       {19200, 500, 3686400, 24, true},
        {9900, 500, 1900800, 0, false},      {115200, 500, 22118400, 144, true}, {200, 500, 38400, 0, false},
        {2400, 500, 460800, 3, true},        {1200, 500, 230400, 0, true},      {8889, 500, 1706688, 11, false},
        // 0.5% low: still the crystal, not its divisor less one.
        {76416, 5500, 14745600, 96, true},   {76416, 500, 14671872, 96, false},  {125000, 500, 24000000, 156, true},
        {9408, 500, 1806336, 12, false},
    };
    for (const Case& c : cases) {
        ClockAdvice advice = clock_advice(c.rate, c.ppm);
        EXPECT_EQ(advice.uart_clock_hz, c.clock) << c.rate;
        EXPECT_EQ(advice.divisor_for_9600, c.divisor) << c.rate;
        EXPECT_EQ(advice.standard_crystal, c.crystal) << c.rate;
    }
    // The window is centred on 9600: 2% either way passes, just beyond
    // fails, and the reading's own doubt widens it alike on both sides.
    struct Window {
        uint32 rate, ppm;
        bool passes;
    };
    const Window windows[] = {
        {9792, 0, true}, {9793, 0, false}, {9408, 0, true},   {9407, 0, false},
        {9811, 2000, true}, {9390, 2000, true}, {9813, 2000, false}, {9388, 2000, false},
    };
    for (const Window& w : windows)
        EXPECT_EQ(rate_passed({RATE_MEASURED, w.rate, w.ppm, 0}), w.passes) << w.rate << " " << w.ppm;
    EXPECT_FALSE(rate_passed({RATE_NO_LINE_TIME, 9600, 0, 0}));
    EXPECT_FALSE(rate_passed({RATE_DISTURBED, 9600, 0, 0}));
}

// The advice against a brute force over every crystal and every divisor,
// on readings with a known truth: a UART clock (a crystal, or any clock)
// read to within a random doubt, thousands of times.
const uint32 CRYSTALS[] = {230400,   460800,   921600,   1843200,  3686400,  7372800,  8000000,  11059200,
                           14745600, 16000000, 18432000, 22118400, 24000000, 29491200, 32000000};

ClockAdvice advice_by_brute_force(uint32 rate, uint32 ppm)
{
    // In exact 64-bit arithmetic: the clock the reading gives, and every
    // crystal within its doubt, the nearest taken.
    uint64_t measured = (uint64_t)rate * 16 * 12;
    uint64_t best = 0;
    for (uint32 crystal : CRYSTALS) {
        uint64_t off = crystal > measured ? crystal - measured : measured - crystal;
        uint64_t best_off = best > measured ? best - measured : measured - best;
        // Its doubt, and the reading's rounding to the bit/s (96 Hz).
        if (off * 1000000 <= measured * ppm + 96 * 1000000 && (best == 0 || off < best_off))
            best = crystal;
    }
    ClockAdvice advice = {};
    advice.standard_crystal = best != 0;
    advice.uart_clock_hz = (uint32)(best ? best : measured);
    // Every divisor: the one whose rate is nearest 9600, if within 2%
    // (the rate to the nearest bit/s, as a reading would give it).
    uint64_t clock = advice.uart_clock_hz;
    double best_off = 1e18;
    for (uint32 d = 1; d <= 0xFFFF; d++) {
        double off = std::fabs((double)clock / (16.0 * d) - 9600.0);
        if (off < best_off) {
            best_off = off;
            uint64_t at = (clock / 16 * 2 + d) / (2 * d);
            uint64_t diff = at > 9600 ? at - 9600 : 9600 - at;
            advice.divisor_for_9600 = diff * 1000 <= 9600 * 20 ? d : 0;
        }
    }
    return advice;
}

TEST(ClockAdvice, AgreesWithBruteForceAndAReadingWithinItsDoubtNeverChangesIt)
{
    std::mt19937 random(23);
    int crystal_cases = 0;
    for (int i = 0; i < 4000; i++) {
        bool on_crystal = i % 2 == 0;
        uint32 clock = on_crystal ? CRYSTALS[random() % (sizeof CRYSTALS / sizeof CRYSTALS[0])]
                                  : 100000 + (uint32)(random() % 40000000);
        uint32 ppm = 100 + (uint32)(random() % 5000);
        // A reading off by up to its doubt, either way.
        double truth = clock / 192.0;
        double off = ((double)(random() % 2001) - 1000.0) / 1000.0 * ppm * 0.95 / 1e6;
        uint32 reading = (uint32)std::lround(truth * (1 + off));
        SCOPED_TRACE("clock " + std::to_string(clock) + " reading " + std::to_string(reading) + " ppm " +
                     std::to_string(ppm));
        ClockAdvice fast = clock_advice(reading, ppm);
        ClockAdvice slow = advice_by_brute_force(reading, ppm);
        ASSERT_EQ(fast.uart_clock_hz, slow.uart_clock_hz);
        ASSERT_EQ(fast.standard_crystal, slow.standard_crystal);
        ASSERT_EQ(fast.divisor_for_9600, slow.divisor_for_9600);
        if (on_crystal && truth >= 1000) {
            // The truth is known: the crystal itself, and its divisor.
            crystal_cases++;
            ASSERT_TRUE(fast.standard_crystal);
            ASSERT_EQ(fast.uart_clock_hz, clock);
            ClockAdvice exact = clock_advice((uint32)std::lround(truth), ppm);
            ASSERT_EQ(fast.divisor_for_9600, exact.divisor_for_9600);
        }
    }
    EXPECT_GT(crystal_cases, 1500);
}

// Every program's plug grammar: what it takes gives that wiring (shown
// as the grammar writes it), anything else is refused.
TEST(Wiring, NamesAndMapsAreTakenAndAnythingElseRefused)
{
    struct Case {
        const char* text;
        const char* shown;  // nullptr: refused
    };
    const Case cases[] = {
        {"loopback", "loopback"}, {"LOOPBACK", "loopback"}, {"Pairs", "pairs"}, {"open", "open"},
        {"1:2,2:1", "1:2,2:1"}, {"8:1,1:8", "1:8,8:1"}, {"1:1", "1:1"}, {"01:2", "1:2"}, {"000000001:1", "1:1"},
        {"1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8", "loopback"}, {"2:1,1:2,4:3,3:4,6:5,5:6,8:7,7:8", "pairs"},
        {"", nullptr}, {"1:2,", nullptr}, {",1:2", nullptr}, {"1:2,,2:1", nullptr}, {"1:9", nullptr},
        {"0:1", nullptr}, {"1-2", nullptr}, {"1:2,1:3", nullptr}, {"1:3,2:3", nullptr}, {"loop", nullptr},
        {"1:2:3", nullptr}, {"12", nullptr}, {"1:", nullptr}, {":1", nullptr}, {"a:b", nullptr},
        {"1:2 ", nullptr}, {" 1:2", nullptr}, {"0000000001:1", nullptr}, {"open,1:2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Wiring wiring = wiring_pairs();
        bool taken = parse_wiring(c.text, &wiring);
        ASSERT_EQ(taken, c.shown != nullptr);
        char shown[WIRING_TEXT_SIZE];
        wiring_text(wiring, shown);
        if (!taken) {
            EXPECT_STREQ(shown, "pairs") << "a refused text leaves the wiring alone";
            continue;
        }
        EXPECT_STREQ(shown, c.shown);
        for (int s = 0; s < WIRING_CHANNELS; s++) {
            if (wiring.dest[s] != WIRED_NOWHERE) {
                EXPECT_EQ(wiring.source[wiring.dest[s]], s);
            }
            if (wiring.source[s] != WIRED_NOWHERE) {
                EXPECT_EQ(wiring.dest[wiring.source[s]], s);
            }
        }
    }
}

// V8CHECK's /PLUG: text ends where the switch does, with more of the
// command line after it; and a refused text says what and where.
TEST(Wiring, ATextOfAGivenLengthAndWhyOneIsRefused)
{
    struct Taken {
        const char* text;
        uint32 length;
        const char* shown;
    };
    for (const Taken& t : {Taken{"pairs/RUN", 5, "pairs"}, Taken{"1:2,2:1 LOG.TXT", 7, "1:2,2:1"},
                           Taken{"1:23", 3, "1:2"}, Taken{"open", 4, "open"}}) {
        SCOPED_TRACE(t.text);
        Wiring wiring;
        ASSERT_TRUE(parse_wiring_text(t.text, t.length, &wiring, nullptr));
        char shown[WIRING_TEXT_SIZE];
        wiring_text(wiring, shown);
        EXPECT_STREQ(shown, t.shown);
    }
    struct Refused {
        const char* text;
        uint32 length;
        WiringFault fault;
        uint32 item, item_length;
    };
    const Refused refused[] = {
        {"1:2,2:1", 4, WIRING_EMPTY_ITEM, 4, 0}, {"pairs", 4, WIRING_NO_NAME, 0, 4},
        {"", 0, WIRING_EMPTY, 0, 0},            {"3:3,9:x", 7, WIRING_NOT_S_R, 4, 3},
        {"1:22", 4, WIRING_NOT_A_CHANNEL, 0, 4}, {"1:2,1:3", 7, WIRING_SENDER_TWICE, 4, 3},
        {"1:3,2:3", 7, WIRING_RECEIVER_SHARED, 4, 3},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.text, r.length));
        Wiring wiring;
        WiringWhy why;
        ASSERT_FALSE(parse_wiring_text(r.text, r.length, &wiring, &why));
        EXPECT_EQ(why.fault, r.fault);
        EXPECT_EQ(why.item, r.item);
        EXPECT_EQ(why.item_length, r.item_length);
    }
    WiringWhy why;
    Wiring wiring;
    ASSERT_FALSE(parse_wiring_text("1:22", 4, &wiring, &why));
    EXPECT_EQ(why.number, 2u);
    EXPECT_EQ(why.number_length, 2u);
    ASSERT_FALSE(parse_wiring_text("1:3,2:3", 7, &wiring, &why));
    EXPECT_EQ(why.receiver, 2);
    EXPECT_EQ(why.earlier_sender, 0);
    EXPECT_EQ(why.sender, 1);
}

}  // namespace
