// The line test: per channel, in this order, each check bounded in time,
// which part of a channel is bad, and the true bit rate.
//
//   1. present   the scratch register holds 0x55, 0xAA, 0x00 and 0xFF, the
//                line status is not 0xFF, and IIR shows the FIFOs on after
//                they are enabled (a 16550 with working FIFOs) or not at
//                all (a 16450, which has none: a fault on this card)
//      then each present channel's frame is timed once, roughly, so that
//      every later wait allows for a slow UART clock
//   2. internal  in internal loopback (MCR bit 4), 16 bytes sent back to
//                back come back in order without a line-status error, and
//                RTS, DTR, OUT1, OUT2 each show on CTS, DSR, RI, DCD alone
//   3. external  the same bytes through the plug or cable the wiring names,
//                and each handshake pair it carries (the sender's RTS on
//                the receiver's CTS, its DTR on the receiver's DSR and DCD)
//   4. rate      bursts in internal loopback, each moment a load goes out
//                read between two readings of the clock, until one is
//                timed undisturbed (the program not paused), in bit/s
//   5. at the end every channel is programmed as the exerciser programs it
//                (initports) with empty FIFOs and its scratch value back
//   6. interrupt the card's interrupt from each channel whose UART is good,
//                on the line the PCI BIOS reports (interrupt_check.h); it
//                ends with every channel at IER 0 again
//
// A channel that fails 1 or 2 has a bad UART, and its other checks are not
// made; the external checks of a sender and receiver need both UARTs good.
// Written against platform.h only, so it builds for DOS as well.
#ifndef VARNO8_LINETEST_LINETEST_H
#define VARNO8_LINETEST_LINETEST_H

#include "lib/platform.h"
#include "wiring/wiring.h"
#include "interrupt_check.h"

namespace varno8 {

const int LINE_TEST_BYTES = 16;
const uint32 LINE_TEST_RATE = 9600;
// The rate passes within this many per mille of 9600 bit/s (and the
// measurement's own doubt).
const uint32 RATE_TOLERANCE_PER_MILLE = 20;
// A timing with more doubt than this (parts per million) is not used; up
// to the second, only for a rate that is not 9600 bit/s for all its doubt
// (a fast line polled slowly: the doubt still names the crystal).
const uint32 RATE_MAX_UNCERTAINTY_PPM = 2000;
const uint32 RATE_MAX_UNCERTAINTY_OFF_PPM = 30000;

enum CheckOutcome {
    CHECK_NOT_MADE = 0,  // an earlier check failed, or the wiring does not carry it
    CHECK_PASSED,
    CHECK_FAILED,
};

// Why a channel is not present and sane.
enum PresenceFault {
    PRESENCE_OK = 0,
    PRESENCE_NO_ANSWER,   // every register reads 0xFF: no UART answers there
    PRESENCE_SCRATCH,     // a pattern did not stay in the scratch register
    PRESENCE_LSR_FF,      // the line status reads 0xFF
};

// What IIR bits 7-6 show once the FIFOs are enabled.
enum FifoKind {
    FIFO_UNKNOWN = 0,  // not looked at
    FIFO_WORKING,      // both set: a 16550 with its 16-byte FIFOs
    FIFO_NONE,         // both clear: a 16450, which has none
    FIFO_BROKEN,       // one of them: a FIFO that does not work (the first 16550)
};

// What came of bytes sent from one channel towards a receiver.
struct DataResult {
    CheckOutcome outcome;
    uint8 sent;          // bytes the transmitter took
    uint8 received;      // bytes the receiver got, in order or not
    uint8 in_order;      // of those, how many matched from the first on
    int8 first_wrong;    // index of the first byte that was not what was sent, or -1
    uint8 wrong_value;   // what came instead
    uint8 expected_value;
    uint8 line_errors;   // LSR error bits seen (overrun, parity, framing, break)
    int8 arrived_on;     // the channel other than the receiver where the bytes arrived, or -1
};

// The modem lines: bit masks of the pairs below.
enum LinePair {
    PAIR_RTS_CTS = 0x01,
    PAIR_DTR_DSR = 0x02,
    PAIR_OUT1_RI = 0x04,   // internal loopback only
    PAIR_OUT2_DCD = 0x08,  // internal loopback only
    PAIR_DTR_DCD = 0x10,   // external only
};

struct LinesResult {
    CheckOutcome outcome;
    uint8 tested;     // the pairs looked at
    uint8 never_on;   // the input stayed off with the output on
    uint8 stuck_on;   // the input was on with the output off
};

enum RateOutcome {
    RATE_NOT_MADE = 0,
    RATE_MEASURED,       // bits_per_second holds it
    RATE_NO_LINE_TIME,   // the transmitter emptied at once: an emulated UART
    RATE_NO_CLOCK,       // the platform's clock is too coarse or does not move
    RATE_STUCK,          // the transmitter never emptied in the time allowed
    RATE_DISTURBED,      // every burst was disturbed (the program paused)
};

struct RateResult {
    RateOutcome outcome;
    uint32 bits_per_second;
    uint32 uncertainty_ppm;  // for RATE_MEASURED: what the reading may be off by
    uint32 clock_step_us;  // for RATE_NO_CLOCK: how the clock steps (0: never moved)
};

struct ChannelReport {
    CheckOutcome present;
    PresenceFault presence_fault;
    uint8 scratch_wrote, scratch_read;  // for PRESENCE_SCRATCH
    uint8 scratch_before;               // put back at the end
    // A channel without working FIFOs is a fault, yet the later checks are
    // still made on it, a byte at a time.
    CheckOutcome fifo;
    FifoKind fifo_kind;
    uint8 iir;                          // IIR with the FIFOs enabled
    DataResult internal_data;
    LinesResult internal_lines;
    DataResult external_data;
    int8 external_to;  // whose receiver the wiring says this channel reaches
    LinesResult external_lines;
    RateResult rate;
};

struct CardReport {
    int card_status;  // GetPCICardInfo's result; the rest is filled only when 0
    uint16 io_base;
    Wiring wiring;
    ChannelReport channels[WIRING_CHANNELS];
    InterruptReport interrupt;  // 6. the card's interrupt, from each channel
    uint32 elapsed_us;  // the whole test, on the platform's clock
    bool clock_stalled;  // that clock never moved: no time to tell
};

// Finds the card and tests every channel as wired. Leaves the channels as
// the exerciser programs them. Touches no port when the card is not found.
void run_line_test(const Wiring& wiring, CardReport* report);

// 0 every check of every channel passed; 1 a fault or a check that could
// not be made (no PASS without evidence). Not for a card not found.
int line_test_status(const CardReport& report);

// The channel's UART passed: present, and internal loopback data and
// lines (its external checks and rate are made).
bool uart_passed(const ChannelReport& c);

// The rate was measured and is 9600 bit/s within the tolerance, widened
// by the measurement's own doubt (so the window is centred on 9600).
bool rate_passed(const RateResult& rate);

// What a measured rate means (bit/s at divisor 12, read to within
// uncertainty_ppm): the UART clock it was sent with, the
// standard crystal when one fits the reading within its doubt, else the
// clock the reading gives; and the divisor that gives 9600 bit/s from it
// (0 when none comes within the tolerance).
struct ClockAdvice {
    uint32 uart_clock_hz;
    bool standard_crystal;
    uint32 divisor_for_9600;
};
ClockAdvice clock_advice(uint32 bits_per_second, uint32 uncertainty_ppm);

// The output: one row per channel in 80 columns and under it one line per
// fault with its part and remedy, then the verdict; or the same as JSON.
// wiring_text is how the wiring was given (for the heading).
// page_rows, when not 0: after so many lines, a prompt and a key (or 30 s)
// before the next (a screen that would scroll the first faults away).
void print_line_test(const CardReport& report, const char* wiring_text, int page_rows = 0);
void print_line_test_json(const CardReport& report, const char* wiring_text);

}  // namespace varno8

#endif
