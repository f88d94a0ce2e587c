/*
 * Writes the pieces of a recording as text and reads them back with a state machine that accepts
 * its input cut at any byte. take() gathers header and record lines in line_, and record_line()
 * checks each one and picks the next state; a piece's bytes go straight to feed without being
 * gathered. State carries over between calls, so the chunks must come in order, and reading ends
 * at the first false.
 */
#include "recording.h"

#include <cstring>

namespace varno8::check {

namespace {

const char MAGIC[] = "varno8-check recording 1";
const size_t MAX_RECORD_LINE = 256;

std::string time_text(Nanos t)
{
    return t == NO_TIME ? "-" : std::to_string(t);
}

// A decimal number of at most 18 digits, or "-" (NO_TIME) when allowed.
bool parse_number(const std::string& text, bool dash_allowed, long long* value)
{
    if (dash_allowed && text == "-") {
        *value = NO_TIME;
        return true;
    }
    // Eighteen digits always fit a long long, so stoll cannot throw; signs and spaces are refused
    // too.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoll(text);
    return true;
}

}  // namespace

std::string recording_header()
{
    return std::string(MAGIC) +
           ": the input as it arrived; each piece \"@ TIME SIZE\", SIZE bytes and a line end, TIME in ns from"
           " the start (- for none); \"end TIME\" ends it\n";
}

std::string recording_piece(const char* data, size_t size, Nanos arrival)
{
    // The size comes first because the data may hold line ends itself: "abc" at 1500 gives "@ 1500
    // 3", then "abc" and a line end.
    std::string out = "@ " + time_text(arrival) + " " + std::to_string(size) + "\n";
    out.append(data, size);
    return out + "\n";
}

std::string recording_end(Nanos end)
{
    return "end " + time_text(end) + "\n";
}

int Recording::sniff(const std::string& head)
{
    size_t n = std::min(head.size(), sizeof MAGIC - 1);
    if (head.compare(0, n, MAGIC, n) != 0)
        return 0;
    // A head that is only the start of MAGIC, even an empty one, matches so far and gives -1.
    return n == sizeof MAGIC - 1 ? 1 : -1;
}

bool Recording::fail(const std::string& why)
{
    error_ = "not a whole varno8-check recording: at byte " + std::to_string(offset_) + ", " + why;
    return false;
}

bool Recording::record_line()
{
    if (state_ == State::header) {
        // The name must end the line or be followed by a colon, so "recording 12:" is refused.
        if (line_.compare(0, sizeof MAGIC - 1, MAGIC) != 0 ||
            (line_.size() > sizeof MAGIC - 1 && line_[sizeof MAGIC - 1] != ':'))
            return fail("its first line is not \"" + std::string(MAGIC) + ": ...\"");
        state_ = State::record;
        return true;
    }
    long long t = 0, size = 0;
    Nanos previous = time_;
    if (line_.compare(0, 2, "@ ") == 0) {
        size_t space = line_.find(' ', 2);
        if (space == std::string::npos || !parse_number(line_.substr(2, space - 2), true, &t) ||
            !parse_number(line_.substr(space + 1), false, &size))
            return fail("a piece's line is not \"@ TIME SIZE\"");
        if ((size_t)size > MAX_PIECE)
            return fail("a piece of " + std::to_string(size) + " bytes, more than the checker writes");
        arrival_ = t;
        left_ = (size_t)size;
        state_ = State::data;
    } else if (line_.compare(0, 4, "end ") == 0) {
        if (!parse_number(line_.substr(4), true, &t))
            return fail("the end's line is not \"end TIME\"");
        end_ = t;
        state_ = State::done;
    } else {
        return fail("a line that is neither \"@ TIME SIZE\" nor \"end TIME\"");
    }
    // Untimed pieces leave time_ alone: 5, -, 7 passes, but 5, -, 3 fails as 3 is compared with 5.
    if (t != NO_TIME) {
        if (any_time_ && t < previous)
            return fail("a time before the one before it");
        time_ = t;
        any_time_ = true;
    }
    return true;
}

bool Recording::take(const char* data, size_t size, const Feed& feed)
{
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        switch (state_) {
        case State::header:
        case State::record: {
            const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
            size_t piece = (size_t)((nl ? nl : end) - p);
            if (line_.size() + piece > MAX_RECORD_LINE)
                return fail("a line too long for a recording");
            line_.append(p, piece);
            offset_ += piece;
            p += piece;
            // The unfinished line waits in line_ for the next call.
            if (!nl)
                break;
            p++;
            bool ok = record_line();
            // Counted only after record_line(), so an error in the line names the offset of its
            // line end.
            offset_++;
            line_.clear();
            if (!ok)
                return false;
            break;
        }
        case State::data: {
            // A piece split between calls is fed in parts, all with the same arrival time. One of
            // size 0 feeds nothing and moves on to its line end.
            size_t piece = std::min(left_, (size_t)(end - p));
            if (piece)
                feed(p, piece, arrival_);
            left_ -= piece;
            offset_ += piece;
            p += piece;
            if (left_ == 0)
                state_ = State::after_data;
            break;
        }
        case State::after_data:
            if (*p != '\n')
                return fail("a piece not followed by a line end");
            p++;
            offset_++;
            state_ = State::record;
            break;
        case State::done:
            return fail("more after the end");
        }
    }
    return true;
}

}  // namespace varno8::check
