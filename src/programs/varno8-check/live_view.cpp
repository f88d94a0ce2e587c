/*
 * Builds the live table as rows of text for a terminal of a given width. Each call of frame() adds
 * a sample of the counts to samples_, drops those that are too old, and takes rates and channel
 * states from the oldest one left to the new one. The columns are chosen once per frame, so names
 * and counts line up. Rates need a now that does not go backwards between calls.
 */
#include "live_view.h"

#include <cstdio>
#include <cstring>

namespace varno8::check {

namespace {

// Text wider than the column comes back whole, so a very large count pushes its row out of line
// but loses no digits.
std::string right(const std::string& text, size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Under an hour "12.3 s", past it "1:02:03".
std::string elapsed(Nanos span)
{
    char text[32];
    if (span < 3600 * SECOND) {
        snprintf(text, sizeof text, "%.1f s", (double)span / SECOND);
    } else {
        // Whole seconds from here on: 3723 s gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3.
        long long s = (long long)(span / SECOND);
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    return text;
}

std::string per_second(uint64_t count, Nanos span)
{
    char text[32];
    // The first frame has only its own sample, so the span is 0 and the rate reads 0.0 instead of
    // dividing by zero.
    snprintf(text, sizeof text, "%.1f", span > 0 ? (double)count * SECOND / (double)span : 0.0);
    return text;
}

}  // namespace

LiveView::Sample LiveView::sample_of(const LiveState& state, Nanos now)
{
    Sample s;
    s.at = now;
    s.lines = state.lines;
    for (int ch = 0; ch < CHANNELS; ch++)
        s.received[ch] = state.channels[ch].received;
    checkcore::live_window(state.channels, &s.window);
    return s;
}

// The columns of counts, in order, with their widths (the name right-aligned
// in its width, as the counts are), and the order in which a narrow
// terminal loses them: the rate first, the state never.
enum Count { SENT, RECEIVED, MISSING, UNEXPECTED, RATE, TIMEOUTS, COUNTS };
struct CountColumn {
    const char* name;
    size_t width;
};
// Indexed by Count, as are shown and values in frame(): a new column needs its entry in the same
// place in each, and one in DROPPED_FIRST.
const CountColumn COUNT_COLUMNS[COUNTS] = {{"sent", 8},       {"received", 9}, {"missing", 8},
                                           {"unexpected", 11}, {"chars/s", 8},  {"time-outs", 10}};
const Count DROPPED_FIRST[COUNTS] = {RATE, RECEIVED, UNEXPECTED, TIMEOUTS, MISSING, SENT};
// "ch", "to" and the blank before the state.
const size_t FIXED_WIDTH = 2 + 3 + 1;
// The longest state word.
const size_t STATE_WIDTH = checkcore::LIVE_STATE_WIDTH;
const char* const KEYS_SHORT = "keys: Esc ends, any other pauses, the next goes on";

std::vector<std::string> LiveView::frame(const LiveState& state, Nanos now, size_t columns)
{
    Sample current = sample_of(state, now);
    samples_.push_back(current);
    // The new sample always stays, so front() exists. When frames come more than RATE_WINDOW apart
    // it is the only one left, and the rates read 0.0.
    while (samples_.size() > 1 && now - samples_.front().at > RATE_WINDOW)
        samples_.pop_front();
    const Sample& then = samples_.front();
    Nanos span = now - then.at;

    std::vector<std::string> rows;
    std::string time = elapsed(now - start_);
    std::string rate = per_second(current.lines - then.lines, span) + " lines/s";
    std::string plug = "plug " + state.wiring;
    // Before the first line, the silence is counted from the start.
    Nanos quiet_since = state.last_line == NO_TIME ? start_ : state.last_line;
    std::string quiet = now - quiet_since >= QUIET
                            ? "no lines for " + std::to_string((now - quiet_since) / SECOND) + " s"
                            : "";
    // The name goes first when the line is too long for the terminal.
    std::string header = "varno8-check  " + time + "  " + rate + "  " + plug + (quiet.empty() ? "" : "  " + quiet);
    // The wiring moves to the end here, so that the cut at the bottom takes it before the time,
    // rate and silence.
    if (header.size() > columns)
        header = time + " " + rate + (quiet.empty() ? "" : " " + quiet) + " " + plug;
    rows.push_back(header);

    // The counts that fit beside the longest state word.
    bool shown[COUNTS];
    size_t width = FIXED_WIDTH + STATE_WIDTH;
    for (int k = 0; k < COUNTS; k++) {
        shown[k] = true;
        width += COUNT_COLUMNS[k].width;
    }
    // Stops as soon as the rest fits: with 10 columns too few, chars/s (8) is not enough, so
    // received (9) goes too.
    for (int i = 0; i < COUNTS && width > columns; i++) {
        shown[DROPPED_FIRST[i]] = false;
        width -= COUNT_COLUMNS[DROPPED_FIRST[i]].width;
    }
    std::string names = "ch to";
    for (int k = 0; k < COUNTS; k++)
        if (shown[k])
            names += right(COUNT_COLUMNS[k].name, COUNT_COLUMNS[k].width);
    rows.push_back(names + " state");
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = state.channels[ch];
        const std::string values[COUNTS] = {std::to_string(c.sent),     std::to_string(c.received),
                                            std::to_string(c.missing),  std::to_string(c.unexpected),
                                            per_second(current.received[ch] - then.received[ch], span),
                                            std::to_string(c.timeouts)};
        // Channels count from 0 inside and from 1 on the screen; a dash marks a sender wired
        // nowhere.
        std::string row = right(std::to_string(ch + 1), 2) + right(c.dest == NOWHERE ? "-" : std::to_string(c.dest + 1), 3);
        for (int k = 0; k < COUNTS; k++)
            if (shown[k])
                row += right(values[k], COUNT_COLUMNS[k].width);
        rows.push_back(row + " " +
                       checkcore::live_state_word(checkcore::live_state(state.channels, ch, then.window, current.window)));
    }
    if (keys_)
        rows.push_back(std::strlen(KEYS) <= columns ? KEYS : KEYS_SHORT);
    // Rows can still be too wide, such as a long header or a terminal narrower than the fixed
    // columns and the state.
    for (std::string& row : rows)
        if (row.size() > columns)
            row.resize(columns);
    return rows;
}

}  // namespace varno8::check
