// The checker's core alone: one lane's alignment of received bytes with the
// letters sent, as a table of small cases, each with the fewest faults that
// explain it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "checker/check_core.h"
#include "checkcore_lanes.h"

namespace {

namespace cc = varno8::checkcore;

using lanefix::attach;

struct LaneCase {
    const char* name;
    const char* events;  // a letter sent: upper case; a byte received: '<' then the byte
    bool cut;            // a log cut from a running one (else from the run's start)
    cc::u32 matched, missing, unexpected, before, in_flight;
};

cc::LaneCounts run_lane(const LaneCase& c, cc::u32 band = cc::BAND_MAX)
{
    static cc::Lane lane;
    attach(&lane, 1, band);
    cc::lane_init(&lane, band, c.cut ? band : cc::LEFTOVERS_MAX, !c.cut);
    cc::u32 serial = 0;
    for (const char* p = c.events; *p; p++) {
        if (*p == '<')
            cc::lane_receive(&lane, (cc::u8)*++p);
        else
            cc::lane_send(&lane, (cc::u8)*p, serial++);
    }
    return cc::lane_counts(&lane, true, cc::tail_allowance(0, band), serial);
}

TEST(CheckCoreLane, TheFewestFaultsThatExplainTheBytes)
{
    const LaneCase cases[] = {
        {"in order", "ABC<A<B<C", false, 3, 0, 0, 0, 0},
        {"in order, deep", "ABCDEFGH<A<B<C<D<E<F<G<H", false, 8, 0, 0, 0, 0},
        {"a prefix arrived: the rest on its way", "ABCDE<A<B", false, 2, 0, 0, 0, 3},
        {"a lost letter, later ones arrived", "ABC<A<C", false, 2, 1, 0, 0, 0},
        // After the first arrived, A corrupted into C: not "1 matched, 2
        // missing, 2 unexpected" as a greedy match gives.
        {"a changed byte is one fault and one letter", "SABC<S<C<B<C", false, 3, 1, 1, 0, 0},
        {"a stray byte", "AB<A<\xff<B", false, 2, 0, 1, 0, 0},
        {"a duplicated byte", "SAB<S<A<A<B", false, 3, 0, 1, 0, 0},
        // B, the newest, may still be on its way: the A after it is the fault.
        {"swapped bytes", "SAB<S<B<A", false, 2, 0, 1, 0, 1},
        {"swapped bytes, later ones arrived", "SABC<S<B<A<C", false, 3, 1, 1, 0, 0},
        // At the very head, before the first letter arrived, either may be
        // left over from an earlier run: no fault, a note.
        {"a duplicate at the head", "AB<A<A<B", false, 2, 0, 0, 1, 0},
        {"a byte before the first letter arrives is left over", "AB<Q<A<B", false, 2, 0, 0, 1, 0},
        {"but no byte that is no letter", "AB<\xff<A<B", false, 2, 0, 1, 0, 0},
        {"nor one after it", "AB<A<Q<B", false, 2, 0, 1, 0, 0},
        {"a cut log's first bytes came before it", "AB<Q<R<A<B", true, 2, 0, 0, 2, 0},
        {"nothing back yet", "ABC", false, 0, 0, 0, 0, 3},
        {"more letters than the tail allows: the old ones lost", "ABCDEFGHIJKL", false, 0, 4, 0, 0, 8},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        cc::LaneCounts k = run_lane(c);
        EXPECT_EQ(k.matched, c.matched);
        EXPECT_EQ(k.missing, c.missing);
        EXPECT_EQ(k.unexpected, c.unexpected);
        EXPECT_EQ(k.before, c.before);
        EXPECT_EQ(k.in_flight, c.in_flight);
    }
}

TEST(CheckCoreLane, OneChangedByteIsOneFaultAtAnyDepth)
{
    // Depth d: d letters sent before the first arrives, then one letter and
    // one byte per step; the byte at step 100 is changed.
    for (int depth : {1, 4, 37, 200, 383}) {
        SCOPED_TRACE(depth);
        static cc::Lane lane;
        attach(&lane, 1);
        cc::lane_init(&lane, cc::BAND_MAX, cc::LEFTOVERS_MAX, true);
        std::string letters;
        cc::u32 serial = 0;
        cc::u32 draw = 1;
        for (int i = 0; i < 1000; i++) {
            draw = draw * 22695477u + 1u;  // the exerciser's letters are random too
            letters += (char)('A' + (draw >> 16) % 20);
            cc::lane_send(&lane, (cc::u8)letters.back(), serial++);
            int arriving = i - depth;
            if (arriving >= 0) {
                char byte = letters[(size_t)arriving];
                if (arriving == 100)
                    byte = byte == 'T' ? 'A' : (char)(byte + 1);
                cc::lane_receive(&lane, (cc::u8)byte);
            }
        }
        cc::LaneCounts k = cc::lane_counts(&lane, true, cc::tail_allowance(depth, cc::BAND_MAX), serial);
        EXPECT_EQ(k.unexpected, 1u);
        EXPECT_EQ(k.missing, 1u);
        EXPECT_EQ(k.matched, (cc::u32)(1000 - depth - 1));
        EXPECT_EQ(k.in_flight, (cc::u32)depth);
        EXPECT_GE(k.deepest, (cc::u32)depth);
    }
}

TEST(CheckCoreLane, ALostBurstIsItsLettersMissingAndNoMore)
{
    static cc::Lane lane;
    attach(&lane, 1);
    cc::lane_init(&lane, cc::BAND_MAX, cc::LEFTOVERS_MAX, true);
    std::string letters;
    cc::u32 serial = 0;
    cc::u32 draw = 7;
    for (int i = 0; i < 600; i++) {
        draw = draw * 22695477u + 1u;
        letters += (char)('A' + (draw >> 16) % 20);
        cc::lane_send(&lane, (cc::u8)letters.back(), serial++);
        int arriving = i - 5;
        if (arriving >= 0 && (arriving < 200 || arriving >= 260))  // 60 in a row lost
            cc::lane_receive(&lane, (cc::u8)letters[(size_t)arriving]);
    }
    cc::LaneCounts k = cc::lane_counts(&lane, true, cc::tail_allowance(5, cc::BAND_MAX), serial);
    EXPECT_EQ(k.missing, 60u) << k.matched << " matched, " << k.in_flight << " in flight";
    EXPECT_EQ(k.unexpected, 0u);
    EXPECT_EQ(k.matched, 600u - 5 - 60);
}

TEST(CheckCoreLines, SplitterTakesAnyLineEndAndDropsWhatIsNoLine)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
        bool cut;
    };
    const std::string overlong(cc::LINE_MAX + 1, 'x');
    const Case cases[] = {
        {"LF", "a\nb\n", {"a", "b"}, false},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, false},
        {"a byte-order mark", "\xEF\xBB\xBF" "a\n", {"a"}, false},
        {"a DOS end of file", "a\r\n\x1A", {"a"}, false},
        {"a last line cut", "a\nb", {"a", "b"}, true},
        {"an overlong line, then more", overlong + "\nb\n", {"<overlong>", "b"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t piece : {c.input.size(), (size_t)1, (size_t)3}) {
            cc::LineSplitter s;
            cc::splitter_init(&s);
            std::vector<std::string> got;
            bool cut = false;
            for (size_t at = 0; at < c.input.size(); at += piece) {
                const char* data = c.input.data() + at;
                cc::usize size = std::min(piece, c.input.size() - at);
                cc::Line line;
                while (cc::splitter_next(&s, &data, &size, &line))
                    got.push_back(line.overlong ? "<overlong>" : std::string(line.text, line.size));
            }
            cc::Line last;
            if (cc::splitter_finish(&s, &last)) {
                got.push_back(std::string(last.text, last.size));
                cut = last.cut;
            }
            EXPECT_EQ(got, c.lines) << piece;
            EXPECT_EQ(cut, c.cut) << piece;
        }
    }
}

}  // namespace

namespace {

// The engine as a DOS front runs it, with a lane per receiver and no hints
// of another wiring, against the engine with every pair: the same runs,
// verdicts and counts.
struct Runs {
    std::vector<cc::RunResult> runs;
    static void ended(void* context, const cc::RunResult* run) { ((Runs*)context)->runs.push_back(*run); }
};

std::string synthetic_log(int dead)
{
    // One letter a pass on a random channel, back one pass later (loopback),
    // but for the dead channel's; then a second run.
    std::string log;
    char line[64];
    cc::u32 draw = 5;
    for (int run = 0; run < 2; run++) {
        log += "I/O address: D000   IRQ: 11   Vector: D040\n";
        long tx = 0, rx = 0;
        int pending = -1;
        char pending_letter = 0;
        for (int pass = 0; pass < 1500; pass++) {
            draw = draw * 22695477u + 1u;
            int channel = (int)((draw >> 16) % 8);
            char letter = (char)('A' + (draw >> 8) % 20);
            snprintf(line, sizeof line, "Tx channel %d : TX : %c  Count: %ld\n", channel + 1, letter, tx++);
            log += line;
            if (pending >= 0 && pending != dead) {
                snprintf(line, sizeof line, "Rx channel %d : RX : %c  Count: %ld\n", pending + 1, pending_letter, rx++);
                log += line;
            }
            pending = channel;
            pending_letter = letter;
        }
    }
    return log;
}

Runs check_with(int lanes_given, const std::string& log)
{
    static cc::Lane lanes[cc::LANES_ALL];
    static cc::Engine engine;
    attach(lanes, cc::LANES_ALL);
    Runs runs;
    cc::Options options;
    options.wiring = varno8::wiring_loopback();
    options.automatic = false;
    options.band = cc::BAND_MAX;
    options.band_given = false;
    EXPECT_TRUE(cc::engine_init(&engine, options, lanes, lanes_given, Runs::ended, nullptr, &runs));
    for (size_t at = 0; at < log.size(); at += 4096)
        cc::engine_feed(&engine, log.data() + at, std::min<size_t>(4096, log.size() - at), cc::NO_TIME);
    cc::engine_finish(&engine, cc::NO_TIME);
    return runs;
}

TEST(CheckCoreEngine, EightLanesJudgeAsSixtyFourDo)
{
    for (int dead : {-1, 2}) {
        SCOPED_TRACE(dead);
        const std::string log = synthetic_log(dead);
        Runs small = check_with(cc::LANES_GIVEN, log), all = check_with(cc::LANES_ALL, log);
        ASSERT_EQ(small.runs.size(), 2u);
        ASSERT_EQ(all.runs.size(), 2u);
        for (size_t i = 0; i < 2; i++) {
            const cc::RunResult &a = small.runs[i], &b = all.runs[i];
            EXPECT_EQ(a.verdict, dead < 0 ? cc::VERDICT_PASS : cc::VERDICT_FAIL);
            EXPECT_EQ(a.verdict, b.verdict);
            EXPECT_EQ(a.fault_count, b.fault_count);
            for (int ch = 0; ch < cc::CHANNELS; ch++) {
                EXPECT_EQ(a.channels[ch].sent, b.channels[ch].sent);
                EXPECT_EQ(a.channels[ch].matched, b.channels[ch].matched);
                EXPECT_EQ(a.channels[ch].missing, b.channels[ch].missing);
                EXPECT_EQ(a.channels[ch].unexpected, b.channels[ch].unexpected);
                EXPECT_EQ(a.channels[ch].in_flight, b.channels[ch].in_flight);
            }
            if (dead >= 0) {
                ASSERT_GE(a.fault_count, 1);
                EXPECT_EQ(a.faults[0].code, cc::FAULT_LOST);
                EXPECT_EQ(a.faults[0].channel, dead);
            }
        }
    }
    // Auto needs every pair.
    static cc::Lane lanes[cc::LANES_GIVEN];
    static cc::Engine engine;
    attach(lanes, cc::LANES_GIVEN);
    cc::Options options;
    options.wiring = varno8::wiring_open();
    options.automatic = true;
    options.band = cc::BAND_MAX;
    options.band_given = false;
    EXPECT_FALSE(cc::engine_init(&engine, options, lanes, cc::LANES_GIVEN, nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

// The faults of the checker's last wrong answers, each as a few lines of a
// lane: letters sent (upper case), '<' and a byte received.
TEST(CheckCoreLane, LeftoversAndBurstsCostWhatTheyAre)
{
    struct Fixture {
        const char* name;
        std::string events;
        cc::u32 matched, missing, unexpected, before;
    };
    // The exerciser's letters are random: so are these.
    cc::u32 draw = 3;
    auto next_letter = [&draw] {
        draw = draw * 22695477u + 1u;
        return (char)('A' + (draw >> 16) % 20);
    };
    std::string in_order;  // after the head: each letter sent comes back
    for (int i = 0; i < 20; i++) {
        char c = next_letter();
        in_order += std::string(1, c) + "<" + c;
    }
    std::string changed, good, lost20;
    for (int i = 0; i < 9; i++)
        changed += std::string(1, next_letter()) + "<\xff";
    for (int i = 0; i < 8; i++) {
        char c = next_letter();
        good += std::string(1, c) + "<" + c;
    }
    for (int i = 0; i < 20; i++)
        lost20 += next_letter();
    const Fixture fixtures[] = {
        // A full FIFO of an earlier run holding this run's first letter.
        {"16 leftovers, the first one this run's first letter",
         "A<A<Q<R<S<T<Q<R<S<T<Q<R<S<T<Q<R<S<A" + in_order, 21, 0, 0, 16},
        {"2 leftovers before first letters alike", "SS<G<S<S<S" + in_order, 22, 0, 0, 2},
        {"9 changed bytes, then 8 good", changed + good, 8, 9, 9, 0},
        {"20 lost at the start, then good", lost20 + "A<A" + in_order, 21, 20, 0, 0},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const LaneCase c = {f.name, f.events.c_str(), false, 0, 0, 0, 0, 0};
        cc::LaneCounts k = run_lane(c);
        EXPECT_EQ(k.matched, f.matched);
        EXPECT_EQ(k.missing, f.missing);
        EXPECT_EQ(k.unexpected, f.unexpected);
        EXPECT_EQ(k.before, f.before);
    }
}

}  // namespace

namespace {

// A judged lane whose bytes are another sender's follows several
// alignments for ever, and takes far more than 255 of each letter while it
// does (more than each alignment counts beyond the others): what it took
// by value still adds up to what it matched.
TEST(CheckCoreLane, LettersTakenByValueAddUpOverLongStretchesOfManyAlignments)
{
    static cc::Lane lane;
    attach(&lane, 1);
    cc::lane_init(&lane, cc::BAND_MAX, 0, true);
    cc::u32 mine = 1, theirs = 2, serial = 0;
    int most = 0, single = 0;
    for (int i = 0; i < 40000; i++) {
        mine = mine * 22695477u + 1u;
        theirs = theirs * 1103515245u + 12345u;
        cc::lane_send(&lane, (cc::u8)('A' + (mine >> 16) % 20), serial++);
        cc::lane_receive(&lane, (cc::u8)('A' + (theirs >> 16) % 20));
        most = std::max(most, (int)lane.state_count);
        single += lane.state_count == 1;
    }
    cc::LaneCounts k;
    int best = cc::lane_best(&lane, false, 0, serial, &k);
    cc::u32 took = 0;
    for (int v = 0; v < 20; v++)
        took += lane.took[v] + lane.states[best].took[v];
    EXPECT_EQ(took, k.matched);  // leftovers are the receiver's first bytes, not taken here
    EXPECT_GT(k.matched, 255u * 20);
    EXPECT_GE(most, 2);
    EXPECT_LT(single, 40000 / 255) << "it must stay with several alignments for long";
}

}  // namespace
