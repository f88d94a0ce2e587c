// The simulated eight-port card: eight 16550-compatible UARTs in one I/O
// window, with whatever is plugged into their channels.
//
// Time is lazy: before each access every UART on the card is brought up to
// the clock's now, line events across channels taken in time order (ties
// by channel number), and only then is the access carried out.
//
// What is plugged in (settings.plug, a wiring): each sender's TxD reaches
// its receiver's RxD, and with it RTS reaches CTS and DTR reaches DSR and
// DCD at that end. A loopback plug does this for every channel on itself,
// crossed cables for 1-2, 3-4, 5-6, 7-8 both ways; a receiver no sender
// reaches sees its modem inputs low, and a sender connected nowhere sends
// into nothing. Each map item S:R is one way: S's outputs (TxD, RTS, DTR)
// on R's inputs (RxD, CTS, DSR and DCD), nothing back; R's outputs go
// where the map sends R.
// A broken input (settings.broken) never becomes active on the connector,
// whatever drives it. Internal loopback bypasses the connector, so there
// the UART still sees its own outputs on all four inputs.
//
// Every UART runs from settings.uart_clock_hz; a channel in
// settings.no_fifo carries a 16450. A dead channel's transmitter never empties (THRE and TEMT stay clear, so
// LSR reads 0x00 unless something was received). A missing channel has no
// UART: its reads give 0xFF, writes vanish, it drives no modem line and
// receives nothing.
// A lossy line (settings.lossy: lose=, corrupt=, burst=) loses or changes
// some of the characters a channel puts on its connector's TxD, on their
// way to whichever receiver the plug takes them (lossy_line.h).
#ifndef VARNO8_HW_SIM_CARD_H
#define VARNO8_HW_SIM_CARD_H

#include <cstdint>

#include "clock.h"
#include "settings.h"
#include "uart16550.h"

namespace varno8::sim {

// Size of the card's I/O window: eight register blocks of eight ports.
const uint16_t CARD_IO_SIZE = (uint16_t)(CARD_GEOMETRY.channels * CARD_GEOMETRY.stride);

const int NO_CHANNEL = -1;
static_assert(NO_CHANNEL == WIRED_NOWHERE, "a wiring's unconnected end is the card's");

struct Card {
    Clock* clock;
    SimSettings settings;
    Uart uarts[CARD_GEOMETRY.channels];
    bool present[CARD_GEOMETRY.channels];
    ModemInputs broken_inputs[CARD_GEOMETRY.channels];  // inputs that never become active on the connector
    uint64_t line_characters[CARD_GEOMETRY.channels];   // characters each has put on its line so far
};

// Power-on: every UART in its reset state, the plugs as the settings say.
void card_init(Card* card, const SimSettings& settings, Clock* clock);
// offset is relative to the window's start, 0 to CARD_IO_SIZE - 1; reads
// beyond it give 0xFF and writes beyond it vanish.
uint8_t card_read(Card* card, uint16_t offset);
void card_write(Card* card, uint16_t offset, uint8_t value);
// Brings every UART up to now; each access does this first.
void card_advance(Card* card, Nanos now);

// The card's interrupt output (INTA#, level): its UARTs' interrupt outputs
// combined, but for a UART whose interrupt is dead (settings), brought up
// to now first. Where it goes is the machine's (machine_irq_lines).
bool card_interrupt(Card* card, Nanos now);

}  // namespace varno8::sim

#endif
