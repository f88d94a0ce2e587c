// varno8-check's live table under a pseudo-terminal, in real time: drawn
// on standard error when that is a terminal and the input a pipe, redrawn
// in place at most four times a second, and left out when the output is
// meant for a script or the input is a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_session.h"

namespace {

using hostproc::Ending;
using hostproc::Input;
using hostproc::Output;
using hostproc::Session;
using hostproc::SessionOptions;

const char* const SIM = VARNO8_SIM_BINARY;
const char* const CHECK = VARNO8_CHECK_BINARY;
const std::string REDRAW = "\x1b[10F";  // back to the table's first line

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A channel's row in every frame, as the terminal shows them: rows of the
// table end by clearing the rest of their line.
std::vector<std::string> rows_of(const std::string& screen, int channel)
{
    const std::string start = "      " + std::to_string(channel) + "   ";
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < screen.size()) {
        size_t end = screen.find("\r\n", at);
        std::string line = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(REDRAW, 0) == 0)
            line = line.substr(REDRAW.size());
        if (line.rfind(start, 0) == 0 && line.size() > 3 && line.substr(line.size() - 3) == "\x1b[K")
            rows.push_back(line.substr(0, line.size() - 3));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return rows;
}

// The last frame's row of a channel.
std::string last_row(const std::string& screen, int channel)
{
    std::vector<std::string> rows = rows_of(screen, channel);
    return rows.empty() ? "" : rows.back();
}

// A row's time-outs column and its state word.
std::pair<int, std::string> timeouts_and_state(const std::string& row)
{
    std::istringstream in(row);
    std::string cell;
    for (int i = 0; i < 7; i++)
        in >> cell;
    int timeouts = -1;
    in >> timeouts;
    std::string state;
    std::getline(in >> std::ws, state);
    return {timeouts, state};
}

TEST(CheckLive, ADeadChannelShowsStalledLiveAndTimedOutInTheVerdict)
{
    // The exerciser on the real clock, piped into the checker at a
    // terminal: channel 3's transmitter never empties, so each of its
    // letters waits out txc's second. Four passes draw channel 3 twice.
    SessionOptions options;
    options.env["VARNO8_SIM"] = "dead=3,passes=4";
    options.args = {"-c", std::string(SIM) + " | " + CHECK};
    Session s("/bin/sh", options);
    bool stalled = s.pump_until([&] { return last_row(s.output(), 3).find("transmitter stalled") != std::string::npos; },
                                5000);
    EXPECT_TRUE(stalled) << s.output();
    Ending end = s.wait_end(8000);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 1);
    const std::string& screen = s.output();
    EXPECT_GE(occurrences(screen, REDRAW), 2u) << "redrawn in place";
    EXPECT_EQ(screen.rfind("varno8-check  ", screen.find(REDRAW)), screen.find("varno8-check  ")) << "one table";
    EXPECT_NE(screen.find("channel  to      sent  received   missing  unexpected   chars/s  time-outs  state"),
              std::string::npos);
    // From its first time-out on, every frame says so, not only the last:
    // the first comes a second into the run, the last after two.
    std::vector<std::string> rows = rows_of(screen, 3);
    size_t stalled_frames = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i]);
        auto [timeouts, state] = timeouts_and_state(rows[i]);
        EXPECT_EQ(state, timeouts > 0 ? "transmitter stalled" : "ok");
        if (timeouts > 0 && i + 1 < rows.size())
            stalled_frames++;
    }
    EXPECT_GE(stalled_frames, 2u) << screen;
    // The last frame has the verdict's count: its second letter is too
    // new to judge.
    EXPECT_EQ(last_row(screen, 3), "      3   3         2         0         1           0       0.0          1  "
                                   "transmitter stalled");
    // The verdict follows the last frame, on standard output.
    size_t verdict = screen.find("\r\nverdict: FAIL\r\n  channel 3: transmitter never ready (1 time-out)\r\n");
    EXPECT_NE(verdict, std::string::npos) << screen;
    EXPECT_GT(verdict, screen.rfind(REDRAW));
    EXPECT_NE(screen.find("times: live, each line stamped as it arrived"), std::string::npos);
}

TEST(CheckLive, RedrawnAtMostFourTimesASecondAndOnlyWhereItHelps)
{
    // Lines come now and then on a pipe; standard error is the terminal.
    SessionOptions options;
    options.input = Input::pipe;
    options.output = Output::pipe;
    Session s(CHECK, options);
    s.send("I/O address: D000   IRQ: 11   Vector: D040\nTx channel 1 : TX : A  Count: 0\n"
           "Rx channel 1 : RX : A  Count: 0\n");
    const int MS = 1300;
    s.pump(MS);
    size_t frames = occurrences(s.output(), "varno8-check  ");
    EXPECT_GE(frames, 3u) << s.output();
    EXPECT_LE(frames, 1 + 4 * MS / 1000 + 1) << s.output();
    s.close_input();
    Ending end = s.wait_end(3000);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 3);  // one letter back: no fault, too short to judge
    std::string row = last_row(s.output(), 1);
    EXPECT_EQ(row.substr(0, 53), "      1   1         1         1         0           0") << s.output();
    EXPECT_EQ(row.substr(row.size() - 4), "  ok");
    EXPECT_NE(s.output().find("verdict: TOO SHORT"), std::string::npos);

    // No table for --no-live or --json, nor for a file, though standard
    // error is still the terminal.
    char path[] = "/tmp/varno8-live-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string log = "Tx channel 1 : TX : A  Count: 0\nRx channel 1 : RX : A  Count: 0\n";
    ASSERT_EQ(write(fd, log.data(), log.size()), (ssize_t)log.size());
    close(fd);
    struct Quiet {
        std::vector<std::string> args;
        bool from_file;
    };
    const Quiet quiet[] = {{{"--no-live"}, false}, {{"--json"}, false}, {{path}, true}};
    for (const Quiet& q : quiet) {
        SCOPED_TRACE(q.args[0]);
        SessionOptions o = options;
        o.args = q.args;
        Session quiet_run(CHECK, o);
        if (!q.from_file)
            quiet_run.send(log);
        quiet_run.close_input();
        Ending e = quiet_run.wait_end(3000);
        EXPECT_EQ(e.status, 3);
        EXPECT_EQ(quiet_run.output().find("varno8-check  "), std::string::npos) << quiet_run.output();
        EXPECT_EQ(quiet_run.output().find("\x1b["), std::string::npos);
    }
    // And --live draws it even so.
    SessionOptions forced = options;
    forced.args = {"--live", path};
    Session live_run(CHECK, forced);
    EXPECT_EQ(live_run.wait_end(3000).status, 3);
    EXPECT_NE(live_run.output().find("varno8-check  "), std::string::npos);
    unlink(path);
}

}  // namespace
