/*
 * Turns the operator's plug text into a Wiring, and copies channel maps between Wiring and
 * PlugMap. The loopback, pairs and open maps come from the shared plug functions, so parse_wiring
 * adds just the automatic case, the name and the error text.
 */
#include "wiring.h"

namespace varno8::check {

const char WIRING_FORMS[] = "auto, loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";

Wiring wiring_of(const PlugMap& map, const std::string& name)
{
    Wiring w;
    for (int i = 0; i < CHANNELS; i++) {
        w.dest[i] = map.dest[i];
        w.source[i] = map.source[i];
    }
    w.name = name;
    return w;
}

PlugMap plug_of(const Wiring& wiring)
{
    PlugMap map;
    for (int i = 0; i < CHANNELS; i++) {
        map.dest[i] = wiring.dest[i];
        map.source[i] = wiring.source[i];
    }
    return map;
}

Wiring loopback_wiring()
{
    return wiring_of(plug_loopback(), "loopback");
}

Wiring pairs_wiring()
{
    return wiring_of(plug_pairs(), "pairs");
}

bool parse_wiring(const std::string& text, Wiring* wiring, std::string* error)
{
    std::string name;
    for (char c : text)
        name += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Taken before parse_plug sees the text. The open plug merely fills the arrays, which go
    // unused once automatic is set.
    if (name == "auto") {
        *wiring = wiring_of(plug_open(), "auto");
        wiring->automatic = true;
        return true;
    }
    PlugMap map;
    std::string why;
    if (!parse_plug(text, &map, &why)) {
        *error = "bad --plug '" + text + "': " + why + "; give " + WIRING_FORMS;
        return false;
    }
    // A plug name is kept in lower case, so "PAIRS" becomes "pairs"; a map keeps the operator's
    // own spelling.
    bool named = name == "loopback" || name == "pairs" || name == "open";
    *wiring = wiring_of(map, named ? name : text);
    return true;
}

}  // namespace varno8::check
