// What joins the card's eight connectors outside: whose receiver each
// channel's transmitter reaches, for the host programs: the simulated
// card's plug= setting and varno8-check's --plug. The grammar (loopback,
// pairs, open or S:R,...) and its parser are the DOS programs' own, in
// src/wiring/line_wiring.h; this adds the words for what is wrong.
#ifndef VARNO8_COMMON_PLUG_MAP_H
#define VARNO8_COMMON_PLUG_MAP_H

#include <string>

#include "../lib/card.h"

namespace varno8 {

const int PLUG_CHANNELS = CARD_CHANNELS;
const int PLUG_NOWHERE = -1;

struct PlugMap {
    // Index and value are channels 0..7 (shown as 1..8). dest[s] is whose
    // receiver sender s reaches, source[r] the one sender that reaches r;
    // PLUG_NOWHERE when unconnected.
    int dest[PLUG_CHANNELS];
    int source[PLUG_CHANNELS];
};

PlugMap plug_loopback();
PlugMap plug_pairs();
PlugMap plug_open();
// Adds sender -> receiver to a map (both 0..7, both still free).
void plug_connect(PlugMap* map, int sender, int receiver);
bool same_plug(const PlugMap& a, const PlugMap& b);

// A plug name or a map. On a bad text returns false, leaves *map alone
// and says in *why what is wrong, without the list of what is allowed
// (callers add theirs, with PLUG_FORMS).
bool parse_plug(const std::string& text, PlugMap* map, std::string* why);
extern const char PLUG_FORMS[];  // "loopback, pairs, open or a map S:R,..."

// "loopback", "pairs" or "open" when the map is one of them, else the map
// as S:R items in sender order ("1:2,3:3").
std::string plug_text(const PlugMap& map);

}  // namespace varno8

#endif
