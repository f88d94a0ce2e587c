// The simulated machine's jumper block: the VARNO8_SIM setting.
//
// Grammar: empty, or comma-separated key=value items, no blanks.
//   pci=on|off  card=on|off  bar2..bar5=N (32-bit)  irq=N (0..255)
//   plug=loopback|pairs|open|S:R,...  dead=N  missing=N (channel 1..8, repeatable)
//   uart-clock=HZ (1000..100000000)  no-fifo=N (channel 1..8, repeatable)
//   line=N:cts|dsr|dcd (channel 1..8, repeatable; the signal in any case)
//   clock=real|virtual  passes=N (N >= 1)
//   pause=N (N >= 1, repeatable with different N, needs passes, not on it)
//   lose=N:P  corrupt=N:P (channel 1..8 once each, P a fraction 0..1 such as
//   0.05)  burst=N:AT:LEN (AT, LEN >= 1, repeatable): a lossy line (lossy_line.h)
//   interrupt=dead|stuck|disabled|N:dead (repeatable)  interrupt-line=N (0..15)
// Numbers are decimal or 0x-hex. A plug map's own commas are part of it:
// the items after plug=S:R that hold no '=' are more of the map
// (plug=1:2,2:1,irq=5). The map grammar is every program's (wiring/wiring.h).
#ifndef VARNO8_HW_SIM_SETTINGS_H
#define VARNO8_HW_SIM_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "wiring/plug_map.h"
#include "lib/card.h"
#include "lossy_line.h"

namespace varno8::sim {

const int SIM_CHANNELS = CARD_CHANNELS;

// The modem inputs of one channel's connector that never become active,
// whatever drives them: broken wires.
struct BrokenInputs {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
};

const uint32_t SIM_STANDARD_UART_CLOCK = CARD_UART_CLOCK_HZ;

struct SimSettings {
    bool pci_bios = true;
    bool card_present = true;
    uint32_t bars[4] = {0xD001, 0, 0, 0};  // BAR2..BAR5, raw register values
    uint8_t interrupt_line = 11;
    Wiring plug = wiring_loopback();  // what joins the channels outside
    bool dead[SIM_CHANNELS] = {};     // index 0 is channel 1
    bool missing[SIM_CHANNELS] = {};
    uint32_t uart_clock_hz = SIM_STANDARD_UART_CLOCK;  // every UART's crystal
    bool no_fifo[SIM_CHANNELS] = {};  // a 16450 at the channel
    BrokenInputs broken[SIM_CHANNELS];
    LossyLine lossy[SIM_CHANNELS];    // the line out of each channel's connector
    // The card's interrupt output: the line it really drives
    // (interrupt-line=N; by default the one irq= reports, none above 15)
    // and its faults: it reaches nothing (dead), is always asserted
    // (stuck), the PCI command register's Interrupt Disable bit is set
    // (disabled), or one channel's UART never interrupts (N:dead).
    int interrupt_route = -1;  // -1: the line irq= reports
    bool interrupt_dead = false;
    bool interrupt_stuck = false;
    bool interrupt_disabled = false;
    bool uart_interrupt_dead[SIM_CHANNELS] = {};
    bool virtual_clock = false;
    uint64_t passes = 0;              // 0: the keyboard is not scripted
    std::vector<uint64_t> pauses;     // key checks that bring a pause key

    bool keyboard_scripted() const { return passes != 0 || !pauses.empty(); }
};

// Parses text (nullptr counts as empty) into *settings, starting from the
// defaults. On a bad item returns false with *error, one line naming the
// item, what is wrong with it and what is allowed.
bool parse_sim_settings(const char* text, SimSettings* settings, std::string* error);

}  // namespace varno8::sim

#endif
