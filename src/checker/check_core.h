// The checker's core: turns the exerciser's lines into per-channel counts,
// faults and a verdict. It is written once for every front (varno8-check on
// Linux, V8CHECK.COM under DOS, the boot image's live status): it includes
// nothing but the freestanding wiring (src/wiring/wiring.h), the card's
// facts and the exerciser's line formats (src/lib, which include nothing),
// uses no heap, exceptions or RTTI, and all its memory is in the
// structs below, of fixed size (the lanes in an array the front provides).
// Words are not its business: faults and notes are codes with numbers, and
// each front says them in its own way (the host in src/programs/varno8-check/diagnosis.cpp).
//
// The pipeline, each stage usable alone:
//   LineSplitter   bytes -> lines (LF or CR LF, overlong lines cut and
//                  flagged, a UTF-8 byte-order mark at the start and a
//                  trailing Ctrl-Z dropped, a last line without its line
//                  end reported as cut short)
//   parse_line     one line -> one Event (Tx, Rx, report, no card, other)
//   CountSequence  one for Tx and one for Rx: duplicates, gaps, reorders
//   Lane           one sender's letters against one receiver's bytes: a
//                  banded alignment (see below)
//   Engine         all of the above, runs, times, wiring, decisions
//
// Matching. Every receiver's bytes are aligned with the letters sent towards
// it, as diff aligns two texts: each byte is either one of those letters (in
// order) or unexpected, and a letter that never arrives is missing. Of all
// alignments the one with the fewest faults (missing + unexpected) wins;
// between equals, the one with more bytes matched (then the one with more
// bytes at the head, below). It runs online in a band:
// at most `band` (default BAND_MAX) of a sender's letters can be on their
// way at once, so a letter followed by that many more without arriving is
// missing. Letters still on their way at the end are missing only when the
// run ended long after them: when more than tail_allowance() of the same
// sender's letters followed them (twice the deepest the run showed plus
// TAIL_SLACK, at least TAIL_MIN, at most the band); otherwise they are in
// flight, which is no fault.
//
// Where a run starts. A log that holds the run from its start (a report
// line, or a first Tx line with count 0) may still carry, at the head of each
// receiver, bytes of an earlier run that were in the FIFO: at most
// LEFTOVERS_MAX of them, before this run's first letter arrives, and only
// in front of letters that arrived and fit; they are counted as leftovers
// (a note, no fault), and cost as an unexpected byte would in the choice of
// alignment, so that a byte is called left over only where nothing else
// explains it as well. A log cut from a running one
// starts with `band` unknown letters before its first: any letter can be
// one of them (counted as before_log), but only before the first letter of
// the log arrives. Bytes at the head are letters (A to T): a 0xFF there is
// unexpected.
//
// The verdict of a run (decide()): FAIL when any fault is found; otherwise
// TOO_SHORT when a run came back deeper than the band this front follows
// (NOTE_TOO_DEEP: it is not judged), or when some channel whose letters
// go somewhere had fewer than LETTERS_NEEDED of them arrive (a short run
// cannot show that letters come back); otherwise PASS. A log holding several runs (a report line after
// traffic starts a new one) gives one RunResult per run; the overall verdict
// is the worst (FAIL over TOO_SHORT over PASS).
#ifndef VARNO8_CHECKER_CHECK_CORE_H
#define VARNO8_CHECKER_CHECK_CORE_H

#include "wiring/wiring.h"
#include "lib/card.h"
#include "lib/exerciser_lines.h"

namespace varno8 {
namespace checkcore {

// Fixed-width integers from the compiler's predefined macros: no library.
typedef __UINT8_TYPE__ u8;
typedef __UINT16_TYPE__ u16;
typedef __UINT32_TYPE__ u32;
typedef __INT32_TYPE__ i32;
typedef __INT64_TYPE__ i64;
typedef __UINT64_TYPE__ u64;
typedef __SIZE_TYPE__ usize;

const int CHANNELS = CARD_CHANNELS;
const int NOWHERE = WIRED_NOWHERE;

// Times in nanoseconds from any fixed point (monotonic), or NO_TIME.
typedef i64 Nanos;
const Nanos NO_TIME = -1;
const Nanos SECOND = 1000000000;
// A silence after a Tx line within these bounds is taken as the exerciser
// waiting out a transmitter that never got ready (1000 waits of 1 ms).
const Nanos STALL_MIN = 750000000;
const Nanos STALL_MAX = 5 * (Nanos)SECOND;
// Lines that came on average faster than this carry no usable times.
const u32 LIVE_LINES_PER_SECOND_MAX = 50000;

// ---- Sizes (all memory is fixed by these) ----------------------------------
const int BAND_MAX = 384;       // letters of one sender on their way at once, in fixed memory
const u32 BAND_LIMIT = 65535;   // the most any lane's memory may follow (see lane_attach)
const int LANE_STATES = 9;      // alignments a lane follows at once, in fixed memory (DOS)
const int LANE_STATES_MIN = 4;
const int LEFTOVERS_MAX = CARD_FIFO_DEPTH;  // a receive FIFO's worth
const int LETTERS_NEEDED = 8;   // per channel, for a run to be judged
const int LETTER_VALUES = TX_LETTERS;  // the letters a sender sends, A to T
const int TAIL_MIN = 8;         // see tail_allowance()
const int TAIL_SLACK = 8;
// A real 16550 line holds its transmit holding and shift registers and a
// receive FIFO: more letters than this on their way at once is an emulated
// UART (or a driver's buffer), worth a note.
const int UART_DEPTH = 2 + LEFTOVERS_MAX;
const int LINE_MAX = 128;       // longer than any exerciser line
static_assert(LINE_MAX > TRAFFIC_LINE_MAX, "a whole traffic line fits");
const int PROBLEMS_KEPT = 16;   // count errors and other problems listed per run
const int UNRECOGNISED_KEPT = 5;  // unrecognised lines listed; more are counted
const int LANES_GIVEN = CHANNELS;  // lanes a given wiring needs at least
const int LANES_ALL = CHANNELS * CHANNELS;  // for --plug auto, and for wiring hints

// ---- Wiring ----------------------------------------------------------------
// The one wiring (src/wiring/wiring.h): dest[s], whose receiver sender s
// reaches; source[r], the sender reaching receiver r; NOWHERE when none.
// Its best fit finds the wiring with --plug auto (Options::automatic).
using ::varno8::Wiring;
static_assert(WIRING_CHANNELS == CHANNELS, "a wiring names every channel");

// ---- Line splitter ---------------------------------------------------------
struct Line {
    const char* text;  // without its line end (CR LF or LF)
    u32 size;
    bool overlong;     // longer than LINE_MAX: text is empty
    bool cut;          // the input ended before its line end
};
struct LineSplitter {
    char buffer[LINE_MAX + 1];
    u32 size;
    bool overlong;     // skipping the rest of a line longer than LINE_MAX
    bool at_start;     // no line yet: a byte-order mark may come
};
void splitter_init(LineSplitter* s);
// Takes bytes from *data (advancing it, *size down) until a line is whole:
// returns true with *line filled (valid until the next call), or false when
// the bytes ran out. Lines that lie whole in the input are given in place.
bool splitter_next(LineSplitter* s, const char** data, usize* size, Line* line);
// At end of input: true with *line for a last line without its line end
// (line->cut set); Ctrl-Z bytes at the very end are dropped.
bool splitter_finish(LineSplitter* s, Line* line);

// ---- Parser ----------------------------------------------------------------
enum EventKind { EVENT_TX, EVENT_RX, EVENT_REPORT, EVENT_NO_CARD, EVENT_OTHER, EVENT_OVERLONG };
struct Event {
    EventKind kind;
    i32 channel;   // Tx/Rx: 0..7
    u8 byte;       // Tx: the letter A..T; Rx: the byte received
    u32 count;     // Tx/Rx: the line's count
    u32 io, vector;  // report
    i32 irq;       // report
    bool rx_without_count;  // EVENT_OTHER: an Rx line whose byte was a line feed, count not yet seen
};
// A Tx or Rx line, the card report or the no-card line (exerciser_lines.h).
Event parse_line(const char* text, u32 size);
// A whole Tx or Rx line at p with its line end, as parse_line would read
// it, checked at once: returns where the next line starts with *e filled,
// or null for anything else (then split and parse it the usual way).
const char* parse_traffic_line(const char* p, const char* end, Event* e);
// "  Count: N", the rest of an Rx line whose byte was a line feed.
bool parse_count_line(const char* text, u32 size, u32* count);

// ---- Count sequence (one for Tx, one for Rx) -------------------------------
// The exerciser's counts wrap to 0 after COUNT_MAX (exerciser_lines.h).
enum CountCheck { COUNT_NEXT, COUNT_DUPLICATE, COUNT_GAP, COUNT_BACK };
struct CountSequence {
    bool have_expected, have_last;
    u32 expected, last;
};
void sequence_reset(CountSequence* q);          // nothing known
void sequence_start(CountSequence* q, u32 first);  // the next must be `first`
// COUNT_DUPLICATE: the line repeats the last (leave it out); otherwise the
// line is taken and the sequence goes on from it.
CountCheck sequence_check(CountSequence* q, u32 count);

// ---- Lane: one sender at one receiver --------------------------------------
struct LaneCounts {
    u32 matched;     // bytes that arrived as sent
    u32 unexpected;  // bytes that fit no letter
    u32 missing;     // letters that never arrived, time-outs included
    u32 timeouts;    // of those, letters followed by a stall
    u32 before;      // bytes taken as sent before the log, or left over from an earlier run
    u32 in_flight;   // letters still on their way
    u32 late_flagged;  // of those, stalled ones (at finish)
    u32 late_timeouts; // stalled letters on their way taken as time-outs (at finish; in missing)
    u32 deepest;     // most letters on their way at once, on the winning path
};
struct LaneState {  // one alignment: how far it settled, and its counts
    u32 pos;        // positions settled (unknown heads, then letters): arrived or lost
    u32 matched, missing, timeouts;
    u16 before, deepest;
    u16 heads;      // leftovers: bit i, the receiver's byte i was left over (see Lane::lead)
    u8 took[LETTER_VALUES];  // letters taken (as letters or at the head) by value, beyond the lane's took[]
    bool took_last; // it took the newest byte as a letter or at the head
    bool by_head;   // that byte was taken at the head
};
struct Lane {
    u8* ring;             // letters by position (high bit: stalled), ring_mask + 1 of them
    u32 ring_mask;
    LaneState* states;    // by position, each better than the one before it continued
    i32 state_max;
    u32 took[LETTER_VALUES];  // letters taken by value in every alignment alike
    u32 top;              // positions so far: head + letters sent
    u32 head;             // unknown letters before the first of a cut log
    bool leftovers;       // from a run's start: bytes before its first letter may be left over
    u16 lead;             // leftovers: bit i, the receiver's byte i is a letter that may be
    u16 lead_count;       //   (among its first LEFTOVERS_MAX, while none is settled); how many
    u32 lo;               // positions up to lo are settled in every alignment
    u32 band;
    u32 received;
    u32 received_top;     // top when the newest byte equal to a letter in the band came
    u32 sent;
    u32 newest_serial, previous_serial;  // Tx serials of its two newest letters
    u32 flagged;          // stalled letters in (lo, top]
    u16 in_band[LETTER_VALUES];  // letters in (lo, top], by value - 'A'
    i32 state_count;
    bool last_unexpected;  // the newest byte: the leading alignment took it as unexpected
    bool last_matched;     // ... or as one of the letters
    bool poor;             // most bytes fit no letter: followed more cheaply
    bool cheap;            // no judgement rests on it: it may be followed so
    bool active;
    u32 sent_before;      // letters its sender had sent when it began (hint lanes)
    u32 late_pos;         // the settled letter the newest unexpected byte was, if any
    u32 late_hits;        // unexpected bytes that were the settled letter after the one before
};

// ---- Results ---------------------------------------------------------------
enum Verdict { VERDICT_PASS = 0, VERDICT_TOO_SHORT = 1, VERDICT_FAIL = 2 };
enum Times { TIMES_NONE, TIMES_LIVE, TIMES_TOO_FAST };

// What a receiver's unexpected bytes were: enough for the diagnosis.
struct ByteSummary {
    u32 total;          // bytes that fit no letter on their way
    u32 ff, zero, letters;
    u8 top_value[4];    // the commonest values, most common first
    u32 top_count[4];
    u32 distinct;       // how many values
};

struct ChannelCounts {
    // As a sender.
    u32 sent, missing, timeouts, stalls, in_flight, late_stalls, deepest;
    // As a receiver.
    u32 received, matched, unexpected, before_log, leftovers;
    ByteSummary stray;  // bytes that matched no letter on its way
};

enum FaultCode {
    FAULT_NO_UART,        // a = bytes, all or nearly all 0xFF
    FAULT_TIMEOUTS,       // a = time-outs
    FAULT_LOST,           // a = letters lost, b = the receiver
    FAULT_LOST_ANYWHERE,  // auto: a = lost, b = best receiver or NOWHERE, c = its fit
    FAULT_UNEXPECTED,     // a = bytes; b = what (UnexpectedKind); c = the other sender, of = how many fit it
};
enum UnexpectedKind { UNEXPECTED_VALUES, UNEXPECTED_ALL_FF, UNEXPECTED_ALL_ZERO, UNEXPECTED_SENDER };
struct Fault {
    FaultCode code;
    i32 channel;
    u32 a, b, c;
    u32 of;    // UNEXPECTED_SENDER: how many of the a bytes fit sender c
};

enum NoteCode {
    NOTE_LEFTOVERS,       // channel, a = bytes left over from an earlier run
    NOTE_DEEP,            // a = letters on their way at once (most, any channel), b = channel
    NOTE_LATE_STALLS,     // channel, a = stalled letters too late to judge
    NOTE_STALLS_UNWIRED,  // channel, a = Tx lines followed by a stall, nothing wired
    NOTE_NO_TIMES,        // letters went missing and the lines have no times
    NOTE_CUT_SHORT,       // the last line had no line end: left out
    NOTE_TOO_DEEP,        // channel's letters came back deeper than the band; a = the band
};
struct Note {
    NoteCode code;
    i32 channel;
    u32 a, b;
};

enum RunFailure {  // bits of RunResult::failures beside the channel faults
    RUN_NO_CARD = 1,        // the exerciser printed its no-card line (NO_CARD_TEXT)
    RUN_NO_LINES = 2,       // no exerciser line at all
    RUN_NOTHING_SENT = 4,   // a report line and no Tx line
    RUN_ALL_FF = 8,         // every receiver read only 0xFF: no UART at the I/O base
    RUN_WIRING = 16,        // the letters fit `found`, not the given wiring
    RUN_COUNT_ERRORS = 32,  // dropped, duplicated or reordered lines
};

struct Problem {  // a count error, with its line
    u32 line;
    bool tx;
    CountCheck check;
    u32 count, expected;
};

struct RunResult {
    Verdict verdict;
    u32 failures;       // RunFailure bits
    u32 first_line, last_line;  // of the log
    u32 lines, tx_lines, rx_lines, unrecognised_lines;
    bool report_seen, from_start;
    u32 io_address, vector;
    i32 irq;
    u32 no_card_line;
    u32 count_errors;
    Problem problems[PROBLEMS_KEPT];
    u32 problems_total;
    Times times;
    Wiring judged;      // the given wiring, or the one found (auto)
    bool automatic;     // judged is the one found: Options::automatic
    Wiring found;       // the wiring the letters fit best
    u32 fit[CHANNELS][CHANNELS];       // letters of sender s matched at receiver r
    u32 fit_sent[CHANNELS][CHANNELS];  // letters s sent while that fit was kept
    u32 stray_fit[CHANNELS][CHANNELS]; // of r's unexpected bytes, those that fit s
    ChannelCounts channels[CHANNELS];
    Fault faults[4 * CHANNELS];
    int fault_count;
    Note notes[3 * CHANNELS + 4];
    int note_count;
    u32 letters_needed;  // TOO_SHORT: per channel
    i32 shortest;        // TOO_SHORT: a channel with the fewest back
    u32 shortest_back;
    bool cut_short;      // the log's last line had no line end
    i32 too_deep;        // a sender whose letters came back deeper than the band, or NOWHERE
};

// What the live view shows, per channel, while input still comes.
struct LiveChannel {
    i32 dest;
    u32 sent, received, matched, missing, unexpected, timeouts;
    bool stalled;   // has time-outs and its newest Tx line was followed by a stall too
    bool no_uart;   // its bytes are a flood of 0xFF
};

// ---- Engine ----------------------------------------------------------------
struct Options {
    Wiring wiring;   // the wiring given (unused with automatic)
    bool automatic;  // find the wiring from the data (auto): needs LANES_ALL
    u32 band;  // letters on their way per channel: 1 to what the lanes follow
    // The band was asked for (--in-flight): letters beyond it are lost.
    // Otherwise it is the most this front follows, and a run deeper than
    // it is said to be so (NOTE_TOO_DEEP) instead of failing its letters.
    bool band_given;
};
typedef void (*RunEnded)(void* context, const RunResult* run);
enum UnrecognisedWhy { UNRECOGNISED_OTHER, UNRECOGNISED_OVERLONG, UNRECOGNISED_RX_WITHOUT_COUNT };
// Called for the first UNRECOGNISED_KEPT lines of a run that are no
// exerciser line (line number 1-based); the rest are only counted.
typedef void (*Unrecognised)(void* context, u32 line, UnrecognisedWhy why);

// The line likely next of a kind, for the 386's way through a traffic
// line: a line is most often the last of its kind with the count after
// its count (its channel and byte aside), and comparing it whole with that
// text costs less than reading it. Only a hint: any line is read right.
struct CountText {
    char line[41];  // the last line's text with the next count and its line end, up to 40 bytes
    u32 size;       // of it; 0: none kept
    u32 length;     // of its digits, from line + 30
    u32 value;      // the count in it
};

struct Engine {
    Options options;
    Lane* lanes;      // the front's: [s * CHANNELS + r] with LANES_ALL, else [r] for r's sender
    int lane_count;
    LineSplitter splitter;
    CountSequence tx_seq, rx_seq;
    RunResult run;    // the run being read
    u32 runs_ended, worst;  // runs before this one, and the worst verdict of all so far
    u32 line_no;
    bool traffic_seen, finished;
    // Rx line split by a received line feed: held until its count line.
    bool holding;
    // Nothing held, by the splitter or here: a line may be read in place.
    bool in_place;
    u32 held_line;
    i32 held_channel;
    // Times: of the piece being read, of the run's lines, of the last line,
    // and of the Tx line whose silence is being timed.
    Nanos arrival, run_first_arrival, run_last_arrival, last_line_at, silence_from;
    bool run_untimed;
    i32 silence_channel;
    u32 tx_serial;                  // Tx lines taken in this run
    bool hint_active[CHANNELS];     // receivers matched against every sender
    u8 sending_to[CHANNELS];        // per sender, bit r: its lane at receiver r is active
    bool transmitter_waiting[CHANNELS];
    CountText next_count[2];        // the count likely next on a Tx line, an Rx line
    // A given wiring without hints (one lane a receiver, lane_of): per
    // sender the lane its letters go to, per receiver the lane its bytes
    // are judged in, null for none; all null otherwise (set at init).
    Lane* given_to[CHANNELS];
    Lane* given_from[CHANNELS];
    bool given_only;
    // Per receiver: every byte by value; at the end of a run, the bytes it
    // counts unexpected (what the judged lane did not take).
    u32 histogram[CHANNELS][256];
    u8 first_bytes[CHANNELS][LEFTOVERS_MAX];  // per receiver: where leftovers can be
    RunEnded run_ended;
    Unrecognised unrecognised;
    void* context;
};

// Lanes a wiring wants: LANES_ALL (auto, and hints for a given wiring) or
// at least LANES_GIVEN (a given wiring without hints of another wiring),
// each attached to memory for options.band (lane_attach). Returns false
// when options are bad, too few lanes are given or their memory is short.
bool engine_init(Engine* e, const Options& options, Lane* lanes, int lane_count,
                 RunEnded run_ended, Unrecognised unrecognised, void* context);
// Bytes as they came, at arrival (or NO_TIME). Any split gives the same result.
void engine_feed(Engine* e, const char* data, usize size, Nanos arrival);
// One line without its line end (for a front that splits lines itself).
void engine_line(Engine* e, const char* text, u32 size, Nanos arrival);
// End of input: the last run ends (run_ended is called for it).
void engine_finish(Engine* e, Nanos arrival);
// The run being read, as the live view shows it, with counts so far.
void engine_live(const Engine* e, LiveChannel out[CHANNELS], Wiring* judged_so_far);
// The worst verdict of all runs (after finish).
Verdict engine_verdict(const Engine* e);

// ---- Lane memory -------------------------------------------------------------
// Each lane follows the letters and alignments its front gives it memory
// for: a ring of letters (a power of two above band + LEFTOVERS_MAX) and at
// least LANE_STATES_MIN alignments. lane_memory says how many bytes that is;
// lane_attach carves a lane's ring and states from memory (aligned for a
// LaneState), false when it is too small for the band. A fixed-memory front
// (DOS) gives each lane BAND_MAX and LANE_STATES; the host as deep as asked.
usize lane_memory(u32 band, int states);
// A fixed-memory front's lane, for BAND_MAX (a ring of 512) and `states`.
#define VARNO8_LANE_MEMORY_FIXED(states) \
    (512 + (states) * sizeof(::varno8::checkcore::LaneState) + __alignof__(::varno8::checkcore::LaneState) - 1)
bool lane_attach(Lane* l, void* memory, usize size, u32 band);
// The band the lanes' memory follows (the smallest of them).
u32 lanes_band(const Lane* lanes, int lane_count);

// ---- Exposed for the fronts' and the tests' use ----------------------------
// head: unknown letters before the first, each free; leftovers: they are
// an earlier run's (named only where a letter of this run arrived after
// them), else letters sent before a cut log began.
void lane_init(Lane* l, u32 band, u32 head, bool leftovers);
void lane_send(Lane* l, u8 letter, u32 serial);  // letter: A to T, others are ignored
void lane_flag_newest(Lane* l);
void lane_receive(Lane* l, u8 byte);
// The winning alignment so far (finishing: letters left on their way are
// judged against tail, as at the end of a run).
// serial_now: Tx lines so far (a stalled letter on its way counts as a
// time-out once two Tx lines followed it).
LaneCounts lane_counts(const Lane* l, bool finishing, u32 tail, u32 serial_now);
// The same, and which of l->states it is.
int lane_best(const Lane* l, bool finishing, u32 tail, u32 serial_now, LaneCounts* out);
u32 tail_allowance(u32 deepest, u32 band);
// A byte the lane took as unexpected: whether it is the next of the letters
// the band already settled (a run deeper than the band), counted in late_hits.
void lane_note_late(Lane* l, u8 byte);

}  // namespace checkcore
}  // namespace varno8

#endif
