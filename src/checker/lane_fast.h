// The usual cases of a lane, inline for the engine's loop: a letter sent,
// and a byte that is the next letter of the only alignment standing (each
// inline where a given wiring's lane takes it; lane_send and lane_receive
// are the copies called for the rest). The rest is in lane.cpp. Private to
// the core.
#ifndef VARNO8_CHECKER_LANE_FAST_H
#define VARNO8_CHECKER_LANE_FAST_H

#include "check_core.h"

namespace varno8 {
namespace checkcore {
namespace lanes {

const u8 FLAG = 0x80;  // on a stalled letter; letters are A..T

void settle_oldest(Lane* l);  // after lo went up past the first state
void receive_any(Lane* l, u8 byte);  // after l->received went up
void note_lead(Lane* l, u32 nth, u8 byte);  // byte nth (1-based) may be left over

// Positions up to this are settled: `band` letters followed them. A cut
// log's unknown letters before its first are on their way as letters are;
// an earlier run's leftovers are no letters of this run and take no room
// in the band (they go with the receiver's first bytes, see receive_any).
__attribute__((always_inline)) inline u32 settled_to(const Lane* l)
{
    if (l->leftovers)
        return l->sent > l->band ? l->head + (l->sent - l->band) : 0;
    return l->top > l->band ? l->top - l->band : 0;
}

__attribute__((always_inline)) inline void settle_one(Lane* l)
{
    // The oldest position in the band is settled everywhere: arrived or lost.
    l->lo++;
    if (l->states[0].pos < l->lo) {
        settle_oldest(l);
        return;
    }
    if (l->lo > l->head) {
        u8 leaving = l->ring[l->lo & l->ring_mask];
        l->in_band[(leaving & ~FLAG) - 'A']--;
        if (leaving & FLAG)
            l->flagged--;
    }
}

__attribute__((always_inline)) inline void send(Lane* l, u8 letter, u32 serial)
{
    l->top++;
    l->sent++;
    l->ring[l->top & l->ring_mask] = letter;
    l->in_band[letter - 'A']++;
    l->previous_serial = l->newest_serial;
    l->newest_serial = serial;
    u32 to = settled_to(l);
    while (l->lo < to)
        settle_one(l);
}

__attribute__((always_inline)) inline void receive(Lane* l, u8 byte)
{
    u32 nth = ++l->received;
    if (l->state_count == 1 && !(l->leftovers && l->states[0].matched == 0)) {
        // The usual case: the next letter arrives. The state before it can
        // at best tie with it from here on, so it is replaced. (Not before
        // a run's first letter: there the bytes it leaves may be left over,
        // which wins a tie.)
        LaneState& s = l->states[0];
        u32 q = s.pos + 1;
        if (q <= l->top && q > l->head && (u8)(l->ring[q & l->ring_mask] & ~FLAG) == byte) {
            s.pos = q;
            s.matched++;
            l->received_top = l->top;
            u32 depth = l->top - q + 1;
            if (depth > s.deepest)
                s.deepest = depth;
            s.took_last = true;
            s.by_head = false;
            unsigned v = (u8)(byte - 'A');  // a letter: it equals one
            if (v < (unsigned)LETTER_VALUES)
                l->took[v]++;
            l->last_unexpected = false;
            l->last_matched = true;
            if (nth <= (u32)LEFTOVERS_MAX)
                note_lead(l, nth, byte);
            return;
        }
    }
    receive_any(l, byte);
}

}  // namespace lanes
}  // namespace checkcore
}  // namespace varno8

#endif
