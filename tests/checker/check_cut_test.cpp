// No false alarms: every cut of a long clean run of the simulated PC, at
// every line, passes.
//
// Checking each cut log to its end would cost the square of the log's
// length, so the walk proves the same thing line by line: a checker that
// starts at the cut is run beside a copy of the whole log's checker at the
// same line, until the two are in step (in_step below: the same letters on
// their way, the same alignments standing with the same faults between
// them, the same counts expected). From there on both take every line
// alike, so the cut log ends as the whole log does, which passes; by then
// the cut checker must have found nothing wrong (its counts of faults only
// ever go up). Every cut that never gets in step, and every EVERY-th one
// besides, is checked to its end all the same: it passes, or, when it is
// too short to judge, is no failure either.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/check_fixtures.h"
#include "support/process.h"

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

namespace cc = varno8::checkcore;

cc::u32 cost_of(const cc::Lane& l, const cc::LaneState& s)
{
    return s.missing + (l.received - s.matched - s.before);
}

// Whether two lanes would take any further letters and bytes alike.
bool lanes_in_step(const cc::Lane& a, const cc::Lane& b, cc::u32 serials_a, cc::u32 serials_b)
{
    if (a.active != b.active)
        return false;
    if (!a.active)
        return true;
    if (a.state_count != b.state_count || a.band != b.band)
        return false;
    const cc::LaneState& lead_a = a.states[0];
    const cc::LaneState& lead_b = b.states[0];
    cc::u32 window = 0;
    for (int i = 0; i < a.state_count; i++) {
        const cc::LaneState& x = a.states[i];
        const cc::LaneState& y = b.states[i];
        // No alignment may still stand among the unknown letters before the
        // first, and all must stand alike, relative to the first.
        if (x.pos <= a.head || y.pos <= b.head)
            return false;
        if (a.top - x.pos != b.top - y.pos || cost_of(a, x) - cost_of(a, lead_a) != cost_of(b, y) - cost_of(b, lead_b) ||
            x.matched - lead_a.matched != y.matched - lead_b.matched)
            return false;
        window = std::max(window, a.top - x.pos);
    }
    for (cc::u32 k = 0; k < window; k++)
        if (a.ring[(a.top - k) & a.ring_mask] != b.ring[(b.top - k) & b.ring_mask])
            return false;
    return serials_a - a.newest_serial == serials_b - b.newest_serial &&
           serials_a - a.previous_serial == serials_b - b.previous_serial;
}

bool sequences_alike(const cc::CountSequence& a, const cc::CountSequence& b)
{
    return a.have_expected == b.have_expected && a.expected == b.expected && a.have_last == b.have_last &&
           a.last == b.last;
}

// Whether both checkers would check any further input alike (the times
// and the hint lanes, which a clean run never starts, left out).
bool checkers_in_step(const Checker& one, const Checker& other)
{
    const cc::Engine& a = one.engine();
    const cc::Engine& b = other.engine();
    if (a.traffic_seen != b.traffic_seen || !sequences_alike(a.tx_seq, b.tx_seq) ||
        !sequences_alike(a.rx_seq, b.rx_seq) || a.holding != b.holding || a.splitter.size != b.splitter.size ||
        a.splitter.overlong != b.splitter.overlong ||
        std::string(a.splitter.buffer, a.splitter.size) != std::string(b.splitter.buffer, b.splitter.size))
        return false;
    for (int i = 0; i < cc::LANES_ALL; i++)
        if (!lanes_in_step(a.lanes[i], b.lanes[i], a.tx_serial, b.tx_serial))
            return false;
    for (int r = 0; r < cc::CHANNELS; r++)
        if (a.hint_active[r] || b.hint_active[r])
            return false;
    return true;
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
    const Plug wiring = wiring_of(plug);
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
            in_step = checkers_in_step(tail, beside);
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
            const bool short_tail = lines.size() - cut < 2000;
            if (!tail.result().passed() && !(short_tail && tail.result().too_short())) {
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
