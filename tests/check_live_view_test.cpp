// The live table's rows within the terminal's width: the header with the
// longest wiring and a long silence, the elapsed time past an hour, rows
// with big counts, and a terminal narrower than a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_fixtures.h"
#include "live_view.h"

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

}  // namespace
