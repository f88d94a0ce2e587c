// The checker's verdict in words, in-process: transmitter time-outs told
// from lost letters by arrival times on an injected clock, what unexpected
// bytes point to, the wiring found from the data, and the live table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "support/check_fixtures.h"
#include "programs/varno8-check/diagnosis.h"
#include "programs/varno8-check/live_view.h"

namespace {

using namespace varno8::check;
using namespace checkfix;

struct TimedCase {
    const char* name;
    Timed pieces;
    double end;
    std::string plug;
    std::vector<std::string> failures;
    std::vector<std::string> notes;
    uint64_t stalls_of_3;  // channel 3's Tx lines followed by a time-out silence
};

TEST(CheckTimes, SilencesAfterTxLinesTellTransmitterTimeOutsFromLostLetters)
{
    // Channel 3's letters never come back; what the silence after each of
    // its Tx lines says about why depends on how long it lasts. It sends
    // more than the TAIL_MIN letters that may still be on their way at the
    // end, so that some are lost for sure.
    auto channel_3_silent = [](double silence) {
        Timed pieces = {{0.0, REPORT}};
        double t = 0.0;
        long tx_count = 0, rx_count = 0;
        for (int i = 0; i < 30; i++) {
            pieces.push_back({t, tx(3, (char)('A' + i % 20), tx_count++)});
            t += silence;
            // The next pass: channel 1 sends, and its letter comes back.
            pieces.push_back({t, tx(1, 'K', tx_count++)});
            t += 0.002;
            pieces.push_back({t, rx(1, 'K', rx_count++)});
        }
        // One more pass, so that two Tx lines follow the last silence.
        pieces.push_back({t, tx(1, 'K', tx_count++)});
        pieces.push_back({t + 0.002, rx(1, 'K', rx_count++)});
        return pieces;
    };
    auto all_at_once = [](Timed pieces) {
        for (auto& piece : pieces)
            piece.first = 0;
        return pieces;
    };
    // Channel 1's letters take one pass: so at most 2 * 1 + TAIL_SLACK of
    // channel 3's can still be on their way at the end.
    const std::string lost = "channel 3: 20 characters sent but never arrived at channel 3 (the plug, the cable or the "
                             "far receiver)";
    const TimedCase cases[] = {
        {"a silence of txc's time-out: the transmitter", channel_3_silent(1.001), 31.0, "loopback",
         {"channel 3: transmitter never ready (30 time-outs)"}, {}, 30},
        {"a time-out as slow as 4 s still counts", channel_3_silent(4.0), 130.0, "loopback",
         {"channel 3: transmitter never ready (30 time-outs)"}, {}, 30},
        {"a long pause is no time-out", channel_3_silent(10.0), 310.0, "loopback", {lost}, {}, 0},
        {"nor is a short wait", channel_3_silent(0.5), 20.0, "loopback", {lost}, {}, 0},
        {"nor lines 1 ms apart", channel_3_silent(0.001), 1.0, "loopback", {lost}, {}, 0},
        {"lines that all came at once have no times", all_at_once(channel_3_silent(1.0)), 0.0, "loopback",
         {"channel 3: 20 characters sent but never arrived at channel 3 (the transmitter, the plug, the cable or the "
          "far receiver: no times to tell which)"},
         {"the lines came faster than an exerciser prints them (from a file or a virtual clock), so their times "
          "show no waits: a transmitter that never got ready looks like a letter lost on the way"},
         0},
        {"with channel 3 wired nowhere, a silence cannot be told from a pause", channel_3_silent(1.0), 31.0, "1:1",
         {},
         {"channel 3: 30 Tx lines were followed by a silence like the exerciser's transmit time-out; with nothing "
          "wired to it, that cannot be told from a pause"},
         30},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check_timed(c.pieces, c.end, c.plug);
        EXPECT_EQ(run.result.failures, c.failures) << run.text;
        EXPECT_EQ(run.result.notes, c.notes) << run.text;
        EXPECT_EQ(run.result.channels[2].stalls, c.stalls_of_3);
        EXPECT_EQ(run.result.channels[0].stalls, 0u) << "channel 1 never waited";
        EXPECT_EQ(run.result.channels[0].matched, 31u);
    }
}

TEST(CheckTimes, ALetterThatArrivesAfterTheSilenceIsNoTimeOut)
{
    // The operator paused for a second right after a Tx line: the letter
    // was written, and arrives after the pause.
    Checked paused = check_timed({{0.0, REPORT + tx(1, 'A', 0)}, {1.0, tx(2, 'B', 1) + rx(1, 'A', 0)},
                                  {1.001, rx(2, 'B', 1)}},
                                 1.5);
    EXPECT_TRUE(paused.result.too_short()) << paused.text;  // no fault, in a run too short to pass
    EXPECT_EQ(paused.result.channels[0].stalls, 1u);
    EXPECT_EQ(paused.result.channels[0].timeouts, 0u);
    EXPECT_EQ(paused.result.times, Times::live);
    EXPECT_NE(paused.text.find("times: live, each line stamped as it arrived\n"), std::string::npos);
}

TEST(CheckTimes, TheLastLettersBeforeASilenceAreTooNewToJudge)
{
    // The log ends a second after channel 3's Tx line (Ctrl-C during a
    // pause, say): one Tx line followed it, so its letter may still have
    // been on its way. In flight, with a note; two later Tx lines make it
    // a time-out.
    Timed pieces = {{0.0, REPORT + tx(1, 'A', 0) + rx(1, 'A', 0) + tx(3, 'C', 1)}, {1.0, tx(2, 'B', 2)}};
    Checked late = check_timed(pieces, 1.001);
    EXPECT_TRUE(late.result.too_short()) << late.text;
    EXPECT_EQ(late.result.channels[2].in_flight, 1u);
    EXPECT_EQ(late.result.channels[2].late_stalls, 1u);
    EXPECT_EQ(late.result.notes,
              (std::vector<std::string>{"channel 3: its last 1 letter came before a silence like the exerciser's "
                                        "transmit time-out and had not arrived when the log ended: too late to tell"}));

    pieces.push_back({1.002, tx(2, 'D', 3)});
    Checked judged = check_timed(pieces, 1.003);
    EXPECT_EQ(judged.result.failures, (std::vector<std::string>{"channel 3: transmitter never ready (1 time-out)"}));
    EXPECT_EQ(judged.result.channels[2].in_flight, 0u);
    EXPECT_EQ(judged.result.channels[2].missing, 1u);

    // The end of input ends a silence too.
    Checked at_end = check_timed({{0.0, REPORT + tx(3, 'C', 0)}}, 1.0);
    EXPECT_EQ(at_end.result.channels[2].stalls, 1u);
    EXPECT_TRUE(at_end.result.too_short());
}

TEST(CheckTimes, AFileHasNoTimesAndSaysSo)
{
    std::string log = REPORT;
    for (int i = 0; i < 30; i++)
        log += tx(3, 'A', i);
    Checked run = check(log);
    EXPECT_EQ(run.result.times, Times::none);
    EXPECT_EQ(run.result.notes,
              (std::vector<std::string>{"read from a file, the lines have no times: a transmitter that never got ready "
                                        "looks like a letter lost on the way; pipe the exerciser into varno8-check "
                                        "to tell them apart"}));
    EXPECT_NE(run.text.find("times: none, read from a file\n"), std::string::npos);
}

TEST(CheckDiagnosis, UnexpectedBytesSayWhatTheyPointTo)
{
    auto received = [](const std::string& bytes) {
        // After channel 5's first letter, so that none can be left over
        // from an earlier run.
        std::string log = REPORT + tx(5, 'A', 0) + rx(5, 'A', 0);
        long count = 1;
        for (char b : bytes)
            log += rx(5, b, count++);
        return log;
    };
    struct Case {
        const char* name;
        std::string log;
        std::string failure;
    };
    const Case cases[] = {
        {"no UART", received(std::string(7, '\xff')),
         "channel 5: 7 unexpected bytes received, all 0xFF: no UART answering at those ports (a wrong I/O base, I/O "
         "decoding off, a missing UART)"},
        {"a break", received(std::string(2, '\0')),
         "channel 5: 2 unexpected bytes received, all 0x00: what a break on the line gives"},
        {"a mix, most common first", received("\xffQ\xff\x07Q\xff"),
         "channel 5: 6 unexpected bytes received: 0xFF (3), 0x51 'Q' (2), 0x07 (1)"},
        {"many values", received("BCDEFGH"),
         "channel 5: 7 unexpected bytes received: 0x42 'B' (1), 0x43 'C' (1), 0x44 'D' (1), 0x45 'E' (1) and 3 "
         "other values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log);
        EXPECT_EQ(run.result.failures, std::vector<std::string>{c.failure}) << run.text;
    }
}

TEST(CheckDiagnosis, LettersOfAnotherStreamPointToTheWiring)
{
    GeneratorOptions crossed;
    crossed.wiring = varno8::wiring_pairs();
    const std::string log = generated(4000, crossed);
    Checked run = check(log, "loopback");
    ASSERT_FALSE(run.result.passed());
    EXPECT_EQ(run.result.better_fit, "the letters fit pairs, not loopback");
    // The wiring first: it explains the channel lines after it.
    EXPECT_EQ(run.result.failures.front(), "the letters fit pairs, not loopback: check the cables, or give --plug pairs");
    for (int ch = 0; ch < CHANNELS; ch++) {
        SCOPED_TRACE(ch + 1);
        const ChannelResult& c = run.result.channels[ch];
        ASSERT_EQ(c.faults.size(), 2u);
        EXPECT_EQ(c.faults[1], std::to_string(c.unexpected) + " unexpected bytes received, letters sent by channel " +
                                   std::to_string((ch ^ 1) + 1) + ": wired differently than --plug says");
        // The crossed pair fits (nearly) every letter; loopback hardly any.
        EXPECT_GE(run.result.fit[ch ^ 1][ch] * 10, c.received * 9);
        EXPECT_LT(run.result.fit[ch][ch] * 3, c.received);
    }
    EXPECT_NE(run.text.find("letters that fit, sender (row) at receiver (column):"), std::string::npos);

    // Only two channels swapped among eight still shows.
    GeneratorOptions swapped;
    swapped.wiring = wiring_of("1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8").wiring;
    Checked two = check(generated(4000, swapped), "loopback");
    EXPECT_EQ(two.result.better_fit, "the letters fit 1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8, not loopback");
    for (int ch = 2; ch < CHANNELS; ch++)
        EXPECT_TRUE(two.result.channels[ch].faults.empty()) << ch + 1;
}

TEST(CheckDiagnosis, AFewBadBytesAreNoMiswiringThoughTheyFitAnotherStream)
{
    // A clean run of 2000 passes, each letter arriving a pass after it was
    // sent. A byte fits one of the other senders' last letters by chance
    // about three times in four; the bad bytes here are made to fit channel
    // 2's newest letter, the worst case: an Rx line of channel 3 right
    // after a Tx line of channel 2 takes that line's letter.
    const std::vector<std::string> clean = lines_of(generated(4000));
    auto letter = [](const std::string& line) { return line[20]; };
    auto channel = [](const std::string& line) { return line[11] - '0'; };
    std::vector<size_t> fitting;  // Rx lines of 3 whose byte can become one of 2's letters
    for (size_t i = 100; i < clean.size(); i++)
        if (clean[i][0] == 'R' && channel(clean[i]) == 3 && clean[i - 1][0] == 'T' && channel(clean[i - 1]) == 2 &&
            letter(clean[i - 1]) != letter(clean[i]))
            fitting.push_back(i);
    ASSERT_GE(fitting.size(), 20u);
    auto corrupted = [&](size_t bytes) {
        std::vector<std::string> lines = clean;
        for (size_t n = 0; n < bytes; n++) {
            size_t i = fitting[n * fitting.size() / bytes];
            lines[i][20] = letter(lines[i - 1]);
        }
        return join(lines);
    };
    // A Tx line dropped: its letter arrives unexpected, and here it is the
    // letter the next Tx line, another channel's, sent too.
    std::string dropped;
    int dropped_at = 0;
    for (size_t i = 100; i + 2 < clean.size() && dropped.empty(); i++) {
        if (clean[i][0] == 'T' && clean[i + 2][0] == 'T' && letter(clean[i]) == letter(clean[i + 2]) &&
            channel(clean[i]) != channel(clean[i + 2])) {
            std::vector<std::string> lines = clean;
            lines.erase(lines.begin() + (long)i);
            dropped = join(lines);
            dropped_at = channel(clean[i]);
        }
    }
    ASSERT_FALSE(dropped.empty());

    struct Case {
        const char* name;
        std::string log;
        int receiver;
        uint64_t unexpected;
    };
    const Case cases[] = {
        {"one corrupted byte", corrupted(1), 3, 1},
        {"two", corrupted(2), 3, 2},
        {"five", corrupted(5), 3, 5},
        // Enough to count, but a small share of channel 2's letters: the
        // cable does not bring them.
        {"twenty", corrupted(20), 3, 20},
        {"one dropped Tx line", dropped, dropped_at, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log);
        const ChannelResult& at = run.result.channels[c.receiver - 1];
        ASSERT_EQ(at.unexpected, c.unexpected) << run.text;
        ASSERT_FALSE(at.faults.empty());
        const std::string& fault = at.faults.back();
        std::string plain = how_many(c.unexpected, "unexpected byte", "unexpected bytes") + " received: 0x";
        EXPECT_EQ(fault.rfind(plain, 0), 0u) << fault;
        for (const std::string& failure : run.result.failures)
            EXPECT_EQ(failure.find("letters sent by"), std::string::npos) << failure;
        EXPECT_TRUE(run.result.better_fit.empty());
    }
    // Their byte values, plainly.
    EXPECT_EQ(check(corrupted(1)).result.channels[2].faults.back(),
              "1 unexpected byte received: " + byte_name((uint8_t)letter(clean[fitting[0] - 1])) + " (1)");
}

TEST(CheckDiagnosis, AnotherSendersLettersNeedEnoughOfThemToMeanMiswiring)
{
    // Channels 1 and 2 crossed, checked as loopback: a receiver's bytes are
    // called another sender's letters once ten of them fit it, and only
    // while they are most of its unexpected bytes.
    GeneratorOptions swapped;
    swapped.wiring = wiring_of("1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8").wiring;
    // Stray letters at channel 1 besides: `per_two` after every second
    // byte it receives, the Rx counts run on.
    auto with_strays = [](const std::string& log, int per_two) {
        std::mt19937 random(7);
        std::string out;
        long count = 0;
        int received = 0;
        for (const std::string& line : lines_of(log)) {
            if (line[0] != 'R') {
                out += line;
                continue;
            }
            out += rx(line[11] - '0', line[20], count++);
            if (line[11] == '1' && received++ % 2 == 1)
                for (int n = 0; n < per_two; n++)
                    out += rx(1, (char)('A' + random() % 20), count++);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string log;
        const char* named;  // what the summary says after "N unexpected bytes received", or null: plainly
    };
    const std::string crossed = generated(4000, swapped);
    const Case cases[] = {
        {"150 passes", generated(300, swapped), ", letters sent by channel 2: wired differently than --plug says"},
        {"2000 passes", crossed, ", letters sent by channel 2: wired differently than --plug says"},
        {"a stray letter for every two of channel 2's", with_strays(crossed, 1), " of them letters sent by channel 2"},
        {"two stray letters for every one of channel 2's", with_strays(crossed, 4), nullptr},
    };
    // 30 passes: the few bytes may be left over from an earlier run, but
    // they are no pass.
    EXPECT_FALSE(check(generated(60, swapped), "loopback").result.passed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log, "loopback");
        const ChannelResult& one = run.result.channels[0];
        ASSERT_GT(one.unexpected, 0u) << run.text;
        const std::string& fault = one.faults.back();
        const std::string head = how_many(one.unexpected, "unexpected byte", "unexpected bytes") + " received";
        ASSERT_EQ(fault.rfind(head, 0), 0u) << fault;
        std::string summary = fault.substr(head.size());
        if (!c.named) {
            EXPECT_EQ(summary.rfind(": 0x", 0), 0u) << fault;
        } else if (c.named[0] == ' ') {
            // ", N of them letters sent by channel 2: ...", N under all of them
            uint64_t n = std::stoull(summary.substr(2));
            EXPECT_LT(n, one.unexpected);
            EXPECT_GE(2 * n, one.unexpected);
            EXPECT_EQ(summary, ", " + std::to_string(n) + c.named + ": wired differently than --plug says");
        } else {
            EXPECT_EQ(summary, c.named);
        }
    }
}

TEST(CheckAuto, FindsEveryWiringTheLettersFollow)
{
    std::mt19937 random(2024);
    std::vector<std::string> maps = {"loopback", "pairs", "1:3,3:1,2:2,4:5,5:4,6:8,8:7,7:6"};
    for (int i = 0; i < 5; i++) {
        std::vector<int> receivers = {0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(receivers.begin(), receivers.end(), random);
        std::string map;
        for (int s = 0; s < CHANNELS; s++)
            map += (s ? "," : "") + std::to_string(s + 1) + ":" + std::to_string(receivers[s] + 1);
        maps.push_back(map);
    }
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        GeneratorOptions options;
        options.wiring = wiring_of(map).wiring;
        Checked run = check(generated(3000, options), "auto");
        EXPECT_TRUE(run.result.passed()) << run.text;
        EXPECT_EQ(varno8::plug_text(run.result.found), varno8::plug_text(options.wiring));
        EXPECT_TRUE(run.result.judged.automatic());
        EXPECT_NE(run.text.find("plug: auto, found " + varno8::plug_text(run.result.found) + ","), std::string::npos);
        EXPECT_NE(run.text.find("letters that fit, sender (row) at receiver (column):"), std::string::npos);
    }
}

TEST(CheckAuto, ASenderWhoseLettersArriveNowhereFails)
{
    // Channel 6 is wired nowhere: with auto its letters are missing, but for
    // the last few, which may still be on their way.
    GeneratorOptions options;
    options.wiring = wiring_of("1:1,2:2,3:3,4:4,5:5,7:7,8:8").wiring;
    Checked run = check(generated(3000, options), "auto");
    ASSERT_FALSE(run.result.passed());
    const ChannelResult& c = run.result.channels[5];
    // The letters of the others take a pass or two: twice that and a few
    // more may still be on their way.
    EXPECT_GE(c.in_flight, (uint64_t)varno8::checkcore::TAIL_MIN);
    EXPECT_LE(c.in_flight, (uint64_t)varno8::checkcore::TAIL_MIN + 2 * 4);
    EXPECT_EQ(c.missing, c.sent - c.in_flight);
    ASSERT_EQ(run.result.failures.size(), 1u) << run.text;
    // The letters that fit elsewhere by chance are no wiring to offer.
    EXPECT_EQ(run.result.failures[0], "channel 6: " + std::to_string(c.missing) +
                                          " characters never arrived at any channel (the transmitter, the plug, the "
                                          "cable or the far receiver: no times to tell which)");

    // A short log whose letters are all still on their way is too short.
    std::string short_log = REPORT + tx(6, 'A', 0) + tx(6, 'B', 1);
    EXPECT_TRUE(check(short_log, "auto").result.too_short());
}

TEST(CheckAuto, ASenderIsWiredWhereExactlyHalfItsLettersFit)
{
    // Channel 1 on a loopback plug; channel 3 sends 32 letters, of which
    // every second (or fewer) arrives at channel 5, in order. With --plug
    // auto, 16 of 32 wire 3 to 5, and its lost letters are lost there; 15
    // wire it nowhere.
    auto log_of = [](int arriving) {
        std::string log = REPORT;
        long tx_count = 0, rx_count = 0;
        int arrived = 0;
        for (int i = 0; i < 60; i++) {
            char one = (char)('A' + (i * 3) % 20);
            log += tx(1, one, tx_count++) + rx(1, one, rx_count++);
            if (i < 32) {
                char three = (char)('A' + (i * 7 + 2) % 20);
                log += tx(3, three, tx_count++);
                if (i % 2 == 0 && arrived++ < arriving)
                    log += rx(5, three, rx_count++);
            }
        }
        return log;
    };
    struct Case {
        int arriving;
        const char* found;
        const char* failure;
    };
    const Case cases[] = {
        {16, "1:1,3:5",
         "channel 3: 15 characters sent but never arrived at channel 5 (the transmitter, the plug, the cable or the "
         "far receiver: no times to tell which)"},
        {15, "1:1", "channel 3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arriving);
        Checked run = check(log_of(c.arriving), "auto");
        EXPECT_EQ(varno8::plug_text(run.result.found), c.found) << run.text;
        ASSERT_FALSE(run.result.failures.empty()) << run.text;
        if (c.arriving == 16) {
            EXPECT_EQ(run.result.failures, std::vector<std::string>{c.failure}) << run.text;
        } else {
            // (Channel 5's bytes are unexpected then too: their line is
            // another rule's.)
            EXPECT_EQ(run.result.failures[0].rfind(c.failure, 0), 0u);
            EXPECT_NE(run.result.failures[0].find(" characters never arrived at any channel"), std::string::npos)
                << run.result.failures[0];
            // Channel 5's line names the bytes it counts: never an empty list.
            ASSERT_EQ(run.result.failures.size(), 2u) << run.text;
            EXPECT_EQ(run.result.failures[1].rfind("channel 5: 15 unexpected bytes received: 0x", 0), 0u)
                << run.result.failures[1];
        }
    }
}

TEST(CheckLiveView, TheTableFollowsTheRun)
{
    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    LiveView view(seconds(0));
    auto feed = [&](double at, const std::string& text) { checker.feed(text.data(), text.size(), seconds(at)); };

    feed(0.1, REPORT);
    long tx_count = 0, rx_count = 0;
    for (int i = 0; i < 10; i++) {  // channel 1 fine, 20 bytes a second
        feed(0.1 + 0.05 * i, tx(1, 'A', tx_count++));
        feed(0.1 + 0.05 * i + 0.001, rx(1, 'A', rx_count++));
    }
    std::vector<std::string> first = view.frame(checker.live(), seconds(0.6));
    ASSERT_EQ(first.size(), (size_t)LiveView::ROWS);
    EXPECT_EQ(first[0].rfind("varno8-check  0.6 s  ", 0), 0u) << first[0];
    EXPECT_NE(first[0].find("plug loopback"), std::string::npos);
    EXPECT_EQ(first[0].find("no lines"), std::string::npos);
    EXPECT_EQ(first[1], "ch to    sent received missing unexpected chars/s time-outs state");
    EXPECT_EQ(first[2], " 1  1      10       10       0          0     0.0         0 ok");

    for (int i = 0; i < 20; i++) {
        feed(0.6 + 0.05 * i, tx(1, 'A', tx_count++));
        feed(0.6 + 0.05 * i + 0.001, rx(1, 'A', rx_count++));
    }
    // Channel 3 stalls: a Tx line, then a second of nothing.
    feed(1.6, tx(3, 'B', tx_count++));
    feed(2.6, tx(2, 'C', tx_count++) + rx(5, '\xff', rx_count++));
    std::vector<std::string> second = view.frame(checker.live(), seconds(2.6));
    EXPECT_EQ(second[2], " 1  1      30       30       0          0    10.0         0 ok") << second[2];
    // Its letter timed out and has not arrived: missing so far, as in the
    // verdict, not "missing 0" beside a time-out.
    EXPECT_EQ(second[4], " 3  3       1        0       1          0     0.0         1 transmitter stalled");
    EXPECT_EQ(second[6], " 5  5       0        1       0          1     0.5         0 failing");

    // Channel 2 goes silent: more of its letters than can be on their way
    // go unanswered.
    for (int i = 0; i < 30; i++)
        feed(2.7 + 0.01 * i, tx(2, 'D', tx_count++));
    std::vector<std::string> third = view.frame(checker.live(), seconds(6.0));
    EXPECT_EQ(third[3], " 2  2      31        0      21          0     0.0         0 silent") << third[3];
    EXPECT_NE(third[0].find("  no lines for 3 s"), std::string::npos) << third[0];
    EXPECT_EQ(third[4].substr(third[4].size() - 19), "transmitter stalled");

    // Once a Tx line of channel 3 comes without a wait, it is no longer
    // stalled; its letter B is still a time-out so far.
    feed(6.1, tx(3, 'E', tx_count));
    feed(6.1, tx(1, 'A', tx_count + 1));
    std::vector<std::string> fourth = view.frame(checker.live(), seconds(6.2));
    EXPECT_EQ(fourth[4], " 3  3       2        0       1          0     0.0         1 failing");
    EXPECT_EQ(fourth[0].find("no lines"), std::string::npos);

    // Channel 6 reads a flood of 0xFF: no UART behind its ports, whatever
    // else its row shows. One stray 0xFF (channel 5's) is no flood.
    for (int i = 0; i < 40; i++)
        feed(6.3 + 0.001 * i, rx(6, '\xff', rx_count++));
    std::vector<std::string> fifth = view.frame(checker.live(), seconds(6.4));
    EXPECT_EQ(fifth[7].substr(fifth[7].size() - 17), "no UART answering") << fifth[7];
    EXPECT_EQ(fifth[6].substr(fifth[6].size() - 7), "failing") << fifth[6];
}

// A row of the live table: its numbers, and the state word.
struct Row {
    std::vector<std::string> cells;  // channel to sent received missing unexpected chars/s time-outs
    std::string state;
    uint64_t timeouts() const { return std::stoull(cells.at(7)); }
};

Row row_of(const std::string& text)
{
    Row row;
    std::istringstream in(text);
    std::string cell;
    for (int i = 0; i < 8 && in >> cell; i++)
        row.cells.push_back(cell);
    std::getline(in >> std::ws, row.state);
    return row;
}

TEST(CheckLiveView, ADeadTransmitterShowsStalledInEveryFrameFromItsFirstTimeOut)
{
    // The exerciser's passes as the live view sees them, on an injected
    // clock: channel 3's transmitter never gets ready, so each of its Tx
    // lines is followed by txc's second of silence; the others answer in
    // the same pass. Frames come four times a second.
    struct Event {
        double at;
        std::string text;
    };
    std::vector<Event> events = {{0.0, REPORT}};
    std::vector<double> stall_ends;  // when each of channel 3's silences ended
    double t = 0.01;
    long tx_count = 0, rx_count = 0;
    bool after_3 = false;
    const int OTHERS[4] = {1, 2, 4, 5};
    // Every sixth pass draws channel 3, the last one too: the end of input
    // ends its silence.
    for (int pass = 0; pass <= 56; pass++) {
        int channel = pass % 6 == 2 ? 3 : OTHERS[pass % 4];
        char letter = (char)('A' + pass % 20);
        events.push_back({t, tx(channel, letter, tx_count++)});
        if (after_3)
            stall_ends.push_back(t);
        after_3 = channel == 3;
        if (channel == 3) {
            t += 1.0;
            continue;
        }
        t += 0.002;
        events.push_back({t, rx(channel, letter, rx_count++)});
        t += 0.01;
    }
    ASSERT_GE(stall_ends.size(), 8u);

    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    LiveView view(seconds(0));
    size_t next = 0;
    int stalled_frames = 0;
    for (double now = 0.25; now < t; now += 0.25) {
        SCOPED_TRACE("at " + std::to_string(now) + " s");
        for (; next < events.size() && events[next].at <= now; next++)
            checker.feed(events[next].text.data(), events[next].text.size(), seconds(events[next].at));
        Row row = row_of(view.frame(checker.live(), seconds(now))[4]);
        uint64_t judged = (uint64_t)std::count_if(stall_ends.begin(), stall_ends.end(),
                                                  [&](double end) { return end <= now; });
        // Every stall so far, as none of its letters ever arrives.
        EXPECT_EQ(row.timeouts(), judged);
        EXPECT_EQ(row.state, judged ? "transmitter stalled" : "ok");
        stalled_frames += judged > 0;
    }
    EXPECT_GT(stalled_frames, 30);
    checker.finish(seconds(t));
    // The last frame has the verdict's count, which leaves out the newest
    // stalled letter: it is too new to judge.
    const ChannelResult& verdict = checker.result().channels[2];
    EXPECT_EQ(verdict.timeouts + verdict.late_stalls, stall_ends.size() + 1);
    Row last = row_of(view.frame(checker.live(), seconds(t))[4]);
    EXPECT_EQ(last.timeouts(), verdict.timeouts);
    EXPECT_EQ(last.state, "transmitter stalled");
    EXPECT_EQ(checker.result().failures,
              std::vector<std::string>{"channel 3: transmitter never ready (" + std::to_string(verdict.timeouts) +
                                       " time-outs)"});
}

TEST(CheckLiveView, AStallWhoseLetterArrivesIsNoTimeOut)
{
    // The operator pauses for a second right after channel 1's Tx line; its
    // letter arrives after the pause. A second later channel 2's letter
    // never comes: a time-out until a later letter of its own arrives.
    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    LiveView view(seconds(0));
    auto feed = [&](double at, const std::string& text) { checker.feed(text.data(), text.size(), seconds(at)); };
    auto row = [&](int channel, double now) { return row_of(view.frame(checker.live(), seconds(now))[1 + channel]); };
    feed(0.0, REPORT + tx(1, 'A', 0));
    feed(1.0, rx(1, 'A', 0));
    EXPECT_EQ(row(1, 1.0).timeouts(), 0u);
    EXPECT_EQ(row(1, 1.0).state, "ok");
    feed(1.1, tx(2, 'B', 1));
    feed(2.1, tx(1, 'C', 2));
    EXPECT_EQ(row(2, 2.2).timeouts(), 1u);
    EXPECT_EQ(row(2, 2.2).state, "transmitter stalled");
    // Its next Tx line comes at once: the transmitter works again, but B
    // is still a time-out so far.
    feed(2.2, rx(1, 'C', 1) + tx(2, 'D', 3));
    feed(2.2, tx(1, 'E', 4));
    EXPECT_EQ(row(2, 2.3).timeouts(), 1u);
    EXPECT_EQ(row(2, 2.3).state, "failing");
    // D arrives and B is given up: still one time-out, as in the verdict.
    feed(2.3, rx(2, 'D', 2) + rx(1, 'E', 3));
    EXPECT_EQ(row(2, 2.4).timeouts(), 1u);
    checker.finish(seconds(2.5));
    EXPECT_EQ(row(2, 2.5).timeouts(), 1u);
    EXPECT_EQ(row(1, 2.5).timeouts(), 0u);
    EXPECT_EQ(checker.result().channels[1].timeouts, 1u);
    EXPECT_EQ(checker.result().channels[0].stalls, 1u);
    EXPECT_EQ(checker.result().channels[0].timeouts, 0u);
}

TEST(CheckDiagnosis, ABurstOfAnotherSendersLettersIsNamedByItsValues)
{
    // Channels 1 and 2 on loopback plugs, each letter echoed at once; for
    // 12 of channel 2's letters, each also reaches channel 1's receiver
    // (crosstalk). Those 12 bytes all fit channel 2's letters and are all of
    // channel 1's unexpected bytes, but unless channel 2 sent little else
    // meanwhile they are a burst, not a wiring: the verdict gives their
    // values.
    auto run_with_burst_at = [](int from, int passes) {
        std::string log = REPORT;
        long tx_count = 0, rx_count = 0;
        for (int i = 0; i < passes; i++) {
            char one = (char)('A' + (i * 3) % 20), two = (char)('A' + (i * 7 + 5) % 20);
            log += tx(1, one, tx_count++) + rx(1, one, rx_count++);
            log += tx(2, two, tx_count++) + rx(2, two, rx_count++);
            if (i >= from && i < from + 12)
                log += rx(1, two, rx_count++);
        }
        return log;
    };
    struct Case {
        const char* name;
        std::string log;
        bool named;  // "letters sent by channel 2: wired differently than --plug says"
    };
    const Case cases[] = {
        {"a burst in the middle, 300 letters after it", run_with_burst_at(100, 412), false},
        {"a burst at the start, 388 after it", run_with_burst_at(0, 400), false},
        {"the same 12 as the last of channel 2's letters", run_with_burst_at(388, 400), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log, "loopback");
        const ChannelResult& one = run.result.channels[0];
        EXPECT_EQ(one.matched, run.result.channels[0].sent) << run.text;
        EXPECT_EQ(one.unexpected, 12u) << run.text;
        EXPECT_EQ(run.result.channels[1].missing, 0u) << run.text;
        EXPECT_TRUE(run.result.better_fit.empty()) << run.text;
        ASSERT_EQ(run.result.failures.size(), 1u) << run.text;
        const std::string& failure = run.result.failures[0];
        if (c.named) {
            EXPECT_EQ(failure, "channel 1: 12 unexpected bytes received, letters sent by channel 2: wired differently "
                               "than --plug says");
        } else {
            EXPECT_EQ(failure.rfind("channel 1: 12 unexpected bytes received: 0x", 0), 0u) << failure;
            EXPECT_EQ(failure.find("channel 2"), std::string::npos) << failure;
        }
    }
}

TEST(CheckTimes, AChannelsTimeOutLineComesBeforeItsLostLettersLine)
{
    // Channel 3 loses letters on the way (later ones arrive) and, later,
    // its transmitter stops: each Tx line then waits out txc's second.
    // Its verdict lines: the transmitter first, then the lost letters.
    Timed pieces = {{0.0, REPORT}};
    double t = 0.0;
    long tx_count = 0, rx_count = 0;
    auto pass = [&](int channel, char letter, bool arrives, double wait) {
        pieces.push_back({t, tx(channel, letter, tx_count++)});
        t += wait;
        if (arrives)
            pieces.push_back({t, rx(channel, letter, rx_count++)});
        t += 0.002;
    };
    for (int i = 0; i < 40; i++) {
        pass(1, (char)('A' + i % 20), true, 0.002);
        pass(3, (char)('B' + i % 19), i % 4 != 1, 0.002);  // every fourth lost: 10
    }
    for (int i = 0; i < 6; i++) {
        pass(3, 'K', false, 1.001);  // a time-out
        pass(1, 'L', true, 0.002);
    }
    pass(1, 'M', true, 0.002);
    Checked run = check_timed(pieces, t + 0.5);
    const ChannelResult& three = run.result.channels[2];
    EXPECT_EQ(three.timeouts, 6u) << run.text;
    EXPECT_EQ(three.missing, 16u) << run.text;
    EXPECT_EQ(run.result.failures,
              (std::vector<std::string>{"channel 3: transmitter never ready (6 time-outs)",
                                        "channel 3: 10 characters sent but never arrived at channel 3 (the plug, the "
                                        "cable or the far receiver)"}))
        << run.text;
    EXPECT_EQ(three.faults, (std::vector<std::string>{"transmitter never ready (6 time-outs)",
                                                      "10 characters sent but never arrived at channel 3 (the plug, "
                                                      "the cable or the far receiver)"}));
}

TEST(CheckLiveView, AChannelReadingOnly0xFFStaysNoUartAnsweringWhenItsTransmitterStalls)
{
    // Channel 6 has nothing behind its ports: it reads a flood of 0xFF, and
    // then its transmitter never gets ready either. The flood is the cause
    // of both: its row keeps saying so.
    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    LiveView view(seconds(0));
    auto feed = [&](double at, const std::string& text) { checker.feed(text.data(), text.size(), seconds(at)); };
    auto row = [&](int channel, double now) { return row_of(view.frame(checker.live(), seconds(now))[1 + channel]); };
    long tx_count = 0, rx_count = 0;
    feed(0.0, REPORT);
    double t = 0.01;
    for (int i = 0; i < 40; i++, t += 0.005) {
        feed(t, tx(1, 'A', tx_count++) + rx(1, 'A', rx_count++));
        feed(t, rx(6, '\xff', rx_count++));
    }
    EXPECT_EQ(row(6, t).state, "no UART answering");
    // Its Tx lines now wait out txc's second each.
    for (int i = 0; i < 3; i++) {
        feed(t, tx(6, (char)('C' + i), tx_count++));
        t += 1.001;
        feed(t, tx(1, 'A', tx_count++) + rx(1, 'A', rx_count++));
        Row six = row(6, t);
        EXPECT_EQ(six.timeouts(), (uint64_t)i + 1);
        EXPECT_EQ(six.state, "no UART answering") << i;
    }
    // A stall like it on a channel that answers is shown as a stall.
    feed(t, tx(2, 'D', tx_count++));
    t += 1.001;
    feed(t, tx(1, 'A', tx_count++) + rx(1, 'A', rx_count++));
    EXPECT_EQ(row(2, t).state, "transmitter stalled");
    EXPECT_EQ(row(6, t).state, "no UART answering");
    checker.finish(seconds(t));
    EXPECT_EQ(row(6, t).state, "no UART answering");
    // And the verdict says that only, as the row did.
    const std::vector<std::string>& faults = checker.result().channels[5].faults;
    ASSERT_EQ(faults.size(), 1u) << text_report(checker);
    EXPECT_NE(faults[0].find(", all 0xFF: no UART answering"), std::string::npos) << faults[0];
}

}  // namespace
