// varno8-sim with standard input not a terminal, in real time: every byte
// is a key, end of input neither blocks nor ends the run, and the output
// reaches a pipe or file whole, in order, on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/host_session.h"

namespace {

using hostproc::Ending;
using hostproc::Input;
using hostproc::Output;
using hostproc::Session;
using hostproc::SessionOptions;

const char* const SIM = VARNO8_SIM_BINARY;
const int SHORT_MS = 3000;

SessionOptions on_pipes(Output output = Output::pipe)
{
    SessionOptions options;
    options.input = Input::pipe;
    options.output = output;
    options.errors_on_pipe = true;
    options.env["VARNO8_SIM"] = "";
    return options;
}

bool more_lines(Session& s, size_t count)
{
    size_t target = s.tx_lines() + count;
    return s.pump_until([&] { return s.tx_lines() >= target; }, SHORT_MS);
}

// Checks a whole run's output: the report, then only Tx and Rx lines, each
// whole, with both counts running from 0 without a gap. Returns the number
// of Tx lines.
size_t check_lines(const std::string& out)
{
    const std::string report = "I/O address: D000   IRQ: 11   Vector: D040\n";
    EXPECT_EQ(out.rfind(report, 0), 0u);
    EXPECT_FALSE(out.empty());
    if (out.empty())
        return 0;
    EXPECT_EQ(out.back(), '\n') << "the output ends in a whole line";
    long next_tx = 0, next_rx = 0;
    std::istringstream lines(out.substr(report.size()));
    std::string text;
    while (std::getline(lines, text)) {
        // "Tx channel %d : TX : %c  Count: %ld", and the same for Rx.
        char kind[3] = {}, upper[3] = {}, letter = 0;
        int channel = 0, used = 0;
        long count = -1;
        int fields = std::sscanf(text.c_str(), "%2[TR]x channel %d : %2[TR]X : %c  Count: %ld%n", kind, &channel,
                                 upper, &letter, &count, &used);
        std::string expected_text;
        if (fields == 5) {
            char rebuilt[96];
            std::snprintf(rebuilt, sizeof rebuilt, "%sx channel %d : %sX : %c  Count: %ld", kind, channel, upper, letter,
                          count);
            expected_text = rebuilt;
        }
        bool tx = kind[0] == 'T';
        if (fields != 5 || (size_t)used != text.size() || expected_text != text || channel < 1 || channel > 8 ||
            letter < 'A' || letter > 'T' || upper[0] != kind[0]) {
            ADD_FAILURE() << "not a whole line: " << testing::PrintToString(text);
            break;
        }
        long& next = tx ? next_tx : next_rx;
        if (count != next) {
            ADD_FAILURE() << "count out of order at " << text << ", expected " << next;
            break;
        }
        next++;
    }
    return (size_t)next_tx;
}

TEST(PipedKeys, AKeyPausesTheNextResumesEscEnds)
{
    Session s(SIM, on_pipes());
    ASSERT_TRUE(more_lines(s, 20));
    s.send("q");
    ASSERT_TRUE(s.settle(150, SHORT_MS)) << "still printing after the pause key";
    size_t paused_at = s.output().size();
    s.pump(400);
    EXPECT_EQ(s.output().size(), paused_at) << "the pause waits for the next byte";
    s.send("r");
    EXPECT_TRUE(more_lines(s, 20));
    s.send("\x1b");
    Ending end = s.wait_end(SHORT_MS);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(s.errors(), "");
    check_lines(s.output());
}

TEST(PipedKeys, EscapeBytesArePlainKeys)
{
    // Off a terminal nothing is taken apart: Esc [ A is Esc, and it ends.
    Session s(SIM, on_pipes());
    ASSERT_TRUE(more_lines(s, 5));
    s.send("\x1b[A");
    Ending end = s.wait_end(SHORT_MS);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
}

TEST(PipedKeys, EndOfInputReleasesAPauseAndTheRunGoesOn)
{
    Session s(SIM, on_pipes());
    ASSERT_TRUE(more_lines(s, 20));
    s.send("x");
    ASSERT_TRUE(s.settle(150, SHORT_MS));
    s.close_input();
    EXPECT_TRUE(more_lines(s, 50)) << "end of input resumes the pause";
    // No key is ever waiting after the end: the run goes on by itself.
    EXPECT_TRUE(more_lines(s, 200));
    EXPECT_FALSE(s.ending().ended);
    kill(s.pid(), SIGTERM);
    Ending end = s.wait_end(SHORT_MS);
    EXPECT_EQ(end.signal, SIGTERM);
    check_lines(s.output());
}

TEST(PipedKeys, InputThatEndsAtOnceNeitherBlocksNorEnds)
{
    Session s(SIM, on_pipes());
    s.close_input();
    EXPECT_TRUE(more_lines(s, 300));
    EXPECT_FALSE(s.ending().ended);
    kill(s.pid(), SIGTERM);
    EXPECT_EQ(s.wait_end(SHORT_MS).signal, SIGTERM);
}

TEST(Output, ClosedPipeEndsQuietlyBySigpipe)
{
    Session s(SIM, on_pipes());
    ASSERT_TRUE(more_lines(s, 10));
    s.close_output_reader();
    Ending end = s.wait_end(SHORT_MS);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGPIPE);
    EXPECT_EQ(s.errors(), "");
}

TEST(Output, FullDeviceGivesStatus3AndOneLine)
{
    Session s(SIM, on_pipes(Output::dev_full));
    Ending end = s.wait_end(SHORT_MS);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(s.errors(), "varno8-sim: cannot write standard output: No space left on device\n");
}

TEST(Output, ANonBlockingPipeReadSlowlyKeepsEveryLine)
{
    // Standard output shared with a program that made it non-blocking: a
    // full pipe is a wait, not an error. The virtual clock prints far
    // faster than this reader takes the lines.
    SessionOptions options = on_pipes();
    options.nonblocking_output = true;
    options.env["VARNO8_SIM"] = "clock=virtual,passes=30000";
    Session s(SIM, options);
    for (int i = 0; i < 400 && !s.ending().ended; i++) {
        usleep(2000);
        s.pump(0);
    }
    Ending end = s.wait_end(SHORT_MS * 3);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(s.errors(), "");
    EXPECT_EQ(check_lines(s.output()), 30000u);
}

TEST(Output, LinesArriveWholeAndInOrderOnEveryWayOut)
{
    struct Case {
        const char* name;
        Output output;
        int signal;  // 0: Esc on standard input
    };
    const Case cases[] = {
        {"pipe, Esc", Output::pipe, 0},      {"pipe, SIGTERM", Output::pipe, SIGTERM},
        {"pipe, SIGINT", Output::pipe, SIGINT}, {"file, Esc", Output::file, 0},
        {"file, SIGTERM", Output::file, SIGTERM}, {"file, SIGHUP", Output::file, SIGHUP},
        {"file, SIGQUIT", Output::file, SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char path[] = "/tmp/varno8-stdio-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        SessionOptions options = on_pipes(c.output);
        options.output_path = path;
        std::string out;
        {
            Session s(SIM, options);
            // Long enough for thousands of lines, and for the end to land
            // in the middle of the stream.
            s.pump(400);
            if (c.signal)
                kill(s.pid(), c.signal);
            else
                s.send("\x1b");
            Ending end = s.wait_end(SHORT_MS);
            ASSERT_TRUE(end.ended);
            EXPECT_EQ(end.signal, c.signal);
            EXPECT_EQ(end.status, c.signal ? -1 : 0);
            EXPECT_EQ(s.errors(), "");
            out = s.output();
        }
        if (c.output == Output::file) {
            std::ifstream file(path, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        unlink(path);
        EXPECT_GT(check_lines(out), 100u);
    }
}

}  // namespace
