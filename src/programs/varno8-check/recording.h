// A recording of the checker's input, written with --save and read back
// as an input: each piece as it was read, with the time it arrived, so a
// run checked later from its recording gets the verdict it got live, the
// transmitter time-outs included (they are found from the times).
//
// The form is text around the input's own bytes:
//
//   varno8-check recording 1: ...        one line that names the form
//   @ TIME SIZE                          a piece: SIZE bytes of input,
//   <SIZE bytes>                         then a line end
//   end TIME                             the end of input
//
// TIME is in nanoseconds from the start of the check, non-decreasing, or
// "-" for a piece read without a time (from a file). A recording without
// its end (the checker was killed) is read up to where it stops.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_RECORDING_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_RECORDING_H

#include <cstddef>
#include <functional>
#include <string>

#include "checker.h"

namespace varno8::check {

std::string recording_header();
std::string recording_piece(const char* data, size_t size, Nanos arrival);
std::string recording_end(Nanos end);

class Recording {
public:
    using Feed = std::function<void(const char* data, size_t size, Nanos arrival)>;
    // The longest piece read back; the checker writes pieces of at most
    // its read buffer.
    static const size_t MAX_PIECE = 16 << 20;

    // From the first bytes of an input: 1 a recording, 0 not one, -1 too
    // few bytes to tell.
    static int sniff(const std::string& head);

    void start() { active_ = true; }
    bool active() const { return active_; }
    // Takes the next bytes of the recording, handing each piece's bytes
    // to feed as they come. false on a malformed recording (error()).
    bool take(const char* data, size_t size, const Feed& feed);
    // Whether the end was read.
    bool ended() const { return state_ == State::done; }
    // The latest time read, and the end's (the latest, without one).
    Nanos time() const { return time_; }
    Nanos end_time() const { return ended() ? end_ : time_; }
    const std::string& error() const { return error_; }

private:
    enum class State { header, record, data, after_data, done };
    bool fail(const std::string& why);
    bool record_line();

    bool active_ = false;
    State state_ = State::header;
    std::string line_;
    uint64_t offset_ = 0;  // bytes of the recording taken so far
    size_t left_ = 0;      // of the piece being read
    Nanos arrival_ = NO_TIME;
    Nanos time_ = NO_TIME, end_ = NO_TIME;
    bool any_time_ = false;
    std::string error_;
};

}  // namespace varno8::check

#endif
