// varno8-check's face of the checker's core (src/checker/check_core.h,
// which has the matching rule, the runs and the verdict): it feeds the core
// and keeps each run's counts and decisions, put into words by diagnose().
//
// Counts. Tx counts run 0, 1, 2... over all Tx lines, Rx counts likewise
// over all Rx lines, wrapping to 0 after 2147483647. A line whose count
// repeats the previous one is a duplicate and is otherwise ignored; any
// other jump is reported with the count expected and the checking goes on
// from the count found.
//
// Where the log starts. After the report line, or when the first traffic
// line is a Tx line with count 0, the log holds the whole run. Otherwise it
// was cut from a running log and is checked from its first Tx and Rx counts.
// A report line after traffic starts a new run, judged on its own.
//
// Times. Fed live, each line carries the time its line feed arrived. A Tx
// line followed by a silence of about the exerciser's transmit time-out
// (it waits up to about one second for a transmitter) is a stall of that
// channel's transmitter; a stalled letter that never arrives is a
// transmitter time-out. Lines that came faster than any exerciser prints
// them (a file through a pipe, a virtual clock) carry no usable times.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_CHECKER_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checker/check_core.h"
#include "checker/words.h"
#include "plug.h"

namespace varno8::check {

// --in-flight: how many of a sender's letters can be on their way at once;
// a letter followed by that many more of its sender's without arriving is
// lost. By default the most the core follows.
// The host follows as deep as asked, its memory in proportion (about 1.3 MB
// for the default, 8.6 MB for the most).
const int DEFAULT_IN_FLIGHT = 10000;
const int MAX_IN_FLIGHT = (int)checkcore::BAND_LIMIT;
// Alignments each lane follows at once: as many as V8CHECK's, so that both
// judge every log alike.
const int LANE_STATES_HOST = checkcore::LANE_STATES;
const size_t MAX_PROBLEMS_KEPT = checkcore::PROBLEMS_KEPT;

using Nanos = checkcore::Nanos;
const Nanos NO_TIME = checkcore::NO_TIME;
const Nanos SECOND = checkcore::SECOND;

enum class Times { none, live, too_fast };
enum class Verdict { pass, too_short, fail };

// A channel's counts are the core's (checkcore::ChannelCounts: as a
// sender sent, missing (time-outs included), timeouts, stalls, in_flight,
// late_stalls, deepest; as a receiver received, matched, unexpected,
// before_log, leftovers), and beside them what the host keeps of it.
struct ChannelResult : checkcore::ChannelCounts {
    ChannelResult() : checkcore::ChannelCounts() {}
    // Bytes it counted unexpected at the end of the run, by value.
    uint64_t unexpected_bytes[256] = {};
    // This channel's lines of the verdict, without "channel N: ".
    std::vector<std::string> faults;
};

struct Problem {
    uint64_t line;
    std::string message;
};

// One run of a log of several: its number (from 1) and its lines.
struct RunSpan {
    uint64_t number, first_line, last_line;
};
// The summary of a log of many runs keeps this much.
const size_t FAILED_RUNS_LISTED = checkcore::RUNS_NAMED;
const size_t LINES_LISTED = 64;  // failures, and notes, of the runs

struct CheckResult {
    // The core's counts and decisions for this run, which the words below
    // are made from.
    checkcore::RunResult core{};
    Verdict verdict = Verdict::fail;
    uint64_t first_line = 0, last_line = 0;  // of the log, this run's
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
    std::vector<Problem> problems;  // the first MAX_PROBLEMS_KEPT
    uint64_t problems_total = 0;

    Times times = Times::none;
    Plug judged;    // the given wiring, or the one found with auto
    Wiring found;   // the wiring the letters fit best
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
    bool passed() const { return verdict == Verdict::pass; }
    bool too_short() const { return verdict == Verdict::too_short; }

    // A log holding more than one run. The fields above are then the last
    // run's, but for the verdict (the worst of them: FAIL when any run
    // failed), the lines (all of them, and all unrecognised ones) and the
    // failures and notes, which are the runs' by run ("run 2: ..."): the
    // failures of the failed runs (of the too short ones when none failed)
    // and the notes, each as many as LINES_LISTED, the rest counted. Each
    // run's own result goes to the checker's run handler as it ends; the
    // rest is this bounded summary, so memory stays the same for any
    // number of runs.
    uint64_t number = 1;  // this run's place in the log, from 1
    uint64_t runs = 1;    // in the log
    uint64_t failed_runs = 0, too_short_runs = 0;
    std::vector<RunSpan> failed;  // the first FAILED_RUNS_LISTED that failed
    uint64_t failures_left_out = 0, notes_left_out = 0;  // lines of the runs not listed
};

// What the live view shows while input still comes, per channel: the
// core's (checkcore::LiveChannel); after finish(), the verdict's counts.
// Its time-outs are the stalls whose letter has not arrived so far (none
// for a sender wired nowhere by the given wiring, where a stall cannot be
// told from a pause); stalled: it has such time-outs, and the silence
// after its newest Tx line judged so far was one too.
using LiveChannel = checkcore::LiveChannel;
struct LiveState {
    uint64_t lines = 0;
    Nanos last_line = NO_TIME;  // arrival of the last whole line
    std::string wiring;         // judged so far
    LiveChannel channels[CHANNELS];
};

class Checker {
public:
    // warn is called for each line that is no exerciser line, with its
    // line number (1-based, counting line feeds) and the reason: for the
    // first few of each run (the rest are counted).
    using Warn = std::function<void(uint64_t line, const std::string& message)>;

    // A log of several runs: each run's own result (number set) as it
    // ends, in order, for the front to write out at once: the first when
    // the second ends, each later one as it ends. Never for a log of one.
    using RunHandler = std::function<void(const CheckResult& run)>;

    Checker(const Plug& plug, int in_flight, Warn warn = nullptr, RunHandler each_run = nullptr);
    Checker(const Checker& other);
    Checker& operator=(const Checker& other);

    // Any split of the input into pieces gives the same result, given the
    // same times. arrival: when the piece came (monotonic), or NO_TIME.
    void feed(const char* data, size_t size, Nanos arrival = NO_TIME);
    // End of input, at arrival; after this, result() is final.
    void finish(Nanos arrival = NO_TIME);

    const CheckResult& result() const { return result_; }
    const Plug& plug() const { return plug_; }
    int in_flight_limit() const { return in_flight_; }
    LiveState live() const;
    // The core underneath, for the tests.
    const checkcore::Engine& engine() const { return state_->engine; }

private:
    struct State {
        checkcore::Engine engine;
        checkcore::Lane lanes[checkcore::LANES_ALL];
        std::vector<unsigned char> lane_memory;  // each lane's letters and alignments, for the band
        size_t per_lane = 0;
    };
    static void run_ended(void* context, const checkcore::RunResult* run);
    static void unrecognised(void* context, checkcore::u32 line, checkcore::UnrecognisedWhy why);
    void rebind();
    void summarise(CheckResult* run);

    Plug plug_;
    int in_flight_;
    Warn warn_;
    RunHandler each_run_;
    std::unique_ptr<State> state_;
    CheckResult last_;  // the newest run that ended
    // Of the runs so far: the summary's fields, the failed runs' failures
    // in failures (and failures_left_out), the too short runs' here.
    CheckResult summary_;
    std::vector<std::string> short_failures_;
    uint64_t short_left_out_ = 0;
    CheckResult result_;
};

}  // namespace varno8::check

#endif
