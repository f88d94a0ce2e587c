/*
 * Turns an operator's wiring text into a LineWiring and back. The parser tries the three names
 * first, then reads the text as a map, item by item, into a local wiring that reaches the caller
 * only after the last item has passed. A bad text leaves through fault, which fills in the reason
 * if one is wanted and gives the false that is passed up. The to and from tables are written
 * together throughout, so each stays the inverse of the other, and the duplicate checks and the
 * comparison in wiring_text rely on that.
 */
#include "line_wiring.h"

namespace varno8 {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// Only text is folded, so word must be given in lower case. Both must end together: "pair" stops
// with 's' still left in "pairs" and does not match.
bool same_word(const char* text, uint32 length, const char* word)
{
    uint32 i = 0;
    for (; i < length && word[i]; i++) {
        if (lower(text[i]) != word[i])
            return false;
    }
    return i == length && word[i] == 0;
}

// A channel number as the operator writes it: 1 to 9 decimal digits.
// *channel is its value 0..7, or -1 for a number that is no channel.
bool take_number(const char* text, uint32 length, int* channel)
{
    // Nine digits give at most 999999999, which fits a 32-bit long, so the sum below can not
    // overflow.
    if (length == 0 || length > 9)
        return false;
    long value = 0;
    for (uint32 i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    *channel = value >= 1 && value <= WIRING_CHANNELS ? (int)value - 1 : -1;
    // True even when *channel is -1: "9" is a number but no channel, and take_item reports that
    // differently from "x".
    return true;
}

bool fault(WiringWhy* why, WiringFault what, uint32 item, uint32 item_length)
{
    // Only these three fields are set here. The number and the channels are filled in by take_item
    // before it calls this.
    if (why) {
        why->fault = what;
        why->item = item;
        why->item_length = item_length;
    }
    return false;
}

// One S:R item of the map at text[item..item + length).
bool take_item(const char* text, uint32 item, uint32 length, LineWiring* map, WiringWhy* why)
{
    if (length == 0)
        return fault(why, WIRING_EMPTY_ITEM, item, length);
    const char* p = text + item;
    uint32 colon = 0;
    while (colon < length && p[colon] != ':')
        colon++;
    // Without a colon the receiver part is empty and take_number refuses it. In "1:2:3" the
    // receiver part is "2:3", refused at its colon.
    uint32 receiver_at = colon < length ? colon + 1 : length;
    int sender, receiver;
    if (!take_number(p, colon, &sender) || !take_number(p + receiver_at, length - receiver_at, &receiver))
        return fault(why, WIRING_NOT_S_R, item, length);
    if (sender < 0 || receiver < 0) {
        // When both numbers are bad the sender is the one named. For "1:12" at item 0 the number
        // is at offset 2, length 2.
        if (why) {
            why->number = sender < 0 ? item : item + receiver_at;
            why->number_length = sender < 0 ? colon : length - receiver_at;
        }
        return fault(why, WIRING_NOT_A_CHANNEL, item, length);
    }
    // Set for good items too, so these fields describe the item at fault only with the two faults
    // below. It must come before the map is changed, while from still holds the earlier sender.
    if (why) {
        why->sender = (int8)sender;
        why->receiver = (int8)receiver;
        why->earlier_sender = map->from[receiver];
    }
    if (map->to[sender] != WIRED_NOWHERE)
        return fault(why, WIRING_SENDER_TWICE, item, length);
    if (map->from[receiver] != WIRED_NOWHERE)
        return fault(why, WIRING_RECEIVER_SHARED, item, length);
    map->to[sender] = (int8)receiver;
    map->from[receiver] = (int8)sender;
    return true;
}

}  // namespace

LineWiring wiring_open()
{
    LineWiring wiring;
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.to[c] = wiring.from[c] = WIRED_NOWHERE;
    return wiring;
}

LineWiring wiring_loopback()
{
    LineWiring wiring;
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.to[c] = wiring.from[c] = (int8)c;
    return wiring;
}

LineWiring wiring_pairs()
{
    LineWiring wiring;
    // Flipping the lowest bit swaps 0 with 1, 2 with 3 and so on. Doing it twice gives c back, so
    // to and from are the same table.
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.to[c] = wiring.from[c] = (int8)(c ^ 1);
    return wiring;
}

bool parse_wiring_text(const char* text, uint32 length, LineWiring* wiring, WiringWhy* why)
{
    if (same_word(text, length, "loopback")) {
        *wiring = wiring_loopback();
        return true;
    }
    if (same_word(text, length, "pairs")) {
        *wiring = wiring_pairs();
        return true;
    }
    if (same_word(text, length, "open")) {
        *wiring = wiring_open();
        return true;
    }
    if (length == 0)
        return fault(why, WIRING_EMPTY, 0, 0);
    // One digit, colon or comma makes the text an attempt at a map: "loopbak" is reported as an
    // unknown name, "loop1" as an item that is not S:R.
    bool map_like = false;
    for (uint32 i = 0; i < length; i++)
        map_like = map_like || text[i] == ':' || text[i] == ',' || (text[i] >= '0' && text[i] <= '9');
    if (!map_like)
        return fault(why, WIRING_NO_NAME, 0, length);
    LineWiring map = wiring_open();
    uint32 item = 0;
    for (;;) {
        uint32 end = item;
        while (end < length && text[end] != ',')
            end++;
        if (!take_item(text, item, end - item, &map, why))
            return false;
        // The end is tested before stepping over the comma, so "1:2," goes round once more with an
        // empty item and is refused.
        if (end == length)
            break;
        item = end + 1;
    }
    *wiring = map;
    return true;
}

bool parse_wiring(const char* text, LineWiring* wiring)
{
    uint32 length = 0;
    while (text[length])
        length++;
    return parse_wiring_text(text, length, wiring, nullptr);
}

namespace {

bool same_wiring(const LineWiring& a, const LineWiring& b)
{
    // Comparing to is enough, as from is its inverse.
    for (int c = 0; c < WIRING_CHANNELS; c++) {
        if (a.to[c] != b.to[c])
            return false;
    }
    return true;
}

void copy_text(char* out, const char* text)
{
    while ((*out++ = *text++) != 0) {
    }
}

}  // namespace

void wiring_text(const LineWiring& wiring, char text[WIRING_TEXT_SIZE])
{
    // The names go first, so a map that spells out all eight loops comes back as "loopback". An
    // open wiring would otherwise give an empty text, which the parser refuses.
    if (same_wiring(wiring, wiring_loopback()))
        return copy_text(text, "loopback");
    if (same_wiring(wiring, wiring_pairs()))
        return copy_text(text, "pairs");
    if (same_wiring(wiring, wiring_open()))
        return copy_text(text, "open");
    // Eight items of three characters, seven commas and the NUL make 32, exactly WIRING_TEXT_SIZE.
    int n = 0;
    for (int s = 0; s < WIRING_CHANNELS; s++) {
        if (wiring.to[s] == WIRED_NOWHERE)
            continue;
        if (n)
            text[n++] = ',';
        text[n++] = (char)('1' + s);
        text[n++] = ':';
        text[n++] = (char)('1' + wiring.to[s]);
    }
    text[n] = 0;
}

}  // namespace varno8
