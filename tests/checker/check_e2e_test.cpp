// varno8-check on deterministic varno8-sim runs, in-process on the captured
// output and through the real binary; and the binary's own edges: input
// files, options and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/check_fixtures.h"
#include "programs/varno8-check/live_view.h"
#include "support/process.h"

namespace {

using namespace varno8::check;
using checkfix::check;
using checkfix::Checked;
using checkfix::unwrapped;

// Both paths are build-time macros, so the tests run the binaries of the build they belong to. SIM
// prints a log and CHECK judges one.
const char* const SIM = VARNO8_SIM_BINARY;
const char* const CHECK = VARNO8_CHECK_BINARY;

// The first line of a simulator run at its default settings. sim_output compares it byte for byte,
// line feed included; a setting that moves the card's I/O address must hand in its own line.
const std::string DEFAULT_REPORT = "I/O address: D000   IRQ: 11   Vector: D040\n";

// Runs the simulator with the setting in its VARNO8_SIM variable and returns its standard output
// as the log. The checks are EXPECT_ and not ASSERT_, as ASSERT_ needs a function returning void;
// a failed one marks the test failed, yet the output still goes back to the caller. substr from 0
// cannot throw, so an output shorter than the report line shows as a plain mismatch.
std::string sim_output(const std::string& setting, const std::string& report = DEFAULT_REPORT)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    testproc::Result r = testproc::run(SIM, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, report.size()), report);
    return r.out;
}

// Runs the real checker to its end. The input goes to its standard input, so a test can either
// name a file in args or hand the log over here; the exit status, standard output and standard
// error come back separately.
testproc::Result run_check(const std::vector<std::string>& args, const std::string& input = "")
{
    testproc::Options options;
    options.args = args;
    options.stdin_data = input;
    return testproc::run(CHECK, options);
}

// A file in the temporary directory, removed at the end of the test.
struct TempFile {
    // Removed by the destructor, so a TempFile must outlive the runs that read it and must not be
    // copied: the first copy to go would delete the file under the other.
    std::string path;
    explicit TempFile(const std::string& contents)
    {
        // mkstemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/varno8-check-test-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        // One write is expected to take the whole contents; a short one fails the test here
        // instead of leaving a cut log to be judged.
        EXPECT_EQ(write(fd, contents.data(), contents.size()), (ssize_t)contents.size());
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

// Each pass of the simulator sends one letter, so this is also the number of Tx lines and of
// letters sent over the eight channels together. The loopback test relies on that.
const int PASSES = 3000;
// The start of a setting; tests append their own parts with a leading comma, as in
// "clock=virtual,passes=3000,dead=3".
const std::string VIRTUAL = "clock=virtual,passes=" + std::to_string(PASSES);

// Takes the channel counted from 0 and names it from 1 in the trace. Requiring some letters sent
// keeps an idle channel from passing for a clean one, and matched equal to received leaves no byte
// that is a leftover or unexplained. Letters still in flight are allowed, since a run may stop
// before their Rx lines are printed.
void expect_clean(const Checked& c, int channel)
{
    SCOPED_TRACE("channel " + std::to_string(channel + 1));
    const ChannelResult& ch = c.result.channels[channel];
    EXPECT_GT(ch.sent, 0u);
    EXPECT_EQ(ch.missing, 0u);
    EXPECT_EQ(ch.unexpected, 0u);
    EXPECT_EQ(ch.matched, ch.received);
}

TEST(CheckSimRuns, LoopbackIsCleanAndPasses)
{
    const std::string log = sim_output(VIRTUAL + ",plug=loopback");
    Checked c = check(log, "loopback");
    EXPECT_TRUE(c.result.passed()) << c.text;
    EXPECT_TRUE(c.warnings.empty());
    // One Tx line to a pass, so a line the checker failed to recognise would show here even if the
    // verdict still came out as a pass.
    EXPECT_EQ(c.result.tx_lines, (uint64_t)PASSES);
    uint64_t sent = 0, matched = 0;
    for (int ch = 0; ch < CHANNELS; ch++) {
        expect_clean(c, ch);
        const ChannelResult& r = c.result.channels[ch];
        // With nothing missing, a letter sent is either matched or in flight. Together with the
        // sums below this accounts for the 3000 letters: at least 3000 - 16 = 2984 of them must
        // have come back.
        EXPECT_EQ(r.sent, r.matched + r.in_flight);
        sent += r.sent;
        matched += r.matched;
    }
    EXPECT_EQ(sent, (uint64_t)PASSES);
    EXPECT_GE(matched, (uint64_t)PASSES - 8 * 2);  // only the last one or two per channel still on the way

    // The same through the real binary, from a file and from a pipe (whose
    // lines come all at once, so they carry no usable times).
    TempFile file(log);
    // No --plug is given here, yet the output must equal the in-process report made for loopback,
    // so this also pins loopback as the binary's default wiring.
    testproc::Result from_file = run_check({file.path});
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_file.out, c.text);
    testproc::Result piped = run_check({"--plug", "loopback"}, log);
    EXPECT_EQ(piped.status, 0) << piped.out << piped.err;
    EXPECT_EQ(piped.err, "");
    // The piped report may differ from the file's in the line about times and nowhere else, so the
    // expected text is built by swapping that one line. The ASSERT_ on find has to come first:
    // replace throws when given npos as its position.
    std::string from_pipe = c.text;
    const std::string no_times = "times: none, read from a file\n";
    ASSERT_NE(from_pipe.find(no_times), std::string::npos);
    from_pipe.replace(from_pipe.find(no_times), no_times.size(),
                      "times: none usable, the lines came faster than an exerciser prints them\n");
    EXPECT_EQ(piped.out, from_pipe);
}

TEST(CheckSimRuns, ADeadChannelNeverPassesEvenInAShortRun)
{
    // A hundred passes send only a handful of letters on channel 3: they
    // may still be on their way, but the run is no pass. Three hundred are
    // more than can be: all but the last few are lost, while every other
    // channel's letters come back within a pass or two.
    Checked short_run = check(sim_output("clock=virtual,passes=100,dead=3"), "loopback");
    // Not passed covers both a failure and a run too short to judge, and the test does not say
    // which for a hundred passes. The 300-pass run below has to be a definite failure.
    EXPECT_FALSE(short_run.result.passed()) << short_run.text;
    EXPECT_EQ(short_run.result.channels[2].received, 0u);
    Checked c = check(sim_output("clock=virtual,passes=300,dead=3"), "loopback");
    EXPECT_EQ(c.result.verdict, varno8::check::Verdict::fail) << c.text;
    const ChannelResult& dead = c.result.channels[2];
    EXPECT_EQ(dead.received, 0u);
    EXPECT_GT(dead.missing, 0u);
    // An upper bound on what the checker may still excuse as being on its way when the log ends.
    // Letters older than that must be counted missing, and as none was matched, missing and in
    // flight together must give the number sent.
    EXPECT_LE(dead.in_flight, (uint64_t)varno8::checkcore::TAIL_MIN + 2 * 3);
    EXPECT_EQ(dead.missing + dead.in_flight, dead.sent);
}

TEST(CheckSimRuns, DeadChannelFailsWithItsCharactersMissing)
{
    const std::string log = sim_output(VIRTUAL + ",dead=3");
    Checked c = check(log, "loopback");
    EXPECT_FALSE(c.result.passed());
    const ChannelResult& dead = c.result.channels[2];
    // Guards the checks below: had the run sent no more than TAIL_MIN letters here, they could all
    // be in flight and the missing count would show nothing.
    EXPECT_GT(dead.sent, (uint64_t)varno8::checkcore::TAIL_MIN);
    EXPECT_EQ(dead.received, 0u);
    EXPECT_LE(dead.in_flight, (uint64_t)varno8::checkcore::TAIL_MIN + 2 * 3) << c.text;
    EXPECT_EQ(dead.missing, dead.sent - dead.in_flight) << c.text;
    for (int ch : {0, 1, 3, 4, 5, 6, 7})
        expect_clean(c, ch);
    // One failure in all: the dead channel's loss must not spill into lines about the seven
    // others. The ASSERT_ also protects the index into failures that follows.
    ASSERT_EQ(c.result.failures.size(), 1u) << c.text;
    EXPECT_EQ(c.result.failures[0], "channel 3: " + std::to_string(dead.missing) +
                                        " characters sent but never arrived at channel 3 (the transmitter, the plug, "
                                        "the cable or the far receiver: no times to tell which)");

    // The same log through the binary as JSON. The searched text holds several fields in a row, so
    // it pins their order and spacing as well as the values.
    testproc::Result r = run_check({"--plug", "loopback", "--json"}, log);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"verdict\": \"fail\""), std::string::npos);
    EXPECT_NE(r.out.find("{\"channel\": 3, \"sends_to\": 3, \"receives_from\": 3, \"sent\": " +
                         std::to_string(dead.sent) + ", \"received\": 0, \"matched\": 0, \"missing\": " +
                         std::to_string(dead.missing)),
              std::string::npos)
        << r.out;
}

TEST(CheckSimRuns, PairsPassAsPairsAndFailAsLoopback)
{
    const std::string log = sim_output(VIRTUAL + ",plug=pairs");
    Checked pairs = check(log, "pairs");
    EXPECT_TRUE(pairs.result.passed()) << pairs.text;
    for (int ch = 0; ch < CHANNELS; ch++)
        expect_clean(pairs, ch);
    // The map spells out what the name pairs means, 1 with 2, 3 with 4 and so on, and the two
    // forms must judge the log alike.
    Checked map = check(log, "1:2,2:1,3:4,4:3,5:6,6:5,7:8,8:7");
    EXPECT_TRUE(map.result.passed()) << map.text;

    // Judged against the wrong plug, a crossed pair goes wrong at both ends: channel 1's letters
    // never reach channel 1, so they are missing, and what channel 1 receives was sent by channel
    // 2, so it is unexpected.
    Checked loopback = check(log, "loopback");
    EXPECT_FALSE(loopback.result.passed());
    for (int ch = 0; ch < CHANNELS; ch++) {
        EXPECT_GT(loopback.result.channels[ch].unexpected, 0u) << "channel " << ch + 1;
        EXPECT_GT(loopback.result.channels[ch].missing, 0u) << "channel " << ch + 1;
    }

    // The two spellings, --plug=NAME and --plug NAME, are both used here, with exit status 0 for a
    // pass and 1 for a failure.
    EXPECT_EQ(run_check({"--plug=pairs"}, log).status, 0);
    EXPECT_EQ(run_check({"--plug", "loopback"}, log).status, 1);
}

TEST(CheckSimRuns, MissingUartShowsUnexpectedBytes)
{
    const std::string log = sim_output(VIRTUAL + ",missing=5");
    // Makes sure the simulator really printed the raw byte 0xFF, without which the counts below
    // would test something else. The space after \xff matters: a hex escape swallows any hex digit
    // that follows it, and Count begins with one.
    ASSERT_NE(log.find("Rx channel 5 : RX : \xff  Count: "), std::string::npos);
    Checked c = check(log, "loopback");
    EXPECT_FALSE(c.result.passed());
    const ChannelResult& ch5 = c.result.channels[4];
    EXPECT_GT(ch5.unexpected, 0u);
    EXPECT_EQ(ch5.matched, 0u);
    // Received equal to unexpected means none of the 0xFF bytes was excused as left over from an
    // earlier run, not even those at the receiver's head.
    EXPECT_EQ(ch5.received, ch5.unexpected);
    EXPECT_GT(ch5.missing, 0u);  // what it sent went nowhere
    for (int ch : {0, 1, 2, 3, 5, 6, 7})
        expect_clean(c, ch);
    EXPECT_EQ(ch5.unexpected_bytes[0xFF], ch5.unexpected) << "every byte from a missing UART is 0xFF";
    EXPECT_NE(unwrapped(c.text).find("  channel 5: " + std::to_string(ch5.unexpected) +
                          " unexpected bytes received, all 0xFF: no UART answering at those ports (a wrong I/O base, "
                          "I/O decoding off, a missing UART)\n"),
              std::string::npos)
        << c.text;
}

// The offset just past the n-th line feed.
size_t after_lines(const std::string& log, int n)
{
    // Line k, counted from 1, therefore starts at after_lines(log, k - 1), and n = 0 gives the
    // start of the log. The log must have at least n line feeds: find would otherwise return npos,
    // and npos + 1 is 0, which starts the walk again from the top.
    size_t at = 0;
    for (int i = 0; i < n; i++)
        at = log.find('\n', at) + 1;
    return at;
}

TEST(CheckBinary, DroppedDuplicatedAndUnknownLinesThroughTheBinary)
{
    std::string log;
    generate_log(&log, 40);
    // Line 11 (Tx count 5) goes, so line 12 shows count 6; a stray line
    // lands as line 20 and line 30 (Rx count 13) is printed twice.
    size_t start = after_lines(log, 10), end = after_lines(log, 11);
    // Checked before erasing, so a change in the generated log shows up here and not as a puzzling
    // mismatch in the messages further down.
    ASSERT_EQ(log.substr(start, end - start), "Tx channel 3 : TX : I  Count: 5\n");
    log.erase(start, end - start);
    log.insert(after_lines(log, 19), "stray text\n");
    start = after_lines(log, 29);
    end = after_lines(log, 30);
    ASSERT_EQ(log.substr(end - 10, 10), "Count: 13\n");
    log.insert(end, log.substr(start, end - start));
    testproc::Result r = run_check({}, log);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varno8-check: warning: line 20: not a report, Tx or Rx line\n");
    EXPECT_NE(r.out.find("  line 12: Tx count 6, expected 5: 1 Tx line dropped before it\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  line 31: Rx count 13 repeated: a duplicated line, left out\n"), std::string::npos)
        << r.out;
    // Two, not three: the gap before Tx count 6 and the repeated Rx count are counted together,
    // while the stray text is an unrecognised line and has its own warning on standard error.
    EXPECT_NE(unwrapped(r.out).find("  2 dropped, duplicated or reordered lines, the first at line 12 (Tx count 6, "
                                    "expected 5)\n"),
              std::string::npos)
        << r.out;
}

TEST(CheckBinary, CrLfLogsPass)
{
    GeneratorOptions dos;
    // Lines end in a carriage return and a line feed, and the lone "-" in the arguments below
    // names standard input. The count of unrecognised lines must stay 0, so the carriage return
    // may not spoil the match of a line.
    dos.dos_line_ends = true;
    dos.wiring = varno8::wiring_pairs();
    std::string log;
    generate_log(&log, 2000, dos);
    testproc::Result r = run_check({"--plug", "pairs", "-"}, log);
    EXPECT_EQ(r.status, 0) << r.out;
    // The three counts add up to 1999; the report line is the one that makes it 2000.
    EXPECT_NE(r.out.find("lines: 2000 (Tx 1000, Rx 999, unrecognised 0)"), std::string::npos) << r.out;
}

TEST(CheckBinary, AFileOnStandardInputIsCheckedFromWhereItStands)
{
    // The shell has read the report line; the checker takes the rest.
    std::string log;
    generate_log(&log, 2000);
    TempFile file(log);
    testproc::Options options;
    // With sh -c the word after the script is $0 and the next is $1, so CHECK is what exec runs
    // and the file is the redirected input. read leaves the shared file offset just past the first
    // line, and exec hands the same descriptor to the checker, which must go on from there and not
    // rewind.
    options.args = {"-c", "{ read -r report; exec \"$0\"; } < \"$1\"", CHECK, file.path};
    testproc::Result r = testproc::run("/bin/sh", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("card: no report line, the log starts with the run (Tx count 0)\n"), std::string::npos)
        << r.out;
    // One line fewer than the log has, as the report line was taken by the shell; the Tx and Rx
    // counts are the same as for the whole log.
    EXPECT_NE(r.out.find("lines: 1999 (Tx 1000, Rx 999, unrecognised 0)\n"), std::string::npos) << r.out;
}

TEST(CheckBinary, ReportAndSaveFilesAreReplacedButNeverTheInput)
{
    std::string log;
    generate_log(&log, 2000);  // long enough to be judged
    TempFile input(log);
    TempFile old_report("an earlier verdict, longer than the new one would need to be to cover it all\n");
    // The input named as either file: refused before anything is opened.
    for (const char* option : {"--report", "--save"}) {
        SCOPED_TRACE(option);
        // The first input.path is the option's value and the second is the file to check. Opening
        // it for writing would have emptied the log before a line was read, so the refusal is
        // tested together with the contents being unchanged.
        testproc::Result r = run_check({option, input.path, input.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "varno8-check: " + std::string(option) + " " + input.path +
                             ": that is the input; give another file\n");
        EXPECT_EQ(testproc::read_file(input.path), log) << "the input is left as it was";
    }
    // An existing report is replaced, as a shell's > would, with what
    // standard output gets (JSON too).
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"--report", old_report.path, input.path};
        if (json)
            args.insert(args.begin(), "--json");
        testproc::Result r = run_check(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing the whole file catches a tail of the old report left behind a new one written
        // over it. The second round replaces the text report that the first round wrote.
        EXPECT_EQ(testproc::read_file(old_report.path), r.out);
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with the text. The same idiom is used in other tests here.
        EXPECT_EQ(r.out.rfind(json ? "{\n  \"verdict\": \"pass\"" : "plug: loopback", 0), 0u) << r.out;
    }
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    // Names beginning with a dot are kept, apart from the folder's own two entries, so a hidden
    // temporary file left by the checker is seen. A folder that cannot be opened gives an empty
    // list, and readdir promises no order, hence the sort.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, ".."))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::string& path, const std::string& contents)
{
    // The stream is a temporary, closed at the end of this statement, so the contents are in the
    // file before a test starts the checker on it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << contents;
}

TEST(CheckBinary, ReportAndSaveAreTwoFilesWhateverTheNames)
{
    // Two names for one file, however they get there: refused before
    // anything is written, both left as they were, nothing made.
    struct Case {
        const char* what;
        std::vector<std::string> links;  // "N -> T" a symbolic link N to T, "N => T" a hard link, made first
        std::string report, save;
    };
    const Case cases[] = {
        {"the same file by another path", {}, "F", "./F"},
        {"a hard link", {"G => F"}, "F", "G"},
        {"a link to the report", {"L -> F"}, "F", "L"},
        {"the report by a link", {"L -> F"}, "L", "F"},
        {"both by links", {"L -> F", "M -> F"}, "L", "M"},
        {"a new file by another path", {}, "new", "./new"},
        {"a link to nowhere, where the report goes", {"D -> new"}, "new", "D"},
        {"a link to nowhere, and the report by a link there", {"D -> new", "E -> new"}, "E", "D"},
    };
    std::string log;
    generate_log(&log, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testproc::Scratch scratch("varno8-check-files");
        write_file(scratch.file("run.log"), log);
        write_file(scratch.file("F"), "the report of an earlier run\n");
        for (const std::string& link : c.links) {
            // The notation has fixed columns: the link's name is character 0, the arrow's first
            // sign is character 2 and the target starts at character 5. "G => F" gives name G,
            // sign '=' and target F, so names of links must stay one letter long.
            std::string name = link.substr(0, 1), target = link.substr(5);
            // The local variable link hides the system call of that name, hence ::link. A hard
            // link needs a full path to an existing file; the symbolic link stores the bare
            // target, which is resolved in the scratch folder and may not exist, as in "D -> new".
            if (link[2] == '=')
                ASSERT_EQ(::link(scratch.file(target).c_str(), scratch.file(name).c_str()), 0);
            else
                ASSERT_EQ(symlink(target.c_str(), scratch.file(name).c_str()), 0);
        }
        // Taken after the links are made, so the comparison at the end shows only what the checker
        // added. In the cases with "new" it proves that no such file was created before the
        // refusal.
        std::vector<std::string> before = names_in(scratch.path);
        testproc::Result r = run_check({"--report", scratch.file(c.report), "--save", scratch.file(c.save),
                                        scratch.file("run.log")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varno8-check: --report " + scratch.file(c.report) + " and --save " + scratch.file(c.save) +
                             " are the same file; give two files\n");
        EXPECT_EQ(testproc::read_file(scratch.file("F")), "the report of an earlier run\n");
        EXPECT_EQ(names_in(scratch.path), before);
    }
    // Two files that only look alike are two files; the null device may
    // take both.
    testproc::Scratch scratch("varno8-check-files");
    write_file(scratch.file("run.log"), log);
    ASSERT_EQ(mkdir(scratch.file("sub").c_str(), 0777), 0);
    // Both files are called F but lie in different folders, so comparing last names alone would
    // wrongly refuse them. Each must then hold its own kind of output: the report what standard
    // output got, the other the recording.
    testproc::Result two = run_check({"--report", scratch.file("F"), "--save", scratch.file("sub/F"),
                                      scratch.file("run.log")});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(testproc::read_file(scratch.file("F")), two.out);
    EXPECT_EQ(testproc::read_file(scratch.file("sub/F")).rfind("varno8-check recording 1:", 0), 0u);
    testproc::Result null = run_check({"--report", "/dev/null", "--save", "/dev/./null", scratch.file("run.log")});
    EXPECT_EQ(null.status, 0) << null.err;
}

// varno8-check with a signal raised in it right after it opens `at`.
testproc::Result check_raising(int signal_number, const std::string& at, const std::vector<std::string>& args)
{
    // The library is preloaded by path and takes its orders from two variables: which file's
    // opening to act on and which signal to raise. The macro VARNO8_RAISE_AT_OPEN is the library's
    // path, while the quoted name is the variable; the preprocessor does not touch the quoted one.
    testproc::Options options;
    options.args = args;
    options.env["LD_PRELOAD"] = VARNO8_RAISE_AT_OPEN;
    options.env["VARNO8_RAISE_AT_OPEN"] = at;
    options.env["VARNO8_RAISE_SIGNAL"] = std::to_string(signal_number);
    // The sanitizers' runtime wants to come first; the preloaded library
    // uses none of it.
    const char* asan = getenv("ASAN_OPTIONS");
    // Keeps options the caller's environment already has and adds one more, with a colon only if
    // there is something before it: "a=1" becomes "a=1:verify_asan_link_order=0", and an unset or
    // empty variable gives the new option alone.
    options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                  "verify_asan_link_order=0";
    return testproc::run(CHECK, options);
}

TEST(CheckBinary, AnOldReportGoesOnlyForAWholeNewOne)
{
    // A signal as the outputs are opened, the moment at which the checker
    // used to have emptied the report and not yet taken its signals: the
    // ending signals are held from before, so the verdict on what was read
    // (nothing) replaces the report whole, then the signal ends the
    // checker; SIGKILL, which nothing holds, leaves the old report and
    // nothing else. So for a report that is replaced by renaming, one
    // reached by a link, and one written in place (it has a second name,
    // which must see the new report too).
    struct Case {
        const char* what;
        std::string report;             // as given
        std::vector<std::string> also;  // names that must show the same
    };
    const Case cases[] = {
        {"a file", "F", {}},
        {"a link to it", "L", {"F"}},
        {"a file with a second name", "F", {"G"}},
    };
    std::string log;
    generate_log(&log, 2000);
    const std::string old_report = "the report of an earlier run\n";
    for (const Case& c : cases) {
        // SIGTERM and SIGHUP can be held until the report is complete; SIGKILL cannot be caught or
        // blocked, so it shows what is on disk at that very moment.
        for (int signal_number : {SIGTERM, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(std::string(c.what) + ", SIG" + sigabbrev_np(signal_number));
            testproc::Scratch scratch("varno8-check-files");
            write_file(scratch.file("run.log"), log);
            write_file(scratch.file("F"), old_report);
            ASSERT_EQ(symlink("F", scratch.file("L").c_str()), 0);
            ASSERT_EQ(::link(scratch.file("F").c_str(), scratch.file("G").c_str()), 0);
            std::vector<std::string> before = names_in(scratch.path);
            // The signal is tied to the opening of run.rec, the --save file, which sets the moment
            // without any timing in the test.
            testproc::Result r = check_raising(
                signal_number, scratch.file("run.rec"),
                {"--report", scratch.file(c.report), "--save", scratch.file("run.rec"), scratch.file("run.log")});
            // The checker must really die of the signal, as a shell or a service manager would
            // expect, and not turn it into an ordinary exit status.
            EXPECT_EQ(r.signal, signal_number) << r.err;
            std::string report = testproc::read_file(scratch.file(c.report));
            if (signal_number == SIGKILL) {
                EXPECT_EQ(report, old_report);
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_EQ(report, r.out);
                EXPECT_NE(unwrapped(report).find(std::string("the check was ended by SIG") +
                                                 sigabbrev_np(signal_number) +
                                                 " before its input ended: this is the verdict on the lines read "
                                                 "until then\n"),
                          std::string::npos)
                    << report;
            }
            // The other names must lead to the same contents as the one given. Renaming a new file
            // over F would leave G on the old contents, which is why a file with a second name has
            // to be written in place.
            for (const std::string& name : c.also)
                EXPECT_EQ(testproc::read_file(scratch.file(name)), report) << name;
            // The recording was already opened when the signal came, so it exists in every case,
            // SIGKILL included. Any further name would be a temporary file the checker left
            // behind.
            before.push_back("run.rec");
            std::sort(before.begin(), before.end());
            EXPECT_EQ(names_in(scratch.path), before) << "no file left behind";
        }
    }
}

TEST(CheckBinary, AFullDiskKeepsTheOldReportAndTheRunsTables)
{
    // A file system with no room left, mounted in a private mount
    // namespace (so nothing of it reaches the machine), holding an old
    // report: the new one cannot be written, and the old one stays, whole,
    // with nothing left beside it. A temporary folder there: the runs'
    // tables stay in memory, and the verdict is whole all the same.
    testproc::Scratch scratch("varno8-check-full");
    ASSERT_EQ(mkdir(scratch.file("full").c_str(), 0777), 0);
    std::string log;
    generate_log(&log, 2000);
    // Three whole runs in one log, so the checker has several runs' tables to keep when its
    // temporary folder has no room.
    std::string runs = log + log + log;
    write_file(scratch.file("run.log"), log);
    write_file(scratch.file("runs.log"), runs);
    // The file system holds 16k and dd tries to write 64k, so it stops when no room is left; its
    // complaint is dropped. Exit 99 means the mount itself failed. The checker's statuses go into
    // files, because the script's own status is that of its last command.
    const std::string script = R"(
full=$1 check=$2 out=$3
mount -t tmpfs -o size=16k varno8-full "$full" || exit 99
printf 'the report of an earlier run\n' > "$full/F"
dd if=/dev/zero of="$full/fill" bs=1k count=64 2>/dev/null
"$check" --report "$full/F" "$out/run.log" > "$out/report.out" 2> "$out/report.err"
echo $? > "$out/report.status"
cat "$full/F" > "$out/report.after"
TMPDIR=$full "$check" --report "$out/verdict" "$out/runs.log" > "$out/tables.out" 2> "$out/tables.err"
echo $? > "$out/tables.status"
ls -A "$full" > "$out/ls"
)";
    testproc::Options options;
    // The word sh after the script is its $0, so the folder, the checker and the output folder
    // arrive as $1, $2 and $3. The private propagation keeps the mount from showing outside the
    // namespace.
    options.args = {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", scratch.file("full"),
                    CHECK, scratch.path};
    testproc::Result r = testproc::run("/usr/bin/unshare", options);
    // Lacking the right to mount is a reason to skip only for an ordinary user. For root the same
    // failure goes on to the ASSERT_ below and fails the test.
    if (r.status != 0 && getuid() != 0)
        GTEST_SKIP() << "not root, so no file system can be mounted in a private namespace: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    auto file = [&](const std::string& name) { return testproc::read_file(scratch.file(name)); };
    // Status 2 although the verdict is a pass: a report that could not be written must not look
    // like success to a script that reads only the status.
    EXPECT_EQ(file("report.status"), "2\n");
    EXPECT_EQ(file("report.err"), "varno8-check: --report " + scratch.file("full") +
                                      "/F: write error: No space left on device\n");
    EXPECT_EQ(file("report.after"), "the report of an earlier run\n");
    EXPECT_NE(file("report.out").find("\nverdict: PASS\n"), std::string::npos) << "standard output still has it";
    EXPECT_EQ(file("ls"), "F\nfill\n") << "nothing left beside them";

    // Here the full disk costs a message and nothing more, since the tables have another place to
    // go and --report points outside the full file system.
    EXPECT_EQ(file("tables.status"), "0\n");
    EXPECT_EQ(file("tables.err"), "varno8-check: " + scratch.file("full") +
                                      ": No space left on device; tables kept in memory\n");
    // Compared inside EXPECT_TRUE so that a mismatch prints at most the first 2000 characters,
    // where EXPECT_EQ would print both whole reports.
    EXPECT_TRUE(file("tables.out") == check(runs).text) << file("tables.out").substr(0, 2000);
    EXPECT_TRUE(file("verdict") == file("tables.out"));
}

TEST(CheckBinary, UnreadableInputIsStatusTwo)
{
    struct Case {
        std::string path;
        std::string error;
    };
    // Two different moments of failure: the first path cannot be opened at all, while a directory
    // can be opened for reading and fails at the first read, hence the words "read error" in its
    // message.
    const Case cases[] = {
        {"/nonexistent/varno8.log", "varno8-check: /nonexistent/varno8.log: No such file or directory\n"},
        {"/tmp", "varno8-check: /tmp: read error: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testproc::Result r = run_check({c.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
    }
}

TEST(CheckBinary, BadOptionsNameWhatIsAllowedInOneLine)
{
    // The list of plug forms ends each --plug message, so a new form has to be added in this one
    // place for the expected texts to follow.
    const std::string forms = "auto, loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Starts with a space because the texts that use it end in "1 to". The value comes from the
    // checker's own constant, but the case of 65536 is written out and needs the limit to lie
    // below it.
    const std::string most = " " + std::to_string(MAX_IN_FLIGHT);
    const Case cases[] = {
        {{"--plug"}, "--plug needs a value: give " + forms},
        {{"--plug", "1:9"}, "bad --plug '1:9': '1:9': channel 9 is not 1 to 8; give " + forms},
        {{"--plug=1:2,1:3"}, "bad --plug '1:2,1:3': channel 1 is given twice as a sender; give " + forms},
        {{"--plug", "2:4,3:4"}, "bad --plug '2:4,3:4': channel 4 would receive from both 2 and 3; give " + forms},
        {{"--plug", ""}, "bad --plug '': it is empty; give " + forms},
        {{"--plug", "crossed"}, "bad --plug 'crossed': 'crossed' is no plug name; give " + forms},
        {{"--in-flight", "0"}, "bad --in-flight '0': give a number 1 to" + most},
        {{"--in-flight=65536"}, "bad --in-flight '65536': give a number 1 to" + most},
        {{"--in-flight", "x"}, "bad --in-flight 'x': give a number 1 to" + most},
        {{"--in-flight"}, "--in-flight needs a value: give a number 1 to" + most},
        {{"--verbose"}, "unknown option '--verbose'; the options are --plug, --in-flight, --json, --live, --no-live, "
                        "--show-lines, --report, --save, --help and --version"},
        {{"-j"}, "unknown option '-j'; the options are --plug, --in-flight, --json, --live, --no-live, "
                 "--show-lines, --report, --save, --help and --version"},
        {{"--report"}, "--report needs a file name"},
        {{"--save="}, "--save needs a file name"},
        {{"--report", "v.txt", "--save=v.txt"}, "--report and --save name the same file 'v.txt'; give two files"},
        {{"--report", "/nonexistent/v.txt"}, "--report /nonexistent/v.txt: No such file or directory"},
        {{"--save", "/nonexistent/run.rec"}, "--save /nonexistent/run.rec: No such file or directory"},
        {{"a.log", "b.log"}, "more than one input file ('a.log', then 'b.log'); give one FILE, or none to read "
                             "standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The input is a valid line, so a checker that let the bad option through would have
        // something to report. Empty standard output and status 2 show that it stopped before
        // judging, and the exact comparison of standard error leaves room for one line and no
        // usage text.
        testproc::Result r = run_check(c.args, "Tx channel 1 : TX : A  Count: 0\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varno8-check: " + c.error + "\n");
    }
}

TEST(CheckBinary, HelpAndVersion)
{
    for (const char* option : {"--help", "-h"}) {
        // The unknown option after --help must not matter: help is given with status 0 where
        // --bogus alone would be refused.
        testproc::Result help = run_check({option, "--bogus"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: varno8-check [--plug WIRING] [--in-flight N] [--json]\n"
                                 "                    [--live | --no-live] [--show-lines] [--report FILE]\n"
                                 "                    [--save FILE] [FILE]\n",
                                 0),
                  0u)
            << help.out;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79u) << line;
        for (const char* named : {"--plug", "auto", "open", "--in-flight", "--json", "--live", "--no-live",
                                  "--show-lines", "--report", "--save", "--version", "Exit status"})
            EXPECT_NE(help.out.find(named), std::string::npos) << named;
        EXPECT_EQ(help.err, "");
    }
    testproc::Result version = run_check({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind("varno8-check ", 0), 0u);
    // One line feed in the whole output, and the check after it makes it the last character, so
    // together they mean exactly one finished line.
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << "one line";
    EXPECT_EQ(version.out.back(), '\n');
}

TEST(CheckBinary, InFlightBounds)
{
    std::string log = "I/O address: D000   IRQ: 11   Vector: D040\nTx channel 1 : TX : A  Count: 0\n";
    // Both ends of the allowed range and a value between. The log has a single letter, which fits
    // even a limit of 1, so no limit here can turn it into a loss and the status stays 3.
    for (const std::string& n : {std::string("1"), std::string("384"), std::to_string(MAX_IN_FLIGHT)}) {
        SCOPED_TRACE(n);
        testproc::Result r = run_check({"--in-flight", n, "--json"}, log);
        EXPECT_EQ(r.status, 3) << r.err;  // one letter on its way: too short to judge
        EXPECT_NE(r.out.find("\"in_flight_limit\": " + n + ","), std::string::npos);
    }
    // Just outside either end, a sign, and a number whose value of 5 would be in range but whose
    // spelling is refused. The message must quote the text as it was typed.
    for (const std::string& n : {std::string("0"), std::to_string(MAX_IN_FLIGHT + 1), std::string("-1"),
                                 std::string("00005")}) {
        SCOPED_TRACE(n);
        testproc::Result r = run_check({"--in-flight", n}, log);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "varno8-check: bad --in-flight '" + n + "': give a number 1 to " +
                             std::to_string(MAX_IN_FLIGHT) + "\n");
    }
}

TEST(CheckBinary, InFlightOptionSetsTheWindow)
{
    std::string log = "I/O address: D000   IRQ: 11   Vector: D040\n";
    // Five letters go out on channel 2 and no Rx line follows, so the limit alone decides how many
    // are lost. With 5 or more nothing is lost and the run is merely too short; with 2, the oldest
    // 5 - 2 = 3 are missing and 2 are in flight, which is a failure.
    for (int i = 0; i < 5; i++)
        log += "Tx channel 2 : TX : A  Count: " + std::to_string(i) + "\n";
    testproc::Result by_default = run_check({"--json"}, log);
    EXPECT_EQ(by_default.status, 3) << "five letters may still be on their way: too short to judge";
    EXPECT_NE(by_default.out.find("\"in_flight_limit\": " + std::to_string(DEFAULT_IN_FLIGHT)), std::string::npos);
    EXPECT_NE(by_default.out.find("\"verdict\": \"too short\""), std::string::npos);
    testproc::Result wide = run_check({"--in-flight", "5", "--json"}, log);
    EXPECT_EQ(wide.status, 3) << wide.out;
    EXPECT_NE(wide.out.find("\"in_flight_limit\": 5"), std::string::npos);
    // Status 1 and not 3: a loss already proved outweighs the run being short.
    testproc::Result narrow = run_check({"--in-flight", "2", "--json"}, log);
    EXPECT_EQ(narrow.status, 1);
    EXPECT_NE(narrow.out.find("\"channel\": 2, \"sends_to\": 2, \"receives_from\": 2, \"sent\": 5, \"received\": 0, "
                              "\"matched\": 0, \"missing\": 3, \"timeouts\": 0, \"stalls\": 0, \"unexpected\": 0, "
                              "\"in_flight\": 2"),
              std::string::npos)
        << narrow.out;
}

// The verdict's lines with every number as N, so a table can give the
// words exactly.
std::vector<std::string> in_words(const std::vector<std::string>& lines)
{
    // Only a number directly before " characters", " unexpected" or " time-out" becomes N; channel
    // numbers, maps and 0xFF stay, as the words must name the right ones. So "channel 3: 12
    // characters sent" becomes "channel 3: N characters sent".
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::string word;
        for (size_t at = 0; at < line.size();) {
            // Takes the whole run of digits from here, or none, leaving end equal to at. The cast
            // is needed because isdigit is undefined for negative values, which a char above 0x7F
            // can be.
            size_t end = at;
            while (end < line.size() && isdigit((unsigned char)line[end]))
                end++;
            bool counted = false;
            for (const char* what : {" characters", " unexpected", " time-out"})
                counted = counted || (end > at && line.compare(end, strlen(what), what) == 0);
            // A run of digits is copied or replaced as one piece, anything else one character at a
            // time. The step on the next line is at least one character for the same reason;
            // without it a non-digit would keep the loop in place for good.
            word += counted ? "N" : line.substr(at, end > at ? end - at : 1);
            at = end > at ? end : at + 1;
        }
        words.push_back(word);
    }
    return words;
}

TEST(CheckSimFaults, EachFaultTheCardRehearsesGetsItsOwnWords)
{
    const std::string lost = " characters sent but never arrived at channel ";
    const std::string untimed = " (the transmitter, the plug, the cable or the far receiver: no times to tell which)";
    const std::string no_uart = " unexpected bytes received, all 0xFF: no UART answering at those ports (a wrong I/O "
                                "base, I/O decoding off, a missing UART)";
    // Nothing arrived anywhere: said once, before the channels' lines.
    const std::string summary = "no letter arrived on any channel: check what is fitted first (plugs, cables)";
    // False gives the summary and one line of loss for each channel, nine lines in all. True gives
    // two lines for each channel and no summary, since bytes did arrive.
    auto every_channel = [&](bool and_ff) {
        std::vector<std::string> lines;
        if (!and_ff)
            lines.push_back(summary);
        for (int ch = 1; ch <= 8; ch++) {
            lines.push_back("channel " + std::to_string(ch) + ": N" + lost + std::to_string(ch) + untimed);
            if (and_ff)
                lines.push_back("channel " + std::to_string(ch) + ": N" + no_uart);
        }
        return lines;
    };
    // Channels 1 and 2 crossed and the rest looped back, written in the form --plug takes, so the
    // same text serves as the simulator's setting, the option and part of the expected advice.
    const std::string swapped = "1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8";
    struct Case {
        std::string setting;
        std::string plug;
        std::vector<std::string> failures;  // numbers as N
        // Filled in only by the case whose card sits at another I/O address; the others take the
        // default line, and sim_output checks whichever it is.
        std::string report = DEFAULT_REPORT;
    };
    const Case cases[] = {
        {"dead=3", "loopback", {"channel 3: N" + lost + "3" + untimed}},
        // No UART answering comes first, and alone: its letters' loss follows from it.
        {"missing=5", "loopback", {"channel 5: N" + no_uart}},
        {"plug=open", "loopback", every_channel(false)},
        {"plug=open", "open", {}},
        {"plug=" + swapped, "loopback",
         {"the letters fit " + swapped + ", not loopback: check the cables, or give --plug " + swapped,
          "channel 1: N" + lost + "1" + untimed,
          "channel 1: N unexpected bytes received, letters sent by channel 2: wired differently than --plug says",
          "channel 2: N" + lost + "2" + untimed,
          "channel 2: N unexpected bytes received, letters sent by channel 1: wired differently than --plug says"}},
        {"plug=" + swapped, "auto", {}},
        {"plug=" + swapped, swapped, {}},
        // The card decodes nowhere, so no UART answers at the base found.
        {"bar2=0xFFFFFFC1", "loopback",
         {"every channel read only 0xFF: no UART answering at the card's ports (a wrong I/O base, or I/O decoding "
          "off)"},
         "I/O address: FFC0   IRQ: 11   Vector: 0000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + " checked as " + c.plug);
        testproc::Result r = run_check({"--plug", c.plug}, sim_output(VIRTUAL + "," + c.setting, c.report));
        std::vector<std::string> failures;
        // Collects the lines between "verdict: " and "notes:", or the end of the report. The text
        // is unwrapped first so that a long failure is one line, comparable with its entry in the
        // table.
        std::istringstream out(unwrapped(r.out));
        std::string line;
        bool in_verdict = false;
        while (std::getline(out, line)) {
            // Tested before a line is collected, so the heading of the notes is not taken for a
            // failure.
            if (line == "notes:")
                break;
            // The flag is set at the foot of the loop, after this test, so the verdict line itself
            // is not collected. substr drops the two spaces of indent, and throws on a line
            // shorter than that, so the failures must follow without an empty line.
            if (in_verdict)
                failures.push_back(line.substr(2));
            in_verdict = in_verdict || line.rfind("verdict: ", 0) == 0;
        }
        EXPECT_EQ(in_words(failures), c.failures) << r.out;
        // An empty list in the table stands for a pass. That includes nothing plugged in and
        // checked as open, where no letter coming back is just what the wiring promises.
        EXPECT_EQ(r.status, c.failures.empty() ? 0 : 1);
        EXPECT_NE(r.out.find(c.failures.empty() ? "\nverdict: PASS\n" : "\nverdict: FAIL\n"), std::string::npos);
    }
}

TEST(CheckSimFaults, AutoFindsTheSimulatorsWiring)
{
    // The fixed seed makes the shuffled wiring the same at each run with a given standard library,
    // so a failure can be repeated.
    std::mt19937 random(8);
    std::vector<int> receivers = {0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(receivers.begin(), receivers.end(), random);
    // Starts with nothing connected and gives each sender one receiver. As receivers is a
    // permutation of 0 to 7, no receiver gets two senders, which a plug map would not be allowed
    // to have.
    varno8::Wiring shuffled = varno8::wiring_open();
    for (int s = 0; s < CHANNELS; s++)
        varno8::wiring_connect(&shuffled, s, receivers[s]);
    for (const std::string& plug : {std::string("loopback"), std::string("pairs"), varno8::plug_text(shuffled)}) {
        SCOPED_TRACE(plug);
        Checked c = check(sim_output(VIRTUAL + ",plug=" + plug), "auto");
        EXPECT_TRUE(c.result.passed()) << c.text;
        // The wiring found is compared as text, so the two named wirings must come back under
        // their names and the shuffled one as the same map that was given to the simulator.
        EXPECT_EQ(varno8::plug_text(c.result.found), plug);
        EXPECT_NE(c.text.find("plug: auto, found " + plug + ", at most " + std::to_string(DEFAULT_IN_FLIGHT)),
                  std::string::npos)
            << c.text;
    }
    // Nothing plugged in: found open, and no letter arrived anywhere.
    Checked open = check(sim_output(VIRTUAL + ",plug=open"), "auto");
    EXPECT_EQ(varno8::plug_text(open.result.found), "open");
    // With auto, silence is a failure on each of the eight channels: the checker cannot know that
    // nothing was meant to be plugged in. The same log checked with --plug open passes in the test
    // above.
    ASSERT_EQ(open.result.failures.size(), 8u) << open.text;
    EXPECT_NE(open.result.failures[0].find("characters never arrived at any channel"), std::string::npos);
}

// A strict JSON reader: Python's, refusing repeated keys and the constants
// JSON has not got. Prints each key path (channels[].sent), one a line.
std::string json_key_paths(const std::string& json, int* status)
{
    // Left to itself Python's reader keeps the last of two equal keys and accepts NaN and
    // Infinity; the two hooks turn both into errors. Elements of a list share one path, so eight
    // channels give channels[].sent once. The keys under unexpected_bytes are byte values and not
    // field names, so they are left out.
    static const char SCRIPT[] = R"(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key")
    return dict(items)
def refuse(name):
    raise ValueError("not JSON: " + name)
doc = json.loads(sys.stdin.read(), object_pairs_hook=pairs, parse_constant=refuse)
paths = set()
def walk(value, path):
    if isinstance(value, dict):
        for key, item in value.items():
            if path == "channels[].unexpected_bytes":
                continue
            walk(item, path + "." + key if path else key)
    elif isinstance(value, list):
        for item in value:
            walk(item, path + "[]")
    paths.add(path)
walk(doc, "")
for path in sorted(paths):
    if path:
        print(path)
)";
    testproc::Options options;
    options.args = {"-c", SCRIPT};
    options.stdin_data = json;
    testproc::Result r = testproc::run(VARNO8_PYTHON, options);
    *status = r.status;
    if (r.status == 0) {
        EXPECT_EQ(r.err, "");
    }
    // On failure the caller gets Python's error text in place of the paths, so it can be shown or
    // searched for the kind of error.
    return r.status == 0 ? r.out : r.err;
}

TEST(CheckJson, EveryReportIsStrictJsonAndEveryFieldIsDocumented)
{
    std::string cut;
    generate_log(&cut, 500);
    // Drops the report line and the six after it, so this log starts in the middle of a run. In
    // the table below it also gets a line with a control byte, a byte above 0x7F, a quote and a
    // backslash, which a JSON string cannot take carelessly.
    cut = cut.substr(after_lines(cut, 7));
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"--json"}, sim_output(VIRTUAL)},
        {{"--json", "--plug", "pairs"}, sim_output(VIRTUAL + ",missing=5,dead=2")},
        {{"--json", "--plug", "auto"}, sim_output(VIRTUAL + ",plug=pairs")},
        {{"--json", "--plug", "open"}, cut + "noise \x01\xff\"\\\n"},
        {{"--json"}, "can not find VARNO 8 port card.\n"},
        {{"--json"}, ""},
    };
    std::string paths;
    for (const auto& [args, log] : runs) {
        SCOPED_TRACE(args.back());
        testproc::Result r = run_check(args, log);
        // Status 3 is not accepted here: the logs are either long enough to judge or, like the
        // empty input and the card not found, must not come out as merely too short.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
        int status = -1;
        // Overwritten in each round, so the check against the page uses the list of the last
        // report, the one for empty input. Fields must therefore be present even when there is
        // nothing to put in them.
        paths = json_key_paths(r.out, &status);
        EXPECT_EQ(status, 0) << paths << r.out;
    }
    // The field list is the same in every report; the reference page names
    // every one of them.
    std::ifstream page(VARNO8_SOURCE_DIR "/docs/check.md");
    std::string doc((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(doc.empty());
    std::istringstream fields(paths);
    std::string path;
    int count = 0;
    while (std::getline(fields, path)) {
        // Reduces a path to its last name, and the loop below takes the list marks off:
        // "channels[].sent" gives "sent" and "channels[]" gives "channels". The page must have
        // that name between backquotes, so a plain word in its prose does not count.
        std::string name = path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1);
        while (name.size() > 2 && name.substr(name.size() - 2) == "[]")
            name = name.substr(0, name.size() - 2);
        EXPECT_NE(doc.find("`" + name + "`"), std::string::npos) << path << " is not in docs/check.md";
        count++;
    }
    // Without this an empty or nearly empty list of paths would pass the loop above with hardly
    // anything compared.
    EXPECT_GT(count, 30);

    // A trailing comma, as a careless edit would leave, is refused.
    int status = 0;
    // Tests the reader itself: if it let this through, the status 0 of the reports above would
    // prove nothing about them.
    std::string refused = json_key_paths("{\"verdict\": \"pass\",}", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(refused.find("JSONDecodeError"), std::string::npos) << refused;
}

}  // namespace

namespace {

TEST(CheckLivePairs, OneDirectionOfACableCutShowsOnItsOwnRow)
{
    // Crossed cables, but the wire from channel 1 to channel 2 is cut:
    // 2's letters reach 1, 1's reach nobody. Fed as it would come live,
    // a line every millisecond, the pairs table tells the two apart.
    const std::string log = sim_output("clock=virtual,passes=1500,plug=2:1,3:4,4:3,5:6,6:5,7:8,8:7");
    // The checker is told of the full pairs wiring while the simulator's map has no entry for
    // sender 1. That difference is the cut wire.
    Checker checker(checkfix::wiring_of("pairs"), DEFAULT_IN_FLIGHT);
    LiveView view(0);
    std::vector<std::string> frame;
    Nanos t = 0;
    size_t at = 0;
    // Feeds one line at a time with its own time. The log has to end in a line feed: for an
    // unfinished last line find would give npos, and end would wrap round to 0.
    while (at < log.size()) {
        size_t end = log.find('\n', at) + 1;
        checker.feed(log.data() + at, end - at, t);
        at = end;
        t += SECOND / 1000;
        // A quarter of a second is 250 of these one-millisecond steps, so the view is drawn once
        // every 250 lines, and frame ends up as the last picture drawn, up to 249 lines before the
        // end.
        if (t % (SECOND / 4) == 0)
            frame = view.frame(checker.live(), t);
    }
    // An ASSERT_, since the rows are indexed right below. Channels 1 to 8 are rows 2 to 9, each
    // starting with the channel and its partner.
    ASSERT_EQ(frame.size(), (size_t)LiveView::ROWS);
    SCOPED_TRACE(frame[2] + "\n" + frame[3]);
    EXPECT_EQ(frame[2].substr(0, 5), " 1  2");
    EXPECT_EQ(frame[3].substr(0, 5), " 2  1");
    EXPECT_EQ(frame[2].substr(frame[2].size() - 7), " silent") << "its letters go missing, none arrive";
    // Channel 2 receives nothing either, but its row stays ok because its own letters arrive at
    // channel 1. A loss is charged to the sender's row, which is what tells the two directions
    // apart.
    EXPECT_EQ(frame[3].substr(frame[3].size() - 3), " ok");
    for (int row : {4, 5, 6, 7, 8, 9})
        EXPECT_EQ(frame[(size_t)row].substr(frame[(size_t)row].size() - 3), " ok") << frame[(size_t)row];
    // Ends the run on the same clock the lines were fed with. The final result must place the loss
    // as the view did: at index 0, which is channel 1, and none at channel 2.
    checker.finish(t);
    EXPECT_FALSE(checker.result().passed());
    EXPECT_GT(checker.result().channels[0].missing, 100u);
    EXPECT_EQ(checker.result().channels[1].missing, 0u);
}

}  // namespace
