// The engine: lines to runs, runs to counts, counts to a verdict.
#include "check_core.h"
#include "lane_fast.h"
#include "traffic_line.h"

namespace varno8 {
namespace checkcore {

namespace {

// A received byte fits one of the other seven senders' letters by chance
// often (20 letter values), so a receiver's unexpected bytes are called
// another sender's letters only on evidence: at least STRAY_MIN of them fit
// that sender, they are most of them, and at least half the letters it sent
// meanwhile fit here.
const u32 STRAY_MIN = 10;
// Unexpected bytes that were the band's settled letters in order, for a
// run to be called deeper than the band.
const u32 LATE_MIN = 32;

void zero(void* p, usize n)
{
    u8* b = (u8*)p;
    for (usize i = 0; i < n; i++)
        b[i] = 0;
}

__attribute__((always_inline)) inline bool hints(const Engine* e)
{
    return e->lane_count >= LANES_ALL && !e->options.automatic;
}

__attribute__((always_inline)) inline Lane* lane_of(Engine* e, int sender, int receiver)
{
    if (sender < 0)
        return 0;
    if (e->lane_count >= LANES_ALL)
        return &e->lanes[sender * CHANNELS + receiver];
    return e->options.wiring.source[receiver] == sender ? &e->lanes[receiver] : 0;
}

const Lane* lane_of(const Engine* e, int sender, int receiver)
{
    return lane_of(const_cast<Engine*>(e), sender, receiver);
}

void reset_run(Engine* e)
{
    zero(&e->run, sizeof e->run);
    zero(e->histogram, sizeof e->histogram);
    zero(e->hint_active, sizeof e->hint_active);
    zero(e->sending_to, sizeof e->sending_to);
    zero(e->transmitter_waiting, sizeof e->transmitter_waiting);
    sequence_reset(&e->tx_seq);
    sequence_reset(&e->rx_seq);
    e->traffic_seen = false;
    e->silence_channel = -1;
    e->tx_serial = 0;
    e->run_first_arrival = e->run_last_arrival = NO_TIME;
    e->run_untimed = false;
    e->run.judged = e->options.wiring;
    e->run.automatic = e->options.automatic;
    for (int i = 0; i < e->lane_count; i++)
        e->lanes[i].active = false;
    e->run.shortest = NOWHERE;
    e->run.too_deep = NOWHERE;
}

void problem(Engine* e, bool tx, CountCheck check, u32 count, u32 expected)
{
    RunResult& r = e->run;
    if (r.problems_total < (u32)PROBLEMS_KEPT) {
        Problem& p = r.problems[r.problems_total];
        p.line = e->line_no;
        p.tx = tx;
        p.check = check;
        p.count = count;
        p.expected = expected;
    }
    r.problems_total++;
    r.count_errors++;
}

void start_traffic(Engine* e, bool tx, u32 count)
{
    e->traffic_seen = true;
    RunResult& r = e->run;
    r.from_start = r.report_seen || (tx && count == 0);
    if (r.from_start && !r.report_seen)
        sequence_start(&e->rx_seq, 0);
    u32 band = e->options.band;
    u32 head = r.from_start ? 0 : band;  // a cut log's unknown letters before its first
    const Wiring& w = e->options.wiring;
    for (int s = 0; s < CHANNELS; s++)
        for (int rx = 0; rx < CHANNELS; rx++)
            if (e->options.automatic || w.source[rx] == s)
                if (Lane* l = lane_of(e, s, rx)) {
                    lane_init(l, band, head, r.from_start);
                    l->cheap = e->options.automatic;
                    e->sending_to[s] |= (u8)(1u << rx);
                }
}

// Lanes of every other sender at a receiver, from its first unexpected
// byte on: they say whether its bytes fit another wiring.
void activate_hints(Engine* e, int receiver)
{
    e->hint_active[receiver] = true;
    for (int s = 0; s < CHANNELS; s++) {
        if (s == e->options.wiring.source[receiver])
            continue;
        Lane* l = lane_of(e, s, receiver);
        lane_init(l, e->options.band, 0, false);
        l->cheap = true;
        l->sent_before = e->run.channels[s].sent;
        e->sending_to[s] |= (u8)(1u << receiver);
    }
}

// With auto, once a receiver's bytes are clearly one sender's letters
// (EXPLAINED_MIN of them fit, one fault in 16 at most), the other senders'
// lanes there, and that sender's lanes at the other receivers, are no
// longer followed: a cable joins neither. Their fit stays as it stood.
const u32 EXPLAINED_EVERY = 256;  // bytes at a receiver between looks (a power of two)
const u32 EXPLAINED_MIN = 128;

bool fits_well(const LaneCounts& k);

void follow_explained(Engine* e, int receiver)
{
    for (int s = 0; s < CHANNELS; s++) {
        if (!(e->sending_to[s] & (1u << receiver)))
            continue;
        LaneCounts k = lane_counts(&e->lanes[s * CHANNELS + receiver], false, 0, 0);
        if (k.matched < EXPLAINED_MIN || !fits_well(k))
            continue;
        for (int other = 0; other < CHANNELS; other++)
            if (other != s)
                e->sending_to[other] &= (u8) ~(1u << receiver);
        e->sending_to[s] = (u8)(1u << receiver);
        return;
    }
}

// Inline in the engine's loop: the work of almost every line.
#define HOT __attribute__((always_inline)) inline

// A line's count that is not the one expected: sequence_check's answer
// kept as a problem; false when the line is left out (a repeat).
__attribute__((noinline)) bool other_count(Engine* e, bool tx, u32 count)
{
    CountSequence* q = tx ? &e->tx_seq : &e->rx_seq;
    u32 expected = q->expected;
    CountCheck check = sequence_check(q, count);
    if (check == COUNT_NEXT)
        return true;
    problem(e, tx, check, count, check == COUNT_DUPLICATE ? count : expected);
    return check != COUNT_DUPLICATE;
}

// Whether a line is taken, by its count: the usual case (the one
// expected) as sequence_check takes it, without the call.
HOT bool count_taken(Engine* e, bool tx, u32 count)
{
    CountSequence* q = tx ? &e->tx_seq : &e->rx_seq;
    if (count == q->expected && q->have_expected && count != COUNT_MAX) {
        q->expected = count + 1;
        q->have_last = true;
        q->last = count;
        return true;
    }
    return other_count(e, tx, count);
}

HOT void tx(Engine* e, int channel, u8 letter, u32 count)
{
    if (!e->traffic_seen)
        start_traffic(e, true, count);
    RunResult& r = e->run;
    r.tx_lines++;
    if (!count_taken(e, true, count))
        return;
    r.channels[channel].sent++;
    u32 serial = e->tx_serial++;
    if (e->given_only) {
        if (Lane* l = e->given_to[channel])
            lanes::send(l, letter, serial);
    } else {
        for (unsigned to = e->sending_to[channel]; to; to &= to - 1)
            lane_send(&e->lanes[channel * CHANNELS + __builtin_ctz(to)], letter, serial);  // a letter A..T
    }
    if (e->arrival != NO_TIME) {
        e->silence_channel = channel;
        e->silence_from = e->arrival;
    }
}

HOT void rx(Engine* e, int channel, u8 byte, u32 count)
{
    if (!e->traffic_seen)
        start_traffic(e, false, count);
    RunResult& r = e->run;
    r.rx_lines++;
    if (!count_taken(e, false, count))
        return;
    u32 nth = r.channels[channel].received++;
    if (nth < (u32)LEFTOVERS_MAX)
        e->first_bytes[channel][nth] = byte;
    e->histogram[channel][byte]++;
    if (e->given_only) {
        if (Lane* judged = e->given_from[channel]) {
            lanes::receive(judged, byte);
            if (judged->last_unexpected && !e->options.band_given)
                lane_note_late(judged, byte);
        }
        return;
    }
    const Wiring& w = e->options.wiring;
    if (e->options.automatic) {
        for (int s = 0; s < CHANNELS; s++)
            if (e->sending_to[s] & (1u << channel))
                lane_receive(&e->lanes[s * CHANNELS + channel], byte);
        if ((nth & (EXPLAINED_EVERY - 1)) == EXPLAINED_EVERY - 1)
            follow_explained(e, channel);
        return;
    }
    int source = w.source[channel];
    bool unexpected = true;
    if (source != NOWHERE) {
        // lane_of: with hints every sender's lane, else one a receiver.
        Lane* judged = &e->lanes[hints(e) ? source * CHANNELS + channel : channel];
        lanes::receive(judged, byte);
        if (judged->last_unexpected && !e->options.band_given)
            lane_note_late(judged, byte);
        if (!hints(e))
            return;
        // Left over or not, no letter of this run; a byte from before a cut
        // log is expected.
        unexpected = judged->last_unexpected || (judged->leftovers && !judged->last_matched);
    }
    if (!hints(e))
        return;
    if (unexpected && !e->hint_active[channel])
        activate_hints(e, channel);
    if (!e->hint_active[channel])
        return;
    for (int s = 0; s < CHANNELS; s++) {
        if (s == source)
            continue;
        Lane* l = &e->lanes[s * CHANNELS + channel];
        lane_receive(l, byte);
        if (unexpected && l->last_matched)
            r.stray_fit[s][channel]++;
    }
}

void silence_after(Engine* e, int channel, Nanos until)
{
    Nanos silence = until - e->silence_from;
    if (until == NO_TIME || silence < STALL_MIN) {
        e->transmitter_waiting[channel] = false;  // it took the letter at once
        return;
    }
    if (silence > STALL_MAX)  // a pause: it says nothing either way
        return;
    e->run.channels[channel].stalls++;
    e->transmitter_waiting[channel] = true;
    for (int rx = 0; rx < CHANNELS; rx++) {
        Lane* l = lane_of(e, channel, rx);
        if (l && l->active)
            lane_flag_newest(l);
    }
}

void unrecognised(Engine* e, u32 line, UnrecognisedWhy why)
{
    e->run.unrecognised_lines++;
    if (e->unrecognised && e->run.unrecognised_lines <= (u32)UNRECOGNISED_KEPT)
        e->unrecognised(e->context, line, why);
}

void summarise(const u32 histogram[256], ByteSummary* out)
{
    zero(out, sizeof *out);
    for (int b = 0; b < 256; b++) {
        u32 n = histogram[b];
        if (!n)
            continue;
        out->total += n;
        out->distinct++;
        if (b >= 'A' && b <= 'T')
            out->letters += n;
        // Kept most common first; among equals the lower value first.
        for (int i = 0; i < 4; i++) {
            if (out->top_count[i] < n) {
                for (int k = 3; k > i; k--) {
                    out->top_count[k] = out->top_count[k - 1];
                    out->top_value[k] = out->top_value[k - 1];
                }
                out->top_count[i] = n;
                out->top_value[i] = (u8)b;
                break;
            }
        }
    }
    out->ff = histogram[0xFF];
    out->zero = histogram[0x00];
}

// The run's wiring so far: the given one, or the one its letters fit (auto).
void judged_wiring(const Engine* e, u32 fit[CHANNELS][CHANNELS], Wiring* judged, Wiring* found)
{
    const Wiring& w = e->options.wiring;
    u32 due[CHANNELS];  // letters that should have arrived somewhere
    for (int s = 0; s < CHANNELS; s++) {
        due[s] = e->run.channels[s].sent;
        for (int rx = 0; rx < CHANNELS; rx++) {
            const Lane* l = lane_of(e, s, rx);
            LaneCounts k = {};
            if (l && l->active)
                k = lane_counts(l, false, 0, 0);
            fit[s][rx] = k.matched;
            // Its letters arrived here in order, and the rest may all be on
            // their way: a short run has shown no more of them.
            if (k.matched && !k.missing && !k.unexpected && k.matched < due[s])
                due[s] = k.matched;
        }
    }
    *found = wiring_best_fit(fit, due);
    *judged = e->options.automatic ? *found : w;
}

// Most of a lane's bytes arrived as sent: one fault in 16 at most.
bool fits_well(const LaneCounts& k)
{
    return k.matched > 0 && 16 * (unsigned long long)(k.unexpected + k.missing) <= k.matched;
}

u32 minimum(u32 a, u32 b)
{
    return a < b ? a : b;
}

void add_fault(RunResult& r, FaultCode code, int channel, u32 a, u32 b, u32 c)
{
    if (r.fault_count >= (int)(sizeof r.faults / sizeof r.faults[0]))
        return;
    Fault& f = r.faults[r.fault_count++];
    f.code = code;
    f.channel = channel;
    f.a = a;
    f.b = b;
    f.c = c;
}

void add_note(RunResult& r, NoteCode code, int channel, u32 a, u32 b)
{
    if (r.note_count >= (int)(sizeof r.notes / sizeof r.notes[0]))
        return;
    Note& n = r.notes[r.note_count++];
    n.code = code;
    n.channel = channel;
    n.a = a;
    n.b = b;
}

bool no_uart(const ChannelCounts& c)
{
    // A flood of 0xFF: what a read of a port with nothing behind it gives.
    return c.received > 0 && c.matched == 0 && c.stray.ff > 0 && c.stray.ff == c.stray.total &&
           c.stray.ff + c.leftovers + c.before_log >= c.received;
}

// How deep the letters were on their way, on the judged lanes whose bytes
// fit (a chance alignment of the wrong letters says nothing about depth),
// sets how long after a letter the run must go on for it to be lost.
u32 run_tail(const Engine* e, const Wiring& judged)
{
    u32 deepest = 0;
    for (int s = 0; s < CHANNELS; s++) {
        const Lane* l = judged.dest[s] == NOWHERE ? 0 : lane_of(e, s, judged.dest[s]);
        if (l && l->active) {
            LaneCounts k = lane_counts(l, false, 0, 0);
            if (fits_well(k))
                deepest = k.deepest > deepest ? k.deepest : deepest;
        }
    }
    return tail_allowance(deepest, e->options.band);
}

// The counts of a run, finished: each channel as sender and receiver.
void fill(Engine* e)
{
    RunResult& r = e->run;
    if (e->run_untimed || e->run_first_arrival == NO_TIME)
        r.times = TIMES_NONE;
    else if (e->run_last_arrival - e->run_first_arrival < (Nanos)r.lines * (SECOND / LIVE_LINES_PER_SECOND_MAX))
        r.times = TIMES_TOO_FAST;
    else
        r.times = TIMES_LIVE;

    u32 fit[CHANNELS][CHANNELS];
    judged_wiring(e, fit, &r.judged, &r.found);
    const bool automatic = e->options.automatic;
    for (int s = 0; s < CHANNELS; s++) {
        for (int rx = 0; rx < CHANNELS; rx++) {
            r.fit[s][rx] = fit[s][rx];
            const Lane* l = lane_of(e, s, rx);
            r.fit_sent[s][rx] = l && l->active ? r.channels[s].sent - l->sent_before : 0;
        }
    }
    u32 tail = run_tail(e, r.judged);
    for (int s = 0; s < CHANNELS; s++) {
        ChannelCounts& c = r.channels[s];
        int dest = r.judged.dest[s];
        const Lane* l = dest == NOWHERE ? 0 : lane_of(e, s, dest);
        if (l && l->active) {
            LaneCounts k = lane_counts(l, true, tail, e->tx_serial);
            // Most of its unexpected bytes were its letters in order, only
            // later than the band follows: the run is deeper than that.
            if (!automatic && l->late_hits >= LATE_MIN && 2 * (unsigned long long)l->late_hits >= k.unexpected &&
                r.too_deep == NOWHERE)
                r.too_deep = s;
            c.missing = k.missing;
            c.timeouts = k.timeouts;
            c.in_flight = k.in_flight;
            c.late_stalls = k.late_flagged;
            c.deepest = fits_well(k) ? k.deepest : 0;
        } else if (automatic) {
            // Found wired nowhere: its letters are lost, but for the last
            // few, which may still be on their way.
            c.missing = c.sent > tail ? c.sent - tail : 0;
            c.in_flight = c.sent - c.missing;
            c.timeouts = minimum(c.stalls, c.missing);
        }
    }
    for (int rx = 0; rx < CHANNELS; rx++) {
        ChannelCounts& c = r.channels[rx];
        int source = r.judged.source[rx];
        const Lane* l = source == NOWHERE ? 0 : lane_of(e, source, rx);
        u32* bytes = e->histogram[rx];  // every byte, and from here the unexpected ones
        if (l && l->active) {
            LaneCounts k;
            const LaneState& won = l->states[lane_best(l, true, tail, e->tx_serial, &k)];
            for (int v = 0; v < LETTER_VALUES; v++)
                bytes['A' + v] -= l->took[v] + won.took[v];
            if (r.from_start && !fits_well(k)) {
                // Leftovers only in front of letters that fit: before a
                // chance alignment they are as unexplained as the rest.
                k.unexpected += k.before;
                k.before = 0;
            } else if (r.from_start) {
                for (int i = 0; i < LEFTOVERS_MAX; i++)
                    if (won.heads & (1u << i))
                        bytes[e->first_bytes[rx][i]]--;
            }
            c.matched = k.matched;
            c.unexpected = k.unexpected;
            if (r.from_start)
                c.leftovers = k.before;
            else
                c.before_log = k.before;
        } else {
            c.unexpected = c.received;
        }
        summarise(e->histogram[rx], &c.stray);
    }
}

// The failures of the run as a whole: no card, no lines, nothing sent, a
// flood of 0xFF on every channel. Marks the channels flooded with 0xFF;
// true when all are, which leaves nothing else to say about any.
bool run_failures(RunResult& r, bool flooded[CHANNELS])
{
    u32 sent = 0;
    bool all_flooded = true;
    for (int ch = 0; ch < CHANNELS; ch++) {
        sent += r.channels[ch].sent;
        flooded[ch] = no_uart(r.channels[ch]);
        all_flooded = all_flooded && flooded[ch];
    }
    if (r.no_card_line)
        r.failures |= RUN_NO_CARD;
    else if (!r.report_seen && r.tx_lines == 0 && r.rx_lines == 0)
        r.failures |= RUN_NO_LINES;
    else if (r.report_seen && sent == 0)
        r.failures |= RUN_NOTHING_SENT;
    if (all_flooded)
        r.failures |= RUN_ALL_FF;
    return all_flooded;
}

// Where, with auto, the lost letters of a sender found wired nowhere
// went: a receiver is named only where most of its letters fit (less is
// chance, with 20 letter values), else NOWHERE.
int lost_to(const RunResult& r, int ch)
{
    int best = 0;
    for (int rx = 1; rx < CHANNELS; rx++)
        if (r.fit[ch][rx] > r.fit[ch][best])
            best = rx;
    bool named = r.fit[ch][best] > 0 && 2 * (unsigned long long)r.fit[ch][best] >= r.channels[ch].sent;
    return named ? best : NOWHERE;
}

// A sender's letters that never arrived, but for those a flood of 0xFF at
// its receiver or a run deeper than the band explains: true if any.
bool lost_fault(RunResult& r, int ch, const bool flooded[CHANNELS])
{
    const ChannelCounts& c = r.channels[ch];
    int dest = r.judged.dest[ch];
    u32 lost = c.missing - c.timeouts;
    if (!lost || ch == r.too_deep || (dest != NOWHERE && flooded[dest]))
        return false;
    if (dest != NOWHERE) {
        add_fault(r, FAULT_LOST, ch, lost, (u32)dest, 0);
        return true;
    }
    int to = lost_to(r, ch);  // only with auto
    add_fault(r, FAULT_LOST_ANYWHERE, ch, lost, (u32)to, to == NOWHERE ? 0 : r.fit[ch][to]);
    return true;
}

// What a receiver's unexpected bytes are: all 0xFF, all zero, another
// sender's letters (*other, *fits of them fit it), or values.
UnexpectedKind unexpected_kind(const RunResult& r, int ch, u32* other, u32* fits)
{
    const ChannelCounts& c = r.channels[ch];
    if (c.stray.total && c.stray.ff == c.stray.total)
        return UNEXPECTED_ALL_FF;
    if (c.stray.total && c.stray.zero == c.stray.total)
        return UNEXPECTED_ALL_ZERO;
    if (c.stray.letters != c.stray.total)
        return UNEXPECTED_VALUES;
    int judged = r.judged.source[ch];
    int best = NOWHERE;
    u32 most = 0;
    for (int s = 0; s < CHANNELS; s++) {
        if (s == judged)
            continue;
        u32 f = r.automatic ? minimum(r.fit[s][ch], c.unexpected) : r.stray_fit[s][ch];
        if (f > most) {
            best = s;
            most = f;
        }
    }
    if (best == NOWHERE || most < STRAY_MIN || 2 * (unsigned long long)most < c.unexpected ||
        2 * (unsigned long long)r.fit[best][ch] < r.fit_sent[best][ch])
        return UNEXPECTED_VALUES;
    *other = (u32)best;
    // The first bytes, before the other sender's letters were followed
    // here, may fit it too: a few short is all.
    u32 slack = c.unexpected / 16 > 2 ? c.unexpected / 16 : 2;
    *fits = most + slack >= c.unexpected ? c.unexpected : most;
    return UNEXPECTED_SENDER;
}

void unexpected_fault(RunResult& r, int ch)
{
    u32 other = 0, fits = 0;
    UnexpectedKind kind = unexpected_kind(r, ch, &other, &fits);
    add_fault(r, FAULT_UNEXPECTED, ch, r.channels[ch].unexpected, kind, other);
    if (kind == UNEXPECTED_SENDER)
        r.faults[r.fault_count - 1].of = fits;
}

// A channel's faults, as sender and as receiver: true if letters of its
// were lost.
bool channel_faults(RunResult& r, int ch, const bool flooded[CHANNELS])
{
    const ChannelCounts& c = r.channels[ch];
    // A flood of 0xFF first: then nothing else about the channel matters.
    if (flooded[ch]) {
        add_fault(r, FAULT_NO_UART, ch, c.unexpected, 0, 0);
        return false;
    }
    // A run deeper than the band: its letters arrived, only later than
    // this checker follows; they are not failed (NOTE_TOO_DEEP says so).
    bool deep_receiver = r.too_deep != NOWHERE && ch == r.judged.dest[r.too_deep];
    if (c.timeouts && ch != r.too_deep)
        add_fault(r, FAULT_TIMEOUTS, ch, c.timeouts, 0, 0);
    bool lost = lost_fault(r, ch, flooded);
    if (c.unexpected && !deep_receiver)
        unexpected_fault(r, ch);
    return lost;
}

void notes(RunResult& r, const Options& options, bool lost_any)
{
    u32 deepest = 0;
    int deepest_channel = NOWHERE;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelCounts& c = r.channels[ch];
        if (c.deepest > deepest) {
            deepest = c.deepest;
            deepest_channel = ch;
        }
        if (c.late_stalls && !c.timeouts)
            add_note(r, NOTE_LATE_STALLS, ch, c.late_stalls, 0);
        if (r.judged.dest[ch] == NOWHERE && !r.automatic && c.stalls)
            add_note(r, NOTE_STALLS_UNWIRED, ch, c.stalls, 0);
        if (c.leftovers)
            add_note(r, NOTE_LEFTOVERS, ch, c.leftovers, 0);
    }
    if (deepest > (u32)UART_DEPTH)
        add_note(r, NOTE_DEEP, deepest_channel, deepest, 0);
    if (lost_any && r.times != TIMES_LIVE)
        add_note(r, NOTE_NO_TIMES, NOWHERE, 0, 0);
    if (r.cut_short)
        add_note(r, NOTE_CUT_SHORT, NOWHERE, 0, 0);
    if (r.too_deep != NOWHERE)
        add_note(r, NOTE_TOO_DEEP, r.too_deep, options.band, 0);
}

// Whether another wiring than the one given fits the bytes clearly
// better. Any wiring's fit is at most what arrived; bytes that fit nowhere
// under the given one are what can make another fit better.
bool wiring_mismatch(const RunResult& r)
{
    if (r.automatic || wiring_same(r.found, r.judged))
        return false;
    u32 given = 0;
    for (int ch = 0; ch < CHANNELS; ch++)
        given += r.channels[ch].matched + r.channels[ch].before_log + r.channels[ch].leftovers;
    u32 margin = given / 20 > 10 ? given / 20 : 10;
    return wiring_fit_total(r.fit, r.found) >= given + margin;
}

// Passing needs letters back: every channel whose letters go somewhere
// has LETTERS_NEEDED of them arrive (with auto, every channel that sent).
// Sets r.shortest to the channel with the fewest back short of that.
void shortest(RunResult& r, const Options& options)
{
    r.shortest = NOWHERE;
    for (int s = 0; s < CHANNELS; s++) {
        int dest = r.judged.dest[s];
        bool needs = dest != NOWHERE || (r.automatic && r.channels[s].sent > 0);
        if (!needs)
            continue;
        u32 back = dest == NOWHERE ? 0 : r.fit[s][dest];
        if (dest != NOWHERE && !options.automatic)
            back = r.channels[dest].matched;
        if (back < (u32)LETTERS_NEEDED && (r.shortest == NOWHERE || back < r.shortest_back)) {
            r.shortest = s;
            r.shortest_back = back;
        }
    }
}

void verdict(RunResult& r, const Options& options)
{
    r.letters_needed = LETTERS_NEEDED;
    if (r.failures || r.fault_count) {
        r.verdict = VERDICT_FAIL;
        return;
    }
    if (r.too_deep != NOWHERE) {  // not judged: TOO_SHORT, with the note's words
        r.verdict = VERDICT_TOO_SHORT;
        r.shortest = NOWHERE;
        return;
    }
    shortest(r, options);
    r.verdict = r.shortest == NOWHERE ? VERDICT_PASS : VERDICT_TOO_SHORT;
}

// The run's verdict from its counts: failures, faults, notes.
void decide(RunResult& r, const Options& options)
{
    bool flooded[CHANNELS];
    bool all_flooded = run_failures(r, flooded);
    bool lost_any = false;
    for (int ch = 0; ch < CHANNELS && !all_flooded; ch++)
        if (channel_faults(r, ch, flooded))
            lost_any = true;
    notes(r, options, lost_any);
    if (wiring_mismatch(r))
        r.failures |= RUN_WIRING;
    if (r.count_errors)
        r.failures |= RUN_COUNT_ERRORS;
    verdict(r, options);
}

void end_run(Engine* e)
{
    RunResult& r = e->run;
    if (e->holding) {
        e->holding = false;
        unrecognised(e, e->held_line, UNRECOGNISED_RX_WITHOUT_COUNT);
    }
    fill(e);
    decide(r, e->options);
    if ((u32)r.verdict > e->worst)
        e->worst = (u32)r.verdict;
    e->runs_ended++;
    if (e->run_ended)
        e->run_ended(e->context, &r);
}

void report_line(Engine* e, const Event& ev)
{
    if (e->run.report_seen || e->traffic_seen) {
        // The exerciser was started again: a new run starts here, with
        // this line.
        e->run.last_line = e->line_no - 1;
        e->run.lines--;
        end_run(e);
        reset_run(e);
        e->run.first_line = e->run.last_line = e->line_no;
        e->run.lines = 1;
    }
    RunResult& r = e->run;
    r.report_seen = true;
    r.io_address = ev.io;
    r.irq = ev.irq;
    r.vector = ev.vector;
    sequence_start(&e->tx_seq, 0);
    sequence_start(&e->rx_seq, 0);
}

HOT void begin_line(Engine* e)
{
    if (e->silence_channel >= 0) {
        // Most lines come in the tick of the Tx line before them: no
        // silence at all, as silence_after would find.
        if (e->arrival == e->silence_from)
            e->transmitter_waiting[e->silence_channel] = false;
        else
            silence_after(e, e->silence_channel, e->arrival);
        e->silence_channel = -1;
    }
    e->last_line_at = e->arrival;
    e->line_no++;
    if (!e->run.first_line)
        e->run.first_line = e->line_no;
    e->run.last_line = e->line_no;
    e->run.lines++;
    if (e->arrival == NO_TIME) {
        e->run_untimed = true;
    } else {
        if (e->run_first_arrival == NO_TIME)
            e->run_first_arrival = e->arrival;
        e->run_last_arrival = e->arrival;
    }
}

// A line the splitter gave: true with its Tx or Rx event in *traffic, for
// the caller to take (one place for both ways in, so that the work of a
// traffic line is compiled once), false when it was taken here.
bool take_line(Engine* e, const Line& line, Event* traffic)
{
    begin_line(e);
    if (line.overlong) {
        if (e->holding) {
            e->holding = false;
            unrecognised(e, e->held_line, UNRECOGNISED_RX_WITHOUT_COUNT);
        }
        unrecognised(e, e->line_no, UNRECOGNISED_OVERLONG);
        return false;
    }
    if (e->holding) {
        e->holding = false;
        u32 count;
        if (parse_count_line(line.text, line.size, &count)) {
            traffic->kind = EVENT_RX;
            traffic->channel = e->held_channel;
            traffic->byte = '\n';
            traffic->count = count;
            traffic::traffic_line_taken(e->next_count, *traffic);
            return true;
        }
        unrecognised(e, e->held_line, UNRECOGNISED_RX_WITHOUT_COUNT);
    }
    Event ev = parse_line(line.text, line.size);
    switch (ev.kind) {
    case EVENT_TX:
    case EVENT_RX:
        *traffic = ev;
        traffic::traffic_line_taken(e->next_count, ev);
        return true;
    case EVENT_REPORT:
        report_line(e, ev);
        return false;
    case EVENT_NO_CARD:
        if (!e->run.no_card_line)
            e->run.no_card_line = e->line_no;
        return false;
    case EVENT_OTHER:
    case EVENT_OVERLONG:
        break;
    }
    if (ev.rx_without_count) {
        e->holding = true;
        e->held_line = e->line_no;
        e->held_channel = ev.channel;
        return false;
    }
    unrecognised(e, e->line_no, UNRECOGNISED_OTHER);
    return false;
}

// Kept in one flag for the engine's loop to look at once a line, after
// every line that went through the splitter. False is always safe (the
// splitter's way reads every line alike): engine_init leaves it so, and
// engine_finish only lets go of what was held.
__attribute__((noinline)) void note_in_place(Engine* e)
{
    const LineSplitter& s = e->splitter;
    e->in_place = s.size == 0 && !s.overlong && !s.at_start && !e->holding;
}

HOT void traffic_event(Engine* e, const Event& ev)
{
    if (ev.kind == EVENT_TX)
        tx(e, ev.channel, ev.byte, ev.count);
    else
        rx(e, ev.channel, ev.byte, ev.count);
}


}  // namespace

bool engine_init(Engine* e, const Options& options, Lane* lanes, int lane_count, RunEnded run_ended,
                 Unrecognised unrecognised_line, void* context)
{
    if (lane_count < LANES_GIVEN || (options.automatic && lane_count < LANES_ALL))
        return false;
    int used = lane_count >= LANES_ALL ? LANES_ALL : LANES_GIVEN;
    if (options.band < 1 || options.band > lanes_band(lanes, used))
        return false;
    zero(e, sizeof *e);
    e->options = options;
    e->lanes = lanes;
    e->lane_count = lane_count >= LANES_ALL ? LANES_ALL : LANES_GIVEN;
    e->run_ended = run_ended;
    e->unrecognised = unrecognised_line;
    e->context = context;
    e->arrival = NO_TIME;
    e->last_line_at = NO_TIME;
    splitter_init(&e->splitter);
    e->given_only = !options.automatic && !hints(e);
    for (int ch = 0; ch < CHANNELS && e->given_only; ch++) {
        int dest = options.wiring.dest[ch];
        e->given_to[ch] = dest == NOWHERE ? 0 : &lanes[dest];
        e->given_from[ch] = options.wiring.source[ch] == NOWHERE ? 0 : &lanes[ch];
    }
    reset_run(e);
    return true;
}

void engine_feed(Engine* e, const char* data, usize size, Nanos arrival)
{
    e->arrival = arrival;
    Line line;
    const char* end = data + size;
    while (data < end) {
        // The usual case first: a whole traffic line, read in place.
        Event ev;
        const char* next = 0;
        if (e->in_place)
            next = traffic::traffic_line(data, end, &ev, e->next_count);
        if (next) {
            begin_line(e);
            data = next;
        } else {
            usize left = (usize)(end - data);
            bool whole = splitter_next(&e->splitter, &data, &left, &line);
            bool traffic = whole && take_line(e, line, &ev);
            note_in_place(e);
            if (!traffic) {
                if (!whole)
                    break;
                continue;
            }
        }
        traffic_event(e, ev);
    }
}

void engine_line(Engine* e, const char* text, u32 size, Nanos arrival)
{
    e->arrival = arrival;
    Line line;
    line.text = text;
    line.size = size > (u32)LINE_MAX ? 0 : size;
    line.overlong = size > (u32)LINE_MAX;
    line.cut = false;
    Event ev;
    bool traffic = take_line(e, line, &ev);
    note_in_place(e);
    if (traffic)
        traffic_event(e, ev);
}

void engine_finish(Engine* e, Nanos arrival)
{
    if (e->finished)
        return;
    e->arrival = arrival;
    Line line;
    if (splitter_finish(&e->splitter, &line))
        e->run.cut_short = true;  // left out: the rest of it never came
    // The input ending is the end of a silence too.
    if (e->silence_channel >= 0 && arrival != NO_TIME)
        silence_after(e, e->silence_channel, arrival);
    e->silence_channel = -1;
    end_run(e);
    e->finished = true;
}

Verdict engine_verdict(const Engine* e)
{
    return (Verdict)e->worst;
}

void engine_live(const Engine* e, LiveChannel out[CHANNELS], Wiring* judged_so_far)
{
    const RunResult& r = e->run;
    u32 fit[CHANNELS][CHANNELS];
    Wiring judged, found;
    judged_wiring(e, fit, &judged, &found);
    if (judged_so_far)
        *judged_so_far = judged;
    // Judged as if the run ended now.
    u32 tail = run_tail(e, judged);
    for (int ch = 0; ch < CHANNELS; ch++) {
        LiveChannel& c = out[ch];
        const ChannelCounts& counts = r.channels[ch];
        zero(&c, sizeof c);
        c.dest = judged.dest[ch];
        c.sent = counts.sent;
        c.received = counts.received;
        const Lane* l = c.dest == NOWHERE ? 0 : lane_of(e, ch, c.dest);
        if (e->finished) {
            c.missing = counts.missing;
            c.timeouts = counts.timeouts;
        } else if (l && l->active) {
            // A stalled letter not arrived so far is a time-out, and
            // missing so far, as the verdict counts it: a dead channel
            // shows its letters missing, not "missing 0" beside its
            // time-outs.
            LaneCounts k = lane_counts(l, true, tail, e->tx_serial);
            c.missing = k.missing + k.late_flagged;
            c.timeouts = k.timeouts + k.late_flagged;
        } else if (e->options.automatic) {
            c.missing = c.sent > tail ? c.sent - tail : 0;
            c.timeouts = counts.stalls;
        }
        c.stalled = e->transmitter_waiting[ch] && c.timeouts > 0;
        int source = judged.source[ch];
        const Lane* at = source == NOWHERE ? 0 : lane_of(e, source, ch);
        if (e->finished) {
            c.matched = counts.matched;
            c.unexpected = counts.unexpected;
        } else if (at && at->active) {
            LaneCounts k = lane_counts(at, false, 0, 0);
            c.matched = k.matched;
            c.unexpected = k.unexpected;
        } else {
            c.unexpected = counts.received;
        }
        // More 0xFF than an earlier run could have left in the FIFO, and
        // little else: a flood, not a stray byte.
        c.no_uart = c.matched == 0 && e->histogram[ch][0xFF] > (u32)LEFTOVERS_MAX &&
                    e->histogram[ch][0xFF] + LEFTOVERS_MAX >= c.received;
    }
}

}  // namespace checkcore
}  // namespace varno8
