// VARNO8.COM and the runtime's check program on a real DOS: DOSBox, headless,
// through scripts/dosbox-run.sh. DOSBox has no card, so VARNO8.COM must
// give the failure message and errorlevel 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/dos_format_cases.h"
#include "support/process.h"

namespace {

using testproc::read_file;
using testproc::Scratch;

struct DosRun {
    std::string out;  // OUT.TXT as DOS wrote it
    int errorlevel = -1;
    std::string log;  // the script's own messages, for failures
};



// Runs the program in DOSBox and records, without checking, what came of
// it: *problem says why the run itself failed, empty when it did not.
DosRun run_in_dosbox_unchecked(const std::string& program, const std::vector<std::string>& args,
                               std::string* problem)
{
    Scratch scratch("varno8-dos-test");
    problem->clear();
    if (scratch.path.empty())
        *problem = "no scratch folder";
    testproc::Options options;
    options.args = {VARNO8_DOSBOX_RUN, program, scratch.path + "/result"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env["DOSBOX_TIMEOUT"] = "60";
    options.timeout_ms = 90000;
    testproc::Result result = testproc::run("/bin/bash", options);
    DosRun run;
    run.log = result.out + result.err;
    if (result.timed_out)
        *problem = "DOSBox did not end in time";
    else if (result.status != 0)
        *problem = "scripts/dosbox-run.sh ended with status " + std::to_string(result.status);
    run.out = read_file(scratch.path + "/result/OUT.TXT");
    std::string level = read_file(scratch.path + "/result/ERRORLEVEL");
    if (!level.empty())
        run.errorlevel = std::atoi(level.c_str());
    return run;
}

DosRun run_in_dosbox(const std::string& program, const std::vector<std::string>& args = {})
{
    std::string problem;
    DosRun run = run_in_dosbox_unchecked(program, args, &problem);
    EXPECT_EQ(problem, "") << run.log;
    return run;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(DosboxVarno8, NoCardGivesTheFailureMessageAndErrorlevelOne)
{
    // Arguments are ignored, so each run must look the same.
    const std::vector<std::vector<std::string>> argument_lists = {{}, {"/X"}, {"/?", "PORT=300"}};
    for (const auto& args : argument_lists) {
        SCOPED_TRACE(testing::Message() << args.size() << " arguments");
        DosRun run = run_in_dosbox(VARNO8_COM, args);
        EXPECT_EQ(run.out, "can not find VARNO 8 port card.\r\n") << run.log;
        EXPECT_EQ(run.errorlevel, 1) << run.log;
    }
}

#ifdef VARNO8_DIAG_COM
// V8DIAG.COM reads its switches from a real DOS's command tail: the usage,
// a bad switch (errorlevel 2, nothing on standard output), and with no
// card the exerciser's own failure line and errorlevel 1, switches or not.
TEST(DosboxV8Diag, SwitchesFromTheCommandTailAndNoCard)
{
    struct Case {
        std::vector<std::string> args;
        int errorlevel;
        std::string out_start;
    };
    const Case cases[] = {
        {{"/?"}, 0, "usage: V8DIAG [/PLUG:WIRING] [/JSON]\r\n"},
        {{"/X"}, 2, ""},
        {{"/PLUG:SEVEN"}, 2, ""},
        {{}, 1, "can not find VARNO 8 port card.\r\n"},
        {{"/plug:pairs", "/json"}, 1, "can not find VARNO 8 port card.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
        DosRun run = run_in_dosbox(VARNO8_DIAG_COM, c.args);
        EXPECT_EQ(run.errorlevel, c.errorlevel) << run.log;
        EXPECT_EQ(run.out.compare(0, c.out_start.size(), c.out_start), 0) << run.out;
        if (c.out_start.empty()) {
            EXPECT_EQ(run.out, "");
        }
        if (c.errorlevel == 1) {
            EXPECT_EQ(run.out, c.out_start);
        }
    }
}
#endif

// The harness itself, on hand-assembled programs: the output file and the
// exact errorlevel must be the program's, not the harness's.
TEST(DosboxHarness, RecordsAnyProgramsOutputAndExactErrorlevel)
{
    struct Case {
        unsigned char exit_code;
        std::string text;
    };
    const Case cases[] = {{42, "hi\r\n"}, {0, "zero\r\n"}, {255, "x"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit code " << int(c.exit_code));
        // mov ah,40h / mov bx,1 / mov cx,len / mov dx,text / int 21h /
        // mov ax,4Cxxh / int 21h / text
        const unsigned text_at = 0x112;
        std::string image = {'\xB4', '\x40', '\xBB', '\x01', '\x00', '\xB9',
                             (char)c.text.size(), '\x00', '\xBA', (char)(text_at & 0xFF), (char)(text_at >> 8),
                             '\xCD', '\x21', '\xB8', (char)c.exit_code, '\x4C', '\xCD', '\x21'};
        ASSERT_EQ(image.size(), text_at - 0x100);
        image += c.text;
        Scratch scratch("varno8-dos-test");
        std::string program = scratch.path + "/TINY.COM";
        std::ofstream(program, std::ios::binary) << image;
        DosRun run = run_in_dosbox(program);
        EXPECT_EQ(run.out, c.text) << run.log;
        EXPECT_EQ(run.errorlevel, c.exit_code) << run.log;
    }
}

// RTCHECK.COM is run once; each test below reads its part of the output.
// The run is checked in SetUp, not in SetUpTestSuite: GoogleTest skips
// every test of a suite whose SetUpTestSuite failed, and ctest counts a
// skipped test as no failure, so a run that DOSBox broke would pass.
class DosboxRuntime : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        check_problem_ = new std::string;
        check_ = new DosRun(run_in_dosbox_unchecked(VARNO8_DOS_CHECK_COM, {}, check_problem_));
    }
    static void TearDownTestSuite()
    {
        delete check_;
        check_ = nullptr;
        delete check_problem_;
        check_problem_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(*check_problem_, "") << check_->log;
        ASSERT_EQ(check_->errorlevel, 42) << "RTCHECK.COM did not reach its end\n" << check_->out << check_->log;
    }

    // The output after the line holding `after` (from the start when it is
    // empty) up to where `before` begins; empty if either is missing.
    static std::string section(const std::string& after, const std::string& before)
    {
        const std::string& out = check_->out;
        size_t start = after.empty() ? 0 : out.find(after);
        if (start == std::string::npos)
            return "";
        if (!after.empty())
            start = out.find('\n', start) + 1;
        size_t end = out.find(before, start);
        if (end == std::string::npos)
            return "";
        return out.substr(start, end - start);
    }

    // The rest of the line that starts with key; empty if there is none.
    static std::string line_value(const std::string& key)
    {
        const std::string& out = check_->out;
        size_t at = out.find("\n" + key);
        if (at == std::string::npos)
            return "";
        at += 1 + key.size();
        return out.substr(at, out.find('\r', at) - at);
    }

    static DosRun* check_;
    static std::string* check_problem_;
};

DosRun* DosboxRuntime::check_ = nullptr;
std::string* DosboxRuntime::check_problem_ = nullptr;

__attribute__((format(printf, 2, 3))) void expect_case(std::string* expected, const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    int count = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    *expected += with_crlf(std::string(buffer) + "|" + std::to_string(count) + "\n");
}

TEST_F(DosboxRuntime, ExitsWithMainsValue)
{
    EXPECT_EQ(check_->errorlevel, 42) << check_->log;
    EXPECT_NE(check_->out.find("== end\r\n"), std::string::npos) << check_->out;
}

TEST_F(DosboxRuntime, PrintfWritesWhatTheHostPrintfWouldWithCrLf)
{
    std::string expected;
#define VARNO8_EXPECT_CASE(fmt, ...) expect_case(&expected, fmt, __VA_ARGS__);
#define VARNO8_EXPECT_PLAIN_CASE(fmt) expect_case(&expected, fmt);
    VARNO8_FORMAT_CASES(VARNO8_EXPECT_CASE)
    VARNO8_FORMAT_PLAIN_CASES(VARNO8_EXPECT_PLAIN_CASE)
    EXPECT_EQ(section("", "== end of format cases\r\n"), expected) << check_->log;
}

TEST_F(DosboxRuntime, Int86PassesRegistersCarryAndInterruptNumber)
{
    EXPECT_EQ(line_value("int86 21h/19h: "),
              "ax=1902 bx=1234 cx=5678 dx=9ABC si=DEF0 di=0FED cflag=0 carry-in-flags=0 ret=1902");
    EXPECT_EQ(line_value("int86 21h/3Dh: "), "ax=0002 cflag=1 carry-in-flags=1 ret=0002");
    // 640 KiB of conventional memory; the input block is left alone.
    EXPECT_EQ(line_value("int86 12h: "), "ax=0280 ret=0280 in.ax=0000 in.cflag=7777");
    EXPECT_EQ(line_value("int86 21h again: "), "ax=1902");
}

TEST_F(DosboxRuntime, KbhitAndGetchGoThroughDosConsoleInput)
{
    EXPECT_EQ(line_value("kbhit: "), "0");
    // AL = 0: the BIOS took each key into its buffer.
    EXPECT_EQ(line_value("stuffed 1E61: "), "al=0");
    EXPECT_EQ(line_value("stuffed 3B00: "), "al=0");
    EXPECT_EQ(line_value("stuffed 011B: "), "al=0");
    EXPECT_EQ(line_value("kbhit with keys: "), "1");
    // 'a'; F1 as 0 and then its scan code 59; Esc.
    EXPECT_EQ(line_value("getch: "), "97 0 59 27");
    EXPECT_EQ(line_value("kbhit after reading: "), "0");
}

TEST_F(DosboxRuntime, DelayWaitsThroughThePitOrTheBios)
{
    // DOSBox's PIT counts, so the start-up chose it; the check then times
    // the BIOS wait too.
    EXPECT_EQ(line_value("delay chosen: "), "method=2");
    EXPECT_EQ(line_value("delay bios: "), "method=1");
    // 360 ms is six whole 54.9 ms ticks and a half: 6, or 7 for a wait a
    // good 20 ms too long. DOSBox's BIOS wait can end a millisecond early.
    for (const char* key : {"delay chosen ticks: ", "delay bios ticks: "}) {
        SCOPED_TRACE(key);
        std::string value = line_value(key);
        ASSERT_FALSE(value.empty()) << check_->out;
        int ticks = std::atoi(value.c_str());
        EXPECT_GE(ticks, 6);
        EXPECT_LE(ticks, 7);
    }
}

// One timing report line of RTCHECK: "delay WORDS: method=M found=SS
// set=SS ticks=T".
struct Timing {
    int method = -1;
    unsigned found = 0, set = 0;
    long ticks = -1;
};

bool parse_timing(const std::string& out, const std::string& words, Timing* timing)
{
    std::string key = "delay" + (words.empty() ? "" : " " + words) + ": ";
    size_t at = out.find("\n" + key);
    if (at == std::string::npos && out.compare(0, key.size(), key) == 0)
        at = 0;
    else if (at != std::string::npos)
        at += 1;
    else
        return false;
    return std::sscanf(out.c_str() + at + key.size(), "method=%d found=%x set=%x ticks=%ld", &timing->method,
                       &timing->found, &timing->set, &timing->ticks) == 4;
}

TEST(DosboxTiming, AThousandOneMillisecondDelaysTakeOneSecondHoweverTheTimerIsSet)
{
    // Channel 0 as DOSBox's BIOS left it (mode 3) and in mode 2, each with
    // INT 15h AH=86h there and hidden; then the BIOS wait itself.
    struct Case {
        std::string words;
        int method;
        int mode;  // the mode channel 0 counts in during the run
    };
    const Case cases[] = {
        {"", 2, 3},
        {"MODE2", 2, 2},
        {"NOBIOS", 2, 3},
        {"NOBIOS MODE2", 2, 2},
        {"BIOSWAIT", 1, 3},
        {"BIOSWAIT NOBIOS", 3, 3},
    };
    std::vector<std::string> tail;
    for (const Case& c : cases) {
        tail.push_back("TIME");
        if (!c.words.empty())
            tail.push_back(c.words);
    }
    DosRun run = run_in_dosbox(VARNO8_DOS_CHECK_COM, tail);
    EXPECT_EQ(run.errorlevel, 42) << run.log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Timing timing;
        ASSERT_TRUE(parse_timing(run.out, c.words, &timing)) << run.out;
        EXPECT_EQ(timing.method, c.method);
        EXPECT_EQ((timing.set >> 1) & 3, (unsigned)c.mode) << "the read-back status shows the mode";
        if (c.method == 2) {
            // One second is 18.2 ticks.
            EXPECT_GE(timing.ticks, 17);
            EXPECT_LE(timing.ticks, 20);
        } else if (c.method == 1) {
            // The BIOS wait runs from the RTC's 1024 Hz: about 2 ms for 1,
            // never less than asked.
            EXPECT_GE(timing.ticks, 18);
        } else {
            EXPECT_LE(timing.ticks, 1) << "with no timer at all delay() does not wait";
        }
    }
}

// Also in RTSPLIT.COM, whose handler finds its data through the word the
// start-up left in the code segment.
TEST(DosboxBreak, CtrlCEndsTheRunWithErrorlevel130)
{
    for (const char* program : {VARNO8_DOS_CHECK_COM, VARNO8_DOS_SPLIT_CHECK_COM}) {
        SCOPED_TRACE(program);
        DosRun run = run_in_dosbox(program, {"BREAK"});
        EXPECT_EQ(run.errorlevel, 130) << run.log;
        EXPECT_EQ(run.out.rfind("break: stuffed al=0\r\n", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("break: not taken"), std::string::npos) << run.out;
    }
}

// On a real DOS's memory: RTSPLIT.COM's data segment apart from its code,
// its ballast (more than one segment leaves beside the code) whole.
TEST(DosboxSplit, TheDataSegmentIsApartAndHoldsItsBallast)
{
    DosRun run = run_in_dosbox(VARNO8_DOS_SPLIT_CHECK_COM, {"SPLIT"});
    EXPECT_EQ(run.errorlevel, 42) << run.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("split: data segment at PSP\\+([0-9]+) paragraphs \\(linked ([0-9]+)\\)")))
        << run.out;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NE(m[1], "0");
    EXPECT_NE(run.out.find("split: 57344 bytes of ballast, 0 wrong\r\n"), std::string::npos) << run.out;
}

}  // namespace
