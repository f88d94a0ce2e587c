// Which channel each channel's characters arrive at: the plugs and cables
// on the card's eight connectors, as the operator describes them, or as
// found from the data (--plug auto).
#ifndef VARNO8_CHECK_WIRING_H
#define VARNO8_CHECK_WIRING_H

#include <cstdint>
#include <string>

#include "common/plug_map.h"

namespace varno8::check {

const int CHANNELS = CARD_CHANNELS;
const int NOWHERE = PLUG_NOWHERE;

struct Wiring {
    // Index and value are channels 0..7 (shown as 1..8). dest[s] is where
    // sender s's characters arrive, source[r] the one channel that feeds
    // receiver r; NOWHERE when unconnected. Unused with automatic.
    int dest[CHANNELS];
    int source[CHANNELS];
    std::string name;        // "loopback", "pairs", "open", "auto" or the map as given
    bool automatic = false;  // found from the data at the end of input
};

Wiring loopback_wiring();
Wiring pairs_wiring();
Wiring wiring_of(const PlugMap& map, const std::string& name);
PlugMap plug_of(const Wiring& wiring);

// "auto", a plug name (any case) or a map "S:R,S:R,..." of channels 1..8
// (see plug_map.h). On a bad text returns false with *error saying what
// is wrong and what is allowed.
bool parse_wiring(const std::string& text, Wiring* wiring, std::string* error);
extern const char WIRING_FORMS[];  // what parse_wiring takes, in words

}  // namespace varno8::check

#endif
