// The table varno8-check keeps up to date on standard error while a run
// comes in: a header line (time since the start, as h:mm:ss past an hour;
// lines per second; the wiring; and "no lines for N s" when the exerciser
// is paused or stuck), a line of column names, and one row per channel,
// 79 columns at most:
//
//   to          where its letters should arrive (for auto: found so far)
//   sent        letters it sent
//   received    bytes it received
//   missing     letters it sent that never arrived
//   unexpected  bytes it received that fit no letter sent to it
//   chars/s     bytes it received per second, over the last few seconds
//   time-outs   its Tx lines followed by a silence like the exerciser's
//               transmit time-out whose letter has not arrived so far; the
//               last frame shows the verdict's count
//   state       (the checker's rule and words, checker/words.h, as
//               V8CHECK's) ok; nothing sent (no letter sent so far, and nothing
//               wrong); failing (letters missing, bytes unexpected or
//               time-outs so far); silent (over the last few seconds its
//               letters went missing and none arrived); transmitter stalled
//               (it has time-outs, and its newest Tx line judged so far was
//               followed by such a silence too)
//
// missing counts the time-outs too, as the verdict does. A terminal
// narrower than the rows loses columns of counts, chars/s first, then
// received, unexpected, time-outs, missing and sent, never the state.
// With the keys shown, a last row says what the exerciser's keys do.
//
// Frames are plain text; the caller places them on the screen. Time is passed in,
// so the view can be driven by any clock.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_LIVE_VIEW_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_LIVE_VIEW_H

#include <deque>
#include <string>
#include <vector>

#include "checker.h"
#include "checker/words.h"

namespace varno8::check {

class LiveView {
public:
    static const int ROWS = 2 + CHANNELS;
    // Rates are taken over this much of the past.
    static const Nanos RATE_WINDOW = 5 * SECOND;
    // After this long without a line the header says so.
    static const Nanos QUIET = 2 * SECOND;

    explicit LiveView(Nanos start) : start_(start) {}

    // The keys' row under the table: for a run piped from the exerciser,
    // whose keys still work while the table shows; off for the last frame.
    static constexpr const char* KEYS = "keys: Esc ends the run, any other key pauses it and the next goes on";
    void show_keys(bool on) { keys_ = on; }

    // The widest row, with counts of up to 7 digits.
    static constexpr size_t WIDTH = 79;

    // The ROWS lines of the table at now (and the keys' row when shown),
    // each without its line end and at most `columns` long: columns of
    // counts left out where the rows would be wider, then cut there if
    // need be. Each call also keeps a sample of the counts for the rates.
    std::vector<std::string> frame(const LiveState& state, Nanos now, size_t columns = WIDTH);

private:
    struct Sample {
        Nanos at;
        uint64_t lines;
        uint64_t received[CHANNELS];
        checkcore::LiveWindow window;  // what the state is judged on
    };
    static Sample sample_of(const LiveState& state, Nanos now);

    Nanos start_;
    bool keys_ = false;
    std::deque<Sample> samples_;
};

}  // namespace varno8::check

#endif
