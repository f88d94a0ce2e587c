// The live table's rows within the terminal's width: the header with the
// longest wiring and a long silence, the elapsed time past an hour, rows
// with big counts, and a terminal narrower than a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/check_fixtures.h"
#include "checker/words.h"
#include "programs/varno8-check/live_view.h"

namespace {

using namespace varno8::check;
using namespace checkfix;

TEST(CheckLiveViewWidth, EveryRowFitsAndTheHeaderKeepsWhatMatters)
{
    const std::string map = "1:2,2:1,3:4,4:3,5:6,6:5,7:8,8:7";
    Checker checker(wiring_of(map), DEFAULT_IN_FLIGHT);
    std::string log = REPORT;
    long count = 0;
    for (; count < 20000; count++)
        log += tx(1 + count % 8, (char)('A' + count % 20), count);
    checker.feed(log.data(), log.size(), seconds(1));
    LiveView view(0);
    // Two hours in, the last line an hour and a half ago.
    std::vector<std::string> rows = view.frame(checker.live(), seconds(7384.5));
    ASSERT_EQ(rows.size(), (size_t)LiveView::ROWS);
    for (const std::string& row : rows)
        EXPECT_LE(row.size(), LiveView::WIDTH) << row;
    EXPECT_EQ(rows[0], "2:03:04 0.0 lines/s no lines for 7383 s plug " + map) << "the name goes first";
    // 2500 letters each, all missing: the rows still hold the state.
    EXPECT_EQ(rows[2].substr(rows[2].size() - 8), " failing") << rows[2];

    // Under an hour, with room: the name and the time in seconds.
    LiveView early(0);
    std::vector<std::string> first = early.frame(checker.live(), seconds(1.5));
    EXPECT_EQ(first[0].rfind("varno8-check  1.5 s  ", 0), 0u) << first[0];

    // A narrower terminal cuts the rows at its width.
    for (size_t columns : {60u, 40u}) {
        LiveView narrow(0);
        for (const std::string& row : narrow.frame(checker.live(), seconds(2), columns))
            EXPECT_LE(row.size(), columns) << row;
    }
}

TEST(CheckLiveViewWidth, ANarrowTerminalLosesCountsNeverTheState)
{
    // Channel 3 stalls (the longest state word); the others run fine.
    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    std::string log = REPORT + tx(1, 'A', 0) + rx(1, 'A', 0) + tx(3, 'B', 1);
    checker.feed(log.data(), log.size(), seconds(0.1));
    std::string later = tx(1, 'C', 2);
    checker.feed(later.data(), later.size(), seconds(1.2));
    struct Case {
        size_t columns;
        const char* names;
    };
    const Case cases[] = {
        {79, "ch to    sent received missing unexpected chars/s time-outs state"},
        {78, "ch to    sent received missing unexpected time-outs state"},
        {71, "ch to    sent received missing unexpected time-outs state"},
        {70, "ch to    sent missing unexpected time-outs state"},
        {59, "ch to    sent missing time-outs state"},
        {51, "ch to    sent missing time-outs state"},
        {50, "ch to    sent missing state"},
        {40, "ch to    sent state"},
        {33, "ch to    sent state"},
        {32, "ch to state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        LiveView view(0);
        std::vector<std::string> rows = view.frame(checker.live(), seconds(1.3), c.columns);
        ASSERT_EQ(rows.size(), (size_t)LiveView::ROWS);
        EXPECT_EQ(rows[1], c.names);
        const std::string stalled = " transmitter stalled";
        EXPECT_EQ(rows[4].substr(rows[4].size() - stalled.size()), stalled) << rows[4];
        EXPECT_EQ(rows[2].substr(rows[2].size() - 3), " ok") << rows[2];
        for (const std::string& row : rows)
            EXPECT_LE(row.size(), c.columns) << row;
    }
}

TEST(CheckLiveViewWords, AChannelThatSentNothingIsNotOkAndTheKeysShowWhenAsked)
{
    Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
    std::string log = REPORT + tx(1, 'A', 0) + rx(1, 'A', 0) + tx(2, 'B', 1) + rx(4, 'Q', 1) + tx(5, 'T', 2) + rx(5, 'T', 2) + rx(5, 'K', 3);
    checker.feed(log.data(), log.size(), seconds(0.1));
    LiveView view(0);
    std::vector<std::string> rows = view.frame(checker.live(), seconds(0.2));
    ASSERT_EQ(rows.size(), (size_t)LiveView::ROWS) << "no keys unless asked";
    struct Row {
        int channel;
        const char* state;
    };
    // 1 sent and got its letter back; 2's letter is on its way; 3 sent
    // nothing and got nothing; 4 sent nothing and got a byte, taken as
    // one sent before the log began (no fault); 5 got its letter back and
    // then a byte that fits nothing.
    for (Row r : {Row{1, " ok"}, Row{2, " ok"}, Row{3, " nothing sent"}, Row{4, " nothing sent"}, Row{5, " failing"}}) {
        const std::string& row = rows[(size_t)(1 + r.channel)];
        std::string state = r.state;
        EXPECT_EQ(row.substr(row.size() - state.size()), state) << row;
    }

    view.show_keys(true);
    for (size_t columns : {79u, 68u, 67u, 59u}) {
        std::vector<std::string> with_keys = view.frame(checker.live(), seconds(0.3), columns);
        ASSERT_EQ(with_keys.size(), (size_t)LiveView::ROWS + 1);
        EXPECT_EQ(with_keys.back(), columns >= 68 ? "keys: Esc ends the run, any other key pauses it and the next goes on"
                                                  : "keys: Esc ends, any other pauses, the next goes on")
            << columns;
    }
}

}  // namespace

// The one rule both live views (varno8-check's table and V8CHECK /RUN's
// status area) state a channel by, case by case: each state, what outranks
// what, and the window's edges (losses that rose while nothing arrived, or
// while letters still arrived at the far end, or that did not rise).
namespace words_cases {

namespace cc = varno8::checkcore;

struct StateCase {
    const char* name;
    cc::LiveChannel channel;  // channel 1's counts now
    cc::u32 lost_then;        // its letters lost a window ago
    cc::u32 matched_then;     // at its far end (channel 2) a window ago
    cc::u32 matched_now;
    cc::LiveState state;
    const char* word;
};

TEST(CheckWordsLiveState, OneRuleForBothFronts)
{
    // dest, sent, received, matched, missing, unexpected, timeouts, stalled, no_uart
    const StateCase cases[] = {
        {"nothing sent", {1, 0, 0, 0, 0, 0, 0, false, false}, 0, 0, 0, cc::LIVE_NOTHING_SENT, "nothing sent"},
        {"all well", {1, 40, 0, 0, 0, 0, 0, false, false}, 0, 10, 40, cc::LIVE_OK, "ok"},
        {"a byte unexpected", {1, 40, 3, 0, 0, 1, 0, false, false}, 0, 10, 40, cc::LIVE_FAILING, "failing"},
        {"lost, still arriving", {1, 40, 0, 0, 5, 0, 0, false, false}, 2, 10, 35, cc::LIVE_FAILING, "failing"},
        {"lost, none arrived", {1, 40, 0, 0, 5, 0, 0, false, false}, 2, 35, 35, cc::LIVE_SILENT, "silent"},
        {"lost long ago, none since", {1, 40, 0, 0, 5, 0, 0, false, false}, 5, 35, 35, cc::LIVE_FAILING, "failing"},
        {"time-outs are no losses", {1, 40, 0, 0, 5, 0, 5, false, false}, 0, 35, 35, cc::LIVE_FAILING, "failing"},
        {"only time-outs, nothing sent", {1, 0, 0, 0, 0, 0, 2, false, false}, 0, 0, 0, cc::LIVE_FAILING, "failing"},
        {"stalled outranks silent", {1, 40, 0, 0, 9, 0, 4, true, false}, 0, 35, 35, cc::LIVE_STALLED,
         "transmitter stalled"},
        {"no UART outranks all", {1, 40, 0, 0, 9, 0, 4, true, true}, 0, 35, 35, cc::LIVE_NO_UART,
         "no UART answering"},
        {"wired nowhere: nothing can arrive", {cc::NOWHERE, 40, 0, 0, 3, 0, 0, false, false}, 0, 0, 0,
         cc::LIVE_SILENT, "silent"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        cc::LiveChannel channels[cc::CHANNELS] = {};
        for (cc::LiveChannel& other : channels)
            other.dest = cc::NOWHERE;
        channels[0] = c.channel;
        cc::LiveWindow then = {}, now = {};
        channels[1].matched = c.matched_now;
        cc::live_window(channels, &now);
        then.lost[0] = c.lost_then;
        then.matched[1] = c.matched_then;
        cc::LiveState state = cc::live_state(channels, 0, then, now);
        EXPECT_EQ(state, c.state);
        EXPECT_STREQ(cc::live_state_word(state), c.word);
        EXPECT_LE(std::string(c.word).size(), cc::LIVE_STATE_WIDTH);
    }
}

}  // namespace words_cases

namespace number_cases {

// The table's totals on DOS, where there is no 64-bit division: every
// carry from one 16-bit part into the next, and random values, as the
// host's own conversion writes them.
TEST(CheckWordsNumbers, A64BitCountIsWrittenAsTheHostWritesIt)
{
    namespace cc = varno8::checkcore;
    std::vector<cc::u64> values = {0, 9, 10, 65535, 65536, 4294967295ull, 4294967296ull, 281474976710655ull,
                                   281474976710656ull, 10000000000000000000ull, 18446744073709551615ull};
    cc::u64 x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 5000; i++) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(x >> (i % 64));
    }
    for (cc::u64 v : values) {
        cc::Sentence s;
        cc::sentence_clear(&s);
        cc::put_number64(&s, v);
        ASSERT_EQ(std::string(s.text, s.size), std::to_string(v));
    }
}

}  // namespace number_cases
