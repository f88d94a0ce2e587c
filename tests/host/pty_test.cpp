// varno8-sim under a pseudo-terminal, in real time on the default machine
// (real clock, loopback on every channel): raw keys while it runs, pause
// and resume, and the terminal's settings put back on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "support/host_session.h"

namespace {

using hostproc::Ending;
using hostproc::Input;
using hostproc::Output;
using hostproc::Session;
using hostproc::SessionOptions;

// Runs the simulator binary as a child on a pseudo-terminal and judges it from outside, by its
// output, the terminal's settings and the way it ends. A test starts its own Session, usually
// waits for Tx lines as proof that the loop is running, then types keys or sends signals and waits
// a bounded time for the effect. Where settings matter, they are noted at the start and compared
// later, so a run passes only if it leaves the terminal as it found it.
const char* const SIM = VARNO8_SIM_BINARY;
const int SHORT_MS = 3000;  // generous bound for things that take milliseconds

SessionOptions on_terminal(const std::string& setting = "")
{
    SessionOptions options;
    options.env["VARNO8_SIM"] = setting;
    return options;
}

bool is_raw(const struct termios& t)
{
    return !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON) && (t.c_lflag & ISIG);
}

// Waits for count more Tx lines than there are now.
bool more_lines(Session& s, size_t count)
{
    // Fixed before pumping, so lines already counted cannot satisfy the wait: with 50 seen and
    // count 20, it takes the 70th.
    size_t target = s.tx_lines() + count;
    return s.pump_until([&] { return s.tx_lines() >= target; }, SHORT_MS);
}

TEST(Terminal, RawWhileRunningPausedByAKeyResumedByTheNextEscRestores)
{
    Session s(SIM, on_terminal());
    const struct termios before = s.settings_at_start();
    ASSERT_TRUE(before.c_lflag & ECHO) << "a fresh terminal echoes";
    ASSERT_TRUE(before.c_lflag & ICANON);

    ASSERT_TRUE(more_lines(s, 20)) << s.output();
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(s.output().rfind("I/O address: D000   IRQ: 11   Vector: D040\r\n", 0), 0u);
    struct termios running = s.terminal_settings();
    EXPECT_TRUE(is_raw(running));
    // With IXON on, the driver would swallow Ctrl-S and hold the output, and the program would
    // never read the key.
    EXPECT_FALSE(running.c_iflag & IXON) << "Ctrl-S is a key, not a freeze";

    // 'q' appears in no line the program prints, so an echo would show.
    s.send("q");
    // Lines already on their way must arrive before the size is noted, or they would count as
    // printed during the pause.
    ASSERT_TRUE(s.settle(150, SHORT_MS)) << "still printing after the pause key";
    size_t paused_at = s.output().size();
    s.pump(400);
    EXPECT_EQ(s.output().size(), paused_at) << "no new lines while paused";
    EXPECT_EQ(s.output().find('q'), std::string::npos) << "keys are not echoed";
    EXPECT_FALSE(s.ending().ended);

    s.send(" ");
    EXPECT_TRUE(more_lines(s, 20)) << "the next key resumes";

    s.send("\x1b");
    Ending end = s.wait_end(SHORT_MS);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
    // back() on an empty string is undefined, so this has to stop the test first.
    ASSERT_FALSE(s.output().empty());
    EXPECT_EQ(s.output().back(), '\n') << "the last line is whole";
}

// Esc means two things here. The first one is used up in ending the pause, and only the second,
// read while lines are running, ends the program with status 0.
TEST(Terminal, EscEndingAPauseOnlyResumes)
{
    Session s(SIM, on_terminal());
    ASSERT_TRUE(more_lines(s, 10));
    s.send("p");
    ASSERT_TRUE(s.settle(150, SHORT_MS));
    s.send("\x1b");
    EXPECT_TRUE(more_lines(s, 20)) << "Esc as the resuming key goes on";
    EXPECT_FALSE(s.ending().ended);
    s.send("\x1b");
    EXPECT_EQ(s.wait_end(SHORT_MS).status, 0);
}

TEST(Terminal, EveryFatalSignalRestoresTheTerminalAndEndsByThatSignal)
{
    struct Case {
        const char* name;
        // A case uses either sent or typed. A typed byte reaches the program as a signal only
        // through the terminal driver, so those cases also prove that ISIG works.
        int sent;        // sent with kill, or 0
        const char* typed;  // typed at the terminal, or nullptr
        int expected;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, nullptr, SIGTERM},
        {"SIGINT", SIGINT, nullptr, SIGINT},
        {"SIGHUP", SIGHUP, nullptr, SIGHUP},
        {"SIGQUIT", SIGQUIT, nullptr, SIGQUIT},
        {"Ctrl-C", 0, "\x03", SIGINT},
        {"Ctrl-\\", 0, "\x1c", SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(SIM, on_terminal());
        const struct termios before = s.settings_at_start();
        ASSERT_TRUE(more_lines(s, 10));
        // Without this, a program that never changed the terminal would pass the comparison at the
        // end.
        ASSERT_TRUE(is_raw(s.terminal_settings()));
        if (c.sent)
            kill(s.pid(), c.sent);
        else
            s.send(c.typed);
        Ending end = s.wait_end(SHORT_MS);
        ASSERT_TRUE(end.ended);
        // Death by the signal itself is wanted, not an exit status, so the program has to restore
        // the terminal first and then let the signal end it.
        EXPECT_EQ(end.signal, c.expected);
        EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
        EXPECT_EQ(s.output().back(), '\n') << "no half line at the end";
    }
}

TEST(Terminal, CtrlZGivesTheTerminalBackAndContinueTakesItAgain)
{
    Session s(SIM, on_terminal());
    const struct termios before = s.settings_at_start();
    ASSERT_TRUE(more_lines(s, 10));

    s.send("\x1a");
    ASSERT_TRUE(s.pump_until([&] { return s.stopped(); }, SHORT_MS));
    EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before)) << "cooked while stopped";
    s.settle(50, SHORT_MS);
    size_t stopped_at = s.output().size();
    s.pump(200);
    EXPECT_EQ(s.output().size(), stopped_at);

    kill(s.pid(), SIGCONT);
    // Both conditions are awaited together, since the process runs again a moment before it has
    // made the terminal raw.
    ASSERT_TRUE(s.pump_until([&] { return !s.stopped() && is_raw(s.terminal_settings()); }, SHORT_MS));
    EXPECT_TRUE(more_lines(s, 10)) << "runs again after continue";

    s.send("\x1b");
    EXPECT_EQ(s.wait_end(SHORT_MS).status, 0);
    // The terminal was taken twice, so this also catches raw settings being saved as the original
    // ones on the second take.
    EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
}

TEST(Terminal, EscapeSequencesAreTwoCodeKeysAndALoneEscEnds)
{
    // Arrows, SS3 function keys, CSI keys with parameters, Alt with a key:
    // each comes as 0 then a code, which the loop reads as one key that
    // neither pauses nor ends the run.
    const char* const keys[] = {"\x1b[A", "\x1b[D", "\x1bOP", "\x1b[15~", "\x1b[1;5C", "\x1bx"};
    Session s(SIM, on_terminal());
    const struct termios before = s.settings_at_start();
    ASSERT_TRUE(more_lines(s, 10));
    // The keys share one session, so a sequence read only in part would leave bytes behind to act
    // as pause keys.
    for (const char* key : keys) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        s.send(key);
        EXPECT_TRUE(more_lines(s, 30)) << "neither paused nor ended";
        EXPECT_FALSE(s.ending().ended);
    }
    s.send("\x1b");
    Ending end = s.wait_end(SHORT_MS);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
}

TEST(Terminal, ScriptedKeyboardLeavesTheTerminalAlone)
{
    Session s(SIM, on_terminal("passes=100000000"));
    const struct termios before = s.settings_at_start();
    ASSERT_TRUE(more_lines(s, 10));
    // Compared while the program runs, since taking the terminal and giving it back would go
    // unseen after the end.
    EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
    kill(s.pid(), SIGTERM);
    EXPECT_EQ(s.wait_end(SHORT_MS).signal, SIGTERM);
}

TEST(Terminal, SignalsTheParentIgnoredStayIgnored)
{
    SessionOptions options = on_terminal();
    options.ignored_signals = {SIGHUP};  // as under nohup
    Session s(SIM, options);
    ASSERT_TRUE(more_lines(s, 10));
    kill(s.pid(), SIGHUP);
    EXPECT_TRUE(more_lines(s, 20)) << "SIGHUP ignored";
    EXPECT_FALSE(s.ending().ended);
    s.send("\x1b");
    // Status 0 shows that the key ended the run, not the earlier SIGHUP.
    EXPECT_EQ(s.wait_end(SHORT_MS).status, 0);
}

TEST(Terminal, OutputEndingsRestoreTheTerminal)
{
    // Keys from the terminal, output elsewhere: a closed pipe ends quietly
    // by SIGPIPE, a full device with status 3 and one line on stderr.
    {
        SCOPED_TRACE("closed pipe");
        SessionOptions options = on_terminal();
        options.output = Output::pipe;
        // Keeps the error text apart from the terminal, so it can be compared exactly.
        options.errors_on_pipe = true;
        Session s(SIM, options);
        const struct termios before = s.settings_at_start();
        ASSERT_TRUE(more_lines(s, 10));
        // With no reader left, the program's next write to the pipe raises SIGPIPE.
        s.close_output_reader();
        Ending end = s.wait_end(SHORT_MS);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.signal, SIGPIPE);
        EXPECT_EQ(s.errors(), "");
        EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
    }
    {
        SCOPED_TRACE("/dev/full");
        SessionOptions options = on_terminal();
        options.output = Output::dev_full;
        options.errors_on_pipe = true;
        Session s(SIM, options);
        const struct termios before = s.settings_at_start();
        // No wait for Tx lines here: every write to /dev/full fails with ENOSPC, so none could
        // arrive.
        Ending end = s.wait_end(SHORT_MS);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.status, 3);
        EXPECT_EQ(s.errors(), "varno8-sim: cannot write standard output: No space left on device\n");
        EXPECT_TRUE(hostproc::same_settings(s.terminal_settings(), before));
    }
}

}  // namespace
