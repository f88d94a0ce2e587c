/*
 * Stores the clock pointer and settings, answers every read with 0xFF and ignores writes.
 */
#include "card.h"

namespace varno8::sim {

void card_init(Card* card, const SimSettings& settings, Clock* clock)
{
    card->clock = clock;
    card->settings = settings;
}

uint8_t card_read(Card*, uint16_t)
{
    return 0xFF;
}

void card_write(Card*, uint16_t, uint8_t) {}

}  // namespace varno8::sim
