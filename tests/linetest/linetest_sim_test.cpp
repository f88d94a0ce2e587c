// The line test on the simulated card, as the programs run: varno8-diag
// --sim on each VARNO8_SIM setting (every fault the card can be given, and
// a clean card) gives its diagnosis and exit status, and V8DIAG.COM under
// varno8-dosrun gives the same verdicts on the same settings.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

const char* const DIAG = VARNO8_DIAG_BINARY;
const std::string NO_CARD = "can not find VARNO 8 port card.\n";
// The one line past 80 columns: the words the card's owners asked for.
const std::string ANYWHERE = "no channel's interrupt arrives anywhere: the card's interrupt output or its routing";

testproc::Result run_diag(const std::string& setting, const std::vector<std::string>& args = {})
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    options.args = {"--sim"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return testproc::run(DIAG, options);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The output's parts: the eight rows, the interrupt check's line, the
// fault lines, the verdict.
struct Parsed {
    std::vector<std::string> rows;
    std::string interrupt;
    std::vector<std::string> faults;
    std::string verdict;
};

Parsed parse(const std::string& out)
{
    Parsed p;
    std::vector<std::string> lines = lines_of(out);
    if (lines.size() < 13)
        return p;
    p.rows.assign(lines.begin() + 3, lines.begin() + 11);
    p.interrupt = lines[11];
    p.faults.assign(lines.begin() + 12, lines.end() - 1);
    p.verdict = lines.back();
    return p;
}

// A row's words: channel, present, FIFO, internal data, lines, to,
// external data, lines, bit/s.
std::vector<std::string> words(const std::string& row)
{
    std::vector<std::string> w;
    std::istringstream in(row);
    for (std::string word; in >> word;)
        w.push_back(word);
    return w;
}

struct Case {
    const char* name;
    std::string setting;
    std::string plug;                 // --plug, "" for the default
    int status;
    std::vector<std::string> faults;  // every fault line, in order (fnmatch patterns)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::string> each_channel(const std::string& pattern)
{
    std::vector<std::string> lines;
    for (int c = 1; c <= 8; c++)
        lines.push_back(std::regex_replace(pattern, std::regex("\\{N\\}"), std::to_string(c)));
    return lines;
}

std::vector<Case> cases()
{
    return {
        {"clean", "", "", 0, {}},
        {"fast_crystal", "uart-clock=14745600", "", 1,
         each_channel("channel {N}, UART clock 14745600 Hz: 76[5-9]?? bit/s; divisor 96 gives 9600")},
        {"slow_crystal", "uart-clock=921600", "", 1,
         each_channel("channel {N}, UART clock 921600 Hz: 4[78]?? bit/s; divisor 6 gives 9600")},
        {"clock_no_divisor", "uart-clock=1900000", "", 1,
         each_channel("channel {N}, UART clock * Hz: 9[89]?? bit/s; no divisor gives 9600")},
        {"no_fifo", "no-fifo=2", "", 1, {"channel 2, UART: no FIFO, it answers as a 16450: fit a 16550"}},
        {"cts_broken", "line=3:cts", "", 1, {"channel 3, plug: RTS never reaches CTS: the wire DB9 7-8, DB25 4-5"}},
        {"dsr_broken", "line=4:dsr", "", 1, {"channel 4, plug: DTR never reaches DSR: the wire DB9 4-6, DB25 20-6"}},
        {"dcd_broken", "line=5:DCD", "", 1, {"channel 5, plug: DTR never reaches DCD: the wire DB9 4-1, DB25 20-8"}},
        {"dead", "dead=3", "", 1, {"channel 3, UART: transmitter stuck, took 0 of 16 bytes: replace the UART"}},
        {"missing", "missing=5", "", 1,
         {"channel 5, UART: nothing answers at port D020 (reads 0xFF): replace the card"}},
        {"open", "plug=open", "", 1, each_channel("channel {N}, plug: nothing comes back, no line follows: fit the plug")},
        {"miswired", "plug=1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8", "", 1,
         {"wiring: the bytes fit 1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8, not the wiring given",
          "channel 1, plug: its bytes arrive on channel 2: wired other than given",
          "channel 2, plug: its bytes arrive on channel 1: wired other than given"}},
        {"pairs", "plug=pairs", "pairs", 0, {}},
        {"pairs_as_loopback", "plug=pairs", "", 1,
         [] {
             std::vector<std::string> lines = {"wiring: the bytes fit pairs, not the wiring given"};
             for (int c = 1; c <= 8; c++)
                 lines.push_back("channel " + std::to_string(c) + ", plug: its bytes arrive on channel " +
                                 std::to_string(((c - 1) ^ 1) + 1) + ": wired other than given");
             return lines;
         }()},
        {"loopback_as_pairs", "", "pairs", 1,
         [] {
             std::vector<std::string> lines = {"wiring: the bytes fit loopback, not the wiring given"};
             for (int c = 1; c <= 8; c++)
                 lines.push_back("channel " + std::to_string(c) + ", cable to " + std::to_string(((c - 1) ^ 1) + 1) +
                                 ": its bytes arrive on channel " + std::to_string(c) + ": wired other than given");
             return lines;
         }()},
        {"pairs_cable_cts", "plug=pairs,line=2:cts", "pairs", 1,
         {"channel 1, cable to 2: RTS never reaches CTS: the wire DB9 7-8, DB25 4-5"}},
        {"open_as_given", "plug=open", "open", 0, {}},
        {"dead_peer", "plug=pairs,dead=4", "pairs", 1,
         {"channel 3, cable to 4: not checked, the UART of channel 4 failed",
          "channel 4, UART: transmitter stuck, took 0 of 16 bytes: replace the UART"}},
        // The card's interrupt (each setting's summary line: InterruptLine).
        {"interrupt_dead", "interrupt=dead", "", 1, {ANYWHERE}},
        {"interrupt_stuck", "interrupt=stuck", "", 1,
         {"IRQ 11 stays asserted with every UART quiet: stuck, the card or a device on it"}},
        {"interrupt_uart_dead", "interrupt=5:dead", "", 1, {"channel 5 never interrupts, the others do: its UART"}},
        {"interrupt_uarts_dead", "interrupt=2:dead,interrupt=8:dead", "", 1,
         {"channel 2 never interrupts, the others do: its UART", "channel 8 never interrupts, the others do: its UART"}},
        {"interrupt_elsewhere", "interrupt-line=10", "", 1,
         {"the card interrupts on IRQ 10, the BIOS reports 11: a BIOS or routing fault"}},
        {"interrupt_on_master", "irq=5,interrupt-line=7", "", 1,
         {"the card interrupts on IRQ 7, the BIOS reports 5: a BIOS or routing fault"}},
        {"interrupt_reported_elsewhere", "irq=3,interrupt-line=11", "", 1,
         {"the card interrupts on IRQ 11, the BIOS reports 3: a BIOS or routing fault"}},
        {"interrupt_unrouted", "irq=255,interrupt-line=9", "", 1,
         {"the card interrupts on IRQ 9, the BIOS reports none: a BIOS or routing fault"}},
        {"interrupt_disabled", "interrupt=disabled", "", 1,
         {"the card's Interrupt Disable bit is set: the setting interrupt=disabled"}},
        {"interrupt_on_master_clean", "irq=5", "", 0, {}},
        {"interrupt_missing_uart", "missing=3,interrupt=6:dead", "", 1,
         {"channel 3, UART: nothing answers at port D010 (reads 0xFF): replace the card",
          "channel 6 never interrupts, the others do: its UART"}},
        {"missing_peer", "plug=pairs,missing=2", "pairs", 1,
         {"channel 1, cable to 2: not checked, the UART of channel 2 failed",
          "channel 2, UART: nothing answers at port D008 (reads 0xFF): replace the card"}},
        // Every channel alike: the card's ports, once, not eight UARTs.
        {"all_ff", "bar2=0xFFFFFFC1", "", 1, {"card: every port reads 0xFF: a wrong I/O base, or I/O decoding off"}},
        {"base_off", "bar2=0xD003", "", 1,
         {"card: no channel answers as a UART: a wrong I/O base, or I/O decoding off"}},
    };
}

bool fits(const std::string& pattern, const std::string& line)
{
    return fnmatch(pattern.c_str(), line.c_str(), 0) == 0;
}

class SimLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(SimLineTest, DiagnosisAndStatus)
{
    const Case& c = GetParam();
    std::vector<std::string> args;
    if (!c.plug.empty())
        args = {"--plug", c.plug};
    testproc::Result r = run_diag(c.setting + (c.setting.empty() ? "" : ",") + "clock=virtual", args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    Parsed p = parse(r.out);
    ASSERT_EQ(p.rows.size(), 8u) << r.out;
    ASSERT_EQ(p.faults.size(), c.faults.size()) << r.out;
    for (size_t i = 0; i < c.faults.size(); i++)
        EXPECT_TRUE(fits(c.faults[i], p.faults[i])) << "wanted " << c.faults[i] << "\n got " << p.faults[i];
    for (const std::string& line : lines_of(r.out))
        EXPECT_TRUE(line.size() <= 80u || line == ANYWHERE) << line;
    // The whole card within 3 s of its own (virtual) time, whatever the fault.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(p.verdict, m, std::regex("\\((\\d+)\\.(\\d\\d) s\\)$"))) << p.verdict;
    EXPECT_LT(std::stoi(m[1]) * 100 + std::stoi(m[2]), 300) << p.verdict;
    EXPECT_EQ(p.verdict.compare(0, 4, c.status == 0 ? "PASS" : "FAIL"), 0) << p.verdict;
}

INSTANTIATE_TEST_SUITE_P(Settings, SimLineTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The rows say which check of which channel failed, and only that one.
TEST(SimLineTestRows, EachFaultFailsItsOwnColumn)
{
    struct Row {
        std::string setting;
        int channel;
        std::vector<std::string> row;  // present .. bit/s, "*" for any
    };
    const Row rows[] = {
        {"", 1, {"1", "pass", "16", "pass", "pass", "1", "pass", "pass", "9[56]??"}},
        {"no-fifo=2", 2, {"2", "pass", "none", "pass", "pass", "2", "pass", "pass", "9[56]??"}},
        {"line=3:cts", 3, {"3", "pass", "16", "pass", "pass", "3", "pass", "FAIL", "9[56]??"}},
        {"dead=3", 3, {"3", "pass", "16", "FAIL", "pass", "3", "-", "-", "-"}},
        {"missing=5", 5, {"5", "FAIL", "-", "-", "-", "5", "-", "-", "-"}},
        {"plug=open", 6, {"6", "pass", "16", "pass", "pass", "6", "FAIL", "FAIL", "9[56]??"}},
        {"uart-clock=14745600", 7, {"7", "pass", "16", "pass", "pass", "7", "pass", "pass", "76???"}},
    };
    for (const Row& row : rows) {
        testproc::Result r = run_diag(row.setting + (row.setting.empty() ? "" : ",") + "clock=virtual");
        Parsed p = parse(r.out);
        ASSERT_EQ(p.rows.size(), 8u) << r.out;
        std::vector<std::string> got = words(p.rows[row.channel - 1]);
        ASSERT_EQ(got.size(), row.row.size()) << p.rows[row.channel - 1];
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(fits(row.row[i], got[i])) << row.setting << ": " << p.rows[row.channel - 1];
    }
}

// The JSON holds the same: each fault line as a fault's text, the verdict.
TEST(SimLineTestJson, SameContentAsTheTable)
{
    for (std::string setting : {"", "line=3:cts,dead=6", "plug=open,missing=2"}) {
        std::string full = setting + (setting.empty() ? "" : ",") + "clock=virtual";
        testproc::Result text = run_diag(full);
        testproc::Result json = run_diag(full, {"--json"});
        EXPECT_EQ(json.status, text.status);
        Parsed p = parse(text.out);
        for (const std::string& fault : p.faults)
            EXPECT_NE(json.out.find("\"text\": \"" + fault + "\"}"), std::string::npos) << fault << "\n" << json.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(json.out, m, std::regex("\"fault_count\": (\\d+)")));
        EXPECT_EQ(std::stoul(m[1]), p.faults.size());
        // Lower case, as varno8-check's JSON has it.
        EXPECT_NE(json.out.find(text.status == 0 ? "\"verdict\": \"pass\"" : "\"verdict\": \"fail\""),
                  std::string::npos);
        EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'), std::count(json.out.begin(), json.out.end(), '}'));
    }
}

TEST(SimLineTestSetup, NoCardAndBadUsage)
{
    for (const char* setting : {"card=off", "pci=off", "bar2=0"}) {
        testproc::Result r = run_diag(setting);
        EXPECT_EQ(r.status, 1) << setting;
        EXPECT_EQ(r.out, NO_CARD) << setting;
    }
    struct Bad {
        std::string setting;
        std::vector<std::string> args;
    };
    const Bad bad[] = {
        {"", {"--plug", "nine"}},
        {"", {"--plug", "1:2,1:3"}},
        {"", {"--plug"}},
        {"", {"--bogus"}},
        {"uart-clock=12", {}},
        {"frobnicate=1", {}},
    };
    for (const Bad& b : bad) {
        testproc::Result r = run_diag(b.setting, b.args);
        EXPECT_EQ(r.status, 2) << b.setting;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.compare(0, 13, "varno8-diag: "), 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The advice for each UART clock a card may carry, and for clocks a little
// and a lot off: the rate read (to within 0.3% of the truth), then the
// crystal and the divisor that gives 9600 with it, or a PASS.
struct Advice {
    const char* name;
    uint32_t clock;
    int divisor;  // 0: no divisor gives 9600; -1: passes
};

const Advice ADVICE[] = {
    {"x0_98", 1806336, -1},    {"x1_02", 1880064, -1},    {"x1", 1843200, -1},       {"x0_5", 921600, 6},
    {"x0_25", 460800, 3},      {"x0_125", 230400, 0},     {"x2", 3686400, 24},       {"x4", 7372800, 48},
    {"x8", 14745600, 96},      {"c8M", 8000000, 52},      {"c11M", 11059200, 72},    {"c16M", 16000000, 104},
    {"c18M", 18432000, 120},   {"c22M", 22118400, 144},   {"c24M", 24000000, 156},   {"c29M", 29491200, 192},
    {"c32M", 32000000, 208},
};

void expect_advice(const Advice& a, const testproc::Result& r)
{
    SCOPED_TRACE(std::string(a.name) + ": " + r.out + r.err);
    std::string out = std::regex_replace(r.out, std::regex("\r\n"), "\n");
    Parsed p = parse(out);
    ASSERT_EQ(p.rows.size(), 8u);
    double truth = a.clock / 192.0;
    auto near_truth = [&](const std::string& rate) {
        return std::fabs(std::stod(rate) - truth) <= truth * 0.003;
    };
    for (const std::string& row : p.rows)
        EXPECT_TRUE(near_truth(words(row).back())) << row;
    if (a.divisor < 0) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(p.faults.empty());
        EXPECT_EQ(p.verdict.compare(0, 4, "PASS"), 0) << p.verdict;
        return;
    }
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(p.faults.size(), 8u);
    std::string advice = a.divisor ? "divisor " + std::to_string(a.divisor) + " gives 9600" : "no divisor gives 9600";
    for (int c = 0; c < 8; c++) {
        std::smatch m;
        std::regex line("channel " + std::to_string(c + 1) + ", UART clock " + std::to_string(a.clock) +
                        " Hz: (\\d+) bit/s; " + advice);
        ASSERT_TRUE(std::regex_match(p.faults[c], m, line)) << p.faults[c];
        EXPECT_TRUE(near_truth(m[1])) << p.faults[c];
    }
}

class SimAdvice : public ::testing::TestWithParam<Advice> {};

TEST_P(SimAdvice, TheCrystalAndItsDivisorOnTheVirtualClock)
{
    const Advice& a = GetParam();
    expect_advice(a, run_diag("clock=virtual,uart-clock=" + std::to_string(a.clock)));
}

INSTANTIATE_TEST_SUITE_P(Clocks, SimAdvice, ::testing::ValuesIn(ADVICE),
                         [](const ::testing::TestParamInfo<Advice>& info) { return std::string(info.param.name); });

// Pinned to this test's own core, with a busy loop there too, the line
// test runs on the real clock ten times: a good card passes every time at
// 9600 bit/s (a pause of the program is noticed and that burst timed
// again, never read as a slow UART).
struct BusyCore {
    pid_t busy = -1;
    cpu_set_t before;
    bool pinned = false;
    BusyCore()
    {
        int cpu = sched_getcpu();
        if (cpu < 0 || sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        busy = fork();
        if (busy == 0) {
            for (volatile unsigned long spin = 0;; spin++) {
            }
        }
    }
    ~BusyCore()
    {
        if (busy > 0) {
            kill(busy, SIGKILL);
            waitpid(busy, nullptr, 0);
        }
        if (pinned)
            sched_setaffinity(0, sizeof before, &before);
    }
};

TEST(SimLineTestLoad, ABusyLoopOnTheSameCoreAndStillPassAt9600)
{
    BusyCore core;
    ASSERT_TRUE(core.pinned);
    ASSERT_GT(core.busy, 0);
    for (int run = 0; run < 10; run++) {
        testproc::Result r = run_diag("clock=real");
        SCOPED_TRACE("run " + std::to_string(run + 1) + ":\n" + r.out + r.err);
        EXPECT_EQ(r.status, 0);
        Parsed p = parse(r.out);
        ASSERT_EQ(p.rows.size(), 8u);
        for (const std::string& row : p.rows) {
            std::string rate = words(row).back();
            ASSERT_TRUE(std::regex_match(rate, std::regex("\\d+"))) << row;
            EXPECT_LE(std::abs(std::stoi(rate) - 9600), 29) << row;  // 0.3%
        }
        EXPECT_TRUE(p.faults.empty());
        EXPECT_EQ(p.verdict.compare(0, 4, "PASS"), 0) << p.verdict;
    }
}

// A signal during the test waits for its end, so the channels are left as
// the exerciser programs them; then it ends the program as it would have.
// With nothing plugged in the test waits out about 2 s of real time, which
// no load can shorten: ending sooner would mean the test was cut short.
TEST(SimLineTestSignal, ASignalWaitsForTheChannelsToBeLeftRight)
{
    testproc::Options options;
    options.args = {"-c", std::string("VARNO8_SIM=plug=open '") + DIAG + "' --sim & pid=$!; sleep 0.3; "
                    "start=$(date +%s%N); kill -TERM $pid; status=0; wait $pid || status=$?; "
                    "echo $status $(( ($(date +%s%N) - start) / 1000000 ))"};
    testproc::Result r = testproc::run("/bin/bash", options);
    int status = -1, ms = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d", &status, &ms), 2) << r.out << r.err;
    EXPECT_EQ(status, 128 + SIGTERM) << r.out;
    EXPECT_GE(ms, 1200) << "ended " << ms << " ms after the signal: the test was cut short";
}

// A crystal a little over 3.6864 MHz (3686544 Hz) at the exerciser's
// divisor 12 sends 19200.75 bit/s. On the virtual clock the timing reads
// it to a fraction of a bit/s, so the rate printed as the nearest whole
// number is 19201 in the row, in the advice and in JSON (cut down it would
// read 19200); the advice still names the 3.6864 MHz crystal.
TEST(SimLineTestRate, A3686400HzCrystalsRateIsPrintedRoundedToTheNearest)
{
    const std::string setting = "clock=virtual,uart-clock=3686544";
    testproc::Result text = run_diag(setting);
    EXPECT_EQ(text.status, 1) << text.out;
    Parsed p = parse(text.out);
    ASSERT_EQ(p.rows.size(), 8u) << text.out;
    for (const std::string& row : p.rows)
        EXPECT_EQ(words(row).back(), "19201") << row;
    EXPECT_EQ(p.faults, each_channel("channel {N}, UART clock 3686400 Hz: 19201 bit/s; divisor 24 gives 9600"));
    testproc::Result json = run_diag(setting, {"--json"});
    std::vector<std::string> lines = lines_of(json.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("\"bits_per_second\": 19201}") != std::string::npos;
                            }),
              8)
        << json.out;
}

// The JSON of a run with faults, read by Python's json module: strict JSON,
// and the same faults, rows and verdict as the text of the same run.
std::string json_digest(const std::string& json, int* status)
{
    static const char SCRIPT[] = R"(
import json, sys
doc = json.loads(sys.stdin.read())
print("verdict", doc["verdict"].lower())
print("fault_count", doc["fault_count"])
for f in doc["faults"]:
    assert set(f) == {"channel", "part", "signal", "text"}, f
    assert f["channel"] is None or 1 <= f["channel"] <= 8, f
    print("fault", f["text"])
assert len(doc["channels"]) == 8
for c in doc["channels"]:
    rate = c["bits_per_second"]
    print("rate", c["channel"], "-" if rate is None else rate)
)";
    testproc::Options options;
    options.args = {"-c", SCRIPT};
    options.stdin_data = json;
    testproc::Result r = testproc::run(VARNO8_PYTHON, options);
    *status = r.status;
    return r.status == 0 ? r.out : r.err;
}

// What json_digest should say, from the text report.
std::string text_digest(const std::string& text)
{
    Parsed p = parse(std::regex_replace(text, std::regex("\r\n"), "\n"));
    std::string verdict = p.verdict.substr(0, 4);
    std::transform(verdict.begin(), verdict.end(), verdict.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string out = "verdict " + verdict + "\nfault_count " + std::to_string(p.faults.size()) + "\n";
    for (const std::string& fault : p.faults)
        out += "fault " + fault + "\n";
    for (size_t i = 0; i < p.rows.size(); i++) {
        std::string rate = words(p.rows[i]).back();
        out += "rate " + std::to_string(i + 1) + " " + (rate == "clock" || rate == "none" ? "-" : rate) + "\n";
    }
    return out;
}

const char* const FAULTY[] = {
    "clock=virtual,dead=2,missing=4,line=6:dcd,uart-clock=3686400",
    "clock=virtual,plug=1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8",
    "clock=virtual,plug=open,no-fifo=3",
};

TEST(SimLineTestJson, ARunWithFaultsIsStrictJsonWithTheFaultsOfTheText)
{
    for (const char* setting : FAULTY) {
        SCOPED_TRACE(setting);
        testproc::Result text = run_diag(setting);
        testproc::Result json = run_diag(setting, {"--json"});
        ASSERT_EQ(text.status, 1) << text.out;
        EXPECT_EQ(json.status, 1);
        int status = -1;
        std::string digest = json_digest(json.out, &status);
        ASSERT_EQ(status, 0) << digest << json.out;
        EXPECT_EQ(digest, text_digest(text.out)) << json.out;
    }
}

// Ctrl-C is SIGINT, and a terminal that hangs up sends SIGHUP: each waits
// for the test's end as SIGTERM does, so the channels are left as the
// exerciser programs them, then ends the program. The signal is sent once
// the program has blocked it (its mask in /proc says so): the test has
// begun then, and with nothing plugged in it still waits out about 2 s of
// real time, which no load can shorten.
TEST(SimLineTestSignal, CtrlCAndAHangUpWaitForTheChannelsToBeLeftRight)
{
    auto blocked = [](pid_t pid, int signal_number) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 7, "SigBlk:") == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
        return false;
    };
    for (int signal_number : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As a shell starts a program in the foreground: the signal's
            // default action, nothing blocked.
            signal(signal_number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("VARNO8_SIM", "plug=open", 1);
            if (!freopen("/dev/null", "w", stdout))
                _exit(126);
            execl(DIAG, DIAG, "--sim", (char*)nullptr);
            _exit(127);
        }
        auto ended = [pid] {
            siginfo_t info = {};
            return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        };
        auto waited = std::chrono::steady_clock::now();
        while (!blocked(pid, signal_number) && !ended() &&
               std::chrono::steady_clock::now() - waited < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(ended()) << "the test ended without ever blocking the signal";
        auto sent = std::chrono::steady_clock::now();
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                      .count();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_GE(ms, 1200) << "ended " << ms << " ms after the signal: the test was cut short";
    }
}

#ifdef VARNO8_DIAG_COM
// V8DIAG.COM under the runner, with a PIT that counts as a BIOS leaves it,
// on the same settings: the same rows and fault lines, bit rates aside
// (each platform times with its own clock).
std::string without_rates(const std::string& out)
{
    std::string s = std::regex_replace(out, std::regex("\r\n"), "\n");
    s = std::regex_replace(s, std::regex("\\d+ bit/s"), "N bit/s");
    s = std::regex_replace(s, std::regex("clock \\d+ Hz: N bit/s; no divisor"), "clock N Hz: N bit/s; no divisor");
    s = std::regex_replace(s, std::regex("(pass|FAIL|-) +\\d+\n"), "$1 N\n");
    // Each platform names its way of seeing interrupts, and the remedy.
    s = std::regex_replace(s, std::regex("interrupt \\([^)]*\\)"), "interrupt (M)");
    s = std::regex_replace(s, std::regex("Interrupt Disable bit is set.*"), "Interrupt Disable bit is set R");
    return std::regex_replace(s, std::regex("\\(\\d+\\.\\d\\d s\\)"), "(T s)");
}

class DosLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(DosLineTest, SameVerdictAsTheHostProgram)
{
    const Case& c = GetParam();
    std::vector<std::string> host_args, dos_args;
    if (!c.plug.empty()) {
        host_args = {"--plug", c.plug};
        dos_args = {"/PLUG:" + c.plug};
    }
    std::string setting = c.setting + (c.setting.empty() ? "" : ",") + "clock=virtual";
    testproc::Result host = run_diag(setting, host_args);
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    options.args = {"--pit=mode3", VARNO8_DIAG_COM};
    options.args.insert(options.args.end(), dos_args.begin(), dos_args.end());
    testproc::Result dos = testproc::run(VARNO8_DOSRUN_BINARY, options);
    EXPECT_EQ(dos.status, host.status) << dos.out << dos.err;
    EXPECT_EQ(dos.status, c.status);
    EXPECT_EQ(without_rates(dos.out), without_rates(host.out));
}

INSTANTIATE_TEST_SUITE_P(Settings, DosLineTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same advice from V8DIAG.COM, timed with the PIT under the runner.
class DosAdvice : public ::testing::TestWithParam<Advice> {};

TEST_P(DosAdvice, TheCrystalAndItsDivisorUnderTheRunnersPit)
{
    const Advice& a = GetParam();
    testproc::Options options;
    options.env["VARNO8_SIM"] = "clock=virtual,uart-clock=" + std::to_string(a.clock);
    options.args = {"--pit=mode3", VARNO8_DIAG_COM};
    expect_advice(a, testproc::run(VARNO8_DOSRUN_BINARY, options));
}

INSTANTIATE_TEST_SUITE_P(Clocks, DosAdvice, ::testing::ValuesIn(ADVICE),
                         [](const ::testing::TestParamInfo<Advice>& info) { return std::string(info.param.name); });

// The JSON too, for a clean card and a few faults at once.
TEST(DosLineTestJson, SameJsonAsTheHostProgram)
{
    auto masked = [](const std::string& json) {
        std::string s = std::regex_replace(json, std::regex("\r\n"), "\n");
        s = std::regex_replace(s, std::regex("\"(bits_per_second|elapsed_us|interrupt_elapsed_us)\": \\d+"),
                               "\"$1\": N");
        s = std::regex_replace(s, std::regex("interrupt \\([^)]*\\)"), "interrupt (M)");
        return std::regex_replace(s, std::regex("\\d+ bit/s"), "N bit/s");
    };
    for (std::string setting : {"clock=virtual", "clock=virtual,dead=2,missing=4,line=6:dcd,uart-clock=3686400"}) {
        testproc::Result host = run_diag(setting, {"--json"});
        testproc::Options options;
        options.env["VARNO8_SIM"] = setting;
        options.args = {"--pit=mode3", VARNO8_DIAG_COM, "/JSON"};
        testproc::Result dos = testproc::run(VARNO8_DOSRUN_BINARY, options);
        EXPECT_EQ(dos.status, host.status) << setting;
        EXPECT_EQ(masked(dos.out), masked(host.out)) << setting;
    }
}

// V8DIAG's clock is PIT channel 0 with the BIOS tick, in either mode a
// BIOS leaves it; with no PIT running there is no clock, and it says so.
TEST(DosLineTestClock, TheRateOnEachPitAndNoneWithoutOne)
{
    struct Pit {
        std::string pit, setting;
        int status;
        std::string rate;     // fnmatch pattern of every row's bit/s
        std::string fault;    // the first fault line, "" for none
    };
    const Pit pits[] = {
        {"mode3", "", 0, "9[56]??", ""},
        {"mode2", "", 0, "9[56]??", ""},
        {"mode2", "uart-clock=14745600", 1, "76???", "channel 1, UART clock 14745600 Hz: * bit/s; divisor 96 gives 9600"},
        {"none", "", 1, "clock", "bit rate not measured: the platform's clock does not move"},
        {"stuck", "", 1, "clock", "bit rate not measured: the platform's clock does not move"},
    };
    for (const Pit& p : pits) {
        SCOPED_TRACE(p.pit + " " + p.setting);
        testproc::Options options;
        options.env["VARNO8_SIM"] = p.setting + (p.setting.empty() ? "" : ",") + "clock=virtual";
        options.args = {"--pit=" + p.pit, VARNO8_DIAG_COM};
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        EXPECT_EQ(r.status, p.status) << r.out << r.err;
        Parsed parsed = parse(std::regex_replace(r.out, std::regex("\r\n"), "\n"));
        ASSERT_EQ(parsed.rows.size(), 8u) << r.out;
        for (const std::string& row : parsed.rows)
            EXPECT_TRUE(fits(p.rate, words(row).back())) << row;
        if (p.fault.empty()) {
            EXPECT_TRUE(parsed.faults.empty()) << r.out;
        } else {
            ASSERT_FALSE(parsed.faults.empty());
            EXPECT_TRUE(fits(p.fault, parsed.faults[0])) << parsed.faults[0];
        }
    }
}

// On a screen (the runner's --screen: handle 1 the console) the table
// comes 19 lines a page, each page followed by a prompt that a key ends;
// written to a file it is whole. Nothing is lost either way.
TEST(DosLineTestScreen, ALongReportComesAPageAtATimeOnTheScreen)
{
    const std::string PROMPT = "-- more: a key goes on (or it goes on in 30 s) --";
    auto run = [](bool screen, const std::string& keys) {
        testproc::Options options;
        options.env["VARNO8_SIM"] = "clock=virtual,plug=open,missing=3";
        options.args = {VARNO8_DIAG_COM};
        if (screen)
            options.args.insert(options.args.begin(), "--screen");

        options.stdin_data = keys;
        return testproc::run(VARNO8_DOSRUN_BINARY, options);
    };
    testproc::Result file = run(false, "");
    std::vector<std::string> whole = lines_of(std::regex_replace(file.out, std::regex("\r\n"), "\n"));
    ASSERT_EQ(whole.size(), 3u + 8 + 1 + 8 + 1) << file.out;  // the interrupt; 7 plugs, 1 UART
    EXPECT_EQ(file.out.find(PROMPT), std::string::npos);
    // (The time-out with no key is timed in the core's tests.)
    for (const std::string& keys : {std::string(" ")}) {
        testproc::Result paged = run(true, keys);
        EXPECT_EQ(paged.status, 1) << paged.out << paged.err;
        std::vector<std::string> lines = lines_of(std::regex_replace(paged.out, std::regex("\r\n"), "\n"));
        ASSERT_EQ(lines.size(), whole.size() + 1) << paged.out;
        EXPECT_EQ(lines[19], PROMPT);
        lines.erase(lines.begin() + 19);
        EXPECT_EQ(lines, whole);
    }
}

TEST(DosLineTestSwitches, UsageAndBadSwitches)
{
    struct Switch {
        std::vector<std::string> args;
        int status;
        std::string out_start;
    };
    const Switch switches[] = {
        {{"/?"}, 0, "usage: V8DIAG"},
        {{"/plug:NINE"}, 2, ""},
        {{"/PLUG:1:2,1:3"}, 2, ""},
        {{"/X"}, 2, ""},
        {{"/json"}, 0, "{"},
        {{"/Plug:Pairs", "/JSON"}, 1, "{"},
    };
    for (const Switch& s : switches) {
        testproc::Options options;
        options.env["VARNO8_SIM"] = "clock=virtual";
        options.args = {"--pit=mode3", VARNO8_DIAG_COM};
        options.args.insert(options.args.end(), s.args.begin(), s.args.end());
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        EXPECT_EQ(r.status, s.status) << s.args[0] << r.out << r.err;
        EXPECT_EQ(r.out.compare(0, s.out_start.size(), s.out_start), 0) << r.out;
        if (s.status == 2) {
            EXPECT_EQ(r.err.compare(0, 8, "V8DIAG: "), 0) << r.err;
        }
    }
    testproc::Options options;
    options.env["VARNO8_SIM"] = "card=off";
    options.args = {VARNO8_DIAG_COM};
    testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can not find VARNO 8 port card.\r\n");
}

TEST(DosLineTestJson, ARunWithFaultsIsStrictJsonWithTheFaultsOfTheText)
{
    for (const char* setting : FAULTY) {
        SCOPED_TRACE(setting);
        auto dos = [&](std::vector<std::string> args) {
            testproc::Options options;
            options.env["VARNO8_SIM"] = setting;
            options.args = {"--pit=mode3", VARNO8_DIAG_COM};
            options.args.insert(options.args.end(), args.begin(), args.end());
            return testproc::run(VARNO8_DOSRUN_BINARY, options);
        };
        testproc::Result text = dos({});
        testproc::Result json = dos({"/JSON"});
        ASSERT_EQ(text.status, 1) << text.out << text.err;
        EXPECT_EQ(json.status, 1);
        int status = -1;
        std::string digest = json_digest(json.out, &status);
        ASSERT_EQ(status, 0) << digest << json.out;
        EXPECT_EQ(digest, text_digest(text.out)) << json.out;
    }
}
#endif

}  // namespace
