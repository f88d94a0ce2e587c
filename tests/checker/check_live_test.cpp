// varno8-check's live table in real time: under a pseudo-terminal, where
// every byte it writes can be read back, and in tmux, a real terminal at
// 80 by 24 whose screen can be read as a user sees it. The table sits at
// the foot of the screen below a scrolling region; others' text (a
// password prompt, the exerciser's messages, another program's line)
// scrolls above it and is never drawn over.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/host_session.h"
#include "support/process.h"

namespace {

using hostproc::Ending;
using hostproc::Input;
using hostproc::Output;
using hostproc::Session;
using hostproc::SessionOptions;

const char* const SIM = VARNO8_SIM_BINARY;
const char* const CHECK = VARNO8_CHECK_BINARY;
const std::string COLUMNS = "ch to    sent received missing unexpected chars/s time-outs state";
const size_t CHANNELS_SHOWN = 8;

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

std::vector<std::string> split_lines(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t next = text.find(end, at);
        if (next == std::string::npos) {
            if (at < text.size())
                lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, next - at));
        at = next + end.size();
    }
    return lines;
}

// The frames drawn at the foot, as written: each one write that saves
// the cursor, puts each row at its place ("ESC[row;1H", the row, "ESC[K")
// and restores the cursor. Then the last frame, written in the text once
// the foot is given back, just before the verdict.
struct Drawn {
    std::vector<std::vector<std::string>> frames;
    std::vector<int> first_rows;  // the screen row of each frame's first row
    std::vector<std::string> last;
};

Drawn drawn(const std::string& screen)
{
    Drawn d;
    static const std::regex row("\x1b\\[(\\d+);1H([^\x1b]*)\x1b\\[K");
    for (size_t at = screen.find("\x1b" "7\x1b["); at != std::string::npos;
         at = screen.find("\x1b" "7\x1b[", at + 1)) {
        size_t end = screen.find("\x1b" "8", at);
        if (end == std::string::npos)
            break;
        std::string frame = screen.substr(at + 2, end - at - 2);
        std::vector<std::string> rows;
        int first = -1;
        for (std::sregex_iterator m(frame.begin(), frame.end(), row), none; m != none; ++m) {
            if (first < 0)
                first = std::stoi((*m)[1]);
            rows.push_back((*m)[2]);
        }
        if (!rows.empty() && frame.find("\x1b[J") == std::string::npos) {
            d.frames.push_back(rows);
            d.first_rows.push_back(first);
        }
    }
    // The foot given back: "ESC 7 ESC[row;1H ESC[J ESC[r ESC 8".
    size_t back = screen.rfind("\x1b[J\x1b[r\x1b" "8");
    if (back != std::string::npos) {
        std::string rest = screen.substr(back + 8);
        size_t cleared = rest.find("\r\x1b[K");
        if (cleared != std::string::npos && rest.find_first_not_of(' ') == cleared)
            rest = rest.substr(cleared + 4);
        std::vector<std::string> lines = split_lines(rest, "\r\n");
        for (size_t i = 0; i < lines.size() && i < 10; i++)
            d.last.push_back(lines[i]);
    }
    return d;
}

// A row's time-outs column and its state word.
// A row's sent and received counts.
std::pair<long, long> sent_and_received(const std::string& row)
{
    std::istringstream in(row);
    std::string channel, to;
    long sent = -1, received = -1;
    in >> channel >> to >> sent >> received;
    return {sent, received};
}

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

SessionOptions at_a_terminal()
{
    SessionOptions options;
    options.env["TERM"] = "xterm";
    return options;
}

TEST(CheckLive, ADeadChannelShowsStalledLiveAndTimedOutInTheVerdict)
{
    // The exerciser on the real clock, piped into the checker at a
    // terminal: channel 3's transmitter never empties, so each of its
    // letters waits out txc's second. Four passes draw channel 3 twice.
    SessionOptions options = at_a_terminal();
    options.env["VARNO8_SIM"] = "dead=3,passes=4";
    options.args = {"-c", std::string(SIM) + " | " + CHECK};
    Session s("/bin/sh", options);
    bool stalled = s.pump_until(
        [&] {
            Drawn d = drawn(s.output());
            return !d.frames.empty() && d.frames.back()[4].find("transmitter stalled") != std::string::npos;
        },
        5000);
    EXPECT_TRUE(stalled) << s.output();
    Ending end = s.wait_end(8000);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 1);
    const std::string& screen = s.output();
    Drawn d = drawn(screen);
    ASSERT_GE(d.frames.size(), 2u) << "redrawn in place";
    // The pseudo-terminal has no size: 80 by 24 is taken, the ten rows and
    // the exerciser's keys at the foot, the scrolling region above them.
    EXPECT_NE(screen.find("\x1b[1;13r"), std::string::npos);
    for (size_t i = 0; i < d.frames.size(); i++) {
        EXPECT_EQ(d.first_rows[i], 14);
        ASSERT_EQ(d.frames[i].size(), 11u);
        EXPECT_EQ(d.frames[i][0].rfind("varno8-check  ", 0), 0u);
        EXPECT_EQ(d.frames[i][1], COLUMNS);
        EXPECT_EQ(d.frames[i][10], "keys: Esc ends the run, any other key pauses it and the next goes on");
        for (const std::string& row : d.frames[i])
            EXPECT_LE(row.size(), 79u) << row;
    }
    // From its first time-out on, every frame says so, not only the last:
    // the first comes a second into the run, the last after two.
    size_t stalled_frames = 0;
    for (const std::vector<std::string>& frame : d.frames) {
        SCOPED_TRACE(frame[4]);
        auto [timeouts, state] = timeouts_and_state(frame[4]);
        auto [sent, received] = sent_and_received(frame[4]);
        EXPECT_EQ(state, timeouts > 0 ? "transmitter stalled" : sent == 0 ? "nothing sent" : "ok") << received;
        stalled_frames += timeouts > 0;
    }
    EXPECT_GE(stalled_frames, 2u) << screen;
    // The last frame has the verdict's count: its second letter is too
    // new to judge. It stays in the text, and the verdict follows.
    ASSERT_EQ(d.last.size(), 10u) << screen;
    EXPECT_EQ(d.last[1], COLUMNS);
    EXPECT_EQ(d.last[4], " 3  3       2        0       1          0     0.0         1 transmitter stalled");
    size_t verdict = screen.find("\r\nverdict: FAIL\r\n  channel 3: transmitter never ready (1 time-out)\r\n");
    EXPECT_NE(verdict, std::string::npos) << screen;
    EXPECT_GT(verdict, screen.rfind(d.last[4]));
    EXPECT_NE(screen.find("times: live, each line stamped as it arrived"), std::string::npos);
    // The whole screen is given back.
    EXPECT_EQ(occurrences(screen, "\x1b[r"), 1u);
}

TEST(CheckLive, RedrawnAtMostFourTimesASecondAndOnlyWhereItHelps)
{
    // Lines come now and then on a pipe; standard error is the terminal.
    SessionOptions options = at_a_terminal();
    options.input = Input::pipe;
    options.output = Output::pipe;
    Session s(CHECK, options);
    s.send("I/O address: D000   IRQ: 11   Vector: D040\nTx channel 1 : TX : A  Count: 0\n"
           "Rx channel 1 : RX : A  Count: 0\n");
    const int MS = 1300;
    s.pump(MS);
    size_t frames = drawn(s.output()).frames.size();
    EXPECT_GE(frames, 3u) << s.output();
    EXPECT_LE(frames, 1 + 4 * MS / 1000 + 1) << s.output();
    s.close_input();
    Ending end = s.wait_end(3000);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 3);  // one letter back: no fault, too short to judge
    Drawn d = drawn(s.output());
    ASSERT_EQ(d.last.size(), 10u) << s.output();
    std::istringstream row(d.last[2]);
    std::vector<std::string> cells{std::istream_iterator<std::string>(row), std::istream_iterator<std::string>()};
    EXPECT_EQ(cells, (std::vector<std::string>{"1", "1", "1", "1", "0", "0", cells.at(6), "0", "ok"})) << d.last[2];
    EXPECT_NE(s.output().find("verdict: TOO SHORT"), std::string::npos);

    // No table for --no-live or --json, nor for a file, nor on a terminal
    // that cannot place it; though standard error is still the terminal.
    testproc::Scratch scratch("varno8-live");
    const std::string path = scratch.file("run.log");
    const std::string log = "Tx channel 1 : TX : A  Count: 0\nRx channel 1 : RX : A  Count: 0\n";
    std::ofstream(path) << log;
    struct Quiet {
        std::vector<std::string> args;
        bool from_file;
        std::string term;
    };
    const Quiet quiet[] = {{{"--no-live"}, false, "xterm"},
                           {{"--json"}, false, "xterm"},
                           {{path}, true, "xterm"},
                           {{"-"}, false, "dumb"},
                           {{"-"}, false, ""}};
    for (const Quiet& q : quiet) {
        SCOPED_TRACE(q.args[0] + " TERM=" + q.term);
        SessionOptions o = options;
        o.args = q.args;
        o.env["TERM"] = q.term;
        Session quiet_run(CHECK, o);
        if (!q.from_file)
            quiet_run.send(log);
        quiet_run.close_input();
        Ending e = quiet_run.wait_end(3000);
        EXPECT_EQ(e.status, 3);
        EXPECT_EQ(quiet_run.output().find("varno8-check  "), std::string::npos) << quiet_run.output();
        EXPECT_EQ(quiet_run.output().find("\x1b"), std::string::npos);
    }
    // And --live draws it even so.
    SessionOptions forced = options;
    forced.args = {"--live", path};
    Session live_run(CHECK, forced);
    EXPECT_EQ(live_run.wait_end(3000).status, 3);
    EXPECT_NE(live_run.output().find("varno8-check  "), std::string::npos);
}

// A detached tmux server of its own, one window of the given size running
// a shell command; its screen read as text.
class Tmux {
public:
    Tmux(const std::string& command, int width, int height) : scratch_("varno8-tmux")
    {
        socket_ = scratch_.file("socket");
        std::string script = scratch_.file("run.sh");
        std::ofstream(script) << command << "\necho SCENE-DONE\nsleep 600\n";
        ok_ = tmux("-f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                   " 'bash " + script + "'")
                  .status == 0;
        tmux("set-option -g window-size manual");
    }
    ~Tmux() { tmux("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return ok_; }
    // The screen (with history: all that scrolled off too), wrapped lines
    // joined, so a row wider than the screen shows as one long line.
    std::string screen(bool with_history = false)
    {
        return tmux(std::string("capture-pane -p -J") + (with_history ? " -S -" : "")).out;
    }
    // Keys typed at the terminal, in tmux's names (Escape, q, C-c).
    void keys(const std::string& names) { tmux("send-keys " + names); }
    void resize(int width, int height)
    {
        tmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
    }
    // Reads the screen and its history every 50 ms until the command has
    // ended; each goes to look() on the way.
    bool until_done(const std::function<void(const std::string&)>& look, int timeout_ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            std::string now = screen(true);
            look(now);
            if (now.find("SCENE-DONE") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    testproc::Result tmux(const std::string& arguments)
    {
        testproc::Options o;
        o.args = {"-c", "tmux -S " + socket_ + " " + arguments};
        o.timeout_ms = 10000;
        return testproc::run("/bin/sh", o);
    }

    testproc::Scratch scratch_;
    std::string socket_;
    bool ok_ = false;
};

// What every screen (with its history) must show: no row wider than 80
// columns, at most one table (one header, one line of column names), and
// each line that another program wrote, from the moment it is there,
// still there.
struct ScreenRules {
    std::vector<std::string> others;  // lines others write, in order
    std::vector<bool> seen;
    size_t width;
    int screens = 0;
    explicit ScreenRules(std::vector<std::string> lines, size_t columns = 80)
        : others(std::move(lines)), seen(others.size()), width(columns)
    {
    }

    void look(const std::string& screen)
    {
        screens++;
        // The report at the end is made for 80 columns, whatever the
        // terminal (the tests of the report hold it to that).
        std::vector<std::string> rows = split_lines(screen.substr(0, screen.find("\nplug: ")));
        for (const std::string& row : rows)
            EXPECT_LE(row.find_last_not_of(' ') + 1, width) << row;
        EXPECT_LE(occurrences(screen, "varno8-check  "), 1u) << screen;
        EXPECT_LE(occurrences(screen, COLUMNS), 1u) << screen;
        for (size_t i = 0; i < others.size(); i++) {
            bool here = screen.find(others[i]) != std::string::npos;
            if (seen[i]) {
                EXPECT_TRUE(here) << "'" << others[i] << "' was drawn over:\n" << screen;
            }
            seen[i] = seen[i] || here;
        }
    }
};

TEST(CheckLive, InARealTerminalOthersTextStaysAndNothingIsLeftBehind)
{
    // The README's command as it goes at a real terminal: a password
    // prompt before the first line, the exerciser's own message, another
    // program's line in the middle of the run, and the exerciser's lines
    // on a pipe to the checker. Few enough lines that all of it stays on
    // the screen above the table (14 rows at 80 by 24).
    const std::string prompt = "[sudo] password for tech: ";
    const std::string message = "varno8: a message of the exerciser on its standard error";
    const std::string other = "wall: a line from another program, mid-run";
    // The report goes to a scratch folder, not where the test happens to run.
    testproc::Scratch scratch("varno8-terminal");
    std::string command = "{ printf '" + prompt + "' >&2; sleep 0.6; echo >&2; echo '" + message +
                          "' >&2; VARNO8_SIM=dead=3,passes=4 " + SIM + "; } | " + CHECK + " --report '" +
                          scratch.file("verdict.txt") + "' & (sleep 1.3; echo '" + other +
                          "' >/dev/tty) & wait\n";
    Tmux t(command, 80, 24);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    ScreenRules rules({prompt.substr(0, prompt.size() - 1), message, other});
    int with_table = 0;
    ASSERT_TRUE(t.until_done(
        [&](const std::string& screen) {
            rules.look(screen);
            with_table += screen.find(COLUMNS) != std::string::npos;
        },
        20000))
        << t.screen(true);
    EXPECT_GE(with_table, 5) << "frame by frame";
    for (size_t i = 0; i < rules.others.size(); i++)
        EXPECT_TRUE(rules.seen[i]) << rules.others[i];

    // At the end: the others' lines, then the last frame and the verdict
    // below them, in order, and nothing at the foot any more.
    std::string end = t.screen(true);
    size_t at_prompt = end.find(prompt.substr(0, prompt.size() - 1)), at_message = end.find(message),
           at_other = end.find(other), at_table = end.find("varno8-check  "), at_verdict = end.find("verdict: FAIL");
    ASSERT_NE(at_verdict, std::string::npos) << end;
    EXPECT_LT(at_prompt, at_message) << end;
    EXPECT_LT(at_message, at_table) << end;
    EXPECT_LT(at_other, at_table) << end;
    EXPECT_LT(at_table, at_verdict) << end;
    EXPECT_EQ(occurrences(end, "varno8-check  "), 1u) << "no stale frames:\n" << end;
    EXPECT_NE(end.find("channel 3: transmitter never ready"), std::string::npos) << end;
}

TEST(CheckLive, ShowLinesPassesTheLinesAboveTheTableAndFollowsAResize)
{
    // --show-lines at a wide terminal; it shrinks to 72 by 20 mid-run. A
    // dead transmitter makes the run last seconds (its letters each wait
    // out a second), with some 50 lines; a copy of them goes to a file.
    testproc::Scratch scratch("varno8-show");
    const std::string copy = scratch.file("sim.log");
    std::string command = std::string("VARNO8_SIM=dead=3,passes=24 ") + SIM + " | tee " + copy + " | " + CHECK +
                          " --show-lines\n";
    Tmux t(command, 100, 30);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    ScreenRules rules({}, 72);
    bool resized = false;
    int after_resize = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.until_done(
        [&](const std::string& screen) {
            if (resized) {
                rules.look(screen);
                after_resize++;
            }
            if (!resized && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000)) {
                t.resize(72, 20);
                resized = true;
            }
        },
        30000))
        << t.screen(true);
    EXPECT_GE(after_resize, 5);
    std::string end = t.screen(true);
    // Every line of the exerciser went by, in order, above the table.
    std::vector<std::string> lines = split_lines(testproc::read_file(copy));
    ASSERT_GE(lines.size(), 20u);
    size_t at = 0;
    for (const std::string& line : lines) {
        at = end.find(line + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << end;
    }
    EXPECT_LT(at, end.find("varno8-check  "));
    EXPECT_EQ(occurrences(end, "varno8-check  "), 1u) << "no stale frames:\n" << end;
    EXPECT_NE(end.find("channel 3: transmitter never ready"), std::string::npos) << end;
}

TEST(CheckLive, EscStillReachesTheExerciserWhoseLinesGoToTheChecker)
{
    // scripts/run-sim.sh's pipeline: varno8-sim reads its keys from the
    // terminal while its output goes to the checker, which shows it.
    std::string command = std::string(SIM) + " | " + CHECK + " --show-lines; echo \"statuses ${PIPESTATUS[*]}\"";
    Tmux t(command, 80, 24);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.screen().find("Tx channel") == std::string::npos || t.screen().find(COLUMNS) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << t.screen(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    t.keys("Escape");
    ASSERT_TRUE(t.until_done([](const std::string&) {}, 10000)) << t.screen(true);
    std::string end = t.screen(true);
    EXPECT_NE(end.find("\nverdict: "), std::string::npos) << end;
    EXPECT_NE(end.find("statuses 0 "), std::string::npos) << "Esc ended the exerciser:\n" << end;
    EXPECT_EQ(occurrences(end, "varno8-check  "), 1u) << end;
}

TEST(CheckLive, At80By24And60By20TheTableKeepsTheStateAndShowsTheKeys)
{
    // A dead transmitter keeps the run going for seconds (each of its
    // letters waits out a second). Every screen that shows the table shows
    // the exerciser's keys under it and each channel's state, a narrow one
    // losing columns of counts instead, and no line wider than the screen.
    const std::vector<std::string> states = {"ok", "nothing sent", "failing", "silent", "transmitter stalled",
                                             "no UART answering"};
    struct Case {
        int width, height;
        std::string names, keys;
    };
    const Case cases[] = {
        {80, 24, COLUMNS, "keys: Esc ends the run, any other key pauses it and the next goes on"},
        {60, 20, "ch to    sent missing time-outs state", "keys: Esc ends, any other pauses, the next goes on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " by " + std::to_string(c.height));
        Tmux t(std::string("VARNO8_SIM=dead=3,passes=24 ") + SIM + " | " + CHECK + "\n", c.width, c.height);
        ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
        int tables = 0, stalled = 0;
        ASSERT_TRUE(t.until_done(
            [&](const std::string& screen) {
                // The report at the end is made for 80 columns, whatever
                // the terminal.
                std::vector<std::string> rows = split_lines(screen.substr(0, screen.find("\nplug: ")));
                for (const std::string& row : rows)
                    EXPECT_LE(row.find_last_not_of(' ') + 1, (size_t)c.width) << row;
                size_t names = 0;
                while (names < rows.size() && rows[names] != c.names)
                    names++;
                if (names == rows.size() || screen.find("\nverdict: ") != std::string::npos)
                    return;
                tables++;
                ASSERT_LT(names + CHANNELS_SHOWN + 1, rows.size() + 1) << screen;
                for (size_t ch = 0; ch < CHANNELS_SHOWN; ch++) {
                    std::string row = rows[names + 1 + ch];
                    row.erase(row.find_last_not_of(' ') + 1);
                    bool known = false;
                    for (const std::string& state : states)
                        known = known || (row.size() > state.size() &&
                                          row.compare(row.size() - state.size() - 1, std::string::npos,
                                                      " " + state) == 0);
                    EXPECT_TRUE(known) << "no state at the end of '" << row << "'\n" << screen;
                    stalled += ch == 2 && row.find("transmitter stalled") != std::string::npos;
                }
                ASSERT_LT(names + 1 + CHANNELS_SHOWN, rows.size()) << screen;
                std::string keys = rows[names + 1 + CHANNELS_SHOWN];
                EXPECT_EQ(keys.erase(keys.find_last_not_of(' ') + 1), c.keys) << screen;
            },
            30000))
            << t.screen(true);
        EXPECT_GE(tables, 5) << t.screen(true);
        EXPECT_GE(stalled, 1) << "the state that matters is the one kept:\n" << t.screen(true);
        // The last frame, above the verdict, has no keys: the run is over.
        std::string end = t.screen(true);
        EXPECT_EQ(end.find(c.keys), std::string::npos) << end;
        EXPECT_NE(end.find("\nverdict: FAIL"), std::string::npos) << end;
    }
}

TEST(CheckLive, ShownLinesStartOnTheirOwnAfterAnotherProgramsHalfLine)
{
    // Another program writes half a line to the terminal mid-run (a
    // prompt); the exerciser's next line shown, 10 ms later, well before
    // the next frame, starts on a line of its own.
    const std::string half = "another program's half line";
    std::string command = "for i in $(seq 0 149); do echo \"Tx channel 1 : TX : A  Count: $i\"; sleep 0.01; done | " +
                          std::string(CHECK) + " --show-lines & (sleep 0.8; printf \"" + half +
                          "\" >/dev/tty) & wait\n";
    Tmux t(command, 80, 24);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    ASSERT_TRUE(t.until_done([](const std::string&) {}, 30000)) << t.screen(true);
    std::string end = t.screen(true);
    size_t at = end.find(half);
    ASSERT_NE(at, std::string::npos) << end;
    size_t line_end = end.find('\n', at);
    std::string rest = end.substr(at + half.size(), line_end - at - half.size());
    EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "glued on: '" << rest << "'\n" << end;
}

TEST(CheckLive, StartedAloneOnATerminalItSaysItReadsStandardInput)
{
    // Typed at a terminal with nothing piped in: it says what it waits
    // for, and Ctrl-D ends the input (no line: a fail). From a pipe, or
    // from a file, it says nothing of the kind.
    const std::string notice = "varno8-check: reading the exerciser's lines from standard input, the terminal\r\n"
                               "varno8-check: (Ctrl-D ends them; pipe the exerciser in, or give a log FILE)\r\n";
    {
        Session s(CHECK, at_a_terminal());
        ASSERT_TRUE(s.pump_until([&] { return s.output().find(notice) != std::string::npos; }, 3000)) << s.output();
        s.send("\x04");
        Ending end = s.wait_end(5000);
        ASSERT_TRUE(end.ended) << s.output();
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(occurrences(s.output(), notice), 1u) << s.output();
    }
    {
        SessionOptions options = at_a_terminal();
        options.input = Input::pipe;
        Session s(CHECK, options);
        s.send("I/O address: D000   IRQ: 11   Vector: D040\n");
        s.close_input();
        Ending end = s.wait_end(5000);
        ASSERT_TRUE(end.ended) << s.output();
        EXPECT_EQ(s.output().find("reading the exerciser's lines"), std::string::npos) << s.output();
    }
}

TEST(CheckLive, NoLineAtAllPointsAtTheExercisersMessage)
{
    const std::string message = "varno8: /dev/port: Operation not permitted (kernel lockdown)";
    std::string command = "{ echo '" + message + "' >&2; exit 2; } | " + std::string(CHECK) + "\n";
    Tmux t(command, 80, 24);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    ScreenRules rules({message});
    ASSERT_TRUE(t.until_done([&](const std::string& screen) { rules.look(screen); }, 10000)) << t.screen(true);
    std::string end = t.screen(true);
    EXPECT_LT(end.find(message), end.find("verdict: FAIL")) << end;
    EXPECT_NE(end.find("no line came on standard input: the exerciser's own message, if any, is"), std::string::npos)
        << end;
    EXPECT_NE(end.find("\ntimes: none, no line came\n"), std::string::npos) << "not \"read from a file\":\n" << end;
}

TEST(CheckLive, NoCardLeavesNoTableOfZeros)
{
    // The exerciser finds no card: one line, and the verdict says so; the
    // screen keeps no table of zeros and no judgement of times.
    Tmux t(std::string("VARNO8_SIM=card=off ") + SIM + " | " + CHECK + "\n", 80, 24);
    ASSERT_TRUE(t.started()) << "tmux is needed (scripts/test.sh installs it)";
    ASSERT_TRUE(t.until_done([](const std::string&) {}, 10000)) << t.screen(true);
    std::string end = t.screen(true);
    EXPECT_NE(end.find("\nverdict: FAIL\n  no card: the exerciser printed"), std::string::npos) << end;
    EXPECT_NE(end.find("\ntimes: none, no Tx or Rx line came\n"), std::string::npos) << end;
    EXPECT_EQ(end.find("varno8-check  "), std::string::npos) << end;
    EXPECT_EQ(end.find("ch to"), std::string::npos) << end;
    EXPECT_EQ(end.find("none usable"), std::string::npos) << end;
}

// The verdict kept in --report however the check ends.
TEST(CheckLive, TheReportIsWrittenHoweverTheCheckEnds)
{
    testproc::Scratch scratch("varno8-report");
    const std::string report = scratch.file("verdict.txt");
    const std::string kept = scratch.file("kept.txt");

    // Ctrl-C at the terminal: the exerciser and tee die of it, the checker
    // reads on to the end of its pipe; its standard output is gone, the
    // report is not.
    {
        SessionOptions options = at_a_terminal();
        options.env["VARNO8_SIM"] = "passes=100000";
        // The exerciser's side of the pipe stays open a second after it
        // dies, so that tee is surely gone when the verdict comes.
        options.args = {"-c", "{ trap 'sleep 1' INT; " + std::string(SIM) + "; } | { " + CHECK + " --report " + report +
                                  "; echo $? > " + scratch.file("status") + "; } | tee " + kept};
        Session s("/bin/bash", options);
        ASSERT_TRUE(s.pump_until([&] { return s.output().find("varno8-check  ") != std::string::npos; }, 5000))
            << s.output();
        s.pump(300);
        s.send("\x03");
        Ending end = s.wait_end(8000);
        ASSERT_TRUE(end.ended) << s.output();
        std::string text = testproc::read_file(report);
        EXPECT_NE(text.find("\nverdict: "), std::string::npos) << text;
        EXPECT_NE(text.find("times: live"), std::string::npos) << text;
        EXPECT_EQ(testproc::read_file(kept), "") << "tee died first";
        // Named, each line within 80 columns.
        EXPECT_NE(s.output().find("varno8-check: standard output could not be written: Broken pipe\r\n"
                                  "varno8-check: the verdict is in " +
                                  report + "\r\n"),
                  std::string::npos)
            << s.output();
        EXPECT_EQ(testproc::read_file(scratch.file("status")), "2\n") << "standard output could not be written";
    }
    // A signal to the checker itself: the verdict on what came so far, as
    // JSON here, with a note of how it ended; then the signal ends it.
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        unlink(report.c_str());
        testproc::Options o;
        // Job control, so that the job in the background keeps its
        // standard input, the pipe.
        o.args = {"-c", "set -m; VARNO8_SIM=passes=100000 " + std::string(SIM) + " | { " + CHECK + " --json --report " +
                            report + " > /dev/null & pid=$!; sleep 0.5; kill -" + signal +
                            " $pid; wait $pid; echo $?; }"};
        o.timeout_ms = 20000;
        testproc::Result r = testproc::run("/bin/bash", o);
        std::string text = testproc::read_file(report);
        EXPECT_NE(text.find("\"verdict\": "), std::string::npos) << text << r.err;
        EXPECT_NE(text.find("\"times\": \"live\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("the check was ended by SIG") + signal + " before its input ended"),
                  std::string::npos)
            << text;
        EXPECT_EQ(r.out, std::to_string(128 + (std::string(signal) == "TERM" ? SIGTERM : SIGHUP)) + "\n") << r.err;
    }
    // Ctrl-C to a checker that reads the exerciser's pipe is the
    // exerciser's: the checker reads on to the end of the pipe and its
    // verdict says the exerciser was stopped by Ctrl-C, as V8CHECK's does.
    // (env gives the job in the background SIGINT back, as at a terminal.)
    {
        unlink(report.c_str());
        testproc::Options o;
        o.args = {"-c", "set -m; { echo 'Tx channel 1 : TX : A  Count: 0'; sleep 1; "
                        "echo 'Rx channel 1 : RX : A  Count: 0'; } | { env --default-signal=INT " +
                            std::string(CHECK) + " --json --report " +
                            report + " > /dev/null & pid=$!; sleep 0.4; kill -INT $pid; wait $pid; echo $?; }"};
        o.timeout_ms = 20000;
        testproc::Result r = testproc::run("/bin/bash", o);
        std::string text = testproc::read_file(report);
        EXPECT_NE(text.find("the exerciser was stopped by Ctrl-C: this is the verdict on its lines until then"),
                  std::string::npos)
            << text << r.err;
        EXPECT_NE(text.find("\"lines\": 2"), std::string::npos) << "read on to the end: " << text;
        EXPECT_EQ(text.find("the check was ended by"), std::string::npos) << text;
        EXPECT_NE(r.out, std::to_string(128 + SIGINT) + "\n") << "not ended by the signal";
    }
    // Ctrl-C and Ctrl-\ reach a checker that reads the terminal (from a
    // pipe, Ctrl-C is meant for the exerciser, as above; and a shell's job
    // in the background ignores both). No core file for SIGQUIT.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const std::pair<const char*, int> keys[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
    for (const auto& [key, signal] : keys) {
        SCOPED_TRACE(signal);
        unlink(report.c_str());
        SessionOptions typed = at_a_terminal();
        typed.args = {"--report", report};
        Session s(CHECK, typed);
        s.send("Tx channel 1 : TX : A  Count: 0\n");
        s.pump(300);
        s.send(key);
        Ending end = s.wait_end(5000);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.signal, signal);
        std::string text = testproc::read_file(report);
        EXPECT_NE(text.find("lines: 1 (Tx 1, Rx 0, unrecognised 0)"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("the check was ended by SIG") + sigabbrev_np(signal) + " before its input ended"),
                  std::string::npos)
            << text;
        EXPECT_NE(s.output().find("\r\nverdict: "), std::string::npos) << "and on standard output";
        EXPECT_EQ(s.output().find("\x1b[r"), s.output().rfind("\x1b[r")) << "the screen given back, once";
        EXPECT_NE(s.output().find("\x1b[r"), std::string::npos);
    }
}

TEST(CheckLive, ARecordedRunGivesTheVerdictItGotLive)
{
    // A dead transmitter on the real clock, recorded: checked again from
    // the recording, the same report, time-outs and all.
    testproc::Scratch scratch("varno8-save");
    const std::string recording = scratch.file("run.rec");
    testproc::Options o;
    o.env["VARNO8_SIM"] = "dead=3,passes=4";
    o.args = {"-c", std::string(SIM) + " | " + CHECK + " --no-live --save " + recording};
    testproc::Result live = testproc::run("/bin/sh", o);
    EXPECT_EQ(live.status, 1) << live.err;
    EXPECT_NE(live.out.find("channel 3: transmitter never ready (1 time-out)"), std::string::npos) << live.out;
    testproc::Options again;
    again.args = {recording};
    testproc::Result later = testproc::run(CHECK, again);
    EXPECT_EQ(later.status, 1) << later.err;
    EXPECT_EQ(later.out, live.out);
    EXPECT_EQ(later.err, "");
    // And from standard input too.
    again.args = {"-c", std::string(CHECK) + " < " + recording};
    EXPECT_EQ(testproc::run("/bin/sh", again).out, live.out);
}

}  // namespace
