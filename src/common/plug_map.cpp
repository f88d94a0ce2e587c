/*
 * Converts a wiring between its text form and a PlugMap, whose two arrays hold the same links seen
 * from the sender's and the receiver's end. parse_plug tries the three names, then cuts the text
 * at commas and has parse_item check each item against the links already made. Links are written
 * through plug_connect, which keeps both arrays in step. plug_text goes the other way; channels
 * count from 1 in text and from 0 in the arrays.
 */
#include "plug_map.h"

namespace varno8 {

const char PLUG_FORMS[] = "loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";

namespace {

std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

// A channel number as the operator writes it: decimal digits, 1 to 8.
// Returns false when text is no number at all; *channel is -1 when it is
// a number out of range.
bool take_number(const std::string& text, int* channel)
{
    // At most nine digits, leading zeros included, so the value fits a 32-bit long and stol cannot
    // throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::stol(text);
    *channel = value >= 1 && value <= PLUG_CHANNELS ? (int)value - 1 : -1;
    return true;
}

bool parse_item(const std::string& item, PlugMap* map, std::string* why)
{
    if (item.empty()) {
        *why = "an empty item (two commas, or a comma at an end)";
        return false;
    }
    size_t colon = item.find(':');
    // Without a colon this takes the whole item and the receiver stays empty, so "3" is refused as
    // not S:R; so is "1:2:3", whose receiver is "2:3".
    const std::string sender_text = item.substr(0, colon);
    const std::string receiver_text = colon == std::string::npos ? "" : item.substr(colon + 1);
    int sender, receiver;
    if (!take_number(sender_text, &sender) || !take_number(receiver_text, &receiver)) {
        *why = "'" + item + "' is not S:R";
        return false;
    }
    if (sender < 0 || receiver < 0) {
        *why = "'" + item + "': channel " + (sender < 0 ? sender_text : receiver_text) + " is not 1 to 8";
        return false;
    }
    // Both ends must be found free before connecting, as plug_connect overwrites without looking:
    // "1:2,1:3" fails here, "1:3,2:3" at the next check.
    if (map->dest[sender] != PLUG_NOWHERE) {
        *why = "channel " + std::to_string(sender + 1) + " is given twice as a sender";
        return false;
    }
    if (map->source[receiver] != PLUG_NOWHERE) {
        *why = "channel " + std::to_string(receiver + 1) + " would receive from both " +
               std::to_string(map->source[receiver] + 1) + " and " + std::to_string(sender + 1);
        return false;
    }
    plug_connect(map, sender, receiver);
    return true;
}

}  // namespace

PlugMap plug_open()
{
    PlugMap map;
    for (int i = 0; i < PLUG_CHANNELS; i++)
        map.dest[i] = map.source[i] = PLUG_NOWHERE;
    return map;
}

PlugMap plug_loopback()
{
    PlugMap map = plug_open();
    for (int i = 0; i < PLUG_CHANNELS; i++)
        plug_connect(&map, i, i);
    return map;
}

PlugMap plug_pairs()
{
    PlugMap map = plug_open();
    // Flipping the lowest bit swaps neighbours: 0 with 1, 2 with 3, shown as 1:2,2:1,3:4,4:3.
    for (int i = 0; i < PLUG_CHANNELS; i++)
        plug_connect(&map, i, i ^ 1);
    return map;
}

void plug_connect(PlugMap* map, int sender, int receiver)
{
    map->dest[sender] = receiver;
    map->source[receiver] = sender;
}

bool same_plug(const PlugMap& a, const PlugMap& b)
{
    for (int i = 0; i < PLUG_CHANNELS; i++)
        if (a.dest[i] != b.dest[i])
            return false;
    return true;
}

bool parse_plug(const std::string& text, PlugMap* map, std::string* why)
{
    const std::string name = lower(text);
    if (name == "loopback") {
        *map = plug_loopback();
        return true;
    }
    if (name == "pairs") {
        *map = plug_pairs();
        return true;
    }
    if (name == "open") {
        *map = plug_open();
        return true;
    }
    if (text.empty()) {
        *why = "it is empty";
        return false;
    }
    if (text.find(':') == std::string::npos && text.find(',') == std::string::npos &&
        text.find_first_of("0123456789") == std::string::npos) {
        *why = "'" + text + "' is no plug name";
        return false;
    }
    // Built apart from *map, so a bad later item leaves the caller's map as it was.
    PlugMap parsed = plug_open();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!parse_item(item, &parsed, why))
            return false;
        if (comma == std::string::npos)
            break;
        // After a trailing comma start equals the text's size; substr then gives an empty item,
        // which parse_item refuses.
        start = comma + 1;
    }
    *map = parsed;
    return true;
}

std::string plug_text(const PlugMap& map)
{
    if (same_plug(map, plug_loopback()))
        return "loopback";
    if (same_plug(map, plug_pairs()))
        return "pairs";
    // Without this case an open map would come out as an empty text, which parse_plug refuses.
    if (same_plug(map, plug_open()))
        return "open";
    std::string out;
    for (int s = 0; s < PLUG_CHANNELS; s++) {
        if (map.dest[s] == PLUG_NOWHERE)
            continue;
        if (!out.empty())
            out += ',';
        out += std::to_string(s + 1) + ":" + std::to_string(map.dest[s] + 1);
    }
    return out;
}

}  // namespace varno8
