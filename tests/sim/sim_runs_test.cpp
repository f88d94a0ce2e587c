// Whole deterministic runs (virtual clock, scripted Esc) of the exerciser on
// the simulated card: the real varno8-sim binary, and the same program
// in-process where each delay can be counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_harness.h"

namespace {

const char* const SIM = VARNO8_SIM_BINARY;
const char* const REPORT = "I/O address: D000   IRQ: 11   Vector: D040\n";

struct Event {
    bool tx;
    int channel;  // 1..8
    unsigned char letter;
    long count;
};

// The Tx and Rx lines of an output after its report line; a line of any
// other shape fails the test.
std::vector<Event> parse(const std::vector<std::string>& lines)
{
    std::vector<Event> events;
    for (size_t i = 1; i < lines.size(); i++) {
        Event e;
        char kind[3] = {};
        char c;
        if (sscanf(lines[i].c_str(), "%2s channel %d : %*2s : %c  Count: %ld", kind, &e.channel, &c, &e.count) != 4) {
            ADD_FAILURE() << "unexpected line: " << lines[i];
            continue;
        }
        e.tx = std::string(kind) == "Tx";
        e.letter = (unsigned char)c;
        char exact[128];
        snprintf(exact, sizeof exact, e.tx ? "Tx channel %d : TX : %c  Count: %ld\n" : "Rx channel %d : RX : %c  Count: %ld\n",
                 e.channel, c, e.count);
        EXPECT_EQ(lines[i], exact);
        events.push_back(e);
    }
    return events;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "output ends inside a line";
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

testproc::Result run_binary(const std::string& setting)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    testproc::Result r = testproc::run(SIM, options);
    EXPECT_FALSE(r.timed_out) << setting;
    EXPECT_EQ(r.status, 0) << setting;
    EXPECT_EQ(r.err, "") << setting;
    return r;
}

struct Traffic {
    std::vector<Event> events;
    std::map<int, std::string> sent;      // by channel
    std::map<int, std::string> received;  // by channel
    long passes = 0;
};

Traffic traffic_of(const std::string& output)
{
    std::vector<std::string> lines = split_lines(output);
    Traffic t;
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return t;
    EXPECT_EQ(lines[0], REPORT);
    t.events = parse(lines);
    long tx = 0, rx = 0;
    for (const Event& e : t.events) {
        EXPECT_GE(e.channel, 1);
        EXPECT_LE(e.channel, 8);
        if (e.tx) {
            EXPECT_EQ(e.count, tx++) << "Tx counts run on from 0";
            EXPECT_TRUE(e.letter >= 'A' && e.letter <= 'T') << e.letter;
            t.sent[e.channel] += (char)e.letter;
        } else {
            EXPECT_EQ(e.count, rx++) << "Rx counts run on from 0";
            t.received[e.channel] += (char)e.letter;
        }
    }
    t.passes = tx;
    return t;
}

// What reaches a channel's receiver is what the channel at the far end
// sent, in order, but for the few still on the line or in a FIFO when Esc
// came: one in the shift register, one waiting behind it, one landed after
// its channel's last poll.
void expect_echo(const Traffic& t, int channel, int far_end)
{
    const std::string sent = t.sent.count(far_end) ? t.sent.at(far_end) : "";
    const std::string got = t.received.count(channel) ? t.received.at(channel) : "";
    SCOPED_TRACE("channel " + std::to_string(channel) + " hears " + std::to_string(far_end));
    ASSERT_LE(got.size(), sent.size());
    EXPECT_EQ(got, sent.substr(0, got.size()));
    EXPECT_LE(sent.size() - got.size(), 3u);
}

TEST(SimRuns, LoopbackReturnsEachChannelsLettersToItself)
{
    testproc::Result r = run_binary("clock=virtual,passes=3000");
    Traffic t = traffic_of(r.out);
    EXPECT_EQ(t.passes, 3000);
    for (int channel = 1; channel <= 8; channel++) {
        EXPECT_GT(t.sent[channel].size(), 250u) << "every channel gets traffic";
        expect_echo(t, channel, channel);
    }
}

TEST(SimRuns, PairsCrossTheLetters)
{
    testproc::Result r = run_binary("clock=virtual,passes=3000,plug=pairs");
    Traffic t = traffic_of(r.out);
    EXPECT_EQ(t.passes, 3000);
    for (int channel = 1; channel <= 8; channel++)
        expect_echo(t, channel, ((channel - 1) ^ 1) + 1);
}

TEST(SimRuns, OpenChannelsReceiveNothing)
{
    testproc::Result r = run_binary("clock=virtual,passes=500,plug=open");
    Traffic t = traffic_of(r.out);
    EXPECT_EQ(t.passes, 500);
    EXPECT_TRUE(t.received.empty());
}

TEST(SimRuns, MissingChannelReadsFFOnEveryPass)
{
    for (const char* setting : {"clock=virtual,passes=400,missing=5", "clock=virtual,passes=400,missing=5,missing=2"}) {
        SCOPED_TRACE(setting);
        testproc::Result r = run_binary(setting);
        Traffic t = traffic_of(r.out);
        EXPECT_EQ(t.passes, 400);
        // In every pass, after the Tx line, one Rx line for channel 5 with 0xFF.
        long fives = 0;
        bool seen_since_tx = true;
        for (const Event& e : t.events) {
            if (e.tx) {
                EXPECT_TRUE(seen_since_tx) << "a pass without channel 5's 0xFF";
                seen_since_tx = false;
            } else if (e.channel == 5) {
                EXPECT_EQ(e.letter, 0xFF);
                EXPECT_FALSE(seen_since_tx) << "two reads of channel 5 in one pass";
                seen_since_tx = true;
                fives++;
            }
        }
        EXPECT_TRUE(seen_since_tx);
        EXPECT_EQ(fives, 400);
        for (int channel : {1, 3, 4, 6, 7, 8})
            expect_echo(t, channel, channel);
    }
}

// The parts a line test looks at leave the exerciser as it is: a fast
// crystal makes both ends of each line equally fast, and it never looks at
// the handshake lines. A 16450 overruns when two letters come between
// polls, so its channel loses letters, but never gets a wrong one.
TEST(SimRuns, ClockFifosAndHandshakeWiresAsTheExerciserSeesThem)
{
    struct Case {
        const char* setting;
        int losing;  // the channel that may lose letters, or 0
    };
    const Case cases[] = {
        {"clock=virtual,passes=2000,uart-clock=14745600", 0},
        {"clock=virtual,passes=2000,line=1:cts,line=2:dsr,line=3:dcd,line=4:cts,line=4:dsr,line=4:dcd", 0},
        {"clock=virtual,passes=2000,no-fifo=3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Traffic t = traffic_of(run_binary(c.setting).out);
        EXPECT_EQ(t.passes, 2000);
        for (int channel = 1; channel <= 8; channel++) {
            if (channel != c.losing) {
                expect_echo(t, channel, channel);
                continue;
            }
            const std::string sent = t.sent[channel], got = t.received[channel];
            size_t at = 0;
            for (char letter : got) {
                at = sent.find(letter, at);
                ASSERT_NE(at, std::string::npos) << "channel " << channel << " got letters it was not sent";
                at++;
            }
            EXPECT_LT(got.size() + 3, sent.size()) << "a 16450 overruns under the exerciser";
            EXPECT_GT(got.size(), sent.size() / 2);
        }
    }
}

TEST(SimRuns, ReproduceByteForByte)
{
    struct Case {
        const char* setting;
        long passes;
    };
    for (const Case& c : {Case{"clock=virtual,passes=2000", 2000},
                          Case{"clock=virtual,passes=1500,plug=pairs,dead=2,missing=7,pause=3,pause=900", 1500}}) {
        const std::string setting = c.setting;
        SCOPED_TRACE(setting);
        testproc::Result first = run_binary(setting);
        testproc::Result second = run_binary(setting);
        EXPECT_EQ(traffic_of(first.out).passes, c.passes);
        EXPECT_EQ(first.out, second.out);
        // The in-process harness runs the same program on the same machine.
        EXPECT_EQ(harness::run(setting).output, first.out);
    }
}

TEST(SimHarness, DeadChannelCostsTheFullWaitForEachCharacter)
{
    harness::Run run = harness::run("clock=virtual,passes=300,dead=3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.delays_before_first_line, 0);
    ASSERT_EQ(run.lines.size(), run.delays.size());
    std::vector<Event> events = parse(run.lines);
    ASSERT_EQ(events.size() + 1, run.lines.size());
    long on_three = 0;
    for (size_t i = 0; i < events.size(); i++) {
        const Event& e = events[i];
        long delays = run.delays[i + 1];
        if (e.tx && e.channel == 3) {
            EXPECT_EQ(delays, 1000) << "line " << i + 1;
            on_three++;
        } else {
            EXPECT_LT(delays, 1000) << "line " << i + 1;
            if (!e.tx) {
                EXPECT_EQ(delays, 0) << "rxc never waits";
            }
        }
        EXPECT_FALSE(!e.tx && e.channel == 3) << "nothing arrives on channel 3";
    }
    EXPECT_GT(on_three, 20);
    EXPECT_EQ(run.delay_ms, [&] {
        long total = run.delays_before_first_line;
        for (long d : run.delays)
            total += d;
        return total;
    }()) << "every wait is delay(1)";
    Traffic t = traffic_of(run.output);
    EXPECT_EQ(t.passes, 300);
    for (int channel : {1, 2, 4, 5, 6, 7, 8})
        expect_echo(t, channel, channel);
}

TEST(SimHarness, LiveChannelWaitsAtMostAFrame)
{
    // A second letter for a busy channel waits for the frame ahead of it:
    // 1.04 ms of 1 µs bus cycles and 1 ms delays is never more than two.
    harness::Run run = harness::run("clock=virtual,passes=2000");
    long waited = 0;
    for (size_t i = 1; i < run.delays.size(); i++) {
        EXPECT_LE(run.delays[i], 2) << run.lines[i];
        waited += run.delays[i] > 0;
    }
    EXPECT_GT(waited, 0) << "some letters follow one on the same channel";
}

}  // namespace
