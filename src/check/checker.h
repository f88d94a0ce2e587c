// Reads the exerciser's output as it arrives and matches every received
// byte against the letters sent towards that channel (lane.h has the
// matching rule, and how a log cut from a running one is read).
//
// Counts. Tx counts run 0, 1, 2... over all Tx lines, Rx counts likewise
// over all Rx lines, wrapping to 0 after 2147483647. A line whose count
// repeats the previous one is a duplicate and is otherwise ignored; any
// other jump is reported with the count expected and the checking goes on
// from the count found.
//
// Where the log starts. After the report line, or when the first traffic
// line is a Tx line with count 0, the log holds the whole run: no byte can
// have been sent before it, and both counts start at 0. Otherwise it was
// cut from a running log and is checked from its first Tx and Rx counts.
//
// Times. Fed live, each line carries the time its line feed arrived. A Tx
// line followed by a silence of about the exerciser's transmit time-out
// (it waits up to about one second for a transmitter) is a stall of that
// channel's transmitter; a stalled letter that never arrives is a
// transmitter time-out. Lines that came faster than any exerciser prints
// them (a file through a pipe, a virtual clock) carry no usable times.
//
// Wiring. The given wiring is judged; with --plug auto, every sender's
// letters are matched at every receiver and the wiring that fits them best
// is judged at the end. Either way the checker keeps, per sender and
// receiver, how many letters fit, so the verdict can say when the letters
// fit another wiring much better.
#ifndef VARNO8_CHECK_CHECKER_H
#define VARNO8_CHECK_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lane.h"
#include "wiring.h"

namespace varno8::check {

// The exerciser writes to a channel only when its transmit FIFO is empty and
// polls every receiver each pass, so at most the shift register, one waiting
// byte and one that landed after the last poll are ever on their way.
const int DEFAULT_IN_FLIGHT = 4;
const int MAX_IN_FLIGHT = 4096;
const size_t MAX_PROBLEMS_KEPT = 50;

using Nanos = int64_t;
const Nanos NO_TIME = -1;
const Nanos SECOND = 1000000000;
// A silence after a Tx line within these bounds is taken as the exerciser
// waiting out a transmitter that never got ready (1000 waits of 1 ms).
const Nanos STALL_MIN = 750000000;
const Nanos STALL_MAX = 5 * SECOND;
// The exerciser prints fewer than 10,000 lines a second; lines that came
// on average faster than this carry no usable times.
const uint64_t LIVE_LINES_PER_SECOND_MAX = 50000;

enum class Times { none, live, too_fast };

struct ChannelResult {
    // As a sender: letters it sent, and what became of them.
    uint64_t sent = 0;
    uint64_t missing = 0;       // never arrived, time-outs included
    uint64_t timeouts = 0;      // of those, letters its transmitter never took
    uint64_t stalls = 0;        // Tx lines followed by a silence like a time-out
    uint64_t in_flight = 0;
    uint64_t late_stalls = 0;   // stalled letters still in flight at the end
    // As a receiver: bytes it received, and how they fitted.
    uint64_t received = 0;
    uint64_t matched = 0;
    uint64_t unexpected = 0;
    uint64_t before_log = 0;
    uint64_t unexpected_bytes[256] = {};  // by value
    // This channel's lines of the verdict, without "channel N: ".
    std::vector<std::string> faults;
};

struct Problem {
    uint64_t line;
    std::string message;
};

struct CheckResult {
    ChannelResult channels[CHANNELS];
    uint64_t lines = 0;  // physical lines read
    uint64_t tx_lines = 0;
    uint64_t rx_lines = 0;
    uint64_t unrecognised_lines = 0;

    bool report_seen = false;
    bool from_start = false;  // the log holds the run from its start
    unsigned io_address = 0, vector = 0;
    int irq = 0;
    uint64_t no_card_line = 0;  // 0: no failure message seen

    uint64_t count_errors = 0;  // dropped, duplicated or reordered lines
    uint64_t first_count_error_line = 0;
    std::string first_count_error;  // "Tx count 6, expected 5"
    uint64_t repeated_reports = 0;
    uint64_t first_repeated_report_line = 0;
    std::vector<Problem> problems;  // the first MAX_PROBLEMS_KEPT
    uint64_t problems_total = 0;

    Times times = Times::none;
    Wiring judged;  // the given wiring, or the one found with auto
    PlugMap found;  // the wiring the letters fit best
    // fit[s][r]: letters sender s sent that matched at receiver r, each
    // pair judged as if s were wired to r.
    uint64_t fit[CHANNELS][CHANNELS] = {};
    // fit_sent[s][r]: the letters s sent while its fit at r was kept (all
    // of them with auto or for the pair judged; otherwise those from r's
    // first unexpected byte on). stray_fit[s][r]: of r's unexpected bytes,
    // those that fit s's letters (kept only with a given wiring).
    uint64_t fit_sent[CHANNELS][CHANNELS] = {};
    uint64_t stray_fit[CHANNELS][CHANNELS] = {};
    std::string better_fit;  // "the letters fit pairs, not loopback", or empty

    // Filled in by finish(): why the run fails, empty for a pass; and what
    // is worth knowing without failing it.
    std::vector<std::string> failures;
    std::vector<std::string> notes;
    bool passed() const { return failures.empty(); }
};

// What the live view shows while input still comes; after finish(), the
// verdict's counts.
struct LiveChannel {
    int dest = NOWHERE;
    uint64_t sent = 0, received = 0, matched = 0, missing = 0, unexpected = 0;
    // Its stalls whose letter has not arrived so far: at the end, the
    // verdict's time-outs. None for a sender wired nowhere by the given
    // wiring, where a stall cannot be told from a pause.
    uint64_t timeouts = 0;
    // It has such time-outs, and the silence after its newest Tx line
    // judged so far was one too: its transmitter keeps timing out.
    bool stalled = false;
};
struct LiveState {
    uint64_t lines = 0;
    Nanos last_line = NO_TIME;  // arrival of the last whole line
    std::string wiring;         // judged so far
    LiveChannel channels[CHANNELS];
};

class Checker {
public:
    // warn is called for each line that is no exerciser line, with its
    // line number (1-based, counting line feeds) and the reason.
    using Warn = std::function<void(uint64_t line, const std::string& message)>;

    Checker(const Wiring& wiring, int in_flight, Warn warn = nullptr);

    // Any split of the input into pieces gives the same result, given the
    // same times. arrival: when the piece came (monotonic), or NO_TIME.
    void feed(const char* data, size_t size, Nanos arrival = NO_TIME);
    // End of input, at arrival; after this, result() is final.
    void finish(Nanos arrival = NO_TIME);

    const CheckResult& result() const { return result_; }
    const Wiring& wiring() const { return wiring_; }
    int in_flight_limit() const { return in_flight_; }
    LiveState live() const;
    // Whether both would check any further input alike: the same letters on
    // their way, the same counts expected, the same partial line. (Left
    // out: the fit windows, which can only add a hint to a run that fails
    // anyway, and the times.)
    bool in_step_with(const Checker& other) const;

private:
    uint64_t begin_line();
    // A whole Tx or Rx line at p, checked at once; returns where the next
    // line starts, or nullptr for any other line.
    const char* traffic_line(const char* p, const char* end);
    void line(const char* text, size_t size);
    void record(const char* text, size_t size, uint64_t line_no);
    bool rx_with_line_feed(const char* first, const char* second, size_t second_size);
    void report_line(unsigned io, int irq, unsigned vector, uint64_t line_no);
    void start_traffic(bool tx, uint32_t count);
    void tx(int channel, uint8_t letter, uint32_t count, uint64_t line_no);
    void rx(int channel, uint8_t byte, uint32_t count, uint64_t line_no);
    void silence_after(int channel, Nanos until);
    bool count_fits(const char* kind, bool* have_expected, uint32_t* expected,
                    bool* have_last, uint32_t* last, uint32_t count, uint64_t line_no);
    void unrecognised(uint64_t line_no, const std::string& why);
    void problem(uint64_t line_no, const std::string& message);
    Lane& lane(int sender, int receiver);
    const Lane& lane(int sender, int receiver) const;
    void fill_result();
    PlugMap judged_so_far() const;
    // With auto, of `sent` letters of a sender found wired nowhere.
    uint64_t missing_of_unwired(uint64_t sent) const;

    // Per sender, its last few letters as they would wait at every
    // receiver, matched as a lane would with a short window: enough to see
    // which wiring the letters fit, at a small cost per line. The window of
    // sender s at receiver r is s's newest letters after the last one that
    // matched there, at most `depth` of them. A receiver is matched against
    // every sender only from its first unexpected byte on: until then its
    // bytes fit the given wiring, and no other can fit them better. (With
    // auto the lanes themselves do all this.)
    struct FitWindows {
        void init(int in_flight);
        void send(int sender, uint8_t letter);
        void activate(int receiver);
        void receive(int receiver, uint8_t byte, bool unexpected);
        uint32_t newest[CHANNELS] = {};  // each sender's last four letters, the newest in the low byte
        uint64_t sent[CHANNELS] = {};
        // Which senders have a letter among their last four, by letter
        // (bit s), and how many times: a byte is checked only against them.
        // Kept from the first receiver's activation on.
        uint8_t holding[256] = {};
        uint8_t copies[CHANNELS][256] = {};
        uint64_t taken[CHANNELS][CHANNELS] = {};    // [receiver][sender]: letters up to the last match
        uint64_t matched[CHANNELS][CHANNELS] = {};  // [receiver][sender], once active
        uint64_t stray[CHANNELS][CHANNELS] = {};    // of those, bytes unexpected under the given wiring
        uint64_t sent_before[CHANNELS][CHANNELS] = {};  // [receiver][sender]: sent[sender] at activation
        bool active[CHANNELS] = {};
        bool any_active = false;
        uint64_t matched_before[CHANNELS] = {};     // the given sender's, when it became active
        uint64_t depth = 0;
    };

    Wiring wiring_;
    int in_flight_;
    Warn warn_;
    CheckResult result_;
    // Given wiring: lane r carries its source's letters (capacity 0 when
    // none). Auto: lane s * 8 + r for every pair, then lane 64 + r with
    // nothing reaching r.
    std::vector<Lane> lanes_;
    FitWindows fit_;
    uint64_t tx_serial_ = 0;  // Tx lines taken into the lanes

    bool traffic_seen_ = false;
    bool have_tx_expected_ = false, have_rx_expected_ = false;
    uint32_t tx_expected_ = 0, rx_expected_ = 0;
    bool have_tx_last_ = false, have_rx_last_ = false;
    uint32_t tx_last_ = 0, rx_last_ = 0;

    // Times: the piece being read, and the last Tx line while it waits to
    // see how long the silence after it lasts.
    Nanos arrival_ = NO_TIME;
    bool untimed_ = false;  // some piece came without a time
    Nanos first_arrival_ = NO_TIME, last_arrival_ = NO_TIME, last_line_ = NO_TIME;
    int silence_channel_ = -1;
    Nanos silence_from_ = 0;
    // The silence after the channel's newest Tx line judged so far was a
    // stall; a short one after a later Tx line clears it.
    bool transmitter_waiting_[CHANNELS] = {};

    // A line not yet ended by a line feed.
    std::string partial_;
    bool overlong_ = false;  // partial_ outgrew any exerciser line; skipping it
    // A line that ended just where an Rx line's byte goes: the byte was a
    // line feed, and the count follows on the next line.
    std::string held_;
    uint64_t held_line_ = 0;
    bool holding_ = false;
    bool finished_ = false;
};

}  // namespace varno8::check

#endif
