// The --plug as the operator gives it: which channel each channel's
// characters arrive at (the one wiring, src/wiring/wiring.h) and the name
// it was given by, or auto: found from the data at the end of input.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_PLUG_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_PLUG_H

#include <string>

#include "wiring/plug_map.h"

namespace varno8::check {

const int CHANNELS = CARD_CHANNELS;
const int NOWHERE = WIRED_NOWHERE;

struct Plug {
    Wiring wiring;     // unused (open) with auto
    std::string name;  // "loopback", "pairs", "open", "auto" or the map as given
    bool automatic() const { return name == "auto"; }  // found from the data
};

Plug loopback_wiring();
Plug pairs_wiring();

// "auto", a plug name (any case) or a map "S:R,S:R,..." of channels 1..8
// (see src/wiring/wiring.h). On a bad text returns false with *error
// saying what is wrong and what is allowed.
bool parse_wiring(const std::string& text, Plug* plug, std::string* error);
extern const char WIRING_FORMS[];  // what parse_wiring takes, in words

}  // namespace varno8::check

#endif
