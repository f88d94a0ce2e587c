// VARNO8.COM under varno8-dosrun against varno8-sim on the same simulated
// machine: the DOS build and the host build of the core must say the same,
// line for line, and end the same way.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

const char* const SIM = VARNO8_SIM_BINARY;
const char* const DOSRUN = VARNO8_DOSRUN_BINARY;
const char* const COM = VARNO8_COM;

testproc::Result run(const std::string& program, const std::string& setting, const std::string& com = "")
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    if (!com.empty())
        options.args = {com};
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

size_t count_lines_starting(const std::string& text, const std::string& start)
{
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, start.size(), start) == 0)
            count++;
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return count;
}

TEST(DosrunAgainstSim, SameOutputAndStatusOnEachScenario)
{
    struct Scenario {
        const char* name;
        const char* setting;
        int status;
        size_t tx_lines;  // one per pass; the script's Esc ends the last
    };
    // Every scenario runs on the virtual clock where the card is found, so
    // when a character arrives depends on the program alone.
    const Scenario scenarios[] = {
        {"no card", "card=off", 1, 0},
        {"no PCI BIOS", "pci=off", 1, 0},
        {"report only", "bar2=0,bar3=0x301,irq=5,passes=1,clock=virtual", 0, 1},
        {"loopback", "clock=virtual,passes=300", 0, 300},
        {"pairs", "plug=pairs,clock=virtual,passes=300", 0, 300},
        {"a dead channel", "dead=3,clock=virtual,passes=40", 0, 40},
        {"a pause", "pause=5,passes=30,clock=virtual", 0, 30},
        {"Esc", "passes=1,clock=virtual", 0, 1},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(std::string(s.name) + ": " + s.setting);
        testproc::Result sim = run(SIM, s.setting);
        testproc::Result dos = run(DOSRUN, s.setting, COM);
        ASSERT_FALSE(sim.timed_out);
        ASSERT_FALSE(dos.timed_out);
        EXPECT_EQ(dos.err, "");
        EXPECT_EQ(sim.err, "");
        EXPECT_EQ(dos.status, sim.status);
        EXPECT_EQ(dos.status, s.status);
        EXPECT_EQ(crlf_to_lf(dos.out), sim.out);

        // DOS output ends lines in CR LF and nothing else.
        EXPECT_EQ(dos.out.size(), sim.out.size() + count_lines_starting(sim.out, ""));
        EXPECT_EQ(count_lines_starting(dos.out, "Tx channel "), s.tx_lines);
        if (s.status == 1) {
            EXPECT_EQ(dos.out, "can not find VARNO 8 port card.\r\n");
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

}  // namespace
