// The checker's verdict end to end on a lossy line of the simulated card
// (VARNO8_SIM lose=, corrupt=, burst=): from a file of a virtual-clock run,
// and live, piped from a real-clock run and checked again from the
// recording it saved. What the line did is known from its rule
// (sim/lossy_line.h) and the log's own Tx lines: the k-th letter a channel
// sent is the k-th character on its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/check_fixtures.h"
#include "support/process.h"
#include "programs/varno8-check/recording.h"
#include "hw/sim/lossy_line.h"
#include "hw/sim/settings.h"

namespace {

using namespace varno8::check;
using checkfix::Checked;
namespace sim = varno8::sim;

// Of the letters a channel sent (its Tx lines, in order), by what its line
// did to them: all of them, and those sent before its last `tail` letters
// (which may still be on their way when the log ends, which is no fault).
struct Truth {
    uint64_t sent = 0;
    uint64_t lost = 0, changed = 0;
    uint64_t lost_before_tail = 0, changed_before_tail = 0;
};

Truth truth_of(const std::string& log, const std::string& setting, int channel, uint64_t tail = 20)
{
    sim::SimSettings settings;
    std::string error;
    EXPECT_TRUE(sim::parse_sim_settings(setting.c_str(), &settings, &error)) << error;
    const std::string tx = "Tx channel " + std::to_string(channel) + " : TX : ";
    uint64_t sent = 0;
    for (size_t at = log.find(tx); at != std::string::npos; at = log.find(tx, at + 1))
        if (at == 0 || log[at - 1] == '\n')
            sent++;
    Truth t;
    t.sent = sent;
    for (uint64_t k = 1; k <= sent; k++) {
        uint8_t byte = 'A';
        sim::LineFate fate = sim::line_fate(settings.lossy[channel - 1], channel - 1, k, &byte);
        bool early = k + tail <= sent;
        if (fate == sim::LineFate::lost) {
            t.lost++;
            t.lost_before_tail += early;
        } else if (fate == sim::LineFate::changed) {
            t.changed++;
            t.changed_before_tail += early;
        }
    }
    return t;
}

// Checks the channel the line is lossy on: its letters lost or changed,
// as many as the line lost and changed but for those still on their way
// at the end; `receiver` got the rest and nothing else. Every other channel
// is clean.
void expect_lossy(const CheckResult& r, const std::string& log, const std::string& setting, int channel,
                  int receiver)
{
    SCOPED_TRACE("channel " + std::to_string(channel));
    Truth t = truth_of(log, setting, channel);
    ASSERT_GT(t.lost + t.changed, 0u) << "the run is too short for the line to spoil anything";
    const ChannelResult& sender = r.channels[channel - 1];
    const ChannelResult& at = r.channels[receiver - 1];
    EXPECT_EQ(sender.sent, t.sent);
    // Each lost letter is one missing; each changed one a missing letter
    // and an unexpected byte; none at all as the tail.
    EXPECT_GE(sender.missing, t.lost_before_tail + t.changed_before_tail);
    EXPECT_LE(sender.missing, t.lost + t.changed);
    EXPECT_GE(at.unexpected, t.changed_before_tail);
    EXPECT_LE(at.unexpected, t.changed);
    EXPECT_EQ(sender.timeouts, 0u);
    EXPECT_EQ(at.matched + at.unexpected, at.received);
}

void expect_clean_but(const CheckResult& r, std::vector<int> lossy)
{
    for (int ch = 1; ch <= CHANNELS; ch++) {
        if (std::find(lossy.begin(), lossy.end(), ch) != lossy.end())
            continue;
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_EQ(r.channels[ch - 1].missing, 0u);
        EXPECT_EQ(r.channels[ch - 1].unexpected, 0u);
        EXPECT_TRUE(r.channels[ch - 1].faults.empty());
    }
}

std::string sim_log(const std::string& setting)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    testproc::Result r = testproc::run(VARNO8_SIM_BINARY, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(CheckLossyLine, TheVerdictNamesTheLossyChannelFromAFile)
{
    struct Case {
        std::string setting;
        std::string plug;
        std::vector<std::pair<int, int>> lossy;  // sender, its receiver
        std::vector<std::string> faults;         // the verdict's lines, as they start
    };
    const Case cases[] = {
        {"lose=3:0.05", "loopback", {{3, 3}}, {"channel 3: 19 characters sent but never arrived at channel 3 ("}},
        {"corrupt=5:0.05", "loopback", {{5, 5}},
         {"channel 5: 24 characters sent but never arrived at channel 5 (",
          "channel 5: 24 unexpected bytes received: "}},
        {"lose=4:0.02,corrupt=7:0.03", "loopback", {{4, 4}, {7, 7}}, {"channel 4: ", "channel 7: ", "channel 7: "}},
        {"plug=pairs,lose=1:0.1", "pairs", {{1, 2}},
         {"channel 1: 26 characters sent but never arrived at channel 2 ("}},
        {"lose=6:0.05", "auto", {{6, 6}}, {"channel 6: "}},
        // No loss at all: no fault.
        {"lose=3:0,corrupt=3:0", "loopback", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string setting = "clock=virtual,passes=3000," + c.setting;
        const std::string log = sim_log(setting);
        Checked run = checkfix::check(log, c.plug);
        EXPECT_EQ(run.result.verdict, c.lossy.empty() ? Verdict::pass : Verdict::fail) << run.text;
        std::vector<int> senders;
        for (const auto& [sender, receiver] : c.lossy) {
            expect_lossy(run.result, log, setting, sender, receiver);
            senders.push_back(sender);
            senders.push_back(receiver);
        }
        expect_clean_but(run.result, senders);
        ASSERT_EQ(run.result.failures.size(), c.faults.size()) << run.text;
        for (size_t i = 0; i < c.faults.size(); i++)
            EXPECT_EQ(run.result.failures[i].rfind(c.faults[i], 0), 0u) << run.result.failures[i];
    }
}

TEST(CheckLossyLine, ABurstCostsExactlyItsLetters)
{
    // Bursts in the middle of a run, each up to the 8 letters in a row the
    // matching resynchronises after at any depth.
    struct Case {
        std::string setting;
        int channel;
        uint64_t missing;
    };
    const Case cases[] = {
        {"burst=2:100:8", 2, 8},
        {"burst=2:100:1,burst=2:200:3,burst=2:300:8", 2, 12},
        {"burst=8:1:5", 8, 5},  // its first letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Checked run = checkfix::check(sim_log("clock=virtual,passes=3000," + c.setting));
        EXPECT_EQ(run.result.verdict, Verdict::fail);
        EXPECT_EQ(run.result.channels[c.channel - 1].missing, c.missing) << run.text;
        EXPECT_EQ(run.result.channels[c.channel - 1].unexpected, 0u) << run.text;
        expect_clean_but(run.result, {c.channel});
    }
}

// A recording checked in process, each piece at the time it arrived.
Checked replayed(const std::string& recording, std::string* log)
{
    Checked run;
    Checker checker(checkfix::wiring_of("loopback"), DEFAULT_IN_FLIGHT);
    Recording r;
    EXPECT_EQ(Recording::sniff(recording), 1);
    r.start();
    EXPECT_TRUE(r.take(recording.data(), recording.size(), [&](const char* data, size_t size, Nanos arrival) {
        checker.feed(data, size, arrival);
        log->append(data, size);
    })) << r.error();
    EXPECT_TRUE(r.ended());
    checker.finish(r.end_time());
    run.result = checker.result();
    run.json = json_report(checker);
    return run;
}

TEST(CheckLossyLine, LiveAndFromItsRecording)
{
    // The real clock, piped: the lines have their times. The recording
    // gives the same verdict, read again by the program and in process.
    const std::string setting = "passes=1500,lose=3:0.05,corrupt=6:0.05";
    testproc::Scratch scratch("varno8-lossy");
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    options.args = {"-c", "\"$0\" | \"$1\" --json --save \"$2\"", VARNO8_SIM_BINARY, VARNO8_CHECK_BINARY,
                    scratch.file("run.rec")};
    testproc::Result live = testproc::run("/bin/sh", options);
    EXPECT_EQ(live.status, 1) << live.err;
    EXPECT_NE(live.out.find("\"times\": \"live\""), std::string::npos) << live.out;

    testproc::Options again;
    again.args = {"--json", scratch.file("run.rec")};
    testproc::Result later = testproc::run(VARNO8_CHECK_BINARY, again);
    EXPECT_EQ(later.status, 1) << later.err;
    EXPECT_EQ(later.out, live.out);

    std::string log;
    Checked run = replayed(testproc::read_file(scratch.file("run.rec")), &log);
    EXPECT_EQ(run.json, live.out);
    EXPECT_EQ(run.result.verdict, Verdict::fail);
    expect_lossy(run.result, log, setting, 3, 3);
    expect_lossy(run.result, log, setting, 6, 6);
    expect_clean_but(run.result, {3, 6});
}

}  // namespace
