// The host programs' words for a plug: the simulated card's plug= setting,
// varno8-check's and varno8-diag's --plug. The wiring, its grammar
// (loopback, pairs, open or S:R,...) and its parser are every program's
// own, in src/wiring/wiring.h; this adds the words for what is wrong.
#ifndef VARNO8_WIRING_PLUG_MAP_H
#define VARNO8_WIRING_PLUG_MAP_H

#include <string>

#include "wiring.h"

namespace varno8 {

// A plug name or a map. On a bad text returns false, leaves *wiring alone
// and says in *why what is wrong, without the list of what is allowed
// (callers add theirs, with PLUG_FORMS).
bool parse_plug(const std::string& text, Wiring* wiring, std::string* why);
extern const char PLUG_FORMS[];  // "loopback, pairs, open or a map S:R,..."

// wiring_text's words: "loopback", "pairs" or "open" when the wiring is
// one of them, else the map as S:R items in sender order ("1:2,3:3").
std::string plug_text(const Wiring& wiring);

}  // namespace varno8

#endif
