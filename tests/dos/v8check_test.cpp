// V8CHECK.COM, the checker under DOS: on a table of logs its verdict and
// every count equal varno8-check's on the same log, under the emulator
// runner and in DOSBox; /RUN starts VARNO8.COM and checks it as it runs;
// its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "checker/check_verdict_cases.h"
#include "checker/words.h"
#include "programs/varno8-check/live_view.h"
#include "support/process.h"

namespace {

using testproc::read_file;
using testproc::Scratch;

// ---- The logs ------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

bool is_rx(const std::string& line)
{
    return line.compare(0, 11, "Rx channel ") == 0;
}

// The Rx lines given their counts again from 0, in the order they stand.
std::vector<std::string> renumbered_rx(std::vector<std::string> lines)
{
    long count = 0;
    for (std::string& line : lines) {
        if (!is_rx(line))
            continue;
        size_t at = line.rfind("Count: ");
        line = line.substr(0, at) + "Count: " + std::to_string(count++) + "\n";
    }
    return lines;
}

enum class Shape { as_run, cut, deep, leftovers, two_runs, full_fifo, lost_burst, changed_burst };

int rx_channel(const std::string& line)
{
    return is_rx(line) ? line[11] - '0' : 0;
}

// Channel ch's Rx lines from its n-th on, count of them changed by `change`
// (which returns false to drop the line).
template <typename Change>
std::vector<std::string> burst(std::vector<std::string> lines, int ch, int from, int count, Change change)
{
    std::vector<std::string> out;
    int seen = 0;
    for (std::string& line : lines) {
        if (rx_channel(line) == ch) {
            int n = seen++;
            if (n >= from && n < from + count && !change(&line))
                continue;
        }
        out.push_back(line);
    }
    return renumbered_rx(out);
}

// Each Rx line held back until `depth` more Tx lines went by, every
// channel's bytes still in order: letters deep in flight.
std::string delayed(const std::string& log, int depth)
{
    std::vector<std::string> out, held;
    std::vector<int> due;
    int tx_seen = 0;
    for (const std::string& line : lines_of(log)) {
        if (is_rx(line)) {
            held.push_back(line);
            due.push_back(tx_seen + depth);
            continue;
        }
        out.push_back(line);
        if (line.compare(0, 11, "Tx channel ") == 0)
            tx_seen++;
        while (!held.empty() && due.front() <= tx_seen) {
            out.push_back(held.front());
            held.erase(held.begin());
            due.erase(due.begin());
        }
    }
    out.insert(out.end(), held.begin(), held.end());
    return joined(renumbered_rx(out));
}

std::string shaped(const std::string& log, Shape shape)
{
    std::vector<std::string> lines = lines_of(log);
    switch (shape) {
    case Shape::as_run:
        return log;
    case Shape::cut: {
        // From the middle of a run, and the last line cut in half.
        std::vector<std::string> part(lines.begin() + (long)lines.size() / 3, lines.end());
        std::string text = joined(part);
        return text.substr(0, text.size() - part.back().size() / 2);
    }
    case Shape::deep:
        return delayed(log, 40);
    case Shape::leftovers: {
        // Three letters of an earlier run still in channel 4's FIFO.
        std::vector<std::string> out = {lines[0]};
        for (int i = 0; i < 3; i++)
            out.push_back("Rx channel 4 : RX : L  Count: 0\n");
        out.insert(out.end(), lines.begin() + 1, lines.end());
        return joined(renumbered_rx(out));
    }
    case Shape::two_runs:
        return log + log;
    case Shape::full_fifo: {
        // A full FIFO of an earlier run at channel 4: the same first 16
        // letters as this run's (the letters of every run are the same).
        std::vector<std::string> out = {lines[0]};
        for (const std::string& line : lines)
            if (line.compare(0, 12, "Tx channel 4") == 0 && out.size() <= 16)
                out.push_back(std::string("Rx channel 4 : RX : ") + line[20] + "  Count: 0\n");
        out.insert(out.end(), lines.begin() + 1, lines.end());
        return joined(renumbered_rx(out));
    }
    case Shape::lost_burst:  // 150 of channel 1's letters lost in the middle: a cable pulled
        return joined(burst(lines, 1, 200, 150, [](std::string*) { return false; }));
    case Shape::changed_burst:  // 10 of channel 2's bytes read as 0xFF
        return joined(burst(lines, 2, 20, 10, [](std::string* line) {
            (*line)[20] = '\xff';
            return true;
        }));
    }
    return log;
}

struct LogCase {
    const char* name;  // also the DOS file's name, with .TXT
    const char* sim;   // VARNO8_SIM for the exerciser's run
    Shape shape;
    const char* plug;  // the wiring checked, as varno8-check names it
    const char* dos_plug;
};

const LogCase LOGS[] = {
    {"CLEAN", "passes=600", Shape::as_run, "loopback", ""},
    {"DEAD", "passes=600,dead=3", Shape::as_run, "loopback", ""},
    {"NOUART", "passes=600,missing=5", Shape::as_run, "loopback", ""},
    {"OPEN", "passes=600,plug=open", Shape::as_run, "loopback", ""},
    {"PAIRSOK", "passes=600,plug=pairs", Shape::as_run, "pairs", "/PLUG:PAIRS"},
    {"MISWIRED", "passes=600,plug=pairs", Shape::as_run, "loopback", "/plug:loopback"},
    {"MAP", "passes=600,plug=1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8", Shape::as_run, "1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8",
     "/PLUG:1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8"},
    {"CUT", "passes=600", Shape::cut, "loopback", ""},
    {"DEEP", "passes=600", Shape::deep, "loopback", ""},
    {"LEFTOVER", "passes=600", Shape::leftovers, "loopback", ""},
    {"TWORUNS", "passes=300", Shape::two_runs, "loopback", ""},
    {"SHORT", "passes=6", Shape::as_run, "loopback", ""},
    {"FULLFIFO", "passes=600", Shape::full_fifo, "loopback", ""},
    {"LOST150", "passes=6000", Shape::lost_burst, "loopback", ""},
    {"FF10", "passes=600", Shape::changed_burst, "loopback", ""},
    {"NOCARD", "card=off", Shape::as_run, "loopback", ""},
};

// gtest names a case by its log.
void PrintTo(const LogCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string make_log(const LogCase& c)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = std::string("clock=virtual,") + c.sim;
    testproc::Result sim = testproc::run(VARNO8_SIM_BINARY, options);
    EXPECT_TRUE(sim.status == 0 || sim.status == 1) << sim.err;
    return shaped(sim.out, c.shape);
}

// ---- What each checker said --------------------------------------------------------

struct ChannelCounts {
    unsigned long sent, received, matched, missing, timeouts, unexpected, in_flight;
    bool operator==(const ChannelCounts& o) const
    {
        return sent == o.sent && received == o.received && matched == o.matched && missing == o.missing &&
               timeouts == o.timeouts && unexpected == o.unexpected && in_flight == o.in_flight;
    }
};

std::ostream& operator<<(std::ostream& out, const ChannelCounts& c)
{
    return out << "{sent " << c.sent << ", received " << c.received << ", matched " << c.matched << ", missing "
               << c.missing << ", t-outs " << c.timeouts << ", unexpected " << c.unexpected << ", in flight "
               << c.in_flight << "}";
}

struct Said {
    int status = -1;
    std::vector<ChannelCounts> rows;  // each run's eight channels, in order
    std::string verdict;              // "PASS", "FAIL", "TOO SHORT"
    std::string text;
};

unsigned long json_number(const std::string& object, const std::string& key)
{
    std::smatch m;
    std::regex pattern("\"" + key + "\": ([0-9]+)");
    if (!std::regex_search(object, m, pattern)) {
        ADD_FAILURE() << "no " << key << " in " << object;
        return 0;
    }
    return std::stoul(m[1]);
}

Said host_check(const std::string& path, const std::string& plug)
{
    testproc::Options options;
    options.args = {"--json", "--no-live", "--plug", plug, path};
    testproc::Result r = testproc::run(VARNO8_CHECK_BINARY, options);
    Said said;
    said.status = r.status;
    said.text = r.out + r.err;
    // Each channel's object: {"channel": N, ... counts ...}.
    std::regex object("\\{\"channel\": [0-9][^{}]*");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), object); it != std::sregex_iterator(); ++it) {
        std::string o = it->str();
        said.rows.push_back({json_number(o, "sent"), json_number(o, "received"), json_number(o, "matched"),
                             json_number(o, "missing"), json_number(o, "timeouts"), json_number(o, "unexpected"),
                             json_number(o, "in_flight")});
    }
    return said;
}

// V8CHECK's table rows and its verdict line, from its report.
void read_report(const std::string& text, Said* said)
{
    said->text = text;
    std::regex row("^ +[1-8] +[-1-8] +[-1-8] +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+)\r?$");
    std::regex verdict("^verdict: ([A-Z ]+[A-Z])");
    for (const std::string& line : lines_of(text)) {
        std::string l = line.substr(0, line.find_last_not_of("\r\n") + 1);
        std::smatch m;
        if (std::regex_match(l, m, row))
            said->rows.push_back({std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4]),
                                  std::stoul(m[5]), std::stoul(m[6]), std::stoul(m[7])});
        else if (std::regex_search(l, m, verdict))
            said->verdict = m[1];
    }
}

std::string runner_drive(const Scratch& scratch)
{
    std::string drive = scratch.file("drive");
    EXPECT_EQ(std::system(("mkdir -p '" + drive + "' && cp '" VARNO8_V8CHECK_COM "' '" VARNO8_COM "' '" + drive + "/'").c_str()), 0);
    return drive;
}

Said runner_check(const std::string& drive, const std::vector<std::string>& args, const std::string& sim = "")
{
    testproc::Options options;
    options.args = {"--drive=" + drive, drive + "/V8CHECK.COM"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env["VARNO8_SIM"] = sim.empty() ? "clock=virtual" : sim;
    testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
    Said said;
    said.status = r.status;
    read_report(r.out, &said);
    said.text = r.out + "\n[stderr]\n" + r.err;
    return said;
}

bool all_zero(const std::vector<ChannelCounts>& rows)
{
    for (const ChannelCounts& c : rows) {
        if (!(c == ChannelCounts{0, 0, 0, 0, 0, 0, 0}))
            return false;
    }
    return true;
}

void expect_same(const Said& host, const Said& dos)
{
    EXPECT_EQ(dos.status, host.status) << "host:\n" << host.text << "\nDOS:\n" << dos.text;
    // V8CHECK leaves out the table of a run without a Tx or Rx line, where
    // varno8-check shows zeros; varno8-check's JSON has the last run's
    // channels, V8CHECK a table for each run.
    std::vector<ChannelCounts> dos_rows = dos.rows;
    if (dos_rows.empty() && all_zero(host.rows))
        dos_rows = host.rows;
    if (dos_rows.size() > host.rows.size() && dos_rows.size() % 8 == 0)
        dos_rows.erase(dos_rows.begin(), dos_rows.end() - (long)host.rows.size());
    EXPECT_EQ(dos_rows, host.rows) << "host:\n" << host.text << "\nDOS:\n" << dos.text;
    const char* word = host.status == 0 ? "PASS" : host.status == 3 ? "TOO SHORT" : "FAIL";
    EXPECT_EQ(dos.verdict, word) << dos.text;
}

std::vector<std::string> dos_args(const LogCase& c)
{
    std::vector<std::string> args;
    if (*c.dos_plug)
        args.push_back(c.dos_plug);
    args.push_back(std::string(c.name) + ".TXT");
    return args;
}

TEST(V8checkUnderTheRunner, EveryLogGetsVarno8ChecksVerdictAndCounts)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const LogCase& c : LOGS) {
        SCOPED_TRACE(c.name);
        std::string path = drive + "/" + c.name + ".TXT";
        std::ofstream(path, std::ios::binary) << make_log(c);
        Said host = host_check(path, c.plug);
        ASSERT_GE(host.status, 0) << host.text;
        if (std::string(c.name) != "NOCARD") {
            EXPECT_EQ(host.rows.size() % 8, 0u) << host.text;
        }
        expect_same(host, runner_check(drive, dos_args(c)));
    }
}

TEST(V8checkUnderTheRunner, TheVerdictsOfTheTableAreTheOnesEachLogCallsFor)
{
    // Not a copy of the host's answers: what each log must give.
    struct Expected {
        const char* name;
        int status;
    };
    const Expected expected[] = {{"CLEAN", 0},   {"DEAD", 1}, {"NOUART", 1},   {"OPEN", 1},    {"PAIRSOK", 0},
                                 {"MISWIRED", 1}, {"MAP", 0},  {"CUT", 0},      {"DEEP", 0},    {"LEFTOVER", 0},
                                 {"TWORUNS", 0}, {"SHORT", 3}, {"NOCARD", 1},  {"FULLFIFO", 0}, {"LOST150", 1},
                                 {"FF10", 1}};
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const LogCase& c : LOGS) {
        SCOPED_TRACE(c.name);
        std::ofstream(drive + "/" + c.name + ".TXT", std::ios::binary) << make_log(c);
        Said dos = runner_check(drive, dos_args(c));
        for (const Expected& e : expected) {
            if (std::string(e.name) == c.name) {
                EXPECT_EQ(dos.status, e.status) << dos.text;
            }
        }
        // A burst costs what it is, and no cascade: the lost letters are
        // missing, the changed bytes unexpected and their letters missing.
        if (std::string(c.name) == "LOST150") {
            ASSERT_GE(dos.rows.size(), 8u) << dos.text;
            EXPECT_EQ(dos.rows[0].missing, 150u) << dos.text;
            EXPECT_EQ(dos.rows[0].unexpected, 0u) << dos.text;
        }
        if (std::string(c.name) == "FF10") {
            ASSERT_GE(dos.rows.size(), 8u) << dos.text;
            EXPECT_EQ(dos.rows[1].missing, 10u) << dos.text;
            EXPECT_EQ(dos.rows[1].unexpected, 10u) << dos.text;
        }
    }
}

// Channel 1 alone, each letter arriving `depth` letters later, in order.
std::string deep_log(int depth)
{
    std::string log = "I/O address: D000   IRQ: 11   Vector: D040\n";
    std::string letters;
    unsigned draw = 11;
    int rx = 0;
    for (int i = 0; i < 2000; i++) {
        draw = draw * 22695477u + 1u;
        letters += (char)('A' + (draw >> 16) % 20);
        log += "Tx channel 1 : TX : " + letters.substr((size_t)i, 1) + "  Count: " + std::to_string(i) + "\n";
        if (i >= depth) {
            log += "Rx channel 1 : RX : " + letters.substr((size_t)rx, 1) + "  Count: " + std::to_string(rx) + "\n";
            rx++;
        }
    }
    return log;
}

TEST(V8checkUnderTheRunner, ARunDeeperThanItFollowsIsSaidSoAndNotFailed)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (int depth : {384, 420}) {
        SCOPED_TRACE(depth);
        std::ofstream(drive + "/DEEP.TXT", std::ios::binary) << deep_log(depth);
        Said dos = runner_check(drive, {"/PLUG:1:1", "DEEP.TXT"});
        EXPECT_EQ(dos.status, 3) << dos.text;
        EXPECT_EQ(dos.verdict, "TOO SHORT") << dos.text;
        EXPECT_NE(dos.text.find("too deep to judge: channel 1's letters came back more than 384 on their way\r\n"
                                "    at once, deeper than this check follows; check the log with varno8-check,\r\n"
                                "    which follows deeper\r\n"),
                  std::string::npos)
            << dos.text;
        // varno8-check follows it, and passes it.
        Said host = host_check(drive + "/DEEP.TXT", "1:1");
        EXPECT_EQ(host.status, 0) << host.text;
    }
    // Within what it follows, it is judged as always.
    std::ofstream(drive + "/DEEP.TXT", std::ios::binary) << deep_log(300);
    EXPECT_EQ(runner_check(drive, {"/PLUG:1:1", "DEEP.TXT"}).status, 0);
}

TEST(V8checkUnderTheRunner, ALogOfManyMegabytesIsReadInPieces)
{
    // 200,000 passes, some 12 MB: far more than a DOS program's 64 KiB.
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    testproc::Options options;
    options.env["VARNO8_SIM"] = "clock=virtual,passes=200000";
    options.timeout_ms = 60000;
    testproc::Result sim = testproc::run(VARNO8_SIM_BINARY, options);
    ASSERT_EQ(sim.status, 0);
    ASSERT_GT(sim.out.size(), 10u * 1000 * 1000);
    std::ofstream(drive + "/BIG.TXT", std::ios::binary) << sim.out;
    Said host = host_check(drive + "/BIG.TXT", "loopback");
    expect_same(host, runner_check(drive, {"BIG.TXT"}));
}

TEST(V8checkUnderTheRunner, BadUsageAndUnreadableFilesAreErrorlevelTwo)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    std::ofstream(drive + "/LOG.TXT") << "";
    struct Case {
        std::vector<std::string> args;
        const char* message;  // in its standard error
    };
    const Case cases[] = {
        {{}, "V8CHECK: no file given"},
        {{"NOSUCH.TXT"}, "V8CHECK: cannot open NOSUCH.TXT: file not found"},
        {{"..\\LOG.TXT"}, "V8CHECK: cannot open ..\\LOG.TXT: path not found"},
        {{"/PLUG:CROSSED", "LOG.TXT"}, "V8CHECK: bad wiring CROSSED: give LOOPBACK, PAIRS, OPEN or a map"},
        {{"/PLUG:1:2,1:3", "LOG.TXT"}, "V8CHECK: bad wiring 1:2,1:3"},
        {{"/PLUG:1:9", "LOG.TXT"}, "V8CHECK: bad wiring 1:9"},
        {{"/PLUG:1:2,", "LOG.TXT"}, "V8CHECK: bad wiring 1:2,"},
        {{"/PLUG:2:1,1:1", "LOG.TXT"}, "V8CHECK: bad wiring 2:1,1:1"},
        {{"/PLUG:AUTO", "LOG.TXT"}, "check the log with varno8-check --plug auto"},
        {{"/X", "LOG.TXT"}, "V8CHECK: unknown switch /X"},
        {{"A.TXT", "B.TXT"}, "V8CHECK: more than one file: B.TXT"},
        {{"/RUN", "LOG.TXT"}, "V8CHECK: /RUN checks VARNO8.COM as it runs, not a file: LOG.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Said said = runner_check(drive, c.args);
        EXPECT_EQ(said.status, 2) << said.text;
        EXPECT_NE(said.text.find(c.message), std::string::npos) << said.text;
        EXPECT_EQ(said.text.find("verdict"), std::string::npos) << "no verdict without a check";
        // Whole on a DOS screen: no line wraps into the next row.
        for (const std::string& line : lines_of(said.text))
            EXPECT_LE(line.find_last_not_of("\r\n") + 1, 79u) << line;
    }
    Said help = runner_check(drive, {"/?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.text.find("V8CHECK file: "), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("/PLUG:PAIRS"), std::string::npos) << help.text;
    for (const std::string& line : lines_of(help.text))
        EXPECT_LE(line.find_last_not_of("\r\n") + 1, 79u) << line;
}

// A message wider than a DOS screen's row ends at its last blank past
// "V8CHECK: " (at column 79 when there is none) and goes on in the next
// row under the first row's text: the runtime's error line, which VARNO8
// and V8DIAG use too.
TEST(V8checkUnderTheRunner, ALongMessageGoesOnUnderItsFirstRowsText)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    const std::string indent(9, ' ');
    const std::string word = "/P" + std::string(76, 'Y');  // no blank in it
    struct Case {
        std::vector<std::string> args;
        std::string rows;  // the first lines of its standard error
    };
    const Case cases[] = {
        {{word},
         "V8CHECK: unknown switch\r\n" + indent + word.substr(0, 70) + "\r\n" + indent + word.substr(70) + "\r\n"},
        {{"A" + std::string(60, 'B') + ".TXT"},
         "V8CHECK: cannot open\r\n" + indent + "A" + std::string(60, 'B') + ".TXT:\r\n" + indent + "file not found\r\n"},
        {{"X.TXT", std::string(40, 'C')},
         "V8CHECK: more than one file: " + std::string(40, 'C') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Said said = runner_check(drive, c.args);
        EXPECT_EQ(said.status, 2) << said.text;
        std::string err = said.text.substr(said.text.find("\n[stderr]\n") + 10);
        EXPECT_EQ(err.substr(0, c.rows.size()), c.rows) << err;
    }
}

// V8CHECK.COM's data has a segment of its own after the code (the linker
// script com-split.ld): read-only data from offset 10h there, loaded from
// the image right after the code, and the start-up's memory check counts
// the code, the data segment's BSS and the stack. The figures are
// printed: the room left for code and for data.
TEST(V8checkUnderTheRunner, ItsDataHasASegmentOfItsOwn)
{
    std::string map = read_file(VARNO8_V8CHECK_MAP);
    std::smatch m;
    auto symbol = [&](const char* name) {
        EXPECT_TRUE(std::regex_search(map, m, std::regex(std::string("0x0000([0-9a-f]{4}) +") + name + " = ")))
            << name;
        return m.empty() ? 0ul : std::stoul(m[1], nullptr, 16);
    };
    const unsigned long code_end = symbol("__code_end"), paragraph = symbol("__data_paragraph");
    const unsigned long bss_end = symbol("__bss_end"), stack_size = symbol("__stack_size");
    ASSERT_TRUE(std::regex_search(map, m, std::regex("\\.rodata +0x0000([0-9a-f]{4}) +0x[0-9a-f]+ load address 0x0000([0-9a-f]{4})")));
    EXPECT_EQ(std::stoul(m[1], nullptr, 16), 0x10u) << "no object at address 0 of the data segment";
    EXPECT_EQ(std::stoul(m[2], nullptr, 16), code_end) << "the data follows the code in the image";
    EXPECT_EQ(paragraph * 16 + 0x10, code_end) << "the data segment's offset 10h is the image's data";
    EXPECT_GT(paragraph, 0u);
    std::printf("code %lu bytes (%lu left of its segment); data segment: %lu bytes with BSS and stack "
                "(%lu left)\n",
                code_end - 0x100, 0x10000 - code_end, bss_end + stack_size, 0xFFFC - bss_end - stack_size);

    // Too little memory for code, data segment and stack: one line and
    // errorlevel 2 before anything else; the figure is the whole need.
    const unsigned long needed = paragraph * 16 + bss_end + stack_size;
    const unsigned long kib = (needed / 1024 - 1) / 4 * 4;
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    testproc::Options options;
    options.args = {"--memory=" + std::to_string(kib), "--drive=" + drive, drive + "/V8CHECK.COM", "/?"};
    testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "VARNO8: not enough memory: needs " + std::to_string((needed + 1023) / 1024) + " KiB, has " +
                         std::to_string(kib) + " KiB\r\n");
}

// The data segment holds read-only data, data, BSS and the stack: the
// deepest the stack goes on the logs that take the most of it (a run that
// ends before the input does, a run with letters lost, /RUN's live view)
// stays above the end of BSS, and within the stack size the program asks
// DOS for (DOS may give no more than that). The figures are printed: they
// say how much room is left.
TEST(V8checkUnderTheRunner, TheStackStaysAboveTheData)
{
    std::string map = read_file(VARNO8_V8CHECK_MAP);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(map, m, std::regex("0x0000([0-9a-f]{4}) +__bss_end = \\.")));
    const unsigned long bss_end = std::stoul(m[1], nullptr, 16);
    ASSERT_TRUE(std::regex_search(map, m, std::regex("0x0000([0-9a-f]{4}) +__stack_size = 0x")));
    const unsigned long stack_size = std::stoul(m[1], nullptr, 16);
    const unsigned long STACK_TOP = 0xFFFC;  // the start-up's, in a full data segment as the runner gives
    const unsigned long MARGIN = 128;
    auto expect_room = [&](const std::string& what, unsigned long lowest) {
        std::printf("%s: lowest SP %04lXh: %lu bytes deep, %lu above BSS's end %04lXh\n", what.c_str(), lowest,
                    STACK_TOP - lowest, lowest - bss_end, bss_end);
        EXPECT_GE(lowest, bss_end + MARGIN) << std::hex << "lowest SP " << lowest << ", BSS ends at " << bss_end;
        EXPECT_LE(STACK_TOP - lowest + MARGIN, stack_size) << what << " goes " << STACK_TOP - lowest << " bytes deep";
    };
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const LogCase& c : LOGS) {
        std::string name = c.name;
        if (name != "TWORUNS" && name != "DEAD" && name != "DEEP" && name != "MISWIRED")
            continue;
        SCOPED_TRACE(name);
        std::ofstream(drive + "/" + name + ".TXT", std::ios::binary) << make_log(c);
        testproc::Options options;
        options.args = {"--stack-report", "--drive=" + drive, drive + "/V8CHECK.COM"};
        std::vector<std::string> args = dos_args(c);
        options.args.insert(options.args.end(), args.begin(), args.end());
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("lowest SP ([0-9A-F]{4})h"))) << r.err;
        expect_room(name, std::stoul(m[1], nullptr, 16));
    }
    // /RUN on a screen: the hook redraws the status area while VARNO8.COM
    // runs, with the core's live view; then the verdict, from the top.
    for (const char* sim : {"clock=virtual,passes=3000", "clock=virtual,passes=3000,dead=2"}) {
        SCOPED_TRACE(sim);
        testproc::Options options;
        options.args = {"--pit=none", "--screen", "--stack-report", "--drive=" + drive, drive + "/V8CHECK.COM", "/RUN"};
        options.env["VARNO8_SIM"] = sim;
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("lowest SP ([0-9A-F]{4})h, while a child ran ([0-9A-F]{4})h")))
            << r.err;
        expect_room(std::string("/RUN ") + sim, std::stoul(m[1], nullptr, 16));
        expect_room(std::string("/RUN ") + sim + ", while VARNO8.COM ran", std::stoul(m[2], nullptr, 16));
    }
}

// ---- The same words -------------------------------------------------------------

// What a report says beside the counts, line by line: the card, lines and
// times, each run's heading, the verdict lines and, under them and under
// the notes' headings, the failures and notes, each a whole line again
// (the lines that go on from it, indented by four spaces, joined to it).
// The verdict of several runs lists no run's failures or notes on DOS,
// which keeps none (each run's are under its table): those are left out
// of both. What V8CHECK says in its own way (how to give a wiring, how to
// get times) is put in varno8-check's words.
std::vector<std::string> words_of(std::string report, bool dos)
{
    namespace cc = varno8::checkcore;
    if (dos) {
        const std::pair<const char*, const char*> fronts[] = {
            {cc::DOS_WORDS.plug_switch, cc::HOST_WORDS.plug_switch},
            {cc::DOS_WORDS.plug_option, cc::HOST_WORDS.plug_option},
            {cc::DOS_WORDS.get_times, cc::HOST_WORDS.get_times},
        };
        for (const auto& f : fronts) {
            for (size_t at; (at = report.find(f.first)) != std::string::npos;)
                report.replace(at, strlen(f.first), f.second);
        }
    }
    std::vector<std::string> said;
    bool joinable = false, listing = false, summary = false;
    for (const std::string& raw : lines_of(report)) {
        std::string line = raw.substr(0, raw.find_last_not_of("\r\n") + 1);
        if (line.compare(0, 4, "    ") == 0) {
            if (joinable)
                said.back() += " " + line.substr(4);
            continue;
        }
        joinable = false;
        if (line.compare(0, 2, "  ") == 0) {
            if (listing && !summary) {
                said.push_back(line);
                joinable = true;
            }
            continue;
        }
        listing = std::regex_match(line, std::regex("(verdict|notes).*"));
        if (listing || std::regex_match(line, std::regex("(card|lines|times|runs|run [0-9]+,).*"))) {
            said.push_back(line);
            joinable = !listing;
        }
        if (line.compare(0, 5, "runs:") == 0)
            summary = true;
    }
    return said;
}

// A report's tables: each table's head and its rows, the total's too, as
// they stand.
std::vector<std::string> tables_of(const std::string& report)
{
    std::vector<std::string> rows;
    bool in_table = false;
    for (const std::string& raw : lines_of(report)) {
        std::string line = raw.substr(0, raw.find_last_not_of("\r\n") + 1);
        if (line == varno8::checkcore::TABLE_HEAD)
            in_table = true;
        else if (in_table && !std::regex_match(line, std::regex(" *([0-9]+|total) .*")))
            in_table = false;
        if (in_table)
            rows.push_back(line);
    }
    return rows;
}

// Another sender's letters among a receiver's unexpected bytes, and the
// wiring they fit, are found by matching every sender at such a receiver:
// 64 lanes, which a .COM has no room for. V8CHECK says those bytes as
// what they are, by value. Of a miswired run both fronts then say the
// same up to what the bytes were.
void unhinted(std::vector<std::string>* host, std::vector<std::string>* dos)
{
    for (auto* said : {host, dos}) {
        std::vector<std::string> kept;
        for (std::string line : *said) {
            if (line.compare(0, 18, "  the letters fit ") == 0)
                continue;
            size_t at = line.find(" unexpected bytes received");
            if (at != std::string::npos)
                line = line.substr(0, at + 26);
            kept.push_back(line);
        }
        *said = kept;
    }
}

// The verdict case table: for each log varno8-check and V8CHECK.COM give
// the same sentences, in the same order under the same headings. A case
// that finds the wiring (auto) is refused by V8CHECK, as it should be.
TEST(V8checkUnderTheRunner, TheVerdictCasesGetVarno8ChecksSentencesAndNotes)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    auto sim_log = [](const char* setting) {
        testproc::Options options;
        options.env["VARNO8_SIM"] = setting;
        testproc::Result sim = testproc::run(VARNO8_SIM_BINARY, options);
        EXPECT_TRUE(sim.status == 0 || sim.status == 1) << sim.err;
        return sim.out;
    };
    const std::string second = sim_log(checkcases::DEAD_SECOND);
    int compared = 0;
    for (const checkcases::VerdictCase& c : checkcases::verdict_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = drive + "/CASE.TXT";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << checkcases::shaped_log(c, sim_log(c.sim), second);
        std::string plug = c.plug;
        std::transform(plug.begin(), plug.end(), plug.begin(), ::toupper);
        Said dos = runner_check(drive, {"/PLUG:" + plug, "CASE.TXT"});
        if (plug == "AUTO") {
            EXPECT_EQ(dos.status, 2) << dos.text;
            EXPECT_NE(dos.text.find("check the log with varno8-check --plug auto"), std::string::npos) << dos.text;
            continue;
        }
        testproc::Options options;
        options.args = {"--no-live", "--plug", c.plug, path};
        testproc::Result host = testproc::run(VARNO8_CHECK_BINARY, options);
        EXPECT_EQ(dos.status, host.status) << host.out << "\nDOS:\n" << dos.text;
        std::vector<std::string> host_words = words_of(host.out, false), dos_words = words_of(dos.text, true);
        if (c.failures & varno8::checkcore::RUN_WIRING)
            unhinted(&host_words, &dos_words);
        EXPECT_EQ(dos_words, host_words) << "host:\n" << host.out << "\nDOS:\n" << dos.text;
        EXPECT_EQ(tables_of(dos.text), tables_of(host.out)) << "host:\n" << host.out << "\nDOS:\n" << dos.text;
        // Not vacuous: a verdict, and for a failure its lines.
        ASSERT_FALSE(host_words.empty()) << host.out;
        if (c.verdict != varno8::checkcore::VERDICT_PASS) {
            EXPECT_TRUE(std::any_of(host_words.begin(), host_words.end(),
                                    [](const std::string& l) { return l.compare(0, 2, "  ") == 0; }))
                << host.out;
        }
        compared++;
    }
    EXPECT_GE(compared, 15);
}

TEST(V8checkUnderTheRunner, TheReportFitsEightyColumns)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const LogCase& c : LOGS) {
        SCOPED_TRACE(c.name);
        std::ofstream(drive + "/" + c.name + ".TXT", std::ios::binary) << make_log(c);
        Said dos = runner_check(drive, dos_args(c));
        for (const std::string& line : lines_of(dos.text))
            EXPECT_LE(line.find_last_not_of("\r\n") + 1, 79u) << line;
    }
}

// Its report to standard output on a disk that fills (the runner's
// --disk-full-after): wherever the disk fills, even at the report's last
// byte, errorlevel 2 and one line that says so; what fits is the report's
// start. A disk with room for all of it takes it all.
TEST(V8checkUnderTheRunner, AReportToAFullDiskIsErrorlevelTwoAndSaysSo)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    testproc::Options sim;
    sim.env["VARNO8_SIM"] = "clock=virtual,passes=300";
    std::ofstream(drive + "/LOG.TXT", std::ios::binary) << testproc::run(VARNO8_SIM_BINARY, sim).out;
    auto v8check = [&](long room) {
        testproc::Options options;
        if (room >= 0)
            options.args.push_back("--disk-full-after=" + std::to_string(room));
        options.args.insert(options.args.end(), {"--drive=" + drive, drive + "/V8CHECK.COM", "LOG.TXT"});
        options.env["VARNO8_SIM"] = "clock=virtual";
        return testproc::run(VARNO8_DOSRUN_BINARY, options);
    };
    testproc::Result whole = v8check(-1);
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const long size = (long)whole.out.size();
    ASSERT_GT(size, 400) << whole.out;
    ASSERT_EQ(whole.out.compare(size - 15, 15, "verdict: PASS\r\n"), 0) << whole.out;
    for (long room : {0L, 1L, size / 2, size - 15, size - 1}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(size) + " bytes");
        testproc::Result full = v8check(room);
        EXPECT_EQ(full.status, 2) << full.err;
        EXPECT_EQ(full.out, whole.out.substr(0, (size_t)room));
        EXPECT_TRUE(std::regex_match(full.err, std::regex("V8CHECK: cannot write standard output: disk full \\([0-9]+ "
                                                          "of [0-9]+ bytes written\\)\r\n")))
            << full.err;
    }
    testproc::Result room = v8check(size);
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_EQ(room.out, whole.out);
    EXPECT_EQ(room.err, "");
}

// A log of two runs (a batch loop appending with >>): each run's table has
// its heading with the lines it holds and its verdict, and a failed run its
// own verdict's lines after it; then the runs counted and the worst of
// them, whichever run it was.
TEST(V8checkUnderTheRunner, ALogOfTwoRunsHeadsEachRun)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    auto sim_log = [](const std::string& setting) {
        testproc::Options options;
        options.env["VARNO8_SIM"] = setting;
        return testproc::run(VARNO8_SIM_BINARY, options).out;
    };
    const std::string clean = sim_log("clock=virtual,passes=300"), dead = sim_log("clock=virtual,passes=200,dead=3");
    struct Case {
        const char* name;
        const std::string &first, &second;
        const char *first_verdict, *second_verdict;
    };
    const Case cases[] = {
        {"the second fails", clean, dead, "PASS", "FAIL"},
        {"the first fails", dead, clean, "FAIL", "PASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t first_lines = lines_of(c.first).size(), all_lines = first_lines + lines_of(c.second).size();
        std::ofstream(drive + "/RUNS.TXT", std::ios::binary | std::ios::trunc) << c.first + c.second;
        Said dos = runner_check(drive, {"RUNS.TXT"});
        EXPECT_EQ(dos.status, 1) << dos.text;
        const std::string plug = "plug: loopback, at most 384 characters in flight per channel";
        std::vector<std::string> wanted = {"run 1, lines 1 to " + std::to_string(first_lines) + ": " + c.first_verdict,
                                           plug};
        if (c.first_verdict == std::string("FAIL"))
            wanted.push_back("verdict of run 1: FAIL");
        wanted.push_back("run 2, lines " + std::to_string(first_lines + 1) + " to " + std::to_string(all_lines) + ": " +
                         c.second_verdict);
        wanted.push_back(plug);
        if (c.second_verdict == std::string("FAIL"))
            wanted.push_back("verdict of run 2: FAIL");
        wanted.push_back("runs: 2 in the log, 1 PASS, 0 TOO SHORT, 1 FAIL (run " +
                         std::string(c.first_verdict == std::string("FAIL") ? "1" : "2") + ")");
        wanted.push_back("verdict: FAIL");
        // Those lines, in that order, each once.
        std::vector<std::string> got;
        for (const std::string& line : lines_of(dos.text)) {
            std::string l = line.substr(0, line.find_last_not_of("\r\n") + 1);
            if (std::find(wanted.begin(), wanted.end(), l) != wanted.end())
                got.push_back(l);
        }
        EXPECT_EQ(got, wanted) << dos.text;
        EXPECT_EQ(dos.rows.size(), 16u) << dos.text;
    }
}

// ---- /RUN ------------------------------------------------------------------------

struct LiveRun {
    int status;
    std::string out, err;
};

// The runner's options, with --pit=none unless they name a PIT.
std::vector<std::string> with_pit(std::vector<std::string> options)
{
    for (const std::string& option : options) {
        if (option.compare(0, 6, "--pit=") == 0)
            return options;
    }
    options.insert(options.begin(), "--pit=none");
    return options;
}

LiveRun live_run(const std::string& drive, const std::string& sim, const std::vector<std::string>& extra = {},
                 const std::vector<std::string>& runner_options = {})
{
    // No PIT unless asked: VARNO8.COM's waits are then the BIOS wait, as
    // exact as varno8-sim's, and its lines the same to the byte.
    testproc::Options options;
    options.args = with_pit(runner_options);
    options.args.push_back("--drive=" + drive);
    options.args.push_back(drive + "/V8CHECK.COM");
    options.args.push_back("/RUN");
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.env["VARNO8_SIM"] = sim;
    testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
    return {r.status, r.out, r.err};
}

std::string varno8_com_output(const std::string& sim, const std::vector<std::string>& runner_options = {})
{
    testproc::Options options;
    options.args = with_pit(runner_options);
    options.args.push_back(VARNO8_COM);
    options.env["VARNO8_SIM"] = sim;
    return testproc::run(VARNO8_DOSRUN_BINARY, options).out;
}

// While a key has paused the exerciser, the status area's title says so
// and that any key goes on (Esc too, which only resumes); with that key
// the running title is back. The runner shows the screen before each key
// read: the exerciser's read of the key that pauses, the pause's read, and
// the read of the Esc that ends the run.
TEST(V8checkRun, WhilePausedTheTitleSaysSoAndThatAnyKeyGoesOn)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const std::string& keys : {std::string("xy\x1b"), std::string("x\x1b\x1b")}) {
        SCOPED_TRACE(keys.substr(0, 2));
        testproc::Options options;
        options.args = {"--pit=none", "--screen-at-keys", "--drive=" + drive, drive + "/V8CHECK.COM", "/RUN"};
        options.env["VARNO8_SIM"] = "clock=virtual";
        options.stdin_data = keys;
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        std::vector<std::string> titles;
        for (const std::string& line : lines_of(r.err)) {
            if (line.compare(0, 14, " V8CHECK /RUN ") == 0)
                titles.push_back(line.substr(0, line.find('\n')));
        }
        ASSERT_EQ(titles.size(), 3u) << r.err;
        const std::regex running(" V8CHECK /RUN   plug: loopback   lines: \\d+   0:00:0\\d   Esc ends the run");
        const std::regex paused(" V8CHECK /RUN   PAUSED at 0:00:0\\d: any key goes on, Esc too   lines: \\d+");
        EXPECT_TRUE(std::regex_match(titles[0], running)) << titles[0];
        EXPECT_TRUE(std::regex_match(titles[1], paused)) << titles[1];
        EXPECT_TRUE(std::regex_match(titles[2], running)) << titles[2];
        EXPECT_NE(r.out.find("verdict: "), std::string::npos) << r.out;
    }
}

TEST(V8checkRun, TheExercisersLinesPassThroughUntouchedAndTheVerdictFollows)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    struct Case {
        const char* sim;
        std::vector<std::string> plug;
        int status;
    };
    const Case cases[] = {
        {"clock=virtual,passes=400", {}, 0},
        {"clock=virtual,passes=400,dead=2", {}, 1},
        {"clock=virtual,passes=400,plug=pairs", {"/PLUG:PAIRS"}, 0},
        {"clock=virtual,passes=400,plug=pairs", {}, 1},
        {"clock=virtual,passes=5", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        LiveRun run = live_run(drive, c.sim, c.plug);
        std::string alone = varno8_com_output(c.sim);
        ASSERT_GT(alone.size(), 0u);
        EXPECT_EQ(run.out.substr(0, alone.size()), alone) << "the exerciser's output, byte for byte";
        EXPECT_EQ(run.status, c.status) << run.out.substr(alone.size()) << run.err;
        // The verdict after the lines is the one a check of the lines gives.
        std::ofstream(drive + "/LINES.TXT", std::ios::binary) << alone;
        std::vector<std::string> args = c.plug;
        args.push_back("LINES.TXT");
        Said file = runner_check(drive, args, c.sim);
        Said live;
        read_report(run.out.substr(alone.size()), &live);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(live.verdict, file.verdict) << run.out.substr(alone.size());
        EXPECT_EQ(live.rows, file.rows);
        EXPECT_EQ(run.err, run.out.substr(alone.size())) << "the verdict on the screen too";
    }
}

TEST(V8checkRun, TheExercisersOwnFailureIsPassedOnWithItsMessage)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    LiveRun no_card = live_run(drive, "clock=virtual,card=off");
    EXPECT_EQ(no_card.status, 1);
    EXPECT_EQ(no_card.out.substr(0, 33), "can not find VARNO 8 port card.\r\n");
    EXPECT_NE(no_card.err.find("VARNO8.COM ended with exit status 1."), std::string::npos) << no_card.err;

    // Standard output that fills up: VARNO8.COM stops with errorlevel 3.
    LiveRun full = live_run(drive, "clock=virtual,passes=400", {}, {"--disk-full-after=2000"});
    EXPECT_EQ(full.status, 3) << full.err;
    EXPECT_NE(full.err.find("VARNO8: cannot write standard output: disk full"), std::string::npos) << full.err;
}

TEST(V8checkRun, CtrlCInTheExerciserEndsBothWithTheVerdictSoFar)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    LiveRun run = live_run(drive, "clock=virtual,passes=1000", {}, {"--break-at=300"});
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("VARNO8.COM was stopped by Ctrl-C: exit status 130."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("verdict: "), std::string::npos) << run.err;
}

TEST(V8checkRun, WithoutVarno8ComBesideItItSaysWhere)
{
    Scratch scratch("varno8-v8check");
    std::string drive = scratch.file("drive");
    EXPECT_EQ(std::system(("mkdir -p '" + drive + "/TOOLS' && cp '" VARNO8_V8CHECK_COM "' '" + drive + "/TOOLS/'").c_str()), 0);
    testproc::Options options;
    options.args = {"--pit=none", "--drive=" + drive, drive + "/TOOLS/V8CHECK.COM", "/RUN"};
    options.env["VARNO8_SIM"] = "clock=virtual,passes=10";
    testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
    EXPECT_EQ(r.status, 2);
    // The runner names the program C:\V8CHECK.COM, so its folder is C:\.
    EXPECT_EQ(r.err, "V8CHECK: cannot start C:\\VARNO8.COM: file not found\r\n");
}

// On a screen (the runner's), /RUN draws the exerciser's lines itself:
// none reach standard output, only the verdict, the one a check of the
// same run's lines gives.
TEST(V8checkRun, OnAScreenTheLinesAreDrawnAndOnlyTheVerdictIsWritten)
{
    Scratch scratch("varno8-v8check");
    std::string drive = runner_drive(scratch);
    for (const char* sim : {"clock=virtual,passes=600", "clock=virtual,passes=600,dead=4"}) {
        SCOPED_TRACE(sim);
        testproc::Options options;
        options.args = {"--pit=none", "--screen", "--drive=" + drive, drive + "/V8CHECK.COM", "/RUN"};
        options.env["VARNO8_SIM"] = sim;
        testproc::Result r = testproc::run(VARNO8_DOSRUN_BINARY, options);
        EXPECT_EQ(r.out.find("Tx channel"), std::string::npos) << r.out;
        std::ofstream(drive + "/LINES.TXT", std::ios::binary) << varno8_com_output(sim);
        Said file = runner_check(drive, {"LINES.TXT"}, sim);
        Said live;
        read_report(r.out, &live);
        live.status = r.status;
        EXPECT_EQ(live.status, file.status) << r.out << r.err;
        EXPECT_EQ(live.verdict, file.verdict) << r.out;
        EXPECT_EQ(live.rows, file.rows) << r.out;
        EXPECT_EQ(r.err, "") << "nothing on standard error: the verdict is on the screen";
    }
}

// Under /RUN only the exerciser's standard output is its lines: what it
// writes to standard error (a message of its own) is shown, never checked.
// The exerciser here is REPLAY.COM under VARNO8.COM's name, writing a
// clean run's lines and, among them, lines to standard error, one of them
// looking like a Tx line; redirected and on a screen. The real VARNO8.COM
// too, when standard output fills and it says so on standard error.
TEST(V8checkRun, AChildsLineOnStandardErrorIsNotCountedAmongTheExercisersLines)
{
    Scratch scratch("varno8-v8check");
    std::string drive = scratch.file("drive");
    ASSERT_EQ(std::system(("mkdir -p '" + drive + "' && cp '" VARNO8_V8CHECK_COM "' '" + drive + "/' && cp '" VARNO8_REPLAY_COM
                           "' '" + drive + "/VARNO8.COM' && touch '" + drive + "/PLAIN.ON'")
                              .c_str()),
              0);
    const std::string log = varno8_com_output("clock=virtual,passes=400");
    std::vector<std::string> lines = lines_of(log);
    ASSERT_GT(lines.size(), 500u);
    std::vector<std::string> with_errors = lines;
    with_errors.insert(with_errors.begin() + 300, "2>Tx channel 1 : TX : A  Count: 200\r\n");
    with_errors.insert(with_errors.begin() + 100, "2>VARNO8: a message of its own\r\n");
    std::ofstream(drive + "/LINES.TXT", std::ios::binary) << joined(with_errors);
    const std::string counted = "lines: " + std::to_string(lines.size()) + " (Tx ";
    for (bool on_screen : {false, true}) {
        SCOPED_TRACE(on_screen ? "on a screen" : "redirected");
        LiveRun run = live_run(drive, "clock=virtual", {}, on_screen ? std::vector<std::string>{"--screen"}
                                                                      : std::vector<std::string>{});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        Said live;
        read_report(run.out, &live);
        EXPECT_EQ(live.verdict, "PASS") << run.out;
        EXPECT_NE(run.out.find(counted), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(", unrecognised 0)"), std::string::npos) << run.out;
        if (!on_screen) {
            EXPECT_EQ(run.out.substr(0, log.size()), log) << "the lines, and no other";
            const std::string shown = "VARNO8: a message of its own\r\nTx channel 1 : TX : A  Count: 200\r\n";
            EXPECT_EQ(run.err.substr(0, shown.size()), shown) << "shown, as it came";
        }
    }

    // VARNO8.COM's own message when its standard output fills: the report
    // counts the whole lines the disk took, and leaves out the one cut short.
    std::string real = runner_drive(scratch);
    LiveRun full = live_run(real, "clock=virtual,passes=400", {}, {"--disk-full-after=2000"});
    EXPECT_EQ(full.status, 3) << full.err;
    EXPECT_NE(full.err.find("VARNO8: cannot write standard output: disk full"), std::string::npos) << full.err;
    ASSERT_GE(full.out.size(), 2000u);
    const std::string took = full.out.substr(0, 2000);
    const long whole = std::count(took.begin(), took.end(), '\n');
    // The report goes to standard error, the screen, when standard output
    // is full.
    EXPECT_NE(full.err.find("lines: " + std::to_string(whole) + " (Tx "), std::string::npos) << full.err;
    EXPECT_NE(full.err.find(", unrecognised 0)"), std::string::npos) << full.err;
}

// ---- DOSBox ------------------------------------------------------------------------

struct DosboxRun {
    std::string out;
    int errorlevel = -1;
};

DosboxRun run_in_dosbox(const Scratch& scratch, const std::vector<std::string>& files,
                        const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {})
{
    testproc::Options options;
    options.env = env;
    options.args = {VARNO8_DOSBOX_RUN, VARNO8_V8CHECK_COM, scratch.path + "/result"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    std::string list;
    for (const std::string& file : files)
        list += file + " ";
    options.env["DOSBOX_FILES"] = list;
    options.env["DOSBOX_TIMEOUT"] = "60";
    options.timeout_ms = 90000;
    testproc::Result r = testproc::run("/bin/bash", options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    DosboxRun run;
    run.out = read_file(scratch.path + "/result/OUT.TXT");
    std::string level = read_file(scratch.path + "/result/ERRORLEVEL");
    if (!level.empty())
        run.errorlevel = std::atoi(level.c_str());
    return run;
}

class V8checkInDosbox : public testing::TestWithParam<LogCase> {};

TEST_P(V8checkInDosbox, TheLogGetsVarno8ChecksVerdictAndCounts)
{
    const LogCase& c = GetParam();
    Scratch scratch("varno8-v8check-dosbox");
    std::string path = scratch.file(std::string(c.name) + ".TXT");
    std::ofstream(path, std::ios::binary) << make_log(c);
    Said host = host_check(path, c.plug);
    DosboxRun run = run_in_dosbox(scratch, {path}, dos_args(c));
    Said dos;
    read_report(run.out, &dos);
    dos.status = run.errorlevel;
    expect_same(host, dos);
}

INSTANTIATE_TEST_SUITE_P(Logs, V8checkInDosbox, testing::ValuesIn(LOGS),
                         [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(V8checkInDosboxRun, NoCardThereTheExercisersMessageAndErrorlevelOne)
{
    Scratch scratch("varno8-v8check-dosbox");
    DosboxRun run = run_in_dosbox(scratch, {VARNO8_COM}, {"/RUN"});
    EXPECT_EQ(run.errorlevel, 1) << run.out;
    EXPECT_EQ(run.out.substr(0, 33), "can not find VARNO 8 port card.\r\n") << run.out;
    EXPECT_NE(run.out.find("  no card: the exerciser printed \"can not find VARNO 8 port card.\" at line 1\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("verdict: FAIL"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("VARNO8.COM ended with exit status 1."), std::string::npos) << run.out;
}

std::vector<std::string> rows_of(const std::string& screen)
{
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(screen))
        rows.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    return rows;
}

TEST(V8checkInDosboxRun, OnTheScreenTheLinesScrollAboveTheStatusAreaAndTheVerdictStays)
{
    // A stand-in VARNO8.COM writes 300 of the exerciser's lines, waits 5
    // ticks before the last so the status area is drawn again, and saves
    // the screen; after the run the screen is saved again.
    Scratch scratch("varno8-v8check-dosbox");
    std::vector<std::string> log = lines_of(make_log(LOGS[0]));
    std::vector<std::string> first(log.begin(), log.begin() + 300);
    std::string lines_path = scratch.file("LINES.TXT");
    std::ofstream(lines_path, std::ios::binary) << joined(first);
    std::string stand_in = scratch.file("stand-in");
    EXPECT_EQ(std::system(("mkdir -p '" + stand_in + "' && cp '" VARNO8_REPLAY_COM "' '" + stand_in + "/VARNO8.COM'").c_str()), 0);
    DosboxRun run = run_in_dosbox(scratch, {stand_in + "/VARNO8.COM", lines_path}, {"/RUN"},
                                  {{"DOSBOX_ON_SCREEN", "1"},
                                   {"DOSBOX_AFTER", "VARNO8 DUMP"},
                                   {"DOSBOX_KEEP", "SCREEN.TXT FINAL.TXT"}});
    EXPECT_EQ(run.errorlevel, 0);
    std::vector<std::string> during = rows_of(read_file(scratch.path + "/result/SCREEN.TXT"));
    std::vector<std::string> after = rows_of(read_file(scratch.path + "/result/FINAL.TXT"));
    ASSERT_EQ(during.size(), 26u) << "the cursor and 25 rows";
    ASSERT_EQ(after.size(), 26u);

    // While it runs: the last 14 lines in the 15-row window, the cursor on
    // the row after them, then the status area with every line counted.
    EXPECT_EQ(during[0], "cursor 14 0");
    for (int row = 0; row < 14; row++)
        EXPECT_EQ(during[1 + row], rows_of(first[300 - 14 + row])[0]) << "row " << row;
    EXPECT_EQ(during[15], "");
    EXPECT_NE(during[16].find("V8CHECK /RUN   plug: loopback   lines: 300"), std::string::npos) << during[16];
    EXPECT_EQ(during[17], "chan  to       sent   received    missing  state");
    // The same lines checked from a file give the counts each row shows.
    Said file;
    {
        Scratch runner("varno8-v8check");
        std::string drive = runner_drive(runner);
        std::ofstream(drive + "/LINES.TXT", std::ios::binary) << joined(first);
        file = runner_check(drive, {"LINES.TXT"});
    }
    ASSERT_EQ(file.rows.size(), 8u) << file.text;
    for (int c = 0; c < 8; c++) {
        char row[80];
        std::snprintf(row, sizeof row, "%4d  %2d %10lu %10lu %10lu  ", c + 1, c + 1, file.rows[c].sent,
                      file.rows[c].received, file.rows[c].missing);
        EXPECT_EQ(during[18 + c].substr(0, std::strlen(row)), row) << during[18 + c];
    }
    // And each state the one varno8-check's live table gives the same
    // lines: the rule and its words are the checker's, for both.
    varno8::check::Checker host(varno8::check::loopback_wiring(), varno8::check::DEFAULT_IN_FLIGHT);
    std::string text = joined(first);
    host.feed(text.data(), text.size());
    std::vector<std::string> table = varno8::check::LiveView(0).frame(host.live(), 0);
    for (int c = 0; c < 8; c++) {
        const size_t STATE_AT = 43;  // after "%4d  %2c %10u %10u %10u  "
        ASSERT_GT(during[18 + c].size(), STATE_AT) << during[18 + c];
        std::string state = during[18 + c].substr(STATE_AT);
        state = state.substr(0, state.find_last_not_of(' ') + 1);
        const std::string& host_row = table[2 + c];
        EXPECT_EQ(host_row.substr(host_row.size() - state.size() - 1), " " + state) << host_row;
        EXPECT_EQ(state, "ok");
    }

    // After it: the status area gone, the verdict under the last lines, the
    // cursor below it.
    std::string screen = read_file(scratch.path + "/result/FINAL.TXT");
    EXPECT_EQ(screen.find("V8CHECK /RUN"), std::string::npos) << screen;
    EXPECT_NE(screen.find(rows_of(first.back())[0] + "\r\nplug: loopback, at most 384 characters in flight per channel\r\n"), std::string::npos) << screen;
    EXPECT_EQ(after[25], "") << screen;
    EXPECT_EQ(after[24], "verdict: PASS") << screen;
    EXPECT_EQ(after[0], "cursor 24 0");
}

TEST(V8checkInDosboxRun, WithoutVarno8ComItSaysSoWithErrorlevelTwo)
{
    Scratch scratch("varno8-v8check-dosbox");
    DosboxRun run = run_in_dosbox(scratch, {}, {"/RUN"});
    EXPECT_EQ(run.errorlevel, 2) << run.out;
    EXPECT_EQ(run.out, "") << "the message is on standard error, the screen";
}

}  // namespace
