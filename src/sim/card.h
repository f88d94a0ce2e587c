// The simulated eight-port card: eight 16550-compatible UARTs in one I/O
// window, with whatever is plugged into their channels.
//
// PLACEHOLDER: the full UART model replaces this file's stub.
#ifndef VARNO8_SIM_CARD_H
#define VARNO8_SIM_CARD_H

#include <cstdint>

#include "clock.h"
#include "settings.h"

namespace varno8::sim {

// Size of the card's I/O window: eight register blocks of eight ports.
const uint16_t CARD_IO_SIZE = 0x40;

struct Card {
    Clock* clock;
    SimSettings settings;
};

// Power-on: every UART in its reset state, the plugs as the settings say.
void card_init(Card* card, const SimSettings& settings, Clock* clock);
// offset is relative to the window's start, 0 to CARD_IO_SIZE - 1.
uint8_t card_read(Card* card, uint16_t offset);
void card_write(Card* card, uint16_t offset, uint8_t value);

}  // namespace varno8::sim

#endif
