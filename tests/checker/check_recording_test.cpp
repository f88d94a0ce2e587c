// --save's recording read back: a run checked from its recording gets the
// report it got live, time-outs included, on the injected clock; and a
// recording that is not whole is refused, saying where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/check_fixtures.h"
#include "programs/varno8-check/recording.h"

namespace {

using namespace varno8::check;
using namespace checkfix;

// What the checker writes with --save for these pieces, then the end.
std::string recorded(const Timed& pieces, double end, bool timed = true)
{
    std::string out = recording_header();
    for (const auto& [at, text] : pieces)
        out += recording_piece(text.data(), text.size(), timed ? seconds(at) : NO_TIME);
    return out + recording_end(timed ? seconds(end) : NO_TIME);
}

// The report of a recording, read in pieces of `step` bytes as a pipe
// might hand them over.
Checked replayed(const std::string& recording, size_t step, const std::string& plug = "loopback")
{
    Checked run;
    Checker checker(wiring_of(plug), DEFAULT_IN_FLIGHT);
    Recording r;
    EXPECT_EQ(Recording::sniff(recording.substr(0, 30)), 1);
    r.start();
    for (size_t at = 0; at < recording.size(); at += step) {
        std::string piece = recording.substr(at, step);
        EXPECT_TRUE(r.take(piece.data(), piece.size(), [&](const char* data, size_t size, Nanos arrival) {
            checker.feed(data, size, arrival);
        })) << r.error();
    }
    EXPECT_TRUE(r.ended());
    checker.finish(r.end_time());
    run.result = checker.result();
    run.text = text_report(checker);
    run.json = json_report(checker);
    return run;
}

TEST(CheckRecording, ARecordedRunGetsTheVerdictItGotLive)
{
    // Channel 3's letters wait out txc's second and never come; channel
    // 1's come back at once. Live, that is a transmitter time-out.
    auto channel_3_silent = [](double silence, int passes, bool ends_on_3 = false) {
        Timed pieces = {{0.0, REPORT}};
        double t = 0.0;
        long tx_count = 0, rx_count = 0;
        for (int i = 0; i < passes; i++) {
            pieces.push_back({t, tx(3, (char)('A' + i), tx_count++)});
            t += silence;
            pieces.push_back({t, tx(1, 'K', tx_count++)});
            t += 0.002;
            pieces.push_back({t, rx(1, 'K', rx_count++)});
        }
        pieces.push_back({t, tx(1, 'K', tx_count++)});
        // A line cut in two across pieces, the second half later.
        std::string last = rx(1, 'K', rx_count++);
        pieces.push_back({t + 0.001, last.substr(0, 10)});
        pieces.push_back({t + 0.002, last.substr(10)});
        if (ends_on_3)
            pieces.push_back({t + 0.003, tx(3, 'G', tx_count++)});
        return pieces;
    };
    struct Case {
        const char* name;
        Timed pieces;
        double end;
        const char* fault;  // in the live verdict
    };
    const Case cases[] = {
        {"time-outs", channel_3_silent(1.001, 6), 7.0, "channel 3: transmitter never ready (6 time-outs)"},
        // Six letters lost without a stall are no time-outs, and too few to
        // call missing: the run is too short to judge.
        {"a pause is no time-out", channel_3_silent(10.0, 6), 70.0, "\"verdict\": \"too short\""},
        // The input ends a second after channel 3's last Tx line: only the
        // end's time tells that a silence followed it (one stall more).
        {"the end's time counts", channel_3_silent(1.001, 6, true), 7.5, "\"stalls\": 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked live = check_timed(c.pieces, c.end);
        ASSERT_NE(unwrapped(live.text + live.json).find(c.fault), std::string::npos) << live.text << live.json;
        for (size_t step : {1, 7, 4096, 1 << 20}) {
            SCOPED_TRACE(step);
            Checked later = replayed(recorded(c.pieces, c.end), step);
            EXPECT_EQ(later.text, live.text);
            EXPECT_EQ(later.json, live.json);
        }
    }
    // Pieces without times (a file through --save) stay without.
    Timed file = channel_3_silent(1.001, 6);
    Checked untimed = replayed(recorded(file, 7.0, false), 4096);
    EXPECT_EQ(untimed.result.times, Times::none);
    EXPECT_EQ(untimed.result.channels[2].timeouts, 0u);
}

TEST(CheckRecording, WhatIsNoWholeRecordingIsRefusedSayingWhere)
{
    const std::string header = recording_header();
    EXPECT_EQ(Recording::sniff("varno8-check rec"), -1);
    EXPECT_EQ(Recording::sniff("I/O address: D000"), 0);
    EXPECT_EQ(Recording::sniff("v"), -1);
    EXPECT_EQ(Recording::sniff("vx"), 0);
    struct Case {
        std::string recording;
        std::string error;  // "" for none
    };
    const std::string piece = "@ 5 4\nabc\n\n";
    const Case cases[] = {
        {header + piece + "end 9\n", ""},
        {"varno8-check recording 1x\n", "at byte 25, its first line is not \"varno8-check recording 1: ...\""},
        {header + "@ 5\nabc\n", "a piece's line is not \"@ TIME SIZE\""},
        {header + "@ 5 -1\n", "a piece's line is not \"@ TIME SIZE\""},
        {header + "@ x 1\na\n", "a piece's line is not \"@ TIME SIZE\""},
        {header + "@ 5 99999999\n", "a piece of 99999999 bytes, more than the checker writes"},
        {header + "@ 5 3\nabcd\n", "a piece not followed by a line end"},
        {header + "@ 5 4\nabc\n\n@ 4 1\na\n", "a time before the one before it"},
        {header + piece + "end 9\nmore", "more after the end"},
        {header + "stray\n", "a line that is neither \"@ TIME SIZE\" nor \"end TIME\""},
        {header + "end x\n", "the end's line is not \"end TIME\""},
        {header + std::string(300, '@'), "a line too long for a recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        Recording r;
        r.start();
        std::string fed;
        bool ok = r.take(c.recording.data(), c.recording.size(),
                         [&](const char* data, size_t size, Nanos) { fed.append(data, size); });
        EXPECT_EQ(ok, c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().rfind("not a whole varno8-check recording: at byte ", 0), 0u) << r.error();
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        } else {
            EXPECT_EQ(fed, "abc\n");
            EXPECT_TRUE(r.ended());
            EXPECT_EQ(r.end_time(), 9);
        }
    }
    // Cut short (the checker was killed): read to where it stops, ending
    // at its last time.
    Recording cut;
    cut.start();
    std::string cut_text = header + piece + "@ 7 2\nx";
    EXPECT_TRUE(cut.take(cut_text.data(), cut_text.size(), [](const char*, size_t, Nanos) {}));
    EXPECT_FALSE(cut.ended());
    EXPECT_EQ(cut.end_time(), 7);
}

}  // namespace
