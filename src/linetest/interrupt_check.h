// The interrupt check of the line test: that the card's interrupt reaches
// the PC on the line the PCI BIOS reports, from every channel.
//
//   quiet     every UART's interrupts off: no watched line may interrupt
//             (the card's line interrupting then is stuck asserted)
//   per channel, the others' interrupts off:
//     raise   enable its transmitter-empty interrupt (THR empty: at once)
//     arrive  the card's interrupt arrives on some line; the channel's
//             IIR names the cause (THR empty); base + 40h is read while
//             it is pending
//     stop    acknowledged (the IIR read) and turned off (IER 0), the line
//             must not interrupt again
//   diagnosis when nothing arrives on the reported line: on another line
//   (a routing fault), nowhere (the card's output or its routing, or its
//   Interrupt Disable bit), or from some channels only (their UARTs).
//
// Every wait is bounded; the whole card takes well under 0.5 s. Each
// channel is left at IER 0, as the exerciser programs it, and the PC as it
// was (irq_close). Written against platform.h and interrupt_platform.h.
#ifndef VARNO8_LINETEST_INTERRUPT_CHECK_H
#define VARNO8_LINETEST_INTERRUPT_CHECK_H

#include "lib/platform.h"
#include "lib/card.h"
#include "interrupt_platform.h"
#include "text.h"

namespace varno8 {

const int INTERRUPT_CHANNELS = CARD_CHANNELS;
// No line: what a PCI BIOS leaves in the interrupt line register of a
// function it routed nowhere.
const uint8 IRQ_NONE_REPORTED = 0xFF;

enum InterruptOutcome {
    INTERRUPT_NOT_MADE = 0,   // the platform can not see interrupts (refusal)
    INTERRUPT_PASSED,         // every channel's interrupt came and went on the reported line
    INTERRUPT_FAILED,
};

struct ChannelInterrupt {
    bool tested;        // the UART answered, so its interrupt was raised
    bool counted;       // a driver took it (IRQ_METHOD_COUNTED): no IIR seen
    IrqLines arrived;   // the lines that interrupted while it was raised
    uint8 iir;          // its IIR as the interrupt was acknowledged
    IrqLines still;     // the lines that interrupted again once it was off
};

struct InterruptReport {
    InterruptOutcome outcome;
    IrqAccess access;
    uint8 reported_line;        // what the PCI BIOS reports
    bool interrupt_disable;     // PCI command register bit 10 set
    IrqLines stuck;             // lines that interrupted with every UART quiet
    ChannelInterrupt channels[INTERRUPT_CHANNELS];
    int vector_channel;         // the first channel whose interrupt arrived, or -1
    uint8 vector_value;         // what base + 40h read while it was pending
    uint32 elapsed_us;
};

// Runs the check on the channels present[] names, those whose UART passed
// (the card found, its globals set). Leaves those channels at IER 0 and the PC as it was.
void run_interrupt_check(const bool present[INTERRUPT_CHANNELS], InterruptReport* report);

// Where the card's interrupt was seen to arrive, from any channel.
IrqLines interrupt_lines_seen(const InterruptReport& report);

// The check's words. The summary is one line; each fault line goes to
// sink in turn, with the channel it concerns (1..8) or 0 for the card, or
// -1 for a line that goes on from the fault before it (a refusal's
// commands).
typedef void (*InterruptFaultSink)(void* context, int channel, const Text& line);
void interrupt_summary(const InterruptReport& report, Text* line);
// Returns the number of fault lines.
int interrupt_faults(const InterruptReport& report, InterruptFaultSink sink, void* context);

}  // namespace varno8

#endif
