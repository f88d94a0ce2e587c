#include "wiring.h"

namespace varno8 {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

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
    if (length == 0 || length > 9)
        return false;
    long value = 0;
    for (uint32 i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    *channel = value >= 1 && value <= WIRING_CHANNELS ? (int)value - 1 : -1;
    return true;
}

bool fault(WiringWhy* why, WiringFault what, uint32 item, uint32 item_length)
{
    if (why) {
        why->fault = what;
        why->item = item;
        why->item_length = item_length;
    }
    return false;
}

// One S:R item of the map at text[item..item + length).
bool take_item(const char* text, uint32 item, uint32 length, Wiring* map, WiringWhy* why)
{
    if (length == 0)
        return fault(why, WIRING_EMPTY_ITEM, item, length);
    const char* p = text + item;
    uint32 colon = 0;
    while (colon < length && p[colon] != ':')
        colon++;
    uint32 receiver_at = colon < length ? colon + 1 : length;
    int sender, receiver;
    if (!take_number(p, colon, &sender) || !take_number(p + receiver_at, length - receiver_at, &receiver))
        return fault(why, WIRING_NOT_S_R, item, length);
    if (sender < 0 || receiver < 0) {
        if (why) {
            why->number = sender < 0 ? item : item + receiver_at;
            why->number_length = sender < 0 ? colon : length - receiver_at;
        }
        return fault(why, WIRING_NOT_A_CHANNEL, item, length);
    }
    if (why) {
        why->sender = (int8)sender;
        why->receiver = (int8)receiver;
        why->earlier_sender = map->source[receiver];
    }
    if (map->dest[sender] != WIRED_NOWHERE)
        return fault(why, WIRING_SENDER_TWICE, item, length);
    if (map->source[receiver] != WIRED_NOWHERE)
        return fault(why, WIRING_RECEIVER_SHARED, item, length);
    wiring_connect(map, sender, receiver);
    return true;
}

}  // namespace

Wiring wiring_open()
{
    Wiring wiring;
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.dest[c] = wiring.source[c] = WIRED_NOWHERE;
    return wiring;
}

Wiring wiring_loopback()
{
    Wiring wiring;
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.dest[c] = wiring.source[c] = (int8)c;
    return wiring;
}

Wiring wiring_pairs()
{
    Wiring wiring;
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.dest[c] = wiring.source[c] = (int8)(c ^ 1);
    return wiring;
}


bool parse_wiring_text(const char* text, uint32 length, Wiring* wiring, WiringWhy* why)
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
    bool map_like = false;
    for (uint32 i = 0; i < length; i++)
        map_like = map_like || text[i] == ':' || text[i] == ',' || (text[i] >= '0' && text[i] <= '9');
    if (!map_like)
        return fault(why, WIRING_NO_NAME, 0, length);
    Wiring map = wiring_open();
    uint32 item = 0;
    for (;;) {
        uint32 end = item;
        while (end < length && text[end] != ',')
            end++;
        if (!take_item(text, item, end - item, &map, why))
            return false;
        if (end == length)
            break;
        item = end + 1;
    }
    *wiring = map;
    return true;
}

bool parse_wiring(const char* text, Wiring* wiring)
{
    uint32 length = 0;
    while (text[length])
        length++;
    return parse_wiring_text(text, length, wiring, nullptr);
}

namespace {

void copy_text(char* out, const char* text)
{
    while ((*out++ = *text++) != 0) {
    }
}

}  // namespace

void wiring_text(const Wiring& wiring, char text[WIRING_TEXT_SIZE])
{
    if (wiring_same(wiring, wiring_loopback()))
        return copy_text(text, "loopback");
    if (wiring_same(wiring, wiring_pairs()))
        return copy_text(text, "pairs");
    if (wiring_same(wiring, wiring_open()))
        return copy_text(text, "open");
    int n = 0;
    for (int s = 0; s < WIRING_CHANNELS; s++) {
        if (wiring.dest[s] == WIRED_NOWHERE)
            continue;
        if (n)
            text[n++] = ',';
        text[n++] = (char)('1' + s);
        text[n++] = ':';
        text[n++] = (char)('1' + wiring.dest[s]);
    }
    text[n] = 0;
}

Wiring wiring_best_fit(const uint32 fit[WIRING_CHANNELS][WIRING_CHANNELS], const uint32 sent[WIRING_CHANNELS])
{
    // Best total over senders 0..s-1 with the receivers in a set taken, by
    // dynamic programming over the 256 sets of receivers. A sender counts
    // as connected to a receiver only when at least half its letters fit.
    // One table, updated in place: sender s only adds receivers, so going
    // down the sets each one is read before anything of this round is
    // written to it. Among equal totals the higher receiver wins, r = -1
    // (not connected) the least. 2 KiB: it runs at every redraw of
    // V8CHECK's live view, on a stack that shares 64 KiB with the program.
    const int SETS = 1 << WIRING_CHANNELS;
    const uint32 UNREACHED = 0xFFFFFFFFu;
    uint32 best[SETS];
    uint8 choice[WIRING_CHANNELS][SETS / 2];  // r + 1 (0 for none), a nibble each
    for (int set = 0; set < SETS; set++)
        best[set] = UNREACHED;
    best[0] = 0;
    for (int s = 0; s < WIRING_CHANNELS; s++) {
        for (int set = 0; set < SETS / 2; set++)
            choice[s][set] = 0;
        for (int used = SETS - 1; used >= 0; used--) {
            if (best[used] == UNREACHED)
                continue;
            for (int r = 0; r < WIRING_CHANNELS; r++) {
                uint32 matched = fit[s][r];
                if ((used & (1 << r)) || matched == 0 || 2 * (unsigned long long)matched < sent[s])
                    continue;
                int next = used | (1 << r);
                uint32 total = best[used] + matched;
                if (best[next] == UNREACHED || total >= best[next]) {
                    best[next] = total;
                    int shift = 4 * (next & 1);
                    choice[s][next >> 1] = (uint8)((choice[s][next >> 1] & ~(0xF << shift)) | ((r + 1) << shift));
                }
            }
        }
    }
    int used = 0;
    for (int set = 0; set < SETS; set++)
        if (best[set] != UNREACHED && best[set] > best[used])
            used = set;
    Wiring out = wiring_open();
    for (int s = WIRING_CHANNELS - 1; s >= 0; s--) {
        int r = ((choice[s][used >> 1] >> (4 * (used & 1))) & 0xF) - 1;
        if (r >= 0) {
            wiring_connect(&out, s, r);
            used &= ~(1 << r);
        }
    }
    return out;
}

uint32 wiring_fit_total(const uint32 fit[WIRING_CHANNELS][WIRING_CHANNELS], const Wiring& w)
{
    uint32 total = 0;
    for (int s = 0; s < WIRING_CHANNELS; s++)
        if (w.dest[s] != WIRED_NOWHERE)
            total += fit[s][w.dest[s]];
    return total;
}

}  // namespace varno8
