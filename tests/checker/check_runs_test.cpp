// Logs of many runs (a DOS batch loop appending each run with >>): each run
// judged on its own and handed on as it ends, the verdict the worst of them,
// and a summary that stays the same size however many runs there are; in
// process and through the binary, whose report holds every run's table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/check_fixtures.h"
#include "support/process.h"

namespace {

using namespace varno8::check;
using checkfix::check;
using checkfix::Checked;
using checkfix::REPORT;
using checkfix::tx;

// A run of each kind, each from its report line: 'P' passes (every channel
// has its letters back), 'S' is too short (three passes), 'F' fails
// (channel 3 sends 400 letters and none comes back).
std::string run_of(char kind)
{
    std::string log;
    if (kind == 'P') {
        generate_log(&log, 600);
    } else if (kind == 'S') {
        generate_log(&log, 6);
    } else {
        log = REPORT;
        for (int i = 0; i < 400; i++)
            log += tx(3, (char)('A' + i % 20), i);
    }
    return log;
}

std::string log_of(const std::string& kinds)
{
    std::string log;
    for (char kind : kinds)
        log += run_of(kind);
    return log;
}

Verdict verdict_of(char kind)
{
    return kind == 'P' ? Verdict::pass : kind == 'S' ? Verdict::too_short : Verdict::fail;
}

TEST(CheckRuns, EachRunIsHandedOnAndTheVerdictIsTheWorst)
{
    struct Case {
        std::string kinds;
        Verdict verdict;
        std::string runs_line;
    };
    const Case cases[] = {
        {"PP", Verdict::pass, "runs: 2 in the log, 2 PASS, 0 TOO SHORT, 0 FAIL\n"},
        {"PS", Verdict::too_short, "runs: 2 in the log, 1 PASS, 1 TOO SHORT, 0 FAIL\n"},
        {"SS", Verdict::too_short, "runs: 2 in the log, 0 PASS, 2 TOO SHORT, 0 FAIL\n"},
        {"FP", Verdict::fail, "runs: 2 in the log, 1 PASS, 0 TOO SHORT, 1 FAIL (run 1)\n"},
        {"SFP", Verdict::fail, "runs: 3 in the log, 1 PASS, 1 TOO SHORT, 1 FAIL (run 2)\n"},
        {"PSF", Verdict::fail, "runs: 3 in the log, 1 PASS, 1 TOO SHORT, 1 FAIL (run 3)\n"},
        {"FSPF", Verdict::fail, "runs: 4 in the log, 1 PASS, 1 TOO SHORT, 2 FAIL (runs 1, 4)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        Checked all = check(log_of(c.kinds));
        EXPECT_EQ(all.result.verdict, c.verdict) << all.text;
        EXPECT_EQ(all.result.runs, c.kinds.size());
        EXPECT_NE(all.text.find("\n" + c.runs_line + "\nverdict: "), std::string::npos) << all.text;
        // Every run handed on, in order, judged alone, with its own table.
        ASSERT_EQ(all.runs.size(), c.kinds.size());
        uint64_t next_line = 1;
        std::vector<uint64_t> failed;
        for (size_t i = 0; i < c.kinds.size(); i++) {
            const CheckResult& run = all.runs[i];
            EXPECT_EQ(run.number, i + 1);
            EXPECT_EQ(run.verdict, verdict_of(c.kinds[i])) << all.run_texts[i];
            EXPECT_EQ(run.first_line, next_line);
            next_line = run.last_line + 1;
            const std::string word = c.kinds[i] == 'P' ? "PASS" : c.kinds[i] == 'S' ? "TOO SHORT" : "FAIL";
            EXPECT_EQ(all.run_texts[i].find("run " + std::to_string(i + 1) + ", lines " +
                                            std::to_string(run.first_line) + " to " + std::to_string(run.last_line) +
                                            ": " + word + "\n"),
                      i ? 1u : 0u)
                << all.run_texts[i];
            // A run that did not pass has its own verdict under its table.
            EXPECT_EQ(all.run_texts[i].find("\nverdict of run " + std::to_string(i + 1) + ": " + word + "\n") !=
                          std::string::npos,
                      c.kinds[i] != 'P');
            if (c.kinds[i] == 'F')
                failed.push_back(i + 1);
        }
        // The verdict lists the failed runs' lines (the too short runs' when
        // none failed), each naming its run.
        ASSERT_EQ(all.result.failed.size(), failed.size());
        for (size_t i = 0; i < failed.size(); i++)
            EXPECT_EQ(all.result.failed[i].number, failed[i]);
        EXPECT_EQ(all.result.failed_runs, failed.size());
        EXPECT_EQ(all.result.failures.empty(), c.verdict == Verdict::pass);
        for (const std::string& f : all.result.failures) {
            size_t number = std::stoul(f.substr(4));
            ASSERT_LE(number, c.kinds.size()) << f;
            EXPECT_EQ(c.kinds[number - 1], c.verdict == Verdict::fail ? 'F' : 'S') << f;
        }
        EXPECT_NE(all.json.find("\"failed_runs_total\": " + std::to_string(failed.size()) + ", "), std::string::npos)
            << all.json;
        uint64_t lines = 0;
        for (const CheckResult& run : all.runs)
            lines += run.lines;
        EXPECT_EQ(all.result.lines, lines);
    }
    // One run is no list of runs: nothing handed on, no run lines.
    Checked one = check(run_of('F'));
    EXPECT_TRUE(one.runs.empty());
    EXPECT_EQ(one.result.runs, 1u);
    EXPECT_EQ(one.text.find("runs: "), std::string::npos);
    EXPECT_EQ(one.result.failures.at(0).rfind("channel 3: ", 0), 0u) << one.text;
    EXPECT_NE(one.json.find("\"runs\": 1, \"failed_runs_total\": 1, \"too_short_runs_total\": 0,\n"
                            "  \"failed_runs\": [{\"run\": 1, \"first_line\": 1, \"last_line\": 401}],\n"),
              std::string::npos)
        << one.json;
}

// The summary of a log: what the text report adds after the runs' tables.
std::string summary_of(const Checked& all)
{
    size_t tables = 0;
    for (const std::string& t : all.run_texts)
        tables += t.size();
    return all.text.substr(tables);
}

TEST(CheckRuns, TheSummaryStaysTheSameSizeForAnyNumberOfRuns)
{
    // Every seventh run fails, the rest are too short; ten times as many
    // runs make a summary of the same size but for the digits of the counts.
    auto pattern = [](int runs) {
        std::string kinds;
        for (int i = 1; i <= runs; i++)
            kinds += i % 7 == 0 ? 'F' : 'S';
        return kinds;
    };
    Checked few = check(log_of(pattern(700)));
    Checked many = check(log_of(pattern(7000)));
    for (const Checked* all : {&few, &many}) {
        const CheckResult& r = all->result;
        uint64_t runs = all == &few ? 700 : 7000;
        SCOPED_TRACE(runs);
        EXPECT_EQ(r.verdict, Verdict::fail);
        EXPECT_EQ(r.runs, runs);
        EXPECT_EQ(r.failed_runs, runs / 7);
        EXPECT_EQ(r.too_short_runs, runs - runs / 7);
        ASSERT_EQ(r.failed.size(), FAILED_RUNS_LISTED);
        EXPECT_EQ(r.failed.back().number, 7 * FAILED_RUNS_LISTED);
        // Each failed run has one line: channel 3 lost its letters.
        ASSERT_EQ(r.failures.size(), LINES_LISTED);
        EXPECT_EQ(r.failures.back().rfind("run " + std::to_string(7 * LINES_LISTED) + ": channel 3: ", 0), 0u);
        EXPECT_EQ(r.failures_left_out, runs / 7 - LINES_LISTED);
        EXPECT_EQ(all->runs.size(), runs);
        std::string summary = checkfix::unwrapped(summary_of(*all));
        EXPECT_NE(summary.find("  and " + std::to_string(runs / 7 - LINES_LISTED) +
                               " more lines of the runs' failures: each run's are under its table above\n"),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find(" and " + std::to_string(runs / 7 - FAILED_RUNS_LISTED) + " more)\n"),
                  std::string::npos)
            << summary;
    }
    // The runs' notes ("read from a file") are listed as far as the bound.
    EXPECT_EQ(many.result.notes.size(), LINES_LISTED);
    EXPECT_EQ(many.result.notes_left_out, many.result.failed_runs - LINES_LISTED);
    // Same size, but for digits: nothing of the runs past the bound is kept.
    std::string few_summary = summary_of(few), many_summary = summary_of(many);
    EXPECT_LT(many_summary.size(), few_summary.size() + 200);
    EXPECT_LT(many.json.size(), few.json.size() + 200);
    // The runs past the bound have their failures under their own tables.
    EXPECT_NE(many.run_texts[6993 - 1].find("\nverdict of run 6993: FAIL\n  channel 3: "), std::string::npos)
        << many.run_texts[6993 - 1];
}

TEST(CheckRuns, TheBinaryWritesEveryRunsTableBeforeTheVerdict)
{
    // Enough runs for tables well past one piece of the temporary file.
    std::string kinds;
    for (int i = 0; i < 200; i++)
        kinds += "PSFS"[i % 4];
    const std::string log = log_of(kinds);
    Checked in_process = check(log);
    ASSERT_GT(in_process.text.size(), 200000u);
    testproc::Scratch scratch("varno8-check-runs");
    {
        std::ofstream file(scratch.file("runs.log"), std::ios::binary);
        file << log;
    }
    struct Case {
        const char* what;
        std::string tmpdir;
        std::string warning;
    };
    const Case cases[] = {
        {"the tables in a temporary file", scratch.path, ""},
        {"no temporary file to be had", "/nonexistent",
         "varno8-check: /nonexistent: No such file or directory; tables kept in memory\n"},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (json ? ", JSON" : ""));
            testproc::Options options;
            options.args = {"--report", scratch.file("verdict"), scratch.file("runs.log")};
            if (json)
                options.args.push_back("--json");
            options.env["TMPDIR"] = c.tmpdir;
            testproc::Result r = testproc::run(VARNO8_CHECK_BINARY, options);
            EXPECT_EQ(r.status, 1) << r.err;
            // (Compared whole, shown only in part: they are long.)
            const std::string& expected = json ? in_process.json : in_process.text;
            EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, not " << expected.size() << "; first "
                                           << r.out.substr(0, 2000);
            EXPECT_TRUE(testproc::read_file(scratch.file("verdict")) == r.out);
            EXPECT_EQ(r.err, json ? "" : c.warning);
        }
    }
    // The temporary files had no name: nothing is left.
    testproc::Options list;
    list.args = {"-A", scratch.path};
    EXPECT_EQ(testproc::run("/bin/ls", list).out, "runs.log\nverdict\n");
}

}  // namespace
