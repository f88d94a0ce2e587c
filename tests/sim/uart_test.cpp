// The 16550 model register by register, on channel 1 of a card whose
// clock is virtual and moved only by the cases themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/sim/card.h"
#include "hw/sim/uart16550.h"

using namespace varno8::sim;

namespace {

// 10 bits at 9600 bit/s, from 1.8432 MHz / 16 / 12: 1/960 s.
const Nanos FRAME_9600 = 1041666;
// 10 bits at 115200 bit/s: 1/11520 s.
const Nanos FRAME_115200 = 86805;
// Divisor 12 from a 7.3728 MHz crystal: 38400 bit/s, not 9600.
const Nanos FRAME_FAST_CRYSTAL = 260416;

// The kinds of step a case can take: two register accesses with the clock standing still, and one
// move of the clock with no access.
enum class Op { write, read, wait };

// One entry of a case's script. A single struct covers the three kinds, so some fields stay idle:
// a wait carries 0 in reg and value, and an access carries 0 in ns.
struct Step {
    Op op;
    // Register offset within the channel, 0 to 7. Offsets 0 and 1 mean different registers
    // depending on DLAB, and offsets 0 and 2 on whether the step reads or writes.
    int reg;
    uint8_t value;  // written, or expected
    // Nonzero only in a wait; accesses take no virtual time.
    Nanos ns;
};

Step W(int reg, uint8_t value) { return {Op::write, reg, value, 0}; }
// A read is a step with effects, not a mere check: RBR takes a byte out, LSR drops its error bits,
// MSR its change bits, and IIR a pending THR-empty cause. That is why scripts read a register
// twice, as with LSR 0x63 and then 0x61. Adding or removing an R can change what later steps see.
Step R(int reg, uint8_t expected) { return {Op::read, reg, expected, 0}; }
// Pairs of waits pin an event to the nanosecond. WAIT(FRAME_9600 - 1) followed by a read shows
// that nothing has happened at 1041665 ns, then WAIT(1) and the same read show that it has at
// 1041666.
Step WAIT(Nanos ns) { return {Op::wait, 0, 0, ns}; }

// Three names for offset 0. With DLAB clear a write goes to THR and a read comes from RBR; with
// DLAB set both reach the low divisor byte.
const int THR = UART_RBR_THR_DLL, RBR = UART_RBR_THR_DLL, DLL = UART_RBR_THR_DLL;
const int IER = UART_IER_DLM, DLM = UART_IER_DLM;
// FCR can only be written, as a read at this offset gives IIR. The cases therefore judge the FIFO
// state by IIR bits 6 and 7: 0xC1 with FIFOs on, 0x01 with them off.
const int IIR = UART_IIR_FCR, FCR = UART_IIR_FCR;
const int LCR = UART_LCR, MCR = UART_MCR, LSR = UART_LSR, MSR = UART_MSR, SCR = UART_SCR;

// Joins scripts in the order they run. The left side is taken by value, so it can be extended and
// handed on, and a chain such as program() + send_letters(17) + more leaves its operands
// unchanged.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// As the driver programs a channel, FIFOs on with the given FCR.
std::vector<Step> program(uint8_t fcr = 0xC1, uint16_t divisor = 12)
{
    // The order matters. LCR 0x80 sets DLAB so the next two writes reach the divisor, low byte
    // first: 48 goes out as 0x30 and 0x00. LCR 0x03 then selects 8N1 and clears DLAB; without it
    // the IER write would land in the high divisor byte. FCR comes last, so a case can add its own
    // steps straight after the FIFOs are set.
    return {W(LCR, 0x80), W(DLL, divisor & 0xFF), W(DLM, divisor >> 8), W(LCR, 0x03), W(IER, 0x00),
            W(MCR, 0x0B), W(FCR, fcr)};
}

// All the writes happen at the same virtual instant, with no waits between them. On an idle
// transmitter with FIFOs on, the first letter moves into the shift register and 16 more fit behind
// it, so 17 letters are all sent and the 18th is lost.
std::vector<Step> send_letters(int count)
{
    std::vector<Step> steps;
    // Consecutive letters make a lost or swapped byte visible: of 17 letters the last is 'q', of
    // 18 it is 'r'.
    for (int i = 0; i < count; i++)
        steps.push_back(W(THR, (uint8_t)('a' + i)));
    return steps;
}

// The counterpart of send_letters: the same letters in the same order, so a smaller count here
// checks that exactly the first ones arrived. After 17 sent, expect_letters(16) ends at 'p'.
std::vector<Step> expect_letters(int count)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; i++)
        steps.push_back(R(RBR, (uint8_t)('a' + i)));
    return steps;
}

// Programs 9600 bit/s with line control lcr, sends `sent` and expects
// `received` at the receiver.
std::vector<Step> word(uint8_t lcr, uint8_t mcr, uint8_t sent, uint8_t received)
{
    // lcr must have DLAB clear, or the byte meant for THR would change the divisor. The wait is
    // ten bit times, enough for the formats passed in: 0x0A is start, 7 data, parity and stop,
    // just 10 bits, while 8 data bits with parity would need 11. LSR 0x61 asks for a byte waiting,
    // an idle transmitter and no error bits; received is the sent byte with the bits above the
    // word length gone, such as 0xC1 becoming 0x41.
    return {W(LCR, 0x80), W(DLL, 12), W(DLM, 0), W(LCR, lcr),  W(MCR, mcr),
            W(FCR, 0xC1), W(THR, sent), WAIT(FRAME_9600), R(LSR, 0x61), R(RBR, received)};
}

// A script with the card it runs on. name also becomes part of the test's name, and setting is
// text for parse_sim_settings, whose plug decides whether sent bytes come back.
struct Case {
    const char* name;
    const char* setting;
    std::vector<Step> steps;
};

// Each entry starts from a newly initialised card at its reset state, so no entry relies on
// another, but steps within one build on each other. LSR values to know: 0x60 is an idle
// transmitter, 0x20 a frame on the line with nothing behind it, 0x00 a frame with bytes waiting
// behind it; bit 0 adds received data and bit 1 an overrun. For the time-out case, four letters
// land by frame 4, 'a' is read then, and IIR turns to 0xCC four quiet frames later, at frame 8.
const Case CASES[] = {
    {"reset state", "plug=open",
     {R(IER, 0x00), R(IIR, 0x01), R(LCR, 0x00), R(MCR, 0x00), R(LSR, 0x60), R(MSR, 0x00), R(SCR, 0x00),
      W(LCR, 0x80), R(DLL, 0x00), R(DLM, 0x00)}},
    {"reset state under a loopback plug: the inputs follow outputs that are off", "plug=loopback",
     {R(MSR, 0x00), R(LSR, 0x60), R(IIR, 0x01)}},
    {"scratch register keeps any value", "plug=open",
     {W(SCR, 0x5A), R(SCR, 0x5A), W(SCR, 0xFF), R(LSR, 0x60), R(SCR, 0xFF)}},
    {"DLAB switches offsets 0 and 1 to the divisor latch", "plug=open",
     {W(IER, 0x05), W(LCR, 0x83), W(DLL, 0x0C), W(DLM, 0x01), R(DLL, 0x0C), R(DLM, 0x01), R(LCR, 0x83),
      R(LSR, 0x60),  // the DLL write sent nothing
      W(LCR, 0x03), R(IER, 0x05), W(IER, 0xFF), R(IER, 0x0F), W(LCR, 0x80), R(DLM, 0x01), R(DLL, 0x0C)}},
    {"THRE comes back at once, TEMT after the frame", "plug=open",
     program() + std::vector<Step>{W(THR, 'A'), R(LSR, 0x20), W(THR, 'B'), R(LSR, 0x00), WAIT(FRAME_9600 - 1),
                                   R(LSR, 0x00), WAIT(1), R(LSR, 0x20), WAIT(FRAME_9600 - 1), R(LSR, 0x20),
                                   WAIT(1), R(LSR, 0x60)}},
    {"divisor 1 makes a frame of 10 bits at 115200 bit/s", "plug=open",
     program(0xC1, 1) + std::vector<Step>{W(THR, 'A'), WAIT(FRAME_115200 - 1), R(LSR, 0x20), WAIT(1), R(LSR, 0x60)}},
    {"a byte lands at its own receiver one frame after it is written", "plug=loopback",
     program() + std::vector<Step>{W(THR, 'Q'), WAIT(FRAME_9600 - 1), R(LSR, 0x20), WAIT(1), R(LSR, 0x61),
                                   R(RBR, 'Q'), R(LSR, 0x60)}},
    {"DR at the first byte, whatever the trigger level", "plug=loopback",
     program(0xC1) + std::vector<Step>{W(THR, 'x'), WAIT(FRAME_9600), R(LSR, 0x61)}},
    {"16 bytes fill the receive FIFO; the 17th is lost with OE", "plug=loopback",
     program() + send_letters(17) + std::vector<Step>{R(LSR, 0x00), WAIT(17 * FRAME_9600), R(LSR, 0x63),
                                                       R(LSR, 0x61)} +
         expect_letters(16) + std::vector<Step>{R(LSR, 0x60), R(RBR, 'p')}},
    {"a transmit FIFO write beyond 16 waiting bytes is lost", "plug=loopback",
     program() + send_letters(18) + std::vector<Step>{WAIT(17 * FRAME_9600), R(LSR, 0x63)} + expect_letters(16) +
         std::vector<Step>{R(LSR, 0x60), WAIT(5 * FRAME_9600), R(LSR, 0x60)}},
    {"FIFOs off: one-byte holding registers, a later byte overwrites RBR with OE", "plug=loopback",
     program(0x00) + std::vector<Step>{W(THR, 'A'), R(LSR, 0x20), W(THR, 'B'), R(LSR, 0x00), W(THR, 'C'),
                                       WAIT(2 * FRAME_9600), R(LSR, 0x63), R(RBR, 'B'), R(LSR, 0x60),
                                       WAIT(3 * FRAME_9600), R(LSR, 0x60), R(IIR, 0x01)}},
    {"clearing the receive FIFO drops what waits, the transmitter runs on", "plug=loopback",
     program() + send_letters(2) + std::vector<Step>{WAIT(2 * FRAME_9600), R(LSR, 0x61), W(FCR, 0xC3),
                                                      R(LSR, 0x60), R(IIR, 0xC1)}},
    {"clearing the transmit FIFO keeps the byte in the shift register", "plug=loopback",
     program() + send_letters(3) + std::vector<Step>{R(LSR, 0x00), W(FCR, 0xC5), R(LSR, 0x20),
                                                      WAIT(FRAME_9600), R(LSR, 0x61), R(RBR, 'a'),
                                                      WAIT(3 * FRAME_9600), R(LSR, 0x60)}},
    {"an FCR write without the enable bit switches the FIFOs off, emptying them", "plug=loopback",
     program() + send_letters(3) + std::vector<Step>{WAIT(3 * FRAME_9600), W(FCR, 0x06), R(LSR, 0x60),
                                                      R(IIR, 0x01), W(FCR, 0x01), R(IIR, 0xC1)}},
    {"switching the FIFOs off and on empties both", "plug=loopback",
     program() + send_letters(4) + std::vector<Step>{WAIT(2 * FRAME_9600), W(FCR, 0x00), R(LSR, 0x20),
                                                      R(IIR, 0x01), WAIT(FRAME_9600), R(LSR, 0x61),
                                                      W(FCR, 0x01), R(LSR, 0x60), R(IIR, 0xC1)}},
    {"internal loopback: the transmitter feeds its own receiver", "plug=open",
     program() + std::vector<Step>{W(MCR, 0x1B), W(THR, 'Z'), WAIT(FRAME_9600 - 1), R(LSR, 0x20), WAIT(1),
                                   R(LSR, 0x61), R(RBR, 'Z'), R(LSR, 0x60)}},
    {"internal loopback: MSR shows RTS, DTR, OUT1 and OUT2 as CTS, DSR, RI and DCD", "plug=open",
     {W(MCR, 0x10), R(MSR, 0x00), W(MCR, 0x12), R(MSR, 0x11), R(MSR, 0x10), W(MCR, 0x11), R(MSR, 0x23),
      W(MCR, 0x14), R(MSR, 0x42), W(MCR, 0x18), R(MSR, 0x8C), W(MCR, 0x10), R(MSR, 0x08), W(MCR, 0x1F),
      R(MSR, 0xFB), W(MCR, 0x1B), R(MSR, 0xB4), W(MCR, 0x0B), R(MSR, 0x0B), R(MSR, 0x00)}},
    {"a byte sent with line settings the far end does not share never lands", "plug=loopback",
     program() + std::vector<Step>{W(THR, 0xFF), W(LCR, 0x02), WAIT(FRAME_9600), R(LSR, 0x60), WAIT(FRAME_9600),
                                   R(LSR, 0x60), W(LCR, 0x03), W(THR, 'q'), WAIT(FRAME_9600), R(LSR, 0x61),
                                   R(RBR, 'q')}},
    {"the errors show when the bad byte is next to be read", "plug=loopback",
     program() + std::vector<Step>{W(THR, 'g'), WAIT(FRAME_9600),
                                   // a break held for one frame lands behind 'g'
                                   W(LCR, 0x43), WAIT(FRAME_9600), W(LCR, 0x03), R(LSR, 0xE1), R(RBR, 'g'),
                                   R(LSR, 0xF9), R(RBR, 0x00), R(LSR, 0xE0), R(LSR, 0x60)}},
    {"a break puts one zero byte with BI and FE", "plug=loopback",
     program() + std::vector<Step>{W(LCR, 0x43), WAIT(FRAME_9600 - 1), R(LSR, 0x60), WAIT(1), R(LSR, 0xF9),
                                   R(RBR, 0x00), R(LSR, 0xE0), R(LSR, 0x60), WAIT(5 * FRAME_9600), R(LSR, 0x60),
                                   W(THR, 'k'), WAIT(FRAME_9600), R(LSR, 0x60),  // spoiled by the break
                                   W(LCR, 0x03), W(THR, 'm'), WAIT(FRAME_9600), R(LSR, 0x61), R(RBR, 'm')}},
    {"IIR: THR empty when enabled, cleared by reading IIR", "plug=open",
     program() + std::vector<Step>{R(IIR, 0xC1), W(IER, 0x02), R(IIR, 0xC2), R(IIR, 0xC1), W(THR, 'a'),
                                   R(IIR, 0xC2), W(THR, 'b'), R(IIR, 0xC1), WAIT(FRAME_9600), R(IIR, 0xC2),
                                   R(IIR, 0xC1)}},
    {"IIR: received data at the trigger level, time-out below it", "plug=loopback",
     program(0x41) + std::vector<Step>{W(IER, 0x01)} + send_letters(4) +
         std::vector<Step>{WAIT(3 * FRAME_9600), R(IIR, 0xC1), WAIT(FRAME_9600), R(IIR, 0xC4), R(RBR, 'a'),
                           R(IIR, 0xC1), WAIT(4 * FRAME_9600 - 1), R(IIR, 0xC1), WAIT(1), R(IIR, 0xCC),
                           R(RBR, 'b'), R(IIR, 0xC1)}},
    {"IIR: line status first, then data; modem status last", "plug=loopback",
     program(0x01) + std::vector<Step>{W(IER, 0x0F), R(IIR, 0xC2), R(IIR, 0xC0), R(MSR, 0xBB), R(IIR, 0xC1)} +
         send_letters(17) +
         std::vector<Step>{R(IIR, 0xC1), WAIT(17 * FRAME_9600), R(IIR, 0xC6), R(LSR, 0x63), R(IIR, 0xC4)}},
    {"IIR without FIFOs: data as soon as one byte waits", "plug=loopback",
     program(0x00) + std::vector<Step>{W(IER, 0x01), W(THR, 'a'), R(IIR, 0x01), WAIT(FRAME_9600), R(IIR, 0x04),
                                       R(RBR, 'a'), R(IIR, 0x01)}},
    {"5-bit words: a received byte keeps only its 5 low bits", "plug=loopback", word(0x00, 0x0B, 0xFF, 0x1F)},
    {"6-bit words keep 6 bits", "plug=loopback", word(0x01, 0x0B, 0xFF, 0x3F)},
    {"7-bit words keep 7 bits, with parity too", "plug=loopback", word(0x0A, 0x0B, 0xC1, 0x41)},
    {"8-bit words keep every bit", "plug=loopback", word(0x03, 0x0B, 0xFF, 0xFF)},
    {"5-bit words in internal loopback", "plug=open", word(0x04, 0x1B, 'A', 0x01)},
    {"a reset divisor of 0 runs at the slowest rate", "plug=open",
     {W(LCR, 0x03), W(THR, 'a'), WAIT(5688888888 - 1), R(LSR, 0x20), WAIT(1), R(LSR, 0x60)}},

    // The UARTs' crystal sets the bit time: the divisor for 9600 from the
    // standard clock gives four times the rate from 7.3728 MHz.
    {"a 7.3728 MHz clock: divisor 12 sends a frame in a quarter of the time", "uart-clock=7372800",
     program() + std::vector<Step>{W(THR, 'Q'), WAIT(FRAME_FAST_CRYSTAL - 1), R(LSR, 0x20), WAIT(1), R(LSR, 0x61),
                                   R(RBR, 'Q')}},
    {"a 7.3728 MHz clock: divisor 48 gives 9600 bit/s again", "uart-clock=7372800",
     program(0xC1, 48) + std::vector<Step>{W(THR, 'Q'), WAIT(FRAME_9600 - 1), R(LSR, 0x20), WAIT(1), R(LSR, 0x61)}},
    {"the character time-out counts frames of the UART's clock", "uart-clock=7372800",
     program(0x41) + std::vector<Step>{W(IER, 0x01), W(THR, 'a'), WAIT(FRAME_FAST_CRYSTAL), R(IIR, 0xC1),
                                       WAIT(4 * FRAME_FAST_CRYSTAL - 1), R(IIR, 0xC1), WAIT(1), R(IIR, 0xCC)}},
    {"a break lasts one frame of the UART's clock", "uart-clock=7372800",
     program() + std::vector<Step>{W(LCR, 0x43), WAIT(FRAME_FAST_CRYSTAL - 1), R(LSR, 0x60), WAIT(1),
                                   R(LSR, 0xF9)}},

    // A 16450: no FIFOs, no FCR.
    {"a 16450 ignores FCR: IIR bits 6 and 7 stay 0", "no-fifo=1,plug=open",
     program(0xC1) + std::vector<Step>{R(IIR, 0x01), W(FCR, 0x01), R(IIR, 0x01), W(FCR, 0xCF), R(IIR, 0x01),
                                       W(IER, 0x02), R(IIR, 0x02), R(IIR, 0x01)}},
    {"a 16450 holds one byte each way: a later byte overwrites RBR with OE", "no-fifo=1,plug=loopback",
     program(0xC7) + std::vector<Step>{W(THR, 'A'), R(LSR, 0x20), W(THR, 'B'), R(LSR, 0x00), W(THR, 'C'),
                                       WAIT(2 * FRAME_9600), R(LSR, 0x63), R(RBR, 'B'), R(LSR, 0x60),
                                       WAIT(3 * FRAME_9600), R(LSR, 0x60)}},
    {"a 16450: FCR's clear bits empty nothing", "no-fifo=1,plug=loopback",
     program() + std::vector<Step>{W(THR, 'A'), W(THR, 'B'), WAIT(FRAME_9600), W(FCR, 0x07), R(LSR, 0x21),
                                   R(RBR, 'A'), WAIT(FRAME_9600), R(LSR, 0x61), R(RBR, 'B')}},
    {"a 16450 has no character time-out and no LSR bit 7", "no-fifo=1,plug=loopback",
     program() + std::vector<Step>{W(IER, 0x05), W(THR, 'a'), WAIT(FRAME_9600), R(IIR, 0x04),
                                   WAIT(10 * FRAME_9600), R(IIR, 0x04), R(RBR, 'a'), R(IIR, 0x01),
                                   W(LCR, 0x43), WAIT(FRAME_9600), W(LCR, 0x03), R(IIR, 0x06), R(LSR, 0x79),
                                   R(IIR, 0x04), R(RBR, 0x00), R(LSR, 0x60)}},
    {"a 16450 on another channel leaves channel 1 a 16550", "no-fifo=2,plug=loopback",
     program() + std::vector<Step>{R(IIR, 0xC1)} + send_letters(3) +
         std::vector<Step>{WAIT(3 * FRAME_9600), R(LSR, 0x61)} + expect_letters(3)},
};

// GoogleTest finds this overload through the namespace of Case, so it has to stay beside the type.
// Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name << " [" << c.setting << "]";
}

// Holds no state of its own; the settings, clock and card are set up in the test body for each
// parameter.
class RegisterCase : public ::testing::TestWithParam<Case> {};

// Interprets one script: parse the setting, start the virtual clock, initialise the card, then
// carry out the steps in order.
TEST_P(RegisterCase, Runs)
{
    const Case& c = GetParam();
    SimSettings settings;
    std::string error;
    // An assertion that ends the test here, since running the steps on settings that did not parse
    // would only give misleading mismatches.
    ASSERT_TRUE(parse_sim_settings(c.setting, &settings, &error)) << error;
    Clock clock;
    // The true selects virtual time. card_read and card_write are given no time, unlike uart_read
    // and uart_write, so the clock must be ready before card_init receives it and must last until
    // the final step.
    clock_init(&clock, true);
    static Card card;  // large: keep it off the stack
    // The static card is one object shared by all parameters run in this process. card_init has to
    // bring back the full reset state each time, or FIFO contents and registers would leak from
    // one case into the next.
    card_init(&card, settings, &clock);
    for (size_t i = 0; i < c.steps.size(); i++) {
        const Step& step = c.steps[i];
        // The index counts from 0 through the joined script. program() takes steps 0 to 6, so in a
        // case that begins with it the first step of its own is step 7.
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(clock.virtual_now) + " ns");
        switch (step.op) {
        case Op::write:
            // The bare offset serves as the card address, and that selects channel 1. This is why
            // no-fifo=1 affects these scripts and no-fifo=2 does not.
            card_write(&card, (uint16_t)step.reg, step.value);
            break;
        case Op::read:
            // The read must happen exactly once per step because of its effects; the macro
            // evaluates its arguments once. A mismatch does not stop the script, so look at the
            // first failure first: later ones may just follow from it.
            EXPECT_EQ(card_read(&card, (uint16_t)step.reg), step.value) << "register " << step.reg;
            break;
        case Op::wait:
            // Only the number moves; no model code runs here. Whatever fell due in between has to
            // be caught up at the next access, even 17 frames in a single wait.
            clock.virtual_now += step.ns;
            break;
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. The index in front keeps them unique even if two texts agree after replacement and the
// cut at 60 characters. Entry 0, "reset state", becomes 0_reset_state.
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* p = info.param.name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return std::to_string(info.index) + "_" + name.substr(0, 60);
}

// Full names take the form Uart16550/RegisterCase.Runs/0_reset_state, which is what a test filter
// has to match. Inserting an entry in CASES shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Uart16550, RegisterCase, ::testing::ValuesIn(CASES), case_name);

// Checks the frame length by itself, without card or clock, over the range of crystals, divisors
// and word formats that the timed scripts barely touch.
TEST(UartFrameTime, FromDivisorAndLineControl)
{
    // The first row worked through: 10 bits * 12 * 16 / 1843200 Hz is 1041666.67 ns, so 1041666 is
    // expected. Comparison is exact, and rounding up or to nearest would fail.
    struct FrameCase {
        uint32_t clock_hz;
        uint16_t divisor;
        uint8_t lcr;
        Nanos ns;  // bits * divisor * 16 / clock_hz s, rounded down
    };
    // Rows at the edges guard the arithmetic. With lcr 0x04 the half stop bit must survive: 7.5
    // bits give 781250 ns, where 7 would give 729166. The longest frame, 12 * 65536 * 16 / 1000 s,
    // is 12582.912 s and far beyond 32 bits in nanoseconds.
    const FrameCase cases[] = {
        {1843200, 12, 0x03, 1041666},       // 8N1: 10 bits at 9600
        {1843200, 1, 0x03, 86805},          // 8N1 at 115200
        {1843200, 3, 0x03, 260416},         // 38400
        {1843200, 12, 0x00, 729166},        // 5N1: 7 bits
        {1843200, 12, 0x04, 781250},        // 5 data bits, 1.5 stop: 7.5 bits
        {1843200, 12, 0x01, 833333},        // 6N1: 8 bits
        {1843200, 12, 0x02, 937500},        // 7N1: 9 bits
        {1843200, 12, 0x07, 1145833},       // 8N2: 11 bits
        {1843200, 12, 0x0B, 1145833},       // 8E1 shape: parity bit, 11 bits
        {1843200, 12, 0x3F, 1250000},       // 8, stick parity, 2 stop: 12 bits
        {1843200, 12, 0x83, 1041666},       // DLAB and break do not change the frame
        {1843200, 12, 0x43, 1041666},
        {1843200, 0xFFFF, 0x03, 5688802083},
        {1843200, 0, 0x03, 5688888888},     // 0 counts as 65536
        {7372800, 12, 0x03, 260416},        // divisor 12 at 38400 bit/s
        {7372800, 48, 0x03, 1041666},       // and 48 at 9600
        {14745600, 12, 0x03, 130208},       // 76800 bit/s
        {14745600, 96, 0x03, 1041666},
        {24000000, 156, 0x03, 1040000},     // 9615 bit/s, the nearest a 24 MHz crystal gets
        {3686400, 12, 0x04, 390625},        // 7.5 bits at 19200
        {1000, 1, 0x03, 160000000},         // the slowest clock allowed: 62.5 bit/s
        {1000, 0, 0x3F, 12582912000000},    // and its longest frame
        {100000000, 1, 0x00, 1120},         // the fastest, its shortest frame
    };
    for (const FrameCase& c : cases) {
        Uart uart;
        // Power-on comes first because it sets the divisor and LCR to their reset values. The
        // fields are then assigned directly, which avoids the DLAB sequence and lets values such
        // as 0x83 be tried as they are.
        uart_power_on(&uart, UartModel{c.clock_hz, true}, 0);
        uart.divisor = c.divisor;
        uart.lcr = c.lcr;
        // In the message lcr is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(uart_frame_nanos(&uart), c.ns)
            << c.clock_hz << " Hz, divisor " << c.divisor << " lcr " << (int)c.lcr;
    }
}

// Two UARTs are compared by key: equal keys mean both ends frame bits alike. The register case
// where a byte sent under other line settings never lands shows the effect of a mismatch.
TEST(UartLineKey, SettingsThatMatterOnTheWire)
{
    Uart a, b;
    uart_power_on(&a, UART_16550, 0);
    uart_power_on(&b, UART_16550, 0);
    // The same divisor on both sides leaves LCR as the sole difference until the last check.
    a.divisor = b.divisor = 12;
    a.lcr = 0x03;
    b.lcr = 0x03 | LCR_DLAB | LCR_BREAK;
    EXPECT_EQ(uart_line_key(&a), uart_line_key(&b)) << "DLAB and break are not line settings";
    b.lcr = 0x03 | LCR_EVEN_PARITY | LCR_STICK_PARITY;
    EXPECT_EQ(uart_line_key(&a), uart_line_key(&b)) << "the parity kind is moot with parity off";
    // Each value differs from 8N1 in a way the line shows: 7 data bits, a second stop bit, then
    // odd, even and stick parity. They are compared with a, not with one another.
    for (uint8_t lcr : {0x02, 0x07, 0x0B, 0x1B, 0x3B}) {
        b.lcr = lcr;
        EXPECT_NE(uart_line_key(&a), uart_line_key(&b)) << (int)lcr;
    }
    // Puts LCR back to match a. Otherwise the 0x3B left by the loop would make the keys differ by
    // itself, and the divisor check would prove nothing.
    b.lcr = 0x03;
    b.divisor = 6;
    EXPECT_NE(uart_line_key(&a), uart_line_key(&b));
}

// Gives the registers nonzero contents and puts a byte on its way, then resets and checks which of
// it survives.
TEST(UartReset, MasterResetKeepsDivisorAndScratch)
{
    Uart uart;
    uart_power_on(&uart, UART_16550, 0);
    uart_write(&uart, UART_LCR, 0x80, 0);
    uart_write(&uart, UART_RBR_THR_DLL, 0x30, 0);
    // Clears DLAB, so the later writes at offsets 1 and 0 reach IER and THR and leave the divisor
    // at 0x30. It also leaves LCR nonzero, so that its return to 0 below means something.
    uart_write(&uart, UART_LCR, 0x1B, 0);
    uart_write(&uart, UART_SCR, 0x42, 0);
    uart_write(&uart, UART_IER_DLM, 0x0F, 0);
    uart_write(&uart, UART_MCR, 0x1F, 0);
    uart_write(&uart, UART_IIR_FCR, 0xC1, 0);
    // Starts a frame at time 0. The reset comes 10 ns later, while the shortest frame in the table
    // above takes 1120 ns, so it hits a busy transmitter.
    uart_write(&uart, UART_RBR_THR_DLL, 'a', 0);
    uart_reset(&uart, 10);
    // Read from the struct, since reading it through the registers would mean setting DLAB and so
    // changing the LCR checked below.
    EXPECT_EQ(uart.divisor, 0x30);
    EXPECT_EQ(uart_read(&uart, UART_SCR, 10), 0x42);
    EXPECT_EQ(uart_read(&uart, UART_IER_DLM, 10), 0x00);
    // Bits 6 and 7 at 0 show the FIFOs switched off again, and the low bits show no interrupt
    // pending.
    EXPECT_EQ(uart_read(&uart, UART_IIR_FCR, 10), 0x01);
    EXPECT_EQ(uart_read(&uart, UART_LCR, 10), 0x00);
    EXPECT_EQ(uart_read(&uart, UART_MCR, 10), 0x00);
    EXPECT_EQ(uart_read(&uart, UART_LSR, 10), 0x60);
    // Neither input levels nor change bits remain, although MCR 0x1F had loopback and all four
    // outputs on before the reset.
    EXPECT_EQ(uart_read(&uart, UART_MSR, 10), 0x00);
    Nanos when;
    // A false return means no event is scheduled: the frame begun before the reset is dropped
    // rather than left to finish. when is not read afterwards, so it needs no initial value.
    EXPECT_FALSE(uart_next_event(&uart, &when)) << "the transmitter is idle";
}

}  // namespace
