#include "live_view.h"

#include <cstdio>

namespace varno8::check {

namespace {

std::string right(const std::string& text, size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string per_second(uint64_t count, Nanos span)
{
    char text[32];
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
    if (c.stalled)
        return "transmitter stalled";
    bool arrived = c.dest != NOWHERE && now.matched[c.dest] > then.matched[c.dest];
    if (now.missing[ch] > then.missing[ch] && !arrived)
        return "silent";
    if (c.missing || c.unexpected || c.timeouts)
        return "failing";
    return "ok";
}

std::vector<std::string> LiveView::frame(const LiveState& state, Nanos now)
{
    Sample current = sample_of(state, now);
    samples_.push_back(current);
    while (samples_.size() > 1 && now - samples_.front().at > RATE_WINDOW)
        samples_.pop_front();
    const Sample& then = samples_.front();
    Nanos span = now - then.at;

    std::vector<std::string> rows;
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.1f s", (double)(now - start_) / SECOND);
    std::string header = "varno8-check  " + std::string(seconds) + "  " +
                         per_second(current.lines - then.lines, span) + " lines/s  plug " + state.wiring;
    Nanos quiet_since = state.last_line == NO_TIME ? start_ : state.last_line;
    if (now - quiet_since >= QUIET)
        header += "  no lines for " + std::to_string((now - quiet_since) / SECOND) + " s";
    rows.push_back(header);
    rows.push_back("channel  to      sent  received   missing  unexpected   chars/s  time-outs  state");
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = state.channels[ch];
        std::string row = right(std::to_string(ch + 1), 7) +
                          right(c.dest == NOWHERE ? "-" : std::to_string(c.dest + 1), 4) +
                          right(std::to_string(c.sent), 10) + right(std::to_string(c.received), 10) +
                          right(std::to_string(c.missing), 10) + right(std::to_string(c.unexpected), 12) +
                          right(per_second(current.received[ch] - then.received[ch], span), 10) +
                          right(std::to_string(c.timeouts), 11) + "  " + state_word(state, ch, then, current);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace varno8::check
