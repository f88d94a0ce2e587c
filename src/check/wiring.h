// Which channel each channel's characters arrive at: the plugs and cables
// on the card's eight connectors, as the operator describes them.
#ifndef VARNO8_CHECK_WIRING_H
#define VARNO8_CHECK_WIRING_H

#include <string>

namespace varno8::check {

const int CHANNELS = 8;
const int NOWHERE = -1;

struct Wiring {
    // Index and value are channels 0..7 (shown as 1..8). dest[s] is where
    // sender s's characters arrive, source[r] the one channel that feeds
    // receiver r; NOWHERE when unconnected.
    int dest[CHANNELS];
    int source[CHANNELS];
    std::string name;  // as given: "loopback", "pairs" or the map
};

Wiring loopback_wiring();
Wiring pairs_wiring();

// "loopback", "pairs", or a map "S:R,S:R,..." of channels 1..8. A sender
// may appear once; two senders may not share a receiver, since two
// transmitters on one receive line garble each other. Senders left out are
// connected nowhere: their characters count as sent only. On a bad text
// returns false with *error saying why.
bool parse_wiring(const std::string& text, Wiring* wiring, std::string* error);

}  // namespace varno8::check

#endif
