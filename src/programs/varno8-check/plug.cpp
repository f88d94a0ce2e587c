/*
 * Turns the operator's wiring text into a Plug; "auto" is settled here, while other texts go to
 * parse_plug, and *plug is left untouched when that refuses.
 */
#include "plug.h"

namespace varno8::check {

const char WIRING_FORMS[] = "auto, loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";

Plug loopback_wiring()
{
    return {wiring_loopback(), "loopback"};
}

Plug pairs_wiring()
{
    return {wiring_pairs(), "pairs"};
}

bool parse_wiring(const std::string& text, Plug* plug, std::string* error)
{
    std::string name;
    for (char c : text)
        name += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "auto") {
        *plug = {wiring_open(), "auto"};
        return true;
    }
    Wiring wiring;
    std::string why;
    if (!parse_plug(text, &wiring, &why)) {
        *error = "bad --plug '" + text + "': " + why + "; give " + WIRING_FORMS;
        return false;
    }
    // A plug name is kept in lower case, so "Pairs" becomes "pairs"; a map keeps its spelling as
    // typed.
    bool named = name == "loopback" || name == "pairs" || name == "open";
    *plug = {wiring, named ? name : text};
    return true;
}

}  // namespace varno8::check
