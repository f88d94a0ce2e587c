// One sender's letters against one receiver's bytes: the banded alignment.
//
// A state is an alignment of the bytes so far: `pos` positions settled (each
// unknown head position and each letter up to pos either arrived or, for a
// letter, lost), with its counts. Its cost is missing + unexpected, where a
// byte is unexpected when it is neither a letter nor a head position. The
// states are kept by position; every position between two states is the
// one before it continued (letters skipped as missing, heads for free).
// Each state is better at its position than the one before it continued,
// so a received byte needs only the first equal letter after each state:
// a later equal letter from the same state is no better than the first one
// continued.
#include "check_core.h"
#include "lane_fast.h"

namespace varno8 {
namespace checkcore {

using lanes::FLAG;
using lanes::RING_MASK;

namespace {

// An alignment left behind by the leading one is dropped when it can no
// longer win (see prune), when it is COST_MARGIN faults worse, or when it
// explains the bytes no better and MATCH_MARGIN fewer of them as letters:
// then it could only win if the bytes repeated themselves.
const u32 COST_MARGIN = 32;
const u32 MATCH_MARGIN = 8;
// A lane whose bytes mostly fit none of its letters (another sender's, or
// noise) is followed more cheaply: its alignments are there only to say
// how many letters fit by chance, and following every one of them in a
// wide band would cost more than all the rest of the checking.
const int POOR_STATES = 2;
const u32 POOR_SCAN = 20;
const u32 POOR_FAULTS = 16;

inline bool is_letter(u8 byte)
{
    return byte >= 'A' && byte <= 'T';
}

inline u8 letter_at(const Lane* l, u32 pos)
{
    return (u8)(l->ring[pos & RING_MASK] & ~FLAG);
}

// Letter positions in (p, q].
inline u32 letters_between(const Lane* l, u32 p, u32 q)
{
    if (q <= l->head)
        return 0;
    u32 from = p > l->head ? p : l->head;
    return q > from ? q - from : 0;
}

u32 flags_between(const Lane* l, u32 p, u32 q)
{
    if (l->flagged == 0)
        return 0;
    u32 n = 0;
    u32 from = p > l->head ? p : l->head;
    for (u32 x = from + 1; x <= q; x++)
        n += (l->ring[x & RING_MASK] & FLAG) ? 1 : 0;
    return n;
}

// State s continued to position q >= s.pos.
inline LaneState continued(const Lane* l, LaneState s, u32 q)
{
    s.missing += letters_between(l, s.pos, q);
    s.timeouts += flags_between(l, s.pos, q);
    s.pos = q;
    return s;
}

// Missing letters and unexpected bytes, and bytes at the head where they
// are paid for (leftovers: one each, as an unexpected byte would be, so
// that a byte is called left over only where nothing else explains it as
// well).
inline u32 cost_of(const Lane* l, const LaneState& s)
{
    return s.missing + (l->received - s.matched) - (l->head_paid ? 0 : s.before);
}

// Lower cost; then more matched; then more at the head (fewer unexpected).
inline int order(const Lane* l, const LaneState& a, const LaneState& b)
{
    u32 ca = cost_of(l, a), cb = cost_of(l, b);
    if (ca != cb)
        return ca < cb ? 1 : -1;
    if (a.matched != b.matched)
        return a.matched > b.matched ? 1 : -1;
    if (a.before != b.before)
        return a.before > b.before ? 1 : -1;
    return 0;
}

// a at least as good as b (both at one position, or compared as they stand).
inline bool no_worse(const Lane* l, const LaneState& a, const LaneState& b)
{
    return order(l, a, b) >= 0;
}

inline bool better(const Lane* l, const LaneState& a, const LaneState& b)
{
    return order(l, a, b) > 0;
}

void remove_state(Lane* l, int i)
{
    for (int k = i; k + 1 < l->state_count; k++)
        l->states[k] = l->states[k + 1];
    l->state_count--;
}

int best_index(const Lane* l)
{
    int best = 0;
    for (int i = 1; i < l->state_count; i++)
        if (better(l, l->states[i], l->states[best]))
            best = i;
    return best;
}

void insert(Lane* l, const LaneState& c)
{
    int k = 0;
    while (k < l->state_count && l->states[k].pos < c.pos)
        k++;
    if (k > 0 && no_worse(l, continued(l, l->states[k - 1], c.pos), c))
        return;
    if (k < l->state_count && l->states[k].pos == c.pos) {
        if (no_worse(l, l->states[k], c))
            return;
        l->states[k] = c;
    } else {
        if (l->state_count == LANE_STATES) {
            // Full: the worst goes, which may be this one.
            int worst = -1;
            u32 worst_cost = cost_of(l, c);
            for (int i = 0; i < l->state_count; i++) {
                u32 cost = cost_of(l, l->states[i]);
                if (cost > worst_cost) {
                    worst = i;
                    worst_cost = cost;
                }
            }
            if (worst < 0)
                return;
            remove_state(l, worst);
            if (worst < k)
                k--;
        }
        for (int i = l->state_count; i > k; i--)
            l->states[i] = l->states[i - 1];
        l->states[k] = c;
        l->state_count++;
    }
    // Later states that this one continued matches or beats are gone.
    while (k + 1 < l->state_count &&
           no_worse(l, continued(l, c, l->states[k + 1].pos), l->states[k + 1]))
        remove_state(l, k + 1);
}

// Drops the states behind the leading one that cannot win, or are too far
// behind to be worth following. From a state j behind the leader i, the
// bytes to come can match at most the i - j positions between them, each
// gaining it one fault on the leader: so when it is more than that behind,
// or that much behind without more letters to show, it never wins.
void prune(Lane* l, int best)
{
    const LaneState lead = l->states[best];
    u32 lead_cost = cost_of(l, lead);
    int i = 0;
    while (i < l->state_count && l->states[i].pos < lead.pos) {
        const LaneState& s = l->states[i];
        u32 cost = cost_of(l, s);
        u32 gap = lead.pos - s.pos;
        bool drop = false;
        if (cost >= lead_cost) {
            u32 behind = cost - lead_cost;
            drop = behind > gap || (behind == gap && s.matched + gap <= lead.matched) ||
                   behind >= COST_MARGIN || s.matched + MATCH_MARGIN <= lead.matched;
        }
        if (drop)
            remove_state(l, i);
        else
            i++;
    }
}

}  // namespace

u32 tail_allowance(u32 deepest, u32 band)
{
    u32 tail = 2 * deepest + TAIL_SLACK;
    if (tail < (u32)TAIL_MIN)
        tail = TAIL_MIN;
    return tail < band ? tail : band;
}

void lane_init(Lane* l, u32 band, u32 head, bool head_paid)
{
    l->head_paid = head_paid;
    l->top = head;
    l->head = head;
    l->lo = 0;
    l->band = band;
    l->received = 0;
    l->sent = 0;
    l->newest_serial = l->previous_serial = 0;
    l->flagged = 0;
    for (int i = 0; i < 20; i++)
        l->in_band[i] = 0;
    LaneState start = {0, 0, 0, 0, 0, 0, 0, false};
    l->states[0] = start;
    l->state_count = 1;
    l->last_unexpected = false;
    l->last_matched = false;
    l->poor = false;
    l->active = true;
    l->sent_before = 0;
}

void lane_send(Lane* l, u8 letter, u32 serial)
{
    if (is_letter(letter))  // all the exerciser sends; the engine takes no other
        lanes::send(l, letter, serial);
}

void lanes::settle_oldest(Lane* l)
{
    if (l->states[0].pos < l->lo) {
        l->states[0] = continued(l, l->states[0], l->lo);
        if (l->state_count > 1 && l->states[1].pos == l->lo) {
            if (no_worse(l, l->states[1], l->states[0]))
                remove_state(l, 0);
            else
                remove_state(l, 1);
        }
    }
    if (l->lo > l->head) {
        u8 leaving = l->ring[l->lo & RING_MASK];
        l->in_band[(leaving & ~FLAG) - 'A']--;
        if (leaving & FLAG)
            l->flagged--;
    }
}

void lane_flag_newest(Lane* l)
{
    if (l->top <= l->head || l->top <= l->lo)
        return;
    u8& slot = l->ring[l->top & RING_MASK];
    if (!(slot & FLAG)) {
        slot |= FLAG;
        l->flagged++;
    }
}

void lane_receive(Lane* l, u8 byte)
{
    lanes::receive(l, byte);
}

void lanes::receive_any(Lane* l, u8 byte)
{
    u32 stamp = l->received;
    const bool letter = is_letter(byte) && l->in_band[byte - 'A'] > 0;
    // Each state as it stood, from the last: candidates land after it, so
    // the states before it stay as they were.
    u32 bound = l->top;
    bool first = true;
    for (;;) {
        int i = l->state_count - 1;
        while (i >= 0 && !first && l->states[i].pos >= bound)
            i--;
        if (i < 0)
            break;
        first = false;
        const LaneState s = l->states[i];
        if (letter) {
            u32 from = s.pos > l->head ? s.pos : l->head;
            u32 last = l->poor && bound - from > POOR_SCAN ? from + POOR_SCAN : bound;
            for (u32 x = from + 1; x <= last; x++) {
                if (letter_at(l, x) != byte)
                    continue;
                LaneState c = continued(l, s, x - 1);
                c.pos = x;
                c.matched++;
                u32 depth = l->top - x + 1;
                if (depth > c.deepest)
                    c.deepest = depth;
                c.stamp = stamp;
                c.by_head = false;
                insert(l, c);
                break;
            }
        }
        if (s.pos < l->head && is_letter(byte)) {  // a letter from before the log, or left over
            LaneState c = s;
            c.pos = s.pos + 1;
            c.before++;
            c.stamp = stamp;
            c.by_head = true;
            insert(l, c);
        }
        bound = s.pos;
        if (bound == 0)
            break;
    }
    int best = best_index(l);
    l->last_unexpected = l->states[best].stamp != stamp;
    l->last_matched = !l->last_unexpected && !l->states[best].by_head;
    prune(l, best);
    best = best_index(l);
    const LaneState& lead = l->states[best];
    l->poor = cost_of(l, lead) > lead.matched + POOR_FAULTS;
    while (l->poor && l->state_count > POOR_STATES) {
        // The worst goes; never the leader.
        int worst = best == 0 ? 1 : 0;
        for (int i = 0; i < l->state_count; i++)
            if (i != best && !no_worse(l, l->states[i], l->states[worst]))
                worst = i;
        remove_state(l, worst);
        best = best_index(l);
    }
}

LaneCounts lane_counts(const Lane* l, bool finishing, u32 tail, u32 serial_now)
{
    LaneCounts best = {};
    u32 best_cost = 0;
    for (int i = 0; i < l->state_count; i++) {
        const LaneState& s = l->states[i];
        LaneCounts c = {};
        c.matched = s.matched;
        c.before = s.before;
        c.unexpected = l->received - s.matched - s.before;
        u32 paid = l->head_paid ? s.before : 0;
        if (finishing && l->head_paid && s.matched == 0) {
            // Left over before this run's first letter: only once a letter
            // of this run arrived after them.
            c.unexpected += c.before;
            c.before = 0;
        }
        c.missing = s.missing;
        c.timeouts = s.timeouts;
        c.deepest = s.deepest;
        c.in_flight = letters_between(l, s.pos, l->top);
        if (!finishing)
            c.late_flagged = flags_between(l, s.pos, l->top);
        if (finishing && c.in_flight) {
            // Letters followed by `tail` or more of their sender's are lost;
            // a stalled one is a time-out once two Tx lines followed it.
            u32 cut = l->top >= tail ? l->top - tail : 0;
            if (cut > s.pos) {
                u32 lost = letters_between(l, s.pos, cut);
                c.missing += lost;
                c.timeouts += flags_between(l, s.pos, cut);
                c.in_flight -= lost;
            }
            u32 from = cut > s.pos ? cut : s.pos;
            from = from > l->head ? from : l->head;
            if (l->flagged) {
                for (u32 x = from + 1; x <= l->top; x++) {
                    if (!(l->ring[x & RING_MASK] & FLAG))
                        continue;
                    u32 serial = x == l->top ? l->newest_serial
                                 : x + 1 == l->top ? l->previous_serial : 0;
                    bool old = x + 1 < l->top || serial_now - serial - 1 >= 2;
                    if (old) {
                        c.missing++;
                        c.timeouts++;
                        c.late_timeouts++;
                        c.in_flight--;
                    } else {
                        c.late_flagged++;
                    }
                }
            }
        }
        u32 cost = c.missing + c.unexpected + paid;
        if (i == 0 || cost < best_cost || (cost == best_cost && c.matched > best.matched) ||
            (cost == best_cost && c.matched == best.matched && c.before > best.before)) {
            best = c;
            best_cost = cost;
        }
    }
    return best;
}

}  // namespace checkcore
}  // namespace varno8
