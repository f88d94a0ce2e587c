// No false alarms: every cut of a long clean run of the simulated PC, at
// every line, passes.
//
// Checking each cut log to its end would cost the square of the log's
// length, so the walk proves the same thing line by line: a checker that
// starts at the cut is run beside a copy of the whole log's checker at the
// same line, until the two are in step (Checker::in_step_with: the same
// letters on their way, the same counts expected). From there on both take
// every line alike, so the cut log ends as the whole log does, which
// passes; by then the cut checker must have found nothing wrong (its
// counts of faults only ever go up). Every
// cut that never gets in step, and every EVERY-th one besides, is checked
// to its end all the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "check_fixtures.h"
#include "process.h"

namespace {

using namespace varno8::check;
using namespace checkfix;

const char* const SIM = VARNO8_SIM_BINARY;
const size_t EVERY = 500;
#ifdef VARNO8_CUT_WALK_PASSES
const uint64_t PASSES = VARNO8_CUT_WALK_PASSES;
#else
const uint64_t PASSES = 20000;
#endif

std::string sim_log(const std::string& setting)
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    testproc::Result r = testproc::run(SIM, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

uint64_t faults_so_far(const Checker& checker)
{
    LiveState state = checker.live();
    uint64_t faults = checker.result().count_errors + checker.result().unrecognised_lines;
    for (const LiveChannel& c : state.channels)
        faults += c.missing + c.unexpected;
    return faults;
}

struct Walk {
    size_t cuts = 0;
    size_t longest_to_step = 0;  // lines a cut checker took to get in step
    size_t checked_to_end = 0;
};

Walk walk_every_cut(const std::string& log, const std::string& plug)
{
    Walk walk;
    std::vector<std::string> lines = lines_of(log);
    const Wiring wiring = wiring_of(plug);
    Checker whole(wiring, DEFAULT_IN_FLIGHT);
    for (size_t cut = 1; cut < lines.size(); cut++) {
        whole.feed(lines[cut - 1].data(), lines[cut - 1].size());  // the whole log up to the cut
        Checker beside = whole;
        Checker tail(wiring, DEFAULT_IN_FLIGHT);
        size_t at = cut;
        bool in_step = false;
        for (; at < lines.size() && !in_step; at++) {
            beside.feed(lines[at].data(), lines[at].size());
            tail.feed(lines[at].data(), lines[at].size());
            in_step = tail.in_step_with(beside);
        }
        // Faults are only ever counted up, so none by now is none before.
        if (faults_so_far(tail) != 0) {
            ADD_FAILURE() << "the log cut before line " << cut + 1 << " fails by its line " << at - cut;
            return walk;
        }
        walk.cuts++;
        walk.longest_to_step = std::max(walk.longest_to_step, at - cut);
        if (!in_step || cut % EVERY == 0) {
            for (; at < lines.size(); at++)
                tail.feed(lines[at].data(), lines[at].size());
            tail.finish();
            walk.checked_to_end++;
            if (!tail.result().passed()) {
                ADD_FAILURE() << "the log cut before line " << cut + 1 << " fails:\n" << text_report(tail);
                return walk;
            }
        }
    }
    whole.feed(lines.back().data(), lines.back().size());
    whole.finish();
    EXPECT_TRUE(whole.result().passed()) << text_report(whole);
    return walk;
}

TEST(CheckCutPoints, EveryCutOfALongCleanRunPasses)
{
    for (const char* plug : {"loopback", "pairs"}) {
        SCOPED_TRACE(plug);
        std::string log = sim_log("clock=virtual,passes=" + std::to_string(PASSES) + ",plug=" + plug);
        ASSERT_GT(log.size(), 0u);
        Walk walk = walk_every_cut(log, plug);
        EXPECT_EQ(walk.cuts, lines_of(log).size() - 1);
        EXPECT_GE(walk.cuts, 2 * PASSES - 20);
        // In step within a few passes: after every receiver's first bytes.
        EXPECT_LT(walk.longest_to_step, 2000u);
        std::cout << "[ figures  ] " << plug << ", " << PASSES << " passes: " << walk.cuts << " cut points, in step within "
                  << walk.longest_to_step << " lines, " << walk.checked_to_end << " checked to the end\n";
    }
}

}  // namespace
