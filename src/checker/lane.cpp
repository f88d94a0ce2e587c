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

namespace {

// A lane whose bytes mostly fit none of its letters (another sender's, or
// noise), and that no judgement rests on (a hint lane, or with auto a pair
// whose receiver another sender explains), is followed more cheaply: its
// alignments are there only to say how many letters fit by chance, and
// following every one of them in a wide band would cost more than all the
// rest of the checking. A judged lane is always followed exactly.
const int POOR_STATES = 2;
// An alignment left behind by the leading one is dropped when it can no
// longer win (see prune), when it is COST_MARGIN faults worse, or when it
// explains the bytes no better and MATCH_MARGIN fewer of them as letters:
// then it could only win if the bytes repeated themselves.
const u32 COST_MARGIN = 32;
const u32 MATCH_MARGIN = 8;
const u32 POOR_SCAN = 20;
const u32 POOR_FAULTS = 16;

inline bool is_letter(u8 byte)
{
    return byte >= 'A' && byte <= 'T';
}

inline u8 letter_at(const Lane* l, u32 pos)
{
    return (u8)(l->ring[pos & l->ring_mask] & ~FLAG);
}

// Letter positions in (p, q].
inline u32 letters_between(const Lane* l, u32 p, u32 q)
{
    if (q <= l->head)
        return 0;
    u32 from = p > l->head ? p : l->head;
    return q > from ? q - from : 0;
}

// Bytes at the head: a cut log's letters from before it, taken as such;
// from a run's start, the letters among the receiver's first bytes before
// this alignment's first letter arrived (left over from an earlier run).
inline u32 before_of(const Lane* l, const LaneState& s)
{
    return l->leftovers && s.matched == 0 ? l->lead_count : s.before;
}

u32 flags_between(const Lane* l, u32 p, u32 q)
{
    if (l->flagged == 0)
        return 0;
    u32 n = 0;
    u32 from = p > l->head ? p : l->head;
    for (u32 x = from + 1; x <= q; x++)
        n += (l->ring[x & l->ring_mask] & FLAG) ? 1 : 0;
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
// well; between equals, the alignment with more of them wins).
inline u32 cost_of(const Lane* l, const LaneState& s)
{
    return s.missing + (l->received - s.matched) - (l->leftovers ? 0 : s.before);
}

// Lower cost; then more matched; then more at the head (fewer unexpected);
// then the deeper.
inline int order(const Lane* l, const LaneState& a, const LaneState& b)
{
    u32 ca = cost_of(l, a), cb = cost_of(l, b);
    if (ca != cb)
        return ca < cb ? 1 : -1;
    if (a.matched != b.matched)
        return a.matched > b.matched ? 1 : -1;
    u32 ba = before_of(l, a), bb = before_of(l, b);
    if (ba != bb)
        return ba > bb ? 1 : -1;
    if (a.deepest != b.deepest)
        return a.deepest > b.deepest ? 1 : -1;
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

// Letters taken by value: what all alignments share is in the lane's
// took[], each alignment keeps what it took beyond that (so the bytes it
// left unexpected are known by value at the end).
void fold_took(Lane* l)
{
    LaneState& s = l->states[0];
    for (int v = 0; v < LETTER_VALUES; v++) {
        l->took[v] += s.took[v];
        s.took[v] = 0;
    }
}

// c took byte; from is the state it came from, as the caller holds it.
void take(Lane* l, LaneState* c, LaneState* from, u8 byte)
{
    int v = byte - 'A';
    if (c->took[v] == 0xFF) {
        // An alignment that took 255 fewer of these than this one is far
        // off its way: it goes (the leader never), so that what every
        // alignment took can go to the lane's count.
        int lead = best_index(l);
        for (int i = 0; i < l->state_count;) {
            if (i != lead && l->states[i].took[v] == 0 && l->state_count > 1) {
                remove_state(l, i);
                lead = lead > i ? lead - 1 : lead;
            } else {
                i++;
            }
        }
        u8 least = c->took[v] < from->took[v] ? c->took[v] : from->took[v];
        for (int i = 0; i < l->state_count; i++)
            least = l->states[i].took[v] < least ? l->states[i].took[v] : least;
        for (int i = 0; i < l->state_count; i++)
            l->states[i].took[v] = (u8)(l->states[i].took[v] - least);
        c->took[v] = (u8)(c->took[v] - least);
        from->took[v] = (u8)(from->took[v] - least);
        l->took[v] += least;
    }
    if (c->took[v] < 0xFF)
        c->took[v]++;
}

// How far an alignment is from being given up: behind the leader, the
// faults it may still gain on it less the faults it is behind (see prune);
// ahead of it, the faults the leader would pay to catch up less the faults
// it is ahead by. The one with the least goes when there is no room.
i32 room(const Lane* l, const LaneState& lead, const LaneState& s)
{
    i32 cost = (i32)cost_of(l, s), lead_cost = (i32)cost_of(l, lead);
    if (s.pos <= lead.pos)
        return (i32)(lead.pos - s.pos) - (cost - lead_cost);
    return (i32)letters_between(l, lead.pos, s.pos) + lead_cost - cost;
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
        if (l->state_count == l->state_max) {
            // Full: the one with the least room to win goes, which may be
            // this one.
            int lead = best_index(l);
            int worst = -1;
            i32 worst_room = room(l, l->states[lead], c);
            for (int i = 0; i < l->state_count; i++) {
                if (i == lead)
                    continue;
                i32 r = room(l, l->states[lead], l->states[i]);
                if (r < worst_room) {
                    worst = i;
                    worst_room = r;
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
            // At best a tie on faults and on letters: then more at the
            // head wins, which only a state still at the head can gain.
            bool tie_lost = s.matched + gap < lead.matched ||
                            (s.matched + gap == lead.matched && s.pos >= l->head &&
                             !(l->leftovers && s.matched == 0) && before_of(l, s) <= before_of(l, lead));
            drop = behind > gap || (behind == gap && tie_lost) ||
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

void lane_init(Lane* l, u32 band, u32 head, bool leftovers)
{
    l->leftovers = leftovers;
    l->top = head;
    l->head = head;
    l->lo = 0;
    l->band = band;
    l->received = 0;
    l->received_top = head;
    l->lead = l->lead_count = 0;
    l->sent = 0;
    l->newest_serial = l->previous_serial = 0;
    l->flagged = 0;
    for (int i = 0; i < LETTER_VALUES; i++)
        l->in_band[i] = 0;
    LaneState start = {};
    l->states[0] = start;
    for (int i = 0; i < LETTER_VALUES; i++)
        l->took[i] = 0;
    l->state_count = 1;
    l->last_unexpected = false;
    l->last_matched = false;
    l->poor = false;
    l->cheap = false;
    l->active = true;
    l->sent_before = 0;
    l->late_pos = 0;
    l->late_hits = 0;
}

void lane_note_late(Lane* l, u8 byte)
{
    // Settled letters still in the ring: those a run a little deeper than
    // the band brings in order, each after the one before.
    if (!is_letter(byte) || l->lo <= l->head)
        return;
    u32 oldest = l->top > l->ring_mask ? l->top - l->ring_mask : 0;
    oldest = oldest > l->head ? oldest : l->head;
    u32 next = l->late_pos + 1;
    if (next > oldest && next <= l->lo && letter_at(l, next) == byte) {
        l->late_pos = next;
        l->late_hits++;
        return;
    }
    for (u32 x = l->lo; x > oldest; x--) {  // the newest settled first
        if (letter_at(l, x) == byte) {
            l->late_pos = x;
            return;
        }
    }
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
        u8 leaving = l->ring[l->lo & l->ring_mask];
        l->in_band[(leaving & ~FLAG) - 'A']--;
        if (leaving & FLAG)
            l->flagged--;
    }
}

void lane_flag_newest(Lane* l)
{
    if (l->top <= l->head || l->top <= l->lo)
        return;
    u8& slot = l->ring[l->top & l->ring_mask];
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
    for (int i = 0; i < l->state_count; i++)
        l->states[i].took_last = false;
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
        LaneState s = l->states[i];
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
                c.took_last = true;
                c.by_head = false;
                if (c.matched == 1 && l->leftovers) {  // its first: what came before may be left over
                    c.heads = l->lead;
                    c.before = l->lead_count;
                }
                take(l, &c, &s, byte);
                insert(l, c);
                break;
            }
        }
        // A letter from before a cut log.
        if (s.pos < l->head && is_letter(byte)) {
            LaneState c = s;
            c.pos = s.pos + 1;
            c.before++;
            c.took_last = true;
            c.by_head = true;
            take(l, &c, &s, byte);
            insert(l, c);
        }
        bound = s.pos;
        if (bound == 0)
            break;
    }
    if (letter)  // it could be one of the letters on their way (lane_counts)
        l->received_top = l->top;
    int best = best_index(l);
    l->last_unexpected = !l->states[best].took_last;
    l->last_matched = !l->last_unexpected && !l->states[best].by_head;
    prune(l, best);
    best = best_index(l);
    const LaneState& lead = l->states[best];
    l->poor = l->cheap && cost_of(l, lead) > lead.matched + POOR_FAULTS;
    while (l->poor && l->state_count > POOR_STATES) {
        // The worst goes; never the leader.
        int worst = best == 0 ? 1 : 0;
        for (int i = 0; i < l->state_count; i++)
            if (i != best && !no_worse(l, l->states[i], l->states[worst]))
                worst = i;
        remove_state(l, worst);
        best = best_index(l);
    }
    if (l->state_count == 1)
        fold_took(l);
    note_lead(l, stamp, byte);
}

void lanes::note_lead(Lane* l, u32 nth, u8 byte)
{
    // Leftovers were in the receive FIFO, so they are its first bytes, and
    // came before any letter of this run was settled.
    if (l->leftovers && nth <= (u32)LEFTOVERS_MAX && l->lo == 0 && is_letter(byte)) {
        l->lead |= (u16)(1u << (nth - 1));
        l->lead_count++;
    }
}

LaneCounts lane_counts(const Lane* l, bool finishing, u32 tail, u32 serial_now)
{
    LaneCounts out;
    lane_best(l, finishing, tail, serial_now, &out);
    return out;
}

int lane_best(const Lane* l, bool finishing, u32 tail, u32 serial_now, LaneCounts* out)
{
    LaneCounts best = {};
    u32 best_cost = 0;
    int chosen = 0;
    for (int i = 0; i < l->state_count; i++) {
        const LaneState& s = l->states[i];
        LaneCounts c = {};
        c.matched = s.matched;
        c.before = before_of(l, s);
        c.unexpected = l->received - s.matched - c.before;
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
                    if (!(l->ring[x & l->ring_mask] & FLAG))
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
        // Chosen by its faults as if the letters sent before the newest byte
        // that could be one of them came were settled: they had their
        // chance. So the last letters to arrive after a burst are not called
        // unexpected to leave the burst on its way at the end. (Not in a cut
        // log, whose newest bytes may still be letters sent before it.)
        u32 cost = c.missing + c.unexpected + (l->leftovers ? c.before : 0);
        if (l->leftovers && finishing)
            cost += letters_between(l, s.pos, l->received_top);
        if (i == 0 || cost < best_cost || (cost == best_cost && c.matched > best.matched) ||
            (cost == best_cost && c.matched == best.matched && c.before > best.before) ||
            (cost == best_cost && c.matched == best.matched && c.before == best.before &&
             c.deepest > best.deepest)) {
            best = c;
            best_cost = cost;
            chosen = i;
        }
    }
    *out = best;
    return chosen;
}

namespace {

// A lane's ring of letters for band: the power of two above band +
// LEFTOVERS_MAX.
constexpr usize ring_for(u32 band)
{
    usize ring = 1;
    while (ring <= (usize)band + LEFTOVERS_MAX)
        ring *= 2;
    return ring;
}

static_assert(VARNO8_LANE_MEMORY_FIXED(LANE_STATES) ==
                  ring_for(BAND_MAX) + LANE_STATES * sizeof(LaneState) + __alignof__(LaneState) - 1,
              "a fixed-memory front's lane is lane_memory(BAND_MAX, states)");

}  // namespace

usize lane_memory(u32 band, int states)
{
    usize ring = ring_for(band);
    return ring + (usize)states * sizeof(LaneState) + __alignof__(LaneState) - 1;
}

bool lane_attach(Lane* l, void* memory, usize size, u32 band)
{
    usize ring = ring_for(band);
    if (band < 1 || band > BAND_LIMIT || size < ring)
        return false;
    u8* at = (u8*)memory;
    usize skip = (usize)(-(__INTPTR_TYPE__)(at + ring)) % __alignof__(LaneState);
    if (size < ring + skip)
        return false;
    usize states = (size - ring - skip) / sizeof(LaneState);
    if (states < (usize)LANE_STATES_MIN)
        return false;
    l->ring = at;
    l->ring_mask = (u32)(ring - 1);
    l->states = (LaneState*)(at + ring + skip);
    l->state_max = states > 0x7FFF ? 0x7FFF : (i32)states;
    return true;
}

u32 lanes_band(const Lane* lanes, int lane_count)
{
    u32 band = BAND_LIMIT;
    for (int i = 0; i < lane_count; i++) {
        if (!lanes[i].ring || lanes[i].state_max < LANE_STATES_MIN)
            return 0;
        u32 follows = lanes[i].ring_mask - LEFTOVERS_MAX;
        band = follows < band ? follows : band;
    }
    return band;
}

}  // namespace checkcore
}  // namespace varno8
