/*
 * Turns successive snapshots of the checker's live state into the rows of a text table. Each call
 * to frame() stores a timed sample, drops samples that have aged out, and compares the newest with
 * the oldest one left. That pair gives the rates and tells a channel that is silent now from one
 * that has merely failed at some point. The samples carry over between calls, so calls should come
 * in time order.
 */
#include "live_view.h"

#include <cstdio>

namespace varno8::check {

namespace {

// Pads but never cuts: a number wider than its column pushes the rest of the row to the right.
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
        // 3723 s gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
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
    for (int ch = 0; ch < CHANNELS; ch++) {
        s.received[ch] = state.channels[ch].received;
        s.matched[ch] = state.channels[ch].matched;
        s.missing[ch] = state.channels[ch].missing;
    }
    return s;
}

std::string LiveView::state_word(const LiveState& state, int ch, const Sample& then, const Sample& now)
{
    const LiveChannel& c = state.channels[ch];
    // Nothing behind the ports: the cause of whatever else goes wrong.
    if (c.no_uart)
        return "no UART answering";
    if (c.stalled)
        return "transmitter stalled";
    // Matches are counted at the receiver, so the sender's arrivals are looked up under its
    // destination; NOWHERE must be ruled out before it is used as an index.
    bool arrived = c.dest != NOWHERE && now.matched[c.dest] > then.matched[c.dest];
    if (now.missing[ch] > then.missing[ch] && !arrived)
        return "silent";
    // Totals rather than changes within the window, so an earlier fault still shows after letters
    // flow again.
    if (c.missing || c.unexpected || c.timeouts)
        return "failing";
    return "ok";
}

std::vector<std::string> LiveView::frame(const LiveState& state, Nanos now, size_t columns)
{
    Sample current = sample_of(state, now);
    samples_.push_back(current);
    // With frames at 0, 3 and 6 s, the last drops the sample from 0 and measures over 3 s. The
    // newest sample always stays, so front() is valid.
    while (samples_.size() > 1 && now - samples_.front().at > RATE_WINDOW)
        samples_.pop_front();
    const Sample& then = samples_.front();
    Nanos span = now - then.at;

    std::vector<std::string> rows;
    std::string time = elapsed(now - start_);
    std::string rate = per_second(current.lines - then.lines, span) + " lines/s";
    std::string plug = "plug " + state.wiring;
    // Before the first line arrives, the quiet time counts from the start.
    Nanos quiet_since = state.last_line == NO_TIME ? start_ : state.last_line;
    std::string quiet = now - quiet_since >= QUIET
                            ? "no lines for " + std::to_string((now - quiet_since) / SECOND) + " s"
                            : "";
    // The name goes first when the line is too long for the terminal.
    std::string header = "varno8-check  " + time + "  " + rate + "  " + plug + (quiet.empty() ? "" : "  " + quiet);
    if (header.size() > columns)
        header = time + " " + rate + (quiet.empty() ? "" : " " + quiet) + " " + plug;
    rows.push_back(header);
    rows.push_back(std::string(COLUMN_NAMES));
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = state.channels[ch];
        std::string row = right(std::to_string(ch + 1), 2) +
                          right(c.dest == NOWHERE ? "-" : std::to_string(c.dest + 1), 3) +
                          right(std::to_string(c.sent), 8) + right(std::to_string(c.received), 9) +
                          right(std::to_string(c.missing), 8) + right(std::to_string(c.unexpected), 11) +
                          right(per_second(current.received[ch] - then.received[ch], span), 8) +
                          right(std::to_string(c.timeouts), 10) + " " + state_word(state, ch, then, current);
        rows.push_back(row);
    }
    for (std::string& row : rows)
        if (row.size() > columns)
            row.resize(columns);
    return rows;
}

}  // namespace varno8::check
