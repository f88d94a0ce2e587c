#include "wiring.h"

namespace varno8::check {

namespace {

Wiring unconnected(const std::string& name)
{
    Wiring w;
    for (int i = 0; i < CHANNELS; i++)
        w.dest[i] = w.source[i] = NOWHERE;
    w.name = name;
    return w;
}

void connect(Wiring* w, int sender, int receiver)
{
    w->dest[sender] = receiver;
    w->source[receiver] = sender;
}

// One channel number 1..8 at text[*pos], advancing past it.
bool take_channel(const std::string& text, size_t* pos, int* channel)
{
    if (*pos >= text.size() || text[*pos] < '1' || text[*pos] > '8')
        return false;
    *channel = text[*pos] - '1';
    (*pos)++;
    return true;
}

}  // namespace

Wiring loopback_wiring()
{
    Wiring w = unconnected("loopback");
    for (int i = 0; i < CHANNELS; i++)
        connect(&w, i, i);
    return w;
}

Wiring pairs_wiring()
{
    Wiring w = unconnected("pairs");
    for (int i = 0; i < CHANNELS; i++)
        connect(&w, i, i ^ 1);
    return w;
}

bool parse_wiring(const std::string& text, Wiring* wiring, std::string* error)
{
    if (text == "loopback") {
        *wiring = loopback_wiring();
        return true;
    }
    if (text == "pairs") {
        *wiring = pairs_wiring();
        return true;
    }
    if (text.empty()) {
        *error = "empty plug: give loopback, pairs or a map such as 1:2,2:1";
        return false;
    }
    Wiring w = unconnected(text);
    size_t pos = 0;
    for (;;) {
        size_t item_start = pos;
        size_t item_end = text.find(',', pos);
        if (item_end == std::string::npos)
            item_end = text.size();
        std::string item = text.substr(item_start, item_end - item_start);
        int sender, receiver;
        if (!take_channel(text, &pos, &sender) || pos >= text.size() || text[pos] != ':') {
            *error = "bad plug item \"" + item + "\": expected S:R with channels 1 to 8";
            return false;
        }
        pos++;
        if (!take_channel(text, &pos, &receiver) || pos != item_end) {
            *error = "bad plug item \"" + item + "\": expected S:R with channels 1 to 8";
            return false;
        }
        if (w.dest[sender] != NOWHERE) {
            *error = "channel " + std::to_string(sender + 1) + " is given twice as a sender";
            return false;
        }
        if (w.source[receiver] != NOWHERE) {
            *error = "channel " + std::to_string(receiver + 1) + " would receive from both " +
                     std::to_string(w.source[receiver] + 1) + " and " + std::to_string(sender + 1);
            return false;
        }
        connect(&w, sender, receiver);
        if (pos == text.size())
            break;
        pos++;  // the comma
        if (pos == text.size()) {
            *error = "bad plug map \"" + text + "\": it ends in a comma";
            return false;
        }
    }
    *wiring = w;
    return true;
}

}  // namespace varno8::check
