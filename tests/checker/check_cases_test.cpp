// The table of logs in check_verdict_cases.h, each checked as varno8-check
// checks it: the verdict, the codes the core decided, and the counts that
// show each rule (an in-order stream at any depth passes, one changed byte
// costs one unexpected byte and one missing letter, leftovers are a note,
// a short run is too short, runs are judged each on its own).
#include <gtest/gtest.h>

#include <map>

#include "support/check_fixtures.h"
#include "check_verdict_cases.h"
#include "support/process.h"

namespace {

using namespace varno8::check;
using namespace checkcases;
using checkfix::check;
using checkfix::Checked;

std::string sim_run(const std::string& setting)
{
    static std::map<std::string, std::string> runs;
    auto found = runs.find(setting);
    if (found != runs.end())
        return found->second;
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    testproc::Result r = testproc::run(VARNO8_SIM_BINARY, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return runs[setting] = r.out;
}

std::string log_of(const VerdictCase& c)
{
    return shaped_log(c, sim_run(c.sim), c.shape == Shape::then_dead_run ? sim_run(DEAD_SECOND) : "");
}

Verdict host_verdict(cc::Verdict v)
{
    return v == cc::VERDICT_PASS ? Verdict::pass : v == cc::VERDICT_TOO_SHORT ? Verdict::too_short : Verdict::fail;
}

TEST(CheckCases, EachLogGetsItsVerdictAndCodes)
{
    for (const VerdictCase& c : verdict_cases()) {
        SCOPED_TRACE(c.name);
        Checked run = check(log_of(c), c.plug);
        const CheckResult& r = run.result;
        EXPECT_EQ(r.verdict, host_verdict(c.verdict)) << run.text;
        const cc::RunResult& k = r.core;
        EXPECT_EQ(k.failures, c.failures) << run.text;
        ASSERT_GE(k.fault_count, (int)c.first_faults.size()) << run.text;
        for (size_t i = 0; i < c.first_faults.size(); i++) {
            EXPECT_EQ(k.faults[i].code, c.first_faults[i].code) << i << "\n" << run.text;
            EXPECT_EQ(k.faults[i].channel, c.first_faults[i].channel) << i << "\n" << run.text;
        }
        if (c.verdict == cc::VERDICT_PASS) {
            EXPECT_EQ(k.fault_count, 0) << run.text;
        }
        for (cc::NoteCode note : c.notes) {
            bool seen = false;
            for (int i = 0; i < k.note_count; i++)
                seen = seen || k.notes[i].code == note;
            EXPECT_TRUE(seen) << "note " << note << "\n" << run.text;
        }
    }
}

const VerdictCase& named(const char* name)
{
    for (const VerdictCase& c : verdict_cases())
        if (std::string(c.name) == name)
            return c;
    ADD_FAILURE() << name;
    return verdict_cases()[0];
}

TEST(CheckCases, AnInOrderStreamPassesAtAnyDepth)
{
    const VerdictCase& c = named("deep in flight");
    Checked run = check(log_of(c), c.plug);
    ASSERT_TRUE(run.result.passed()) << run.text;
    uint64_t deepest = 0;
    for (const ChannelResult& ch : run.result.channels) {
        EXPECT_EQ(ch.missing, 0u);
        EXPECT_EQ(ch.unexpected, 0u);
        EXPECT_GT(ch.in_flight, 150u);  // the letters whose Rx lines never came
        deepest = std::max(deepest, (uint64_t)ch.deepest);
    }
    // A 16550 line holds a few; the note says how many were on their way.
    EXPECT_GT(deepest, 200u);
    bool noted = false;
    for (const std::string& n : run.result.notes)
        noted = noted || n.rfind("up to " + std::to_string(deepest) + " letters on their way at once (", 0) == 0;
    EXPECT_TRUE(noted) << run.text;
    // A narrower band than the depth turns the letters lost: --in-flight
    // keeps its meaning.
    Checked narrow = check(log_of(c), c.plug, 100);
    EXPECT_EQ(narrow.result.verdict, Verdict::fail);
}

TEST(CheckCases, OneChangedByteAtDepthIsOneUnexpectedAndOneMissing)
{
    const VerdictCase& c = named("a changed byte at depth");
    Checked run = check(log_of(c), c.plug);
    ASSERT_FALSE(run.result.passed());
    for (int ch = 0; ch < CHANNELS; ch++) {
        SCOPED_TRACE(ch + 1);
        const ChannelResult& r = run.result.channels[ch];
        EXPECT_EQ(r.unexpected, ch == 1 ? 1u : 0u) << run.text;
        EXPECT_EQ(r.missing, ch == 1 ? 1u : 0u) << run.text;
    }
}

TEST(CheckCases, LeftoversAtAReceiversHeadAreANoteWithTheirCount)
{
    const VerdictCase& c = named("leftovers of an earlier run");
    Checked run = check(log_of(c), c.plug);
    ASSERT_TRUE(run.result.passed()) << run.text;
    EXPECT_EQ(run.result.channels[3].leftovers, (uint64_t)LEFTOVER_BYTES);
    EXPECT_EQ(run.result.channels[3].unexpected, 0u);
    EXPECT_NE(std::find(run.result.notes.begin(), run.result.notes.end(),
                        "channel 4: 5 bytes before the first letter of this run arrived, left over from an earlier "
                        "run: no fault"),
              run.result.notes.end())
        << run.text;
    // More than a receive FIFO holds are no leftovers.
    std::vector<std::string> lines = split_lines(sim_run(c.sim));
    std::vector<std::string> flooded = {lines[0]};
    for (int k = 0; k < cc::LEFTOVERS_MAX + 4; k++)
        flooded.push_back("Rx channel 4 : RX : " + std::string(1, (char)('A' + k % 20)) + "  Count: 0\n");
    flooded.insert(flooded.end(), lines.begin() + 1, lines.end());
    Checked too_many = check(renumbered(flooded), c.plug);
    EXPECT_EQ(too_many.result.verdict, Verdict::fail) << too_many.text;
    EXPECT_GE(too_many.result.channels[3].unexpected, 4u);
}

TEST(CheckCases, ShortRunsNeverPassAndSayWhatTheyNeed)
{
    for (const char* name : {"short: one pass", "short: nothing plugged in, 20 passes",
                             "short: a dead transmitter, 24 passes"}) {
        SCOPED_TRACE(name);
        const VerdictCase& c = named(name);
        Checked run = check(log_of(c), c.plug);
        EXPECT_TRUE(run.result.too_short()) << run.text;
        ASSERT_FALSE(run.result.failures.empty());
        EXPECT_EQ(run.result.failures.back().rfind("too short to judge: a run needs 8 letters back on every channel "
                                                   "whose letters go somewhere, and channel ",
                                                   0),
                  0u);
        EXPECT_NE(run.text.find("\nverdict: TOO SHORT\n"), std::string::npos);
        // Its own exit status.
        testproc::Options options;
        options.stdin_data = log_of(c);
        options.args = {"--plug", c.plug};
        EXPECT_EQ(testproc::run(VARNO8_CHECK_BINARY, options).status, 3);
    }
}

TEST(CheckCases, EachRunIsJudgedOnItsOwn)
{
    Checked both = check(log_of(named("two runs")), "loopback");
    ASSERT_EQ(both.runs.size(), 2u) << both.text;
    EXPECT_TRUE(both.result.passed()) << both.text;
    for (const CheckResult& run : both.runs) {
        EXPECT_TRUE(run.passed());
        EXPECT_EQ(run.count_errors, 0u);
    }
    EXPECT_EQ(both.runs[1].first_line, both.runs[0].last_line + 1);

    Checked then_dead = check(log_of(named("two runs, the second failing")), "loopback");
    ASSERT_EQ(then_dead.runs.size(), 2u);
    EXPECT_TRUE(then_dead.runs[0].passed());
    EXPECT_FALSE(then_dead.runs[1].passed());
    EXPECT_EQ(then_dead.result.verdict, Verdict::fail);  // the worst of them
    ASSERT_FALSE(then_dead.result.failures.empty());
    EXPECT_EQ(then_dead.result.failures[0].rfind("run 2: channel 3: ", 0), 0u) << then_dead.text;
    // Each run has its own table.
    EXPECT_NE(then_dead.text.find("run 1, lines 1 to "), std::string::npos) << then_dead.text;
    EXPECT_NE(then_dead.text.find("\nrun 2, lines "), std::string::npos);
}

TEST(CheckCases, AFailedFirstRunFailsTheLogThoughTheLastPasses)
{
    // A batch loop's log: the first run with channel 3 dead, the second
    // clean. The verdict is the worst run's, however the last one went,
    // in the text, in JSON and in the exit status.
    const std::string log = sim_run(DEAD_SECOND) + sim_run("clock=virtual,passes=2000");
    Checked both = check(log, "loopback");
    ASSERT_EQ(both.result.runs, 2u) << both.text;
    ASSERT_EQ(both.runs.size(), 2u);
    EXPECT_FALSE(both.runs[0].passed());
    EXPECT_TRUE(both.runs[1].passed()) << both.text;
    EXPECT_EQ(both.result.verdict, Verdict::fail);
    ASSERT_FALSE(both.result.failures.empty());
    EXPECT_EQ(both.result.failures[0].rfind("run 1: channel 3: ", 0), 0u) << both.text;
    EXPECT_NE(both.text.find("\nverdict: FAIL\n"), std::string::npos) << both.text;
    EXPECT_NE(both.json.find("\n  \"verdict\": \"fail\",\n"), std::string::npos) << both.json;

    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        testproc::Options options;
        options.stdin_data = log;
        options.args = {"--no-live"};
        if (json)
            options.args.push_back("--json");
        testproc::Result r = testproc::run(VARNO8_CHECK_BINARY, options);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(json ? "\"verdict\": \"fail\"" : "\nverdict: FAIL\n"), std::string::npos) << r.out;
    }
}

TEST(CheckCases, StraysAtTheHeadThenOneNearTheEndOfAWholeRun)
{
    // A whole run (from its report line) whose receiver, channel 1, first
    // gets three strays, then 400 letters each echoed at once, with one
    // stray byte 'Z' before the 391st. Letters at the head are left over
    // from an earlier run; a 0xFF there is no letter, so unexpected. The
    // stray near the end is unexpected whatever the head held, and the
    // head is closed long before it.
    // The list of unexpected bytes is exactly the bytes counted: the
    // leftovers have a field of their own, and are not in it.
    struct Case {
        const char* name;
        std::string head;
        uint64_t leftovers, unexpected;
        std::string failure, json_bytes;
    };
    const Case cases[] = {
        {"letters no letter of the run explains", "QRS", 3, 1, "channel 1: 1 unexpected byte received: 0x5A 'Z' (1)",
         "\"unexpected_bytes\": {\"0x5A\": 1}"},
        {"the run's own first letters", "AHO", 3, 1, "channel 1: 1 unexpected byte received: 0x5A 'Z' (1)",
         "\"unexpected_bytes\": {\"0x5A\": 1}"},
        {"0xFF", "\xff\xff\xff", 0, 4, "channel 1: 4 unexpected bytes received: 0xFF (3), 0x5A 'Z' (1)",
         "\"unexpected_bytes\": {\"0x5A\": 1, \"0xFF\": 3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = checkfix::REPORT;
        long tx_count = 0, rx_count = 0;
        for (char stray : c.head)
            log += checkfix::rx(1, stray, rx_count++);
        for (int i = 0; i < 400; i++) {
            char letter = (char)('A' + (i * 7) % 20);
            log += checkfix::tx(1, letter, tx_count++);
            if (i == 390)
                log += checkfix::rx(1, 'Z', rx_count++);
            log += checkfix::rx(1, letter, rx_count++);
        }
        Checked run = check(log, "1:1");
        const ChannelResult& one = run.result.channels[0];
        EXPECT_EQ(one.sent, 400u);
        EXPECT_EQ(one.received, 404u);
        EXPECT_EQ(one.matched, 400u) << run.text;
        EXPECT_EQ(one.missing, 0u) << run.text;
        EXPECT_EQ(one.in_flight, 0u);
        EXPECT_EQ(one.leftovers, c.leftovers) << run.text;
        EXPECT_EQ(one.unexpected, c.unexpected) << run.text;
        EXPECT_EQ(run.result.verdict, Verdict::fail);
        ASSERT_EQ(run.result.failures.size(), 1u) << run.text;
        EXPECT_EQ(run.result.failures[0], c.failure) << run.text;
        EXPECT_NE(run.json.find(c.json_bytes), std::string::npos) << run.json;
        EXPECT_NE(run.json.find("\"leftovers\": " + std::to_string(c.leftovers) + ","), std::string::npos) << run.json;
        bool noted = false;
        for (const std::string& n : run.result.notes)
            noted = noted || n == "channel 1: 3 bytes before the first letter of this run arrived, left over from an "
                                  "earlier run: no fault";
        EXPECT_EQ(noted, c.leftovers == 3) << run.text;
    }
}

}  // namespace
