// What joins the card's connectors outside: whose receiver each channel's
// transmitter reaches, and with it (for the line test) that channel's RTS
// on the receiver's CTS and its DTR on the receiver's DSR and DCD (the
// plugs and cables of the README's pinouts). The one wiring of every
// program: the line test's, the checker core's (given, or found from the
// data with auto), the simulated card's plugs. Freestanding, and the one
// parser of every program's plug, the DOS programs' /PLUG: and the host
// programs' --plug and plug= (their words for a bad one: plug_map.h):
//
//   loopback       every channel to itself
//   pairs          crossed cables 1-2, 3-4, 5-6, 7-8
//   open           nothing connected
//   S:R,S:R,...    sender S reaches receiver R, channels 1 to 8
//
// Names are case-insensitive. In a map each sender appears at most once,
// and no two senders share a receiver (two transmitters on one receive
// line garble each other). A sender left out is connected nowhere.
#ifndef VARNO8_WIRING_WIRING_H
#define VARNO8_WIRING_WIRING_H

#include "lib/platform.h"
#include "lib/card.h"

namespace varno8 {

const int WIRING_CHANNELS = CARD_CHANNELS;
const int8 WIRED_NOWHERE = -1;

// Index and value are channels 0..7 (shown as 1..8); each connection is
// in both arrays.
struct Wiring {
    int8 dest[WIRING_CHANNELS];    // whose receiver sender s reaches, or WIRED_NOWHERE
    int8 source[WIRING_CHANNELS];  // the sender that reaches receiver r, or WIRED_NOWHERE
};

Wiring wiring_loopback();
Wiring wiring_pairs();
Wiring wiring_open();
// Adds sender -> receiver (both 0..7, both still free).
inline void wiring_connect(Wiring* wiring, int sender, int receiver)
{
    wiring->dest[sender] = (int8)receiver;
    wiring->source[receiver] = (int8)sender;
}
inline bool wiring_same(const Wiring& a, const Wiring& b)
{
    for (int c = 0; c < WIRING_CHANNELS; c++) {
        if (a.dest[c] != b.dest[c])
            return false;
    }
    return true;
}

// The text in the grammar above (NUL-ended); false, with *wiring left
// alone, when it is not.
bool parse_wiring(const char* text, Wiring* wiring);

// What is wrong with a text that is not a wiring, for a message that says
// it. Places are offsets into the text, channels 0..7.
enum WiringFault {
    WIRING_EMPTY,            // the text is empty
    WIRING_NO_NAME,          // a word (no digit, ':' or ',') that names none
    WIRING_EMPTY_ITEM,       // two commas, or a comma at an end
    WIRING_NOT_S_R,          // the item is not number:number
    WIRING_NOT_A_CHANNEL,    // the number at number/number_length is not 1 to 8
    WIRING_SENDER_TWICE,     // sender is given twice
    WIRING_RECEIVER_SHARED,  // receiver would hear both earlier_sender and sender
};
struct WiringWhy {
    WiringFault fault;
    uint32 item, item_length;  // the item at fault (from WIRING_NOT_S_R on)
    uint32 number, number_length;
    int8 sender, receiver, earlier_sender;
};
// The same for a text of length bytes (no NUL needed); on a bad text also
// says why in *why (unless why is null).
bool parse_wiring_text(const char* text, uint32 length, Wiring* wiring, WiringWhy* why);

// The wiring as the grammar writes it: "loopback", "pairs", "open", or
// the map in sender order ("1:2,3:3"). Room for the longest: an item
// "S:R," for every channel, its last comma the terminating null.
const int WIRING_TEXT_SIZE = WIRING_CHANNELS * 4;
void wiring_text(const Wiring& wiring, char text[WIRING_TEXT_SIZE]);

// The wiring that best explains which sender's letters arrived where:
// fit[s][r] letters of sender s matched at receiver r, of sent[s] sent. A
// sender counts as connected only where at least half its letters fit;
// among such pairs, the one-to-one wiring with the most letters matched
// (between equals, by the fixed rule told in wiring.cpp).
Wiring wiring_best_fit(const uint32 fit[WIRING_CHANNELS][WIRING_CHANNELS], const uint32 sent[WIRING_CHANNELS]);
// The letters matched along the wiring's connections.
uint32 wiring_fit_total(const uint32 fit[WIRING_CHANNELS][WIRING_CHANNELS], const Wiring& wiring);

}  // namespace varno8

#endif
