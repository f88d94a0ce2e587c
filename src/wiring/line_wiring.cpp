#include "line_wiring.h"

namespace varno8 {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool same_word(const char* text, const char* word)
{
    while (*word) {
        if (lower(*text++) != *word++)
            return false;
    }
    return *text == 0;
}

// A channel number as the operator writes it: 1 to 9 decimal digits with
// the value 1 to 8; *text moves past it.
bool channel_at(const char** text, int* channel)
{
    const char* p = *text;
    long value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 10) {
        value = value * 10 + (*p++ - '0');
        digits++;
    }
    if (digits == 0 || digits > 9 || value < 1 || value > WIRING_CHANNELS)
        return false;
    *channel = (int)value - 1;
    *text = p;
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
    for (int c = 0; c < WIRING_CHANNELS; c++)
        wiring.to[c] = wiring.from[c] = (int8)(c ^ 1);
    return wiring;
}

bool parse_wiring(const char* text, LineWiring* wiring)
{
    if (same_word(text, "loopback")) {
        *wiring = wiring_loopback();
        return true;
    }
    if (same_word(text, "pairs")) {
        *wiring = wiring_pairs();
        return true;
    }
    if (same_word(text, "open")) {
        *wiring = wiring_open();
        return true;
    }
    LineWiring map = wiring_open();
    const char* p = text;
    for (;;) {
        int sender, receiver;
        if (!channel_at(&p, &sender) || *p++ != ':' || !channel_at(&p, &receiver))
            return false;
        if (map.to[sender] != WIRED_NOWHERE || map.from[receiver] != WIRED_NOWHERE)
            return false;
        map.to[sender] = (int8)receiver;
        map.from[receiver] = (int8)sender;
        if (*p == 0)
            break;
        if (*p++ != ',')
            return false;
    }
    *wiring = map;
    return true;
}

namespace {

bool same_wiring(const LineWiring& a, const LineWiring& b)
{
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
    if (same_wiring(wiring, wiring_loopback()))
        return copy_text(text, "loopback");
    if (same_wiring(wiring, wiring_pairs()))
        return copy_text(text, "pairs");
    if (same_wiring(wiring, wiring_open()))
        return copy_text(text, "open");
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
