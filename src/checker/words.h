// The checker's words: what a run's result says, in one home for every
// front. Its failures, each channel's faults, its notes, the count
// problems, why it is too short, and each channel's state in the live view,
// made from the core's RunResult and LiveChannel alone. Like the core it
// includes nothing and uses no heap: a sentence is written into a fixed
// buffer the caller gives (cut, never overrun, at SENTENCE_MAX), and the
// lines of a verdict go to a callback one by one. Where the fronts differ
// is only how the user asks for something (a switch's spelling, the other
// program to use): WordsFront says it.
//
// varno8-check and V8CHECK.COM say everything with it: the verdict's
// sentences and notes, the report's lines around them, the live states and
// the unrecognised lines.
#ifndef VARNO8_CHECKER_WORDS_H
#define VARNO8_CHECKER_WORDS_H

#include "check_core.h"

namespace varno8 {
namespace checkcore {

// ---- Writing a sentence ----------------------------------------------------
const int SENTENCE_MAX = 320;  // longer than any sentence below
struct Sentence {
    char text[SENTENCE_MAX + 1];  // NUL-ended
    u32 size;
};
void sentence_clear(Sentence* s);
void put_text(Sentence* s, const char* text);
void put_number(Sentence* s, u32 n);
// A 64-bit count (a table's total), with 32-bit divisions only: the DOS
// build has no 64-bit one.
void put_number64(Sentence* s, u64 n);
// "1 line", "2 lines".
void put_how_many(Sentence* s, u32 n, const char* one, const char* more);
// "0x41 'A'", "0xFF".
void put_byte_name(Sentence* s, u8 byte);

// text broken into lines of at most `width` columns at spaces, the first
// line starting with `first`, the others with `next`; a word longer than
// a line stays whole. Each piece goes to out, line ends as "\n".
typedef void (*TextOut)(void* context, const char* text, u32 size);
void wrap_text(const char* text, u32 size, const char* first, const char* next, u32 width, TextOut out,
               void* context);

// ---- What a front says differently -------------------------------------------
struct WordsFront {
    const char* plug_option;   // the switch that gives a wiring: "--plug", "/PLUG"
    const char* plug_switch;   // it, given one: "--plug ", "/PLUG:"
    const char* get_times;     // how to get a log with times
    u32 band_most;             // the deepest this front can be asked to follow
    const char* band_switch;   // how that is asked for ("--in-flight "), or null
    const char* beyond;        // what to do for a run deeper than that
};
const WordsFront HOST_WORDS = {"--plug", "--plug ", "pipe the exerciser into varno8-check", BAND_LIMIT, "--in-flight ",
                               "check a run with fewer letters on their way"};
const WordsFront DOS_WORDS = {"/PLUG", "/PLUG:", "check it live with V8CHECK /RUN", BAND_MAX, 0,
                              "check the log with varno8-check, which follows deeper"};

// ---- The verdict's lines -------------------------------------------------------
enum SaidKind { SAID_FAILURE, SAID_NOTE };
// One line of a run's verdict: a failure or a note. channel: a channel
// fault's channel (its own words start at text + head, after "channel N: "),
// else NOWHERE and head 0.
typedef void (*Said)(void* context, SaidKind kind, i32 channel, const char* text, u32 size, u32 head);
// The wirings a run names, in the front's words ("loopback", "1:2,2:1").
struct RunNames {
    const char* judged;  // the given wiring, as the front names it
    const char* found;   // the wiring the letters fit best
};
// Every line of a run's verdict in order: its failures (why it fails or is
// too short; none for a pass), then its notes.
void say_run(const RunResult& run, const RunNames& names, const WordsFront& front, Said said, void* context);
// "the letters fit pairs, not loopback" (RUN_WIRING), into s.
void say_better_fit(const RunNames& names, Sentence* s);
// A count problem, as listed under the table: "Tx count 6, expected 5: 1 Tx
// line dropped before it".
void say_problem(const Problem& p, Sentence* s);
// Letters lost on more than one channel, no byte received anywhere and no
// time-out: the same fault on every line; said once, before them, as it
// points at what is fitted, not the card.
bool nothing_arrived(const RunResult& run);
extern const char NOTHING_ARRIVED[];
// What the run's times were, after "times: ".
const char* times_said(const RunResult& run);
// Why a line is no exerciser line.
const char* unrecognised_said(UnrecognisedWhy why);
// "PASS", "TOO SHORT", "FAIL".
const char* verdict_word(Verdict v);

// ---- The report around the verdict ----------------------------------------------
// Every front lays a run out the same way: its heading (of one of several
// runs), the plug, card, lines and times, the table, then the verdict and
// the notes; these are its lines.
// The table's heading: "ch", "to", "from", then the counts, each column
// right-aligned to the end of its word (TABLE_WIDTHS).
extern const char TABLE_HEAD[];
const u32 TABLE_COLUMNS = 10;
extern const u8 TABLE_WIDTHS[TABLE_COLUMNS];
// The heading of the table of letters that fit, shown where a wiring is
// found or fits better than the given one.
extern const char FIT_HEAD[];
// "run 2, lines 596 to 970: FAIL".
void say_heading(u32 number, const RunResult& run, Sentence* s);
// "plug: loopback, at most 384 characters in flight per channel"; name
// is the wiring as given, or "auto, found 1:2,2:1".
void say_plug(const char* name, u32 in_flight, Sentence* s);
// "card: I/O address D000, IRQ 11, vector D040", or how the log starts
// without one; false (nothing said) for a log without a card.
bool say_card(const RunResult& run, Sentence* s);
// "lines: 595 (Tx 300, Rx 294, unrecognised 0)".
void say_lines(const RunResult& run, Sentence* s);
// "times: none, read from a file" (times_said).
void say_times(const RunResult& run, Sentence* s);
// "before log, channels 1 to 8: 0 1 0 ..." for a cut log whose first bytes
// were taken as sent before it; false when there were none.
bool say_before_log(const RunResult& run, Sentence* s);
// The verdict's heading: "verdict: FAIL" of the log (number 0), or
// "verdict of run 2: FAIL" of one of its runs; and the notes', "notes:" or
// "notes of run 2:".
void say_verdict_head(u32 number, Verdict v, Sentence* s);
void say_notes_head(u32 number, Sentence* s);
// "problems:", or "problems (the first 16 of 20):".
void say_problems_head(u32 shown, u32 total, Sentence* s);
// "line 40: Tx count 6, expected 5: 1 Tx line dropped before it".
void say_problem_line(const Problem& p, Sentence* s);
// A log of several runs: "runs: 3 in the log, 2 PASS, 0 TOO SHORT, 1 FAIL
// (run 2)", naming the first `named` of the failed runs.
const u32 RUNS_NAMED = 32;  // failed runs named by number
struct RunsTally {
    u32 runs, too_short, failed;
    const u32* failed_numbers;
    u32 named;
};
void say_runs(const RunsTally& t, Sentence* s);
// Under the verdict of several runs, for the lines it has no room for:
// "and 3 more lines of the runs' failures: each run's are under its table
// above" (what: "failures", "notes").
void say_left_out(u32 lines, const char* what, Sentence* s);

// ---- Live states ---------------------------------------------------------------
// One rule for a channel's state while input still comes. A window is a
// sample of the counts; `then` one taken a few seconds before `now`.
enum LiveState {
    LIVE_OK,
    LIVE_NOTHING_SENT,  // no letter sent so far, and nothing wrong
    LIVE_FAILING,       // letters missing, bytes unexpected or time-outs so far
    LIVE_SILENT,        // over the window its letters went missing and none arrived
    LIVE_STALLED,       // it has time-outs, and its newest Tx line judged so far was followed by such a silence
    LIVE_NO_UART,       // its bytes are a flood of 0xFF
};
struct LiveWindow {
    u32 lost[CHANNELS];     // letters missing on the way (time-outs are the stalled state's)
    u32 matched[CHANNELS];  // bytes that fit, at each receiver
};
void live_window(const LiveChannel channels[CHANNELS], LiveWindow* out);
LiveState live_state(const LiveChannel channels[CHANNELS], int channel, const LiveWindow& then,
                     const LiveWindow& now);
const char* live_state_word(LiveState state);
const u32 LIVE_STATE_WIDTH = sizeof "transmitter stalled" - 1;  // the longest word

}  // namespace checkcore
}  // namespace varno8

#endif
