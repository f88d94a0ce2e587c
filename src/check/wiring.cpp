/*
 * Converts between PlugMap and Wiring, reads the operator's --plug text, and works out which
 * wiring the matched letters support. parse_wiring() handles "auto" itself and leaves other texts
 * to parse_plug(). best_fit() fills a table sender by sender, then walks back through the recorded
 * choices to build the map, and fit_total() scores a map against the same kind of counts.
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
    // Lower case is used only to recognise names. The text as typed still goes to parse_plug() and
    // into the error.
    for (char c : text)
        name += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "auto") {
        *wiring = wiring_of(plug_open(), "auto");
        // Set after wiring_of(), whose result has automatic false. The open plug only fills the
        // arrays.
        wiring->automatic = true;
        return true;
    }
    PlugMap map;
    std::string why;
    if (!parse_plug(text, &map, &why)) {
        *error = "bad --plug '" + text + "': " + why + "; give " + WIRING_FORMS;
        return false;
    }
    // A known plug is stored in lower case, so "Loopback" becomes "loopback". A map keeps the
    // operator's spelling.
    bool named = name == "loopback" || name == "pairs" || name == "open";
    *wiring = wiring_of(map, named ? name : text);
    return true;
}

PlugMap best_fit(const uint64_t fit[CHANNELS][CHANNELS], const uint64_t sent[CHANNELS])
{
    // Best total over senders 0..s-1 with the receivers in `used` taken,
    // by dynamic programming over the 256 sets of receivers.
    const int SETS = 1 << CHANNELS;
    uint64_t best[CHANNELS + 1][SETS];
    int8_t choice[CHANNELS + 1][SETS];  // receiver of sender s - 1, or NOWHERE
    // Only this table is cleared. best and choice hold nothing usable where reached is false, so
    // test it before reading them.
    bool reached[CHANNELS + 1][SETS] = {};
    reached[0][0] = true;
    best[0][0] = 0;
    for (int s = 0; s < CHANNELS; s++) {
        for (int used = 0; used < SETS; used++) {
            if (!reached[s][used])
                continue;
            auto offer = [&](int to, int receiver, uint64_t total) {
                if (!reached[s + 1][to] || total > best[s + 1][to]) {
                    reached[s + 1][to] = true;
                    best[s + 1][to] = total;
                    choice[s + 1][to] = (int8_t)receiver;
                }
            };
            offer(used, NOWHERE, best[s][used]);
            for (int r = 0; r < CHANNELS; r++) {
                uint64_t matched = fit[s][r];
                // Doubling avoids the rounding of a halved count: of 9 sent, 5 matched qualify (10
                // >= 9) and 4 do not (8 < 9). A sender that sent nothing would pass 0 >= 0, hence
                // the test for matched > 0.
                if (!(used & (1 << r)) && matched > 0 && 2 * matched >= sent[s])
                    offer(used | (1 << r), r, best[s][used] + matched);
            }
        }
    }
    // The empty set is always reached, with total 0, because every sender may stay unconnected. On
    // equal totals the lower-numbered set stays.
    int used = 0;
    for (int set = 0; set < SETS; set++)
        if (reached[CHANNELS][set] && best[CHANNELS][set] > best[CHANNELS][used])
            used = set;
    PlugMap map = plug_open();
    // Runs from the last sender to the first. Taking a sender's receiver out of the set gives the
    // set its predecessor's choice was stored under.
    for (int s = CHANNELS; s > 0; s--) {
        int receiver = choice[s][used];
        if (receiver != NOWHERE) {
            plug_connect(&map, s - 1, receiver);
            used &= ~(1 << receiver);
        }
    }
    return map;
}

uint64_t fit_total(const uint64_t fit[CHANNELS][CHANNELS], const PlugMap& map)
{
    uint64_t total = 0;
    for (int s = 0; s < CHANNELS; s++)
        if (map.dest[s] != NOWHERE)
            total += fit[s][map.dest[s]];
    return total;
}

}  // namespace varno8::check
