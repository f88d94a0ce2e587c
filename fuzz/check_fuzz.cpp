// Drives varno8-check's line parser and matcher with arbitrary logs, as a
// hostile or broken exerciser could write them, under any wiring, window
// and arrival times. Every input must end in a verdict whose counts add
// up (none negative, none past what was read), with reports that are
// well-formed; a split of the input into other pieces must not change the
// result. A broken invariant stops the run as a crash would.
//
// Input: a header, then the log.
//   byte 0: bits 0-2 the wiring (loopback, pairs, open, auto, a map from
//           the next 8 bytes, one receiver or none per sender); bit 3:
//           pieces carry arrival times; bits 4-7: the size of the pieces
//   byte 1: the band (--in-flight): 1 to 8, or the most
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "programs/varno8-check/checker.h"
#include "invariant.h"
#include "programs/varno8-check/live_view.h"
#include "programs/varno8-check/report.h"
#include "programs/varno8-check/plug.h"

using namespace varno8::check;

namespace {

// A strict JSON reader, enough to say whether a report is JSON at all.
struct Json {
    const std::string& text;
    size_t at = 0;

    void space()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            at++;
    }
    bool literal(const char* word)
    {
        size_t n = strlen(word);
        if (text.compare(at, n, word) != 0)
            return false;
        at += n;
        return true;
    }
    bool string()
    {
        if (at >= text.size() || text[at] != '"')
            return false;
        for (at++; at < text.size(); at++) {
            unsigned char c = (unsigned char)text[at];
            if (c == '"') {
                at++;
                return true;
            }
            if (c < 0x20 || c >= 0x7F)  // the reports escape everything else
                return false;
            if (c == '\\') {
                at++;
                if (at >= text.size())
                    return false;
                if (text[at] == 'u') {
                    for (int i = 0; i < 4; i++)
                        if (++at >= text.size() || !isxdigit((unsigned char)text[at]))
                            return false;
                } else if (!strchr("\"\\/bfnrt", text[at])) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number()
    {
        size_t start = at;
        if (at < text.size() && text[at] == '-')
            at++;
        while (at < text.size() && isdigit((unsigned char)text[at]))
            at++;
        return at > start && isdigit((unsigned char)text[at - 1]);
    }
    bool value(int depth)
    {
        if (depth > 16)
            return false;
        space();
        if (at >= text.size())
            return false;
        char c = text[at];
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            at++;
            space();
            if (at < text.size() && text[at] == close) {
                at++;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    space();
                    if (!string())
                        return false;
                    space();
                    if (at >= text.size() || text[at++] != ':')
                        return false;
                }
                if (!value(depth + 1))
                    return false;
                space();
                if (at >= text.size())
                    return false;
                if (text[at] == close) {
                    at++;
                    return true;
                }
                if (text[at++] != ',')
                    return false;
            }
        }
        if (c == '"')
            return string();
        if (literal("null") || literal("true") || literal("false"))
            return true;
        return number();
    }
    bool document()
    {
        bool ok = value(0);
        space();
        return ok && at == text.size();
    }
};

Plug wiring_from(const uint8_t*& data, size_t& size, uint8_t kind)
{
    Plug w;
    std::string error;
    switch (kind % 5) {
    case 0:
        return loopback_wiring();
    case 1:
        return pairs_wiring();
    case 2:
        CHECK(parse_wiring("open", &w, &error));
        return w;
    case 3:
        CHECK(parse_wiring("auto", &w, &error));
        return w;
    }
    varno8::Wiring map = varno8::wiring_open();
    for (int s = 0; s < CHANNELS && size > 0; s++, data++, size--) {
        int r = *data % (CHANNELS + 1);
        if (r < CHANNELS && map.source[r] == NOWHERE)
            varno8::wiring_connect(&map, s, r);
    }
    // The map through its own text, as the operator would give it.
    std::string text = varno8::plug_text(map);
    if (text.empty())
        text = "open";
    CHECK(parse_wiring(text, &w, &error));
    CHECK(varno8::wiring_same(w.wiring, map));
    return w;
}

void check_result(const Checker& checker, const std::string& log, int in_flight)
{
    const CheckResult& r = checker.result();
    uint64_t line_feeds = 0;
    for (char c : log)
        line_feeds += c == '\n';
    CHECK(r.lines == line_feeds);  // a last line without its line feed is left out
    CHECK(r.tx_lines + r.rx_lines + r.unrecognised_lines <= r.lines + 1);
    uint64_t sent = 0, received = 0;
    const Plug& w = r.judged;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelResult& c = r.channels[ch];
        sent += c.sent;
        received += c.received;
        CHECK(c.received == c.matched + c.unexpected + c.before_log + c.leftovers);
        CHECK(c.leftovers <= (uint64_t)varno8::checkcore::LEFTOVERS_MAX);
        CHECK(c.before_log == 0 || c.leftovers == 0);
        CHECK(c.before_log <= (uint64_t)in_flight);
        CHECK(c.in_flight <= (uint64_t)in_flight);
        CHECK(c.timeouts <= c.missing);
        CHECK(c.late_stalls <= c.in_flight);
        CHECK(c.stalls <= c.sent);
        uint64_t unexpected = 0;
        for (uint64_t n : c.unexpected_bytes)
            unexpected += n;
        CHECK(unexpected <= c.received);
        if (w.wiring.dest[ch] != NOWHERE)
            CHECK(c.sent == r.channels[w.wiring.dest[ch]].matched + c.missing + c.in_flight);
        else if (w.automatic())
            CHECK(c.sent == c.missing + c.in_flight);
        else
            CHECK(c.missing == 0 && c.in_flight == 0);
        if (w.wiring.source[ch] == NOWHERE)
            CHECK(c.matched == 0);
        for (int rx = 0; rx < CHANNELS; rx++) {
            CHECK(r.fit[ch][rx] <= c.sent && r.fit[ch][rx] <= r.channels[rx].received);
            CHECK(r.fit_sent[ch][rx] <= c.sent);
            CHECK(r.stray_fit[ch][rx] <= r.channels[rx].received);
        }
    }
    CHECK(sent <= r.tx_lines && received <= r.rx_lines);
    CHECK(r.count_errors <= r.tx_lines + r.rx_lines);
    CHECK(r.problems.size() <= MAX_PROBLEMS_KEPT && r.problems.size() <= r.problems_total);
    CHECK(r.passed() == r.failures.empty());
    for (const std::string& f : r.failures)
        CHECK(!f.empty());
    if (r.passed())
        CHECK(r.better_fit.empty());

    std::string text = text_report(checker);
    CHECK(text.find(r.passed() ? "\nverdict: PASS\n" : r.too_short() ? "\nverdict: TOO SHORT\n" : "\nverdict: FAIL\n") !=
          std::string::npos);
    std::string json = json_report(checker);
    Json reader{json};
    CHECK(reader.document());
}

bool same(const CheckResult& a, const CheckResult& b)
{
    if (a.lines != b.lines || a.tx_lines != b.tx_lines || a.rx_lines != b.rx_lines || a.failures != b.failures ||
        a.count_errors != b.count_errors || a.unrecognised_lines != b.unrecognised_lines)
        return false;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelResult &x = a.channels[ch], &y = b.channels[ch];
        if (x.sent != y.sent || x.received != y.received || x.matched != y.matched || x.missing != y.missing ||
            x.unexpected != y.unexpected || x.in_flight != y.in_flight || x.before_log != y.before_log)
            return false;
    }
    return true;
}

// The live view's counts: bounded by what was sent, and at the end the
// verdict's.
void check_live(const Checker& checker, bool finished)
{
    LiveState state = checker.live();
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = state.channels[ch];
        CHECK(c.missing <= c.sent && c.timeouts <= c.sent);
        CHECK(!c.stalled || c.timeouts > 0);
        if (finished)
            CHECK(c.timeouts == checker.result().channels[ch].timeouts &&
                  c.missing == checker.result().channels[ch].missing);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const int in_flight = data[1] % 9 == 0 ? MAX_IN_FLIGHT : data[1] % 9;
    data += 2;
    size -= 2;
    const Plug wiring = wiring_from(data, size, flags & 7);
    const bool timed = flags & 8;
    const size_t piece = 1 + (size_t)(flags >> 4) * 7;
    const std::string log(reinterpret_cast<const char*>(data), size);

    Checker checker(wiring, in_flight);
    LiveView view(0);
    Nanos now = 0;
    for (size_t at = 0; at < log.size(); at += piece) {
        size_t n = log.size() - at < piece ? log.size() - at : piece;
        if (timed)  // a step of 0 to about 2.5 s, from the piece itself
            now += (Nanos)(unsigned char)log[at] * 10000000;
        checker.feed(log.data() + at, n, timed ? now : NO_TIME);
        if (at / 1024 != (at + n) / 1024) {  // now and then, as the live view would
            CHECK(view.frame(checker.live(), now).size() == (size_t)LiveView::ROWS);
            check_live(checker, false);
        }
    }
    checker.finish(timed ? now + 1 : NO_TIME);
    check_result(checker, log, in_flight);
    check_live(checker, true);

    if (!timed) {  // the same log in one piece
        Checker whole(wiring, in_flight);
        whole.feed(log.data(), log.size());
        whole.finish();
        CHECK(same(whole.result(), checker.result()));
    }
    return 0;
}
