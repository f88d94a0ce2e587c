// VARNO8.COM under varno8-dosrun against varno8-sim on the same simulated
// machine: the DOS build and the host build of the core must say the same,
// line for line, and end the same way; and VARNO8.COM's own endings
// (Ctrl-C, a full disk, too little memory) through the runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

const char* const SIM = VARNO8_SIM_BINARY;
const char* const DOSRUN = VARNO8_DOSRUN_BINARY;
const char* const COM = VARNO8_COM;

testproc::Result run(const std::string& program, const std::string& setting, const std::string& com = "",
                     const std::vector<std::string>& runner_options = {}, const std::string& stdin_data = "")
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    options.args = runner_options;
    if (!com.empty())
        options.args.push_back(com);
    options.stdin_data = stdin_data;
    options.timeout_ms = 60000;
    return testproc::run(program, options);
}

std::string crlf_to_lf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, start.size(), start) == 0)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

size_t count_lines_starting(const std::string& text, const std::string& start)
{
    return lines_starting(text, start).size();
}

// What must hold of any run however its timing went: every channel
// receives, in order, a first part of what its far end sent (loopback: the
// channel itself; pairs: its partner), and the receive count runs on.
void expect_consistent_traffic(const std::string& out, bool pairs)
{
    std::map<int, std::string> sent, received;
    int channel;
    char letter;
    long count, expected_count = 0;
    for (const std::string& line : lines_starting(out, "Tx channel ")) {
        ASSERT_EQ(std::sscanf(line.c_str(), "Tx channel %d : TX : %c  Count: %ld", &channel, &letter, &count), 3)
            << line;
        sent[channel] += letter;
    }
    for (const std::string& line : lines_starting(out, "Rx channel ")) {
        ASSERT_EQ(std::sscanf(line.c_str(), "Rx channel %d : RX : %c  Count: %ld", &channel, &letter, &count), 3)
            << line;
        received[channel] += letter;
        EXPECT_EQ(count, expected_count++) << line;
    }
    for (const auto& [to, letters] : received) {
        int from = pairs ? ((to - 1) ^ 1) + 1 : to;
        EXPECT_EQ(sent[from].compare(0, letters.size(), letters), 0)
            << "channel " << to << " got " << letters << " of " << sent[from];
    }
}

struct Scenario {
    const char* name;
    const char* setting;
    int status;
    size_t tx_lines;  // one per pass; the script's Esc ends the last
};

// Every scenario runs on the virtual clock where the card is found, so
// when a character arrives depends on the program alone.
const Scenario SCENARIOS[] = {
    {"no card", "card=off", 1, 0},
    {"no PCI BIOS", "pci=off", 1, 0},
    {"report only", "bar2=0,bar3=0x301,irq=5,passes=1,clock=virtual", 0, 1},
    {"loopback", "clock=virtual,passes=300", 0, 300},
    {"pairs", "plug=pairs,clock=virtual,passes=300", 0, 300},
    {"a dead channel", "dead=3,clock=virtual,passes=40", 0, 40},
    {"a pause", "pause=5,passes=30,clock=virtual", 0, 30},
    {"Esc", "passes=1,clock=virtual", 0, 1},
};

TEST(DosrunAgainstSim, SameOutputAndStatusOnEachScenario)
{
    // With no PIT (--pit=none) delay() is the BIOS wait, which the runner
    // times as exactly as varno8-sim's delay: the output must be the same
    // to the byte. A PIT that never moves changes nothing either (the
    // runtime finds out at start-up). Each INT answered comes back with
    // other upper halves and FS, GS in the last two runs.
    for (const Scenario& s : SCENARIOS) {
        testproc::Result sim = run(SIM, s.setting);
        ASSERT_FALSE(sim.timed_out);
        EXPECT_EQ(sim.err, "");
        EXPECT_EQ(sim.status, s.status);
        const std::vector<std::vector<std::string>> option_sets = {
            {"--pit=none"}, {"--pit=none", "--clobber-registers"}, {"--pit=stuck", "--clobber-registers"}};
        for (const std::vector<std::string>& options : option_sets) {
            std::string shown;
            for (const std::string& option : options)
                shown += " " + option;
            SCOPED_TRACE(std::string(s.name) + ": " + s.setting + shown);
            testproc::Result dos = run(DOSRUN, s.setting, COM, options);
            ASSERT_FALSE(dos.timed_out);
            EXPECT_EQ(dos.err, "");
            EXPECT_EQ(dos.status, sim.status);
            EXPECT_EQ(crlf_to_lf(dos.out), sim.out);

            // DOS output ends lines in CR LF and nothing else.
            EXPECT_EQ(dos.out.size(), sim.out.size() + count_lines_starting(sim.out, ""));
            EXPECT_EQ(count_lines_starting(dos.out, "Tx channel "), s.tx_lines);
            if (s.status == 1) {
                EXPECT_EQ(dos.out, "can not find VARNO 8 port card.\r\n");
            }
        }
    }
}

TEST(DosrunAgainstSim, TimedFromThePitTheStreamAndEndingAreTheSame)
{
    // With PIT channel 0, which is what a PC has, each delay ends a few
    // microseconds late, so a character may be seen a pass earlier or
    // later: the Tx lines, the report and the ending are the same, and
    // what arrives is what was sent. (The dead channel's time-outs are
    // left out: a second of polls each, and timed on their own in
    // dosrun_runtime_test.)
    for (const Scenario& s : SCENARIOS) {
        if (std::string(s.setting).find("dead=") != std::string::npos)
            continue;
        testproc::Result sim = run(SIM, s.setting);
        for (const char* pit : {"--pit=mode3", "--pit=mode2"}) {
            SCOPED_TRACE(std::string(s.name) + ": " + s.setting + ", " + pit);
            testproc::Result dos = run(DOSRUN, s.setting, COM, {pit, "--clobber-registers"});
            ASSERT_FALSE(dos.timed_out);
            EXPECT_EQ(dos.err, "");
            EXPECT_EQ(dos.status, sim.status);
            std::string out = crlf_to_lf(dos.out);
            EXPECT_EQ(lines_starting(out, "Tx channel "), lines_starting(sim.out, "Tx channel "));
            EXPECT_EQ(lines_starting(out, "I/O address: "), lines_starting(sim.out, "I/O address: "));
            EXPECT_EQ(lines_starting(out, "can not find"), lines_starting(sim.out, "can not find"));
            expect_consistent_traffic(out, std::string(s.setting).find("pairs") != std::string::npos);
        }
    }
}

TEST(DosrunAgainstSim, ArgumentsChangeNothing)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = "clock=virtual,passes=20";
    options.args = {COM};
    testproc::Result plain = testproc::run(DOSRUN, options);
    options.args = {COM, "/X", "COM1", "--help"};
    testproc::Result with_args = testproc::run(DOSRUN, options);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(count_lines_starting(plain.out, "Tx channel "), 20u);
    EXPECT_EQ(with_args.out, plain.out);
}

TEST(DosrunVarno8, CtrlCAndCtrlBreakEndWith130AndTheLinesOfAnEscRun)
{
    // Keys from a pipe: x pauses, y resumes, then Ctrl-C or Esc. Ctrl-Break
    // before the 20th status call against Esc at the 20th key check.
    testproc::Result by_esc = run(DOSRUN, "clock=virtual", COM, {}, "xy\x1b");
    testproc::Result by_ctrl_c = run(DOSRUN, "clock=virtual", COM, {}, "xy\x03");
    EXPECT_EQ(by_esc.status, 0);
    EXPECT_EQ(by_ctrl_c.status, 130);
    EXPECT_EQ(by_ctrl_c.err, "");
    EXPECT_EQ(by_ctrl_c.out, by_esc.out);
    EXPECT_EQ(count_lines_starting(by_ctrl_c.out, "Tx channel "), 2u);

    testproc::Result esc_at_20 = run(DOSRUN, "clock=virtual,passes=20", COM);
    testproc::Result break_at_20 = run(DOSRUN, "clock=virtual,passes=100", COM, {"--break-at=20"});
    EXPECT_EQ(esc_at_20.status, 0);
    EXPECT_EQ(break_at_20.status, 130);
    EXPECT_EQ(break_at_20.err, "");
    EXPECT_EQ(break_at_20.out, esc_at_20.out);
    EXPECT_EQ(count_lines_starting(break_at_20.out, "Tx channel "), 20u);
}

TEST(DosrunVarno8, AFullDiskEndsTheRunAfterThePartThatFit)
{
    testproc::Result whole = run(DOSRUN, "clock=virtual,passes=50", COM);
    testproc::Result full = run(DOSRUN, "clock=virtual,passes=50", COM, {"--disk-full-after=100"});
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.out, whole.out.substr(0, 100));
    // The report (44 bytes) and the first Tx line (33) fit, 23 of the next.
    EXPECT_EQ(full.err, "VARNO8: cannot write standard output: disk full (23 of 33 bytes written)\r\n");
}

TEST(DosrunVarno8, TooLittleMemoryIsOneLineAndErrorlevel2)
{
    testproc::Result r = run(DOSRUN, "clock=virtual,passes=5", COM, {"--memory=8"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "VARNO8: not enough memory: needs 13 KiB, has 8 KiB\r\n");
}

}  // namespace
