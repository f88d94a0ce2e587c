// The checker in-process on hand-made and generated logs: wiring maps,
// matching, counts, line ends, odd bytes and the reports.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "support/check_fixtures.h"

namespace {

using namespace varno8::check;
using namespace checkfix;
using varno8::check::Verdict;

void expect_same(const CheckResult& a, const CheckResult& b)
{
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.tx_lines, b.tx_lines);
    EXPECT_EQ(a.rx_lines, b.rx_lines);
    EXPECT_EQ(a.unrecognised_lines, b.unrecognised_lines);
    EXPECT_EQ(a.count_errors, b.count_errors);
    EXPECT_EQ(a.failures, b.failures);
    for (int ch = 0; ch < CHANNELS; ch++) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const ChannelResult &x = a.channels[ch], &y = b.channels[ch];
        EXPECT_EQ(x.sent, y.sent);
        EXPECT_EQ(x.received, y.received);
        EXPECT_EQ(x.matched, y.matched);
        EXPECT_EQ(x.missing, y.missing);
        EXPECT_EQ(x.unexpected, y.unexpected);
        EXPECT_EQ(x.in_flight, y.in_flight);
        EXPECT_EQ(x.before_log, y.before_log);
    }
}

bool has_problem(const CheckResult& r, uint64_t line, const std::string& message)
{
    for (const Problem& p : r.problems)
        if (p.line == line && p.message == message)
            return true;
    return false;
}

TEST(CheckWiring, NamedPlugsAndMaps)
{
    struct Case {
        std::string text;
        int dest[CHANNELS];  // 1-based, 0 for nowhere
    };
    const Case cases[] = {
        {"loopback", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"pairs", {2, 1, 4, 3, 6, 5, 8, 7}},
        {"open", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1:2,2:1,3:3", {2, 1, 3, 0, 0, 0, 0, 0}},
        {"8:1", {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1:8,2:7,3:6,4:5,5:4,6:3,7:2,8:1", {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Plug w;
        std::string error;
        ASSERT_TRUE(parse_wiring(c.text, &w, &error)) << error;
        EXPECT_EQ(w.name, c.text);
        EXPECT_FALSE(w.automatic());
        for (int s = 0; s < CHANNELS; s++) {
            EXPECT_EQ(w.wiring.dest[s], c.dest[s] - 1) << "sender " << s + 1;
            if (c.dest[s]) {
                EXPECT_EQ(w.wiring.source[c.dest[s] - 1], s);
            }
        }
        for (int r = 0; r < CHANNELS; r++) {
            if (w.wiring.source[r] != NOWHERE) {
                EXPECT_EQ(w.wiring.dest[w.wiring.source[r]], r);
            }
        }
    }
}

TEST(CheckWiring, NamesInAnyCaseAndAuto)
{
    struct Case {
        const char* text;
        const char* name;
        const char* plug;  // the map, as plug_text gives it
    };
    const Case cases[] = {
        {"LOOPBACK", "loopback", "loopback"}, {"Pairs", "pairs", "pairs"}, {"oPeN", "open", "open"},
        {"2:1,1:2,4:3,3:4,6:5,5:6,8:7,7:8", "2:1,1:2,4:3,3:4,6:5,5:6,8:7,7:8", "pairs"},
        {"3:3", "3:3", "3:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Plug w;
        std::string error;
        ASSERT_TRUE(parse_wiring(c.text, &w, &error)) << error;
        EXPECT_EQ(w.name, c.name);
        EXPECT_EQ(varno8::plug_text(w.wiring), c.plug);
    }
    for (const char* text : {"auto", "AUTO", "Auto"}) {
        Plug w;
        std::string error;
        ASSERT_TRUE(parse_wiring(text, &w, &error)) << error;
        EXPECT_TRUE(w.automatic());
        EXPECT_EQ(w.name, "auto");
    }
}

TEST(CheckWiring, BadMapsAreRefusedWithAReasonAndTheForms)
{
    struct Case {
        const char* text;
        const char* error;  // between "bad --plug '...': " and "; give ..."
    };
    const Case cases[] = {
        {"", "it is empty"},
        {"loop", "'loop' is no plug name"},
        {"crossed", "'crossed' is no plug name"},
        {"1:9", "'1:9': channel 9 is not 1 to 8"},
        {"0:1", "'0:1': channel 0 is not 1 to 8"},
        {"1:22", "'1:22': channel 22 is not 1 to 8"},
        {"1-2", "'1-2' is not S:R"},
        {"12", "'12' is not S:R"},
        {"1:2:3", "'1:2:3' is not S:R"},
        {" 1:2", "' 1:2' is not S:R"},
        {"1:2,,2:1", "an empty item (two commas, or a comma at an end)"},
        {"1:2,", "an empty item (two commas, or a comma at an end)"},
        {"1:2,1:3", "channel 1 is given twice as a sender"},
        {"1:3,2:3", "channel 3 would receive from both 1 and 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Plug w = pairs_wiring();
        std::string error;
        EXPECT_FALSE(parse_wiring(c.text, &w, &error));
        EXPECT_EQ(error, "bad --plug '" + std::string(c.text) + "': " + c.error +
                             "; give auto, loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1");
        EXPECT_EQ(w.name, "pairs");  // left as it was
    }
}

TEST(CheckWiring, BestFitNeedsHalfTheLettersAndOneSenderPerReceiver)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, uint64_t>> fits;  // sender, receiver (1-based), letters
        uint64_t sent;                                      // by every sender
        const char* found;
    };
    const Case cases[] = {
        {"every pair crossed, some noise", {{1, 2, 90}, {2, 1, 88}, {3, 4, 100}, {4, 3, 97}, {5, 6, 99},
                                            {6, 5, 95}, {7, 8, 91}, {8, 7, 92}, {1, 1, 12}, {2, 2, 15}},
         100, "pairs"},
        {"under half is no connection", {{1, 1, 49}, {2, 2, 50}}, 100, "2:2"},
        {"one sender per receiver, the most letters in all", {{1, 3, 80}, {2, 3, 90}, {2, 4, 60}}, 100, "1:3,2:4"},
        {"nothing fits", {}, 100, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The core's, which the programs run.
        namespace cc = varno8::checkcore;
        cc::u32 fit[CHANNELS][CHANNELS] = {};
        cc::u32 sent[CHANNELS];
        for (cc::u32& s : sent)
            s = (cc::u32)c.sent;
        for (const auto& [sender, receiver, letters] : c.fits)
            fit[sender - 1][receiver - 1] = (cc::u32)letters;
        EXPECT_EQ(varno8::plug_text(varno8::wiring_best_fit(fit, sent)), c.found);
    }
}

TEST(CheckWiring, TheCoresBestFitTakesASenderAtExactlyHalfItsLetters)
{
    // The function varno8-check and V8CHECK run for --plug auto: a sender
    // is wired to a receiver from half its letters fitting there, not
    // from one more than half, and not from one fewer.
    namespace cc = varno8::checkcore;
    struct Case {
        const char* name;
        cc::u32 sent, fits;  // sender 3's letters, and of them those that fit receiver 5
        int found;           // receiver 5 (0-based 4), or NOWHERE
    };
    const Case cases[] = {
        {"exactly half", 100, 50, 4},
        {"one under half", 100, 49, cc::NOWHERE},
        {"odd: one over half", 101, 51, 4},
        {"odd: just under half", 101, 50, cc::NOWHERE},
        {"all of them", 8, 8, 4},
        {"one letter, it fits", 1, 1, 4},
        {"none", 100, 0, cc::NOWHERE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::u32 fit[cc::CHANNELS][cc::CHANNELS] = {};
        cc::u32 sent[cc::CHANNELS] = {};
        sent[2] = c.sent;
        fit[2][4] = c.fits;
        // Sender 1 at receiver 1, well over half: it is found alongside.
        sent[0] = 10;
        fit[0][0] = 9;
        varno8::Wiring found = varno8::wiring_best_fit(fit, sent);
        EXPECT_EQ(found.dest[2], c.found);
        EXPECT_EQ(found.source[4], c.found == cc::NOWHERE ? cc::NOWHERE : 2);
        EXPECT_EQ(found.dest[0], 0);
        for (int s = 1; s < cc::CHANNELS; s++) {
            if (s != 2) {
                EXPECT_EQ(found.dest[s], cc::NOWHERE) << s;
            }
        }
    }
}

// The best fit the slow, obvious way: every one-to-one wiring of pairs
// where at least half the sender's letters fit, the most letters matched
// winning; between equals, the rule the shipped function keeps: the set
// of receivers used that is the lowest as a bit mask, then the highest
// receiver for sender 8 (connected over none), then for sender 7, ...
struct BruteFit {
    const varno8::uint32 (*fit)[varno8::WIRING_CHANNELS];
    const varno8::uint32* sent;
    int dest[varno8::WIRING_CHANNELS];
    int best[varno8::WIRING_CHANNELS];
    uint64_t best_total = 0;
    unsigned best_set = 0;
    bool any = false;

    bool allowed(int s, int r) const { return fit[s][r] > 0 && 2 * (uint64_t)fit[s][r] >= sent[s]; }

    bool better(uint64_t total, unsigned set) const
    {
        if (!any || total != best_total)
            return !any || total > best_total;
        if (set != best_set)
            return set < best_set;
        for (int s = varno8::WIRING_CHANNELS - 1; s >= 0; s--)
            if (dest[s] != best[s])
                return dest[s] > best[s];
        return false;
    }

    void search(int s, unsigned set, uint64_t total)
    {
        if (s == varno8::WIRING_CHANNELS) {
            if (better(total, set)) {
                any = true;
                best_total = total;
                best_set = set;
                std::copy(dest, dest + varno8::WIRING_CHANNELS, best);
            }
            return;
        }
        dest[s] = varno8::WIRED_NOWHERE;
        search(s + 1, set, total);
        for (int r = 0; r < varno8::WIRING_CHANNELS; r++) {
            if (!(set & (1u << r)) && allowed(s, r)) {
                dest[s] = r;
                search(s + 1, set | (1u << r), total + fit[s][r]);
            }
        }
        dest[s] = varno8::WIRED_NOWHERE;
    }
};

TEST(CheckWiring, TheBestFitIsTheBestOfEveryWiringOnRandomTables)
{
    // The shipped function (varno8-check's and V8CHECK's --plug auto and
    // wiring hints) against BruteFit. Small letter counts make many ties,
    // so the tie rule is checked as well as the total; some tables are
    // dense (every pair over half), most sparse, some with big counts.
    const int N = varno8::WIRING_CHANNELS;
    std::mt19937 random(28);
    int ties = 0, dense = 0;
    for (int trial = 0; trial < 4000; trial++) {
        varno8::uint32 fit[N][N] = {};
        varno8::uint32 sent[N];
        const int kind = trial % 4;  // 0: ties, 1: sparse, 2: dense, 3: big counts
        for (int s = 0; s < N; s++) {
            sent[s] = kind == 3 ? 1000000 + random() % 1000000 : kind == 0 ? 4 : 1 + random() % 40;
            for (int r = 0; r < N; r++) {
                bool there = kind == 2 ? random() % 5 != 0 : random() % 4 == 0;
                if (there)
                    fit[s][r] = kind == 0 ? random() % 5 : (varno8::uint32)(random() % (sent[s] + 1));
            }
        }
        BruteFit brute{fit, sent, {}, {}};
        brute.search(0, 0, 0);
        dense += kind == 2;
        varno8::Wiring found = varno8::wiring_best_fit(fit, sent);
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(varno8::wiring_fit_total(fit, found), brute.best_total);
        for (int s = 0; s < N; s++) {
            EXPECT_EQ(found.dest[s], brute.best[s]) << "sender " << s + 1;
            if (found.dest[s] != varno8::WIRED_NOWHERE) {
                EXPECT_EQ(found.source[found.dest[s]], s);
            }
        }
        // How often some other wiring had the same total: the tie rule mattered.
        int other = 0;
        for (int s = 0; s < N && !other; s++)
            for (int r = -1; r < N && !other; r++)
                if (r != brute.best[s] && (r < 0 || (brute.allowed(s, r) && !(brute.best_set & (1u << r))))) {
                    uint64_t total = brute.best_total -
                                     (brute.best[s] < 0 ? 0 : fit[s][brute.best[s]]) + (r < 0 ? 0 : fit[s][r]);
                    other = total == brute.best_total;
                }
        ties += other;
        if (HasFailure())
            break;
    }
    EXPECT_GT(ties, 200) << "the tables should tie often";
    printf("best fit: 4000 tables against every wiring, %d dense, %d with a tie one change away\n", dense, ties);
}

TEST(CheckMatching, EightLettersBackOnEveryChannelPassAndSevenAreTooShort)
{
    // Every channel sends `back[ch]` letters and each comes back at once:
    // nothing wrong, nothing on its way; the run passes when every channel
    // has the rule's 8 back, and one channel with 7 makes it too short.
    auto run_of = [](const std::vector<int>& back) {
        std::string log = REPORT;
        long count = 0;
        for (int ch = 0; ch < CHANNELS; ch++)
            for (int i = 0; i < back[(size_t)ch]; i++) {
                char letter = (char)('A' + (ch + i) % 20);
                log += tx(ch + 1, letter, count);
                log += rx(ch + 1, letter, count++);
            }
        return log;
    };
    struct Case {
        const char* name;
        std::vector<int> back;
        std::string plug;
        Verdict verdict;
        const char* failure;  // the too-short line, or null
    };
    const std::string needs = "too short to judge: a run needs 8 letters back on every channel whose letters go "
                              "somewhere, and channel ";
    const Case cases[] = {
        {"8 on every channel", {8, 8, 8, 8, 8, 8, 8, 8}, "loopback", Verdict::pass, nullptr},
        {"7 on channel 4", {8, 8, 8, 7, 8, 8, 8, 8}, "loopback", Verdict::too_short, "4 had 7"},
        {"7 on channel 8, the last", {8, 8, 8, 8, 8, 8, 8, 7}, "loopback", Verdict::too_short, "8 had 7"},
        {"the fewest named: 7 on 2, 3 on 6", {8, 7, 8, 8, 8, 3, 8, 8}, "loopback", Verdict::too_short, "6 had 3"},
        {"8 with auto", {8, 8, 8, 8, 8, 8, 8, 8}, "auto", Verdict::pass, nullptr},
        {"7 with auto", {8, 8, 7, 8, 8, 8, 8, 8}, "auto", Verdict::too_short, "3 had 7"},
        {"a channel wired nowhere needs none", {8, 8, 8, 8, 8, 8, 8, 0}, "1:1,2:2,3:3,4:4,5:5,6:6,7:7",
         Verdict::pass, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(run_of(c.back), c.plug);
        EXPECT_EQ(run.result.verdict, c.verdict) << run.text;
        for (int ch = 0; ch < CHANNELS; ch++) {
            EXPECT_EQ(run.result.channels[ch].missing, 0u) << ch + 1;
            EXPECT_EQ(run.result.channels[ch].unexpected, 0u) << ch + 1;
        }
        if (c.failure) {
            EXPECT_EQ(run.result.failures,
                      std::vector<std::string>{needs + c.failure + "; let the exerciser run longer"});
        } else {
            EXPECT_TRUE(run.result.failures.empty()) << run.text;
        }
    }
}

TEST(CheckMatching, ACleanShortRunIsTooShortToJudge)
{
    const std::string log = REPORT + tx(1, 'A', 0) + rx(1, 'A', 0) + tx(3, 'A', 1) + tx(3, 'E', 2) + rx(3, 'A', 1) +
                            tx(5, 'D', 3) + rx(3, 'E', 2) + rx(5, 'D', 3) + tx(6, 'S', 4);
    Checked run = check(log);
    const CheckResult& r = run.result;
    // Nothing wrong, but too few letters came back to say the card is good.
    EXPECT_TRUE(r.too_short()) << run.text;
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0], "too short to judge: a run needs 8 letters back on every channel whose letters "
                             "go somewhere, and channel 2 had 0; let the exerciser run longer");
    EXPECT_NE(run.text.find("\nverdict: TOO SHORT\n"), std::string::npos);
    EXPECT_TRUE(r.report_seen);
    EXPECT_EQ(r.io_address, 0xD000u);
    EXPECT_EQ(r.irq, 11);
    EXPECT_EQ(r.vector, 0xD040u);
    EXPECT_EQ(r.lines, 10u);
    EXPECT_EQ(r.tx_lines, 5u);
    EXPECT_EQ(r.rx_lines, 4u);
    EXPECT_EQ(r.channels[0].sent, 1u);
    EXPECT_EQ(r.channels[0].matched, 1u);
    EXPECT_EQ(r.channels[2].sent, 2u);
    EXPECT_EQ(r.channels[2].received, 2u);
    EXPECT_EQ(r.channels[2].matched, 2u);
    EXPECT_EQ(r.channels[5].sent, 1u);
    EXPECT_EQ(r.channels[5].in_flight, 1u);  // the last letter is still on its way
    EXPECT_EQ(r.channels[5].received, 0u);
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_TRUE(r.problems.empty());
}

TEST(CheckMatching, SkippedLettersAreMissingAndStrayBytesUnexpected)
{
    struct Case {
        const char* name;
        std::string log;
        int in_flight;
        ChannelResult ch1;
    };
    ChannelResult skip;
    skip.sent = 3, skip.received = 2, skip.matched = 2, skip.missing = 1;
    ChannelResult stray;
    stray.sent = 1, stray.received = 2, stray.matched = 1, stray.unexpected = 1;
    ChannelResult window;  // five sent, nothing back, room for two on the way
    window.sent = 5, window.missing = 3, window.in_flight = 2;
    ChannelResult corrupt;  // C arrives as Q: the Q is unexpected, and once D arrives C is missing
    corrupt.sent = 3, corrupt.received = 3, corrupt.matched = 2, corrupt.unexpected = 1, corrupt.missing = 1;
    const Case cases[] = {
        {"skip ahead", REPORT + tx(1, 'A', 0) + tx(1, 'B', 1) + tx(1, 'C', 2) + rx(1, 'A', 0) + rx(1, 'C', 1), 17,
         skip},
        {"0xFF", REPORT + tx(1, 'A', 0) + rx(1, '\xff', 0) + rx(1, 'A', 1), 17, stray},
        {"window", REPORT + tx(1, 'A', 0) + tx(1, 'B', 1) + tx(1, 'C', 2) + tx(1, 'D', 3) + tx(1, 'E', 4), 2,
         window},
        {"corrupted", REPORT + tx(1, 'B', 0) + tx(1, 'C', 1) + tx(1, 'D', 2) + rx(1, 'B', 0) + rx(1, 'Q', 1) +
                          rx(1, 'D', 2), 17, corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log, "loopback", c.in_flight);
        const ChannelResult& got = run.result.channels[0];
        EXPECT_EQ(got.sent, c.ch1.sent);
        EXPECT_EQ(got.received, c.ch1.received);
        EXPECT_EQ(got.matched, c.ch1.matched);
        EXPECT_EQ(got.missing, c.ch1.missing);
        EXPECT_EQ(got.unexpected, c.ch1.unexpected);
        EXPECT_EQ(got.in_flight, c.ch1.in_flight);
        EXPECT_FALSE(run.result.passed()) << run.text;
    }
}

// A log of channel 1 alone (--plug 1:1): each item a letter sent, or '<'
// and a byte received, with the counts as the exerciser gives them.
std::string channel_one(const std::string& events)
{
    std::string log = "I/O address: D000   IRQ: 11   Vector: D040\n";
    unsigned tx = 0, rx = 0;
    for (size_t i = 0; i < events.size(); i++) {
        if (events[i] == '<')
            log += std::string("Rx channel 1 : RX : ") + events[++i] + "  Count: " + std::to_string(rx++) + "\n";
        else
            log += std::string("Tx channel 1 : TX : ") + events[i] + "  Count: " + std::to_string(tx++) + "\n";
    }
    return log;
}

// Each letter sent comes back at once: `n` of them, random as the
// exerciser's.
std::string in_order(int n, unsigned seed = 9)
{
    std::string events;
    for (int i = 0; i < n; i++) {
        seed = seed * 22695477u + 1u;
        char c = (char)('A' + (seed >> 16) % 20);
        events += std::string(1, c) + "<" + c;
    }
    return events;
}

// n letters sent, each read back as 0xFF.
std::string read_as_ff(int n)
{
    std::string events;
    for (int i = 0; i < n; i++)
        events += std::string(1, (char)('A' + i % 20)) + "<\xff";
    return events;
}

uint64_t listed(const ChannelResult& c)
{
    uint64_t n = 0;
    for (uint64_t count : c.unexpected_bytes)
        n += count;
    return n;
}

TEST(CheckMatching, TheUnexpectedBytesListedAreTheBytesCountedAndLeftoversHaveTheirOwnCount)
{
    struct Case {
        const char* name;
        std::string events;
        uint64_t unexpected, leftovers;
        bool passes;
    };
    const Case cases[] = {
        // A full FIFO of an earlier run, its first byte this run's first letter.
        {"16 leftovers", "A<A<Q<R<S<T<Q<R<S<T<Q<R<S<T<Q<R<S<A" + in_order(40), 0, 16, true},
        {"leftovers before first letters alike", "SS<G<S<S<S" + in_order(40), 0, 2, true},
        // Leftovers, then stray bytes later on: only the stray ones listed.
        {"leftovers and stray bytes", "A<B<Q<A" + in_order(20, 1) + "<B" + in_order(20, 2) + "<Z" + in_order(5, 3), 2,
         2, false},
        // A burst of changed bytes: each one listed, the letters after it
        // matched (no cascade).
        {"ten bytes read as 0xFF", in_order(5, 4) + read_as_ff(10) + in_order(50, 5), 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(channel_one(c.events), "1:1");
        const ChannelResult& ch = run.result.channels[0];
        EXPECT_EQ(ch.unexpected, c.unexpected) << run.text;
        EXPECT_EQ(ch.leftovers, c.leftovers) << run.text;
        EXPECT_EQ(listed(ch), ch.unexpected) << run.json;
        EXPECT_EQ(run.result.passed(), c.passes) << run.text;
        EXPECT_NE(run.json.find("\"leftovers\": " + std::to_string(c.leftovers) + ", \"unexpected_bytes\""),
                  std::string::npos)
            << run.json;
    }
    // The stray ones by value.
    Checked stray = check(channel_one(cases[2].events), "1:1");
    EXPECT_EQ(stray.result.channels[0].unexpected_bytes['B'], 1u);
    EXPECT_EQ(stray.result.channels[0].unexpected_bytes['Z'], 1u);
    Checked burst = check(channel_one(cases[3].events), "1:1");
    EXPECT_EQ(burst.result.channels[0].unexpected_bytes[0xFF], 10u);
    EXPECT_EQ(burst.result.channels[0].missing, 10u);
}

// Channel 1's letters, each arriving once `behind` more were sent (so
// behind + 1 on their way at once), `n` of them.
std::string behind_by(int behind, int n, unsigned seed = 21)
{
    std::string letters, events;
    for (int i = 0; i < n + behind; i++) {
        seed = seed * 22695477u + 1u;
        letters += (char)('A' + (seed >> 16) % 20);
        events += letters.back();
        if (i >= behind && i - behind < n)
            events += std::string("<") + letters[(size_t)(i - behind)];
    }
    return events;
}

TEST(CheckMatching, EveryInFlightLimitMeansWhatItSays)
{
    // A letter followed by N more of its sender's without arriving is lost:
    // below 16 as above it (an earlier run's leftovers take no room).
    for (int n : {1, 2, 3, 5, 15, 16, 17, 40}) {
        for (int behind : {0, 1, 2, 4, 14, 15, 16, 39, 40}) {
            SCOPED_TRACE("--in-flight " + std::to_string(n) + ", " + std::to_string(behind) + " behind");
            Checked run = check(channel_one(behind_by(behind, 200)), "1:1", n);
            EXPECT_EQ(run.result.passed(), behind < n) << run.text;
            if (behind >= n) {
                EXPECT_GT(run.result.channels[0].missing, 100u) << run.text;
            }
        }
    }
}

TEST(CheckMatching, AutoOnAShortCleanRunNeverFails)
{
    // 30 sent, most still on their way: the letters that came show the
    // wiring. Enough back passes, too few is too short; never a failure,
    // never an empty list of bytes.
    for (int back : {9, 5}) {
        SCOPED_TRACE(back);
        Checked run = check(channel_one(behind_by(30 - back, back)), "auto");
        EXPECT_EQ(run.result.passed(), back >= 8) << run.text;
        EXPECT_EQ(run.result.too_short(), back < 8) << run.text;
        EXPECT_EQ(plug_text(run.result.found).rfind("1:1", 0), 0u) << run.text;
        EXPECT_EQ(run.text.find("bytes received:\n"), std::string::npos) << run.text;
    }
}

TEST(CheckMatching, ACutLogStartingWithABurstCountsTheBurstOnly)
{
    // Cut from a running log (counts far from 0), its first 17 bytes 0xFF.
    std::string log;
    unsigned tx = 5000, rx = 4990, seed = 4;
    for (int i = 0; i < 77; i++) {
        seed = seed * 22695477u + 1u;
        char c = (char)('A' + (seed >> 16) % 20);
        log += std::string("Tx channel 1 : TX : ") + c + "  Count: " + std::to_string(tx++) + "\n";
        log += std::string("Rx channel 1 : RX : ") + (i < 17 ? '\xff' : c) + "  Count: " + std::to_string(rx++) + "\n";
    }
    Checked run = check(log, "1:1");
    const ChannelResult& c = run.result.channels[0];
    EXPECT_EQ(c.matched, 60u) << run.text;
    EXPECT_EQ(c.unexpected, 17u) << run.text;
    EXPECT_EQ(c.missing, 17u) << run.text;
    EXPECT_EQ(c.before_log, 0u) << run.text;
}

TEST(CheckMatching, ASilentSenderKeepsOnlyTheWindowInFlight)
{
    // Channel 3 sends 100 letters and nothing ever comes back, as with a
    // transmitter that never empties: with no letter on its way anywhere,
    // all but the last TAIL_MIN are missing: the run went on long after them.
    std::string log = REPORT;
    for (int i = 0; i < 100; i++)
        log += tx(3, (char)('A' + i % 20), i);
    Checked run = check(log);
    const ChannelResult& c = run.result.channels[2];
    EXPECT_EQ(c.sent, 100u);
    EXPECT_EQ(c.missing, 100u - varno8::checkcore::TAIL_MIN);
    EXPECT_EQ(c.in_flight, (uint64_t)varno8::checkcore::TAIL_MIN);
    ASSERT_FALSE(run.result.passed());
    EXPECT_EQ(run.result.failures[0], "channel 3: 92 characters sent but never arrived at channel 3 (the transmitter, "
                                      "the plug, the cable or the far receiver: no times to tell which)");
}

TEST(CheckMatching, WiringDecidesWhereLettersAreExpected)
{
    // Channel 1's letter arrives at 2 and 2's at 1, as crossed cables do;
    // channel 4 is connected nowhere in the map.
    const std::string log = REPORT + tx(1, 'A', 0) + tx(2, 'B', 1) + rx(1, 'B', 0) + rx(2, 'A', 1) + tx(4, 'C', 2);
    Checked pairs = check(log, "pairs");
    EXPECT_TRUE(pairs.result.too_short()) << pairs.text;  // no fault, but only one letter back each
    EXPECT_EQ(pairs.result.channels[0].matched, 1u);
    EXPECT_EQ(pairs.result.channels[3].in_flight, 1u);

    Checked map = check(log, "1:2,2:1");
    EXPECT_TRUE(map.result.too_short()) << map.text;
    EXPECT_EQ(map.result.channels[3].sent, 1u);  // sent only: expected nowhere
    EXPECT_EQ(map.result.channels[3].in_flight, 0u);

    // As loopback, no letter of the run ever arrives after the bytes, so
    // they are no leftovers of an earlier run either.
    Checked loopback = check(log, "loopback");
    EXPECT_FALSE(loopback.result.passed());
    EXPECT_EQ(loopback.result.channels[0].unexpected, 1u);
    EXPECT_EQ(loopback.result.channels[1].unexpected, 1u);

    // A byte at a channel nothing is wired to is unexpected.
    Checked stray = check(REPORT + tx(1, 'A', 0) + rx(5, 'A', 0), "1:1");
    EXPECT_EQ(stray.result.channels[4].unexpected, 1u);
    EXPECT_FALSE(stray.result.passed());
}

TEST(CheckLog, GeneratedLogsPassOnEveryWiringAndLineEnd)
{
    for (const char* plug : {"loopback", "pairs", "1:5,5:1,2:2"}) {
        for (bool dos : {false, true}) {
            SCOPED_TRACE(std::string(plug) + (dos ? " CR LF" : " LF"));
            GeneratorOptions options;
            options.wiring = wiring_of(plug).wiring;
            options.dos_line_ends = dos;
            std::string log = generated(5000, options);
            if (dos) {
                ASSERT_NE(log.find("\r\n"), std::string::npos);
            }
            Checked run = check(log, plug);
            EXPECT_TRUE(run.result.passed()) << run.text;
            EXPECT_EQ(run.result.lines, 5000u);
            EXPECT_EQ(run.result.unrecognised_lines, 0u);
            uint64_t sent = 0;
            for (int ch = 0; ch < CHANNELS; ch++) {
                const ChannelResult& c = run.result.channels[ch];
                sent += c.sent;
                int dest = options.wiring.dest[ch];
                if (dest == NOWHERE) {
                    EXPECT_EQ(c.in_flight, 0u);
                } else {
                    EXPECT_EQ(c.sent, run.result.channels[dest].matched + c.in_flight) << "channel " << ch + 1;
                    EXPECT_GT(run.result.channels[dest].matched, 100u);
                }
                EXPECT_EQ(c.missing, 0u);
                EXPECT_EQ(c.unexpected, 0u);
            }
            EXPECT_EQ(sent, run.result.tx_lines);
        }
    }
}

TEST(CheckLog, CrLfGivesTheSameResultAsLf)
{
    std::string lf = generated(3000);
    GeneratorOptions dos;
    dos.dos_line_ends = true;
    std::string crlf = generated(3000, dos);
    ASSERT_EQ(crlf.size(), lf.size() + 3000);
    Checked a = check(lf), b = check(crlf);
    expect_same(a.result, b.result);
    EXPECT_EQ(a.text, b.text);
}

TEST(CheckLog, AnySplitOfTheInputGivesTheSameResult)
{
    std::string log = generated(400);
    // Odd bytes and an unknown line in the middle, to split around too.
    log += rx(3, '\n', 199) + "noise\n" + rx(3, '\r', 200) + "Rx channel 4 : RX : \r\n  Count: 201\r\n";
    Checked whole = check(log);
    for (size_t piece : {1, 2, 3, 7, 31, 64}) {
        SCOPED_TRACE(piece);
        Checked split = check(log, "loopback", DEFAULT_IN_FLIGHT, piece);
        expect_same(whole.result, split.result);
        ASSERT_EQ(split.warnings.size(), whole.warnings.size());
    }
}

TEST(CheckLog, EveryByteIsAccountedForOnMangledLogs)
{
    // Real lines cut, joined and sprinkled with random bytes: whatever the
    // input, each count adds up and the split of the input does not matter.
    std::mt19937 random(12345);
    const std::string base = generated(2000);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        std::string log;
        size_t at = 0;
        while (at < base.size()) {
            size_t take = random() % 300;
            log += base.substr(at, take);
            at += take + random() % 4;  // now and then a few bytes go
            for (unsigned n = random() % 3; n; n--)
                log += (char)(random() % 256);
        }
        for (const char* plug : {"loopback", "pairs", "3:1,1:3,8:8", "auto"}) {
            SCOPED_TRACE(plug);
            Checked whole = check(log, plug, 5);
            const CheckResult& r = whole.result;
            const Plug& w = r.judged;
            uint64_t feeds = (uint64_t)std::count(log.begin(), log.end(), '\n');
            EXPECT_EQ(r.lines, feeds);  // a last line cut short is left out
            for (int ch = 0; ch < CHANNELS; ch++) {
                const ChannelResult& c = r.channels[ch];
                EXPECT_EQ(c.received, c.matched + c.unexpected + c.before_log + c.leftovers) << "channel " << ch + 1;
                EXPECT_LE(c.in_flight, 5u);
                EXPECT_LE(c.timeouts, c.missing);
                if (w.wiring.dest[ch] != NOWHERE) {
                    EXPECT_EQ(c.sent, r.channels[w.wiring.dest[ch]].matched + c.missing + c.in_flight)
                        << "channel " << ch + 1;
                } else if (w.automatic()) {
                    EXPECT_EQ(c.sent, c.missing + c.in_flight) << "found wired nowhere";
                } else {
                    EXPECT_EQ(c.missing + c.in_flight, 0u);
                }
            }
            expect_same(r, check(log, plug, 5, 1 + random() % 97).result);
        }
    }
}

TEST(CheckLog, ReceivedLineFeedAndCarriageReturnStayInTheirLine)
{
    // A received LF splits its Rx line in two; a received CR sits inside it.
    // Both forms, LF and CR LF, and the lines after them keep their numbers.
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        std::string e = end;
        std::string log = "I/O address: D000   IRQ: 11   Vector: D040" + e +
                          "Tx channel 2 : TX : A  Count: 0" + e +
                          "Rx channel 2 : RX : " + e + "  Count: 0" + e +     // LF received
                          "Rx channel 2 : RX : \r  Count: 1" + e +             // CR received
                          "Rx channel 2 : RX : A  Count: 2" + e +
                          "what is this" + e;
        Checked run = check(log);
        const CheckResult& r = run.result;
        EXPECT_EQ(r.lines, 7u);
        EXPECT_EQ(r.rx_lines, 3u);
        EXPECT_EQ(r.count_errors, 0u);
        EXPECT_EQ(r.channels[1].received, 3u);
        EXPECT_EQ(r.channels[1].unexpected, 2u);
        EXPECT_EQ(r.channels[1].matched, 1u);
        ASSERT_EQ(run.warnings.size(), 1u);
        EXPECT_EQ(run.warnings[0].line, 7u);
    }
}

TEST(CheckLog, AnRxLineCutAtItsByteIsUnknown)
{
    // The count never follows: the cut line is unknown, the next one counts.
    Checked run = check(REPORT + tx(1, 'A', 0) + "Rx channel 1 : RX : \n" + rx(1, 'A', 0));
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0].line, 3u);
    EXPECT_EQ(run.warnings[0].message, "an Rx line without its count");
    EXPECT_EQ(run.result.channels[0].matched, 1u);
    EXPECT_TRUE(run.result.too_short()) << run.text;

    Checked at_end = check(REPORT + tx(1, 'A', 0) + "Rx channel 1 : RX : \n");
    ASSERT_EQ(at_end.warnings.size(), 1u);
    EXPECT_EQ(at_end.warnings[0].line, 3u);

    // The traffic line after it lets it go, read in place or not: a count
    // line after that is a line of its own, unknown, and no received line
    // feed of the cut line's.
    std::string log = REPORT + tx(1, 'A', 0) + "Rx channel 1 : RX : \n" + rx(1, 'A', 0) + "  Count: 1\n" +
                      tx(1, 'B', 1) + rx(1, 'B', 1);
    for (size_t piece : {(size_t)0, (size_t)1, (size_t)5}) {
        SCOPED_TRACE(piece);
        Checked later = piece ? check(log, "loopback", DEFAULT_IN_FLIGHT, piece) : check(log);
        ASSERT_EQ(later.warnings.size(), 2u);
        EXPECT_EQ(later.warnings[0].line, 3u);
        EXPECT_EQ(later.warnings[0].message, "an Rx line without its count");
        EXPECT_EQ(later.warnings[1].line, 5u);
        EXPECT_EQ(later.result.rx_lines, 2u);
        EXPECT_EQ(later.result.count_errors, 0u);
        EXPECT_EQ(later.result.channels[0].received, 2u);
        EXPECT_EQ(later.result.channels[0].matched, 2u);
    }
}

TEST(CheckLog, UnknownLinesWarnWithTheirNumberAndTheRestIsChecked)
{
    std::vector<std::string> lines = lines_of(generated(600));
    lines.insert(lines.begin() + 10, "Press any key\n");
    lines.insert(lines.begin() + 50, "\n");
    lines.insert(lines.begin() + 100, std::string(5000, 'x') + "\n");  // not kept whole
    lines.insert(lines.begin() + 120, "Tx channel 9 : TX : A  Count: 3\n");
    lines.insert(lines.begin() + 121, "Tx channel 1 : TX : Z  Count: 3\n");   // not a letter it sends
    lines.insert(lines.begin() + 122, "Rx channel 1 : RX : A  Count: 03\n");  // not as %ld prints
    lines.insert(lines.begin() + 123, "Rx channel 1 : RX : A  Count: 2147483648\n");
    lines.insert(lines.begin() + 124, "Rx channel 1 : RX : A  Count: 12 \n");
    lines.insert(lines.begin() + 125, "I/O address: d000   IRQ: 11   Vector: D040\n");
    lines.insert(lines.begin() + 126, "can not find VARNO 8 port card\n");
    Checked run = check(join(lines));
    // The first few are named, the rest only counted: noise stays bounded.
    std::vector<uint64_t> expected = {11, 51, 101, 121, 122};
    ASSERT_EQ((int)expected.size(), varno8::checkcore::UNRECOGNISED_KEPT);
    ASSERT_EQ(run.warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(run.warnings[i].line, expected[i]);
    EXPECT_EQ(run.warnings[0].message, "not a report, Tx or Rx line");
    EXPECT_EQ(run.warnings[2].message, "too long for an exerciser line");
    EXPECT_EQ(run.result.unrecognised_lines, 10u);
    EXPECT_TRUE(run.result.passed()) << run.text;
    EXPECT_EQ(run.result.lines, 610u);
}

TEST(CheckCounts, DroppedLinesAreFoundWithTheCountExpected)
{
    // Tx count k sits at index 2k (k >= 1), Rx count k at index 2k + 3.
    std::vector<std::string> lines = lines_of(generated(100));
    ASSERT_EQ(lines[20].substr(0, 2), "Tx");
    lines.erase(lines.begin() + 20);
    Checked run = check(join(lines));
    EXPECT_FALSE(run.result.passed());
    EXPECT_EQ(run.result.count_errors, 1u);
    // Line 21 now holds the Rx line that followed; the next Tx line is 22.
    ASSERT_EQ(run.result.problems.size(), 1u);
    EXPECT_EQ(run.result.problems[0].line, 22u) << run.text;
    EXPECT_EQ(run.result.problems[0].message, "Tx count 11, expected 10: 1 Tx line dropped before it");
    EXPECT_NE(run.text.find("1 dropped, duplicated or reordered line, the first at line 22"), std::string::npos);

    std::vector<std::string> rx_lines = lines_of(generated(100));
    ASSERT_EQ(rx_lines[41].substr(0, 2), "Rx");
    rx_lines.erase(rx_lines.begin() + 41);
    Checked rx_run = check(join(rx_lines));
    EXPECT_FALSE(rx_run.result.passed());
    EXPECT_EQ(rx_run.result.count_errors, 1u);
    ASSERT_EQ(rx_run.result.problems.size(), 1u);
    EXPECT_EQ(rx_run.result.problems[0].line, 43u);
    EXPECT_EQ(rx_run.result.problems[0].message, "Rx count 20, expected 19: 1 Rx line dropped before it");
    // Its letter never matched; the channel's next letter pushes it out.
    uint64_t missing = 0;
    for (const ChannelResult& c : rx_run.result.channels)
        missing += c.missing;
    EXPECT_EQ(missing, 1u) << rx_run.text;
}

TEST(CheckCounts, DuplicatedLinesAreFoundAndLeftOut)
{
    std::vector<std::string> lines = lines_of(generated(400));
    std::vector<std::string> tx_dup = lines, rx_dup = lines;
    ASSERT_EQ(lines[30].substr(0, 2), "Tx");
    tx_dup.insert(tx_dup.begin() + 31, lines[30]);
    ASSERT_EQ(lines[31].substr(0, 2), "Rx");
    rx_dup.insert(rx_dup.begin() + 32, lines[31]);
    Checked clean = check(join(lines));
    ASSERT_TRUE(clean.result.passed()) << clean.text;
    for (const auto& [name, log, line_no] :
         {std::make_tuple("Tx", join(tx_dup), 32), std::make_tuple("Rx", join(rx_dup), 33)}) {
        SCOPED_TRACE(name);
        Checked run = check(log);
        EXPECT_FALSE(run.result.passed());
        EXPECT_EQ(run.result.count_errors, 1u);
        ASSERT_EQ(run.result.problems.size(), 1u);
        EXPECT_EQ(run.result.problems[0].line, (uint64_t)line_no);
        EXPECT_NE(run.result.problems[0].message.find("repeated: a duplicated line"), std::string::npos);
        // Left out, the duplicate changes none of the channel counts.
        for (int ch = 0; ch < CHANNELS; ch++) {
            EXPECT_EQ(run.result.channels[ch].sent, clean.result.channels[ch].sent);
            EXPECT_EQ(run.result.channels[ch].matched, clean.result.channels[ch].matched);
            EXPECT_EQ(run.result.channels[ch].missing, 0u);
        }
    }
}

TEST(CheckCounts, ReorderedLinesAreFound)
{
    std::vector<std::string> lines = lines_of(generated(60));
    // Tx counts 1 and 3 at indexes 2 and 6 change places.
    ASSERT_EQ(lines[2].substr(0, 2), "Tx");
    ASSERT_EQ(lines[6].substr(0, 2), "Tx");
    std::swap(lines[2], lines[6]);
    Checked run = check(join(lines));
    EXPECT_FALSE(run.result.passed());
    EXPECT_TRUE(has_problem(run.result, 3, "Tx count 3, expected 1: 2 Tx lines dropped before it")) << run.text;
    EXPECT_TRUE(has_problem(run.result, 5, "Tx count 2, expected 4: out of order")) << run.text;
    EXPECT_TRUE(has_problem(run.result, 7, "Tx count 1, expected 3: out of order")) << run.text;
}

TEST(CheckCounts, CountsWrapToZeroAfterTheLargest)
{
    GeneratorOptions options;
    options.first_count = 2147483600;
    std::string log = generated(500, options);
    ASSERT_NE(log.find("Count: 2147483647\n"), std::string::npos);
    ASSERT_NE(log.find("Count: 0\n"), std::string::npos);
    options.report_line = false;  // such a log is always cut from a long run
    Checked run = check(generated(500, options));
    EXPECT_TRUE(run.result.passed()) << run.text;
    EXPECT_EQ(run.result.count_errors, 0u);

    // Past the largest, a count that does not wrap is a jump.
    Checked bad = check(tx(1, 'A', 2147483647) + tx(1, 'B', 2147483647 - 5));
    EXPECT_EQ(bad.result.count_errors, 1u);
    EXPECT_TRUE(has_problem(bad.result, 2, "Tx count 2147483642, expected 0: 2147483642 Tx lines dropped before it"))
        << bad.text;
}

TEST(CheckRuns, NoCardAndEmptyLogsFail)
{
    struct Case {
        const char* name;
        std::string log;
        std::string failure;
    };
    const Case cases[] = {
        {"no card", "can not find VARNO 8 port card.\n",
         "no card: the exerciser printed \"can not find VARNO 8 port card.\" at line 1"},
        {"no card, DOS", "can not find VARNO 8 port card.\r\n",
         "no card: the exerciser printed \"can not find VARNO 8 port card.\" at line 1"},
        {"empty", "", "no exerciser lines in the input"},
        {"only noise", "hello\nworld\n", "no exerciser lines in the input"},
        {"report only", REPORT, "nothing was sent: the log ends before its first Tx line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log);
        EXPECT_FALSE(run.result.passed());
        ASSERT_EQ(run.result.failures.size(), 1u) << run.text;
        EXPECT_EQ(run.result.failures[0], c.failure);
        EXPECT_EQ(run.result.count_errors, 0u);  // the second run's counts start anew
        // No Tx or Rx line: no table of zeros, and no times to judge.
        EXPECT_EQ(run.text.find("\nch to from"), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("none usable"), std::string::npos) << run.text;
        EXPECT_NE(run.text.find(c.log.empty() ? "\ntimes: none, no line came\n\nverdict: FAIL\n"
                                              : "\ntimes: none, no Tx or Rx line came\n\nverdict: FAIL\n"),
                  std::string::npos)
            << run.text;
    }
    // One Tx line is traffic: the table shows.
    EXPECT_NE(check(REPORT + tx(1, 'A', 0)).text.find("\nch to from"), std::string::npos);
}

TEST(CheckRuns, ALogCutFromARunningOneIsCheckedFromItsFirstCounts)
{
    std::vector<std::string> lines = lines_of(generated(3000));
    for (size_t cut : {2, 3, 4, 101, 1000, 1001}) {
        SCOPED_TRACE(cut);
        std::vector<std::string> tail(lines.begin() + (long)cut, lines.end());
        Checked run = check(join(tail));
        EXPECT_TRUE(run.result.passed()) << run.text;
        EXPECT_FALSE(run.result.report_seen);
        EXPECT_FALSE(run.result.from_start);
        EXPECT_NE(run.text.find("no report line, the log starts mid-run"), std::string::npos);
        uint64_t before = 0;
        for (const ChannelResult& c : run.result.channels)
            before += c.before_log;
        // The report lists them when there are any.
        EXPECT_EQ(run.text.find("\nbefore log, channels 1 to 8: ") != std::string::npos, before > 0) << run.text;
        // Only the letters of the last pass or two before the cut.
        EXPECT_LE(before, 2u);
    }
    // But bytes that are no letter the exerciser sends were never sent
    // before the log either.
    std::string log;
    for (int i = 0; i < 30; i++)
        log += rx(1, '\xff', i);
    Checked stray = check(log);
    EXPECT_EQ(stray.result.channels[0].before_log, 0u);
    EXPECT_EQ(stray.result.channels[0].unexpected, 30u);
    EXPECT_FALSE(stray.result.passed());
}

TEST(CheckRuns, ACutLogKeepsEveryCountOfEarlyBytesUntilTheBytesDecide)
{
    // One 'A' was on its way at the cut. The first two bytes fit both "one
    // early byte" and "none", and so they still do when the window fills;
    // only the third says which.
    const std::string log = tx(1, 'A', 10) + rx(1, 'A', 5) + tx(1, 'A', 11) + rx(1, 'A', 6) + tx(1, 'B', 12) +
                            tx(1, 'C', 13) + tx(1, 'D', 14) + rx(1, 'A', 7) + rx(1, 'B', 8) + rx(1, 'C', 9) +
                            rx(1, 'D', 10);
    Checked run = check(log);
    EXPECT_TRUE(run.result.too_short()) << run.text;  // no fault; too few letters to judge
    EXPECT_EQ(run.result.channels[0].before_log, 1u);
    EXPECT_EQ(run.result.channels[0].matched, 5u);
    EXPECT_EQ(run.result.channels[0].in_flight, 0u);
}

TEST(CheckRuns, ALogFromTxCountZeroTakesNoByteAsBeforeTheLog)
{
    struct Case {
        const char* name;
        std::string log;
        bool from_start;
        uint64_t before_log, unexpected;
    };
    const Case cases[] = {
        {"report line", REPORT + tx(1, 'A', 0) + rx(1, '\0', 0) + rx(1, 'A', 1), true, 0, 1},
        {"no report line, Tx count 0", tx(1, 'A', 0) + rx(1, '\0', 0) + rx(1, 'A', 1), true, 0, 1},
        {"Tx count 0 after a stray Rx line", rx(1, 'Q', 7) + tx(1, 'A', 0) + rx(1, 'A', 8), false, 1, 0},
        {"cut at Tx count 5", tx(1, 'A', 5) + rx(1, 'Q', 3) + rx(1, 'A', 4), false, 1, 0},
        {"cut, no letter", tx(1, 'A', 5) + rx(1, '\0', 3) + rx(1, 'A', 4), false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked run = check(c.log);
        EXPECT_EQ(run.result.from_start, c.from_start);
        EXPECT_EQ(run.result.channels[0].before_log, c.before_log);
        EXPECT_EQ(run.result.channels[0].unexpected, c.unexpected);
        EXPECT_EQ(run.result.channels[0].matched, 1u);
        EXPECT_EQ(run.result.verdict == Verdict::fail, c.unexpected != 0) << run.text;
    }
    // From count 0 the Rx counts start at 0 too.
    Checked late = check(tx(1, 'A', 0) + rx(1, 'A', 3));
    ASSERT_EQ(late.result.problems.size(), 1u);
    EXPECT_EQ(late.result.problems[0].message, "Rx count 3, expected 0: 3 Rx lines dropped before it");
}

TEST(CheckLog, ALastLineWithoutItsLineEndIsLeftOutAndNoted)
{
    // A disk that filled: the log ends mid-line. The cut line changes
    // nothing, in any form of line end, however the input is split.
    const std::string whole = generated(2000);
    for (const std::string cut : {"Tx channel 2 : TX : H  Count: 20", "Rx channel 3 : RX : ", "Tx chan"}) {
        SCOPED_TRACE(cut);
        for (size_t piece : {0, 1, 7}) {
            Checked run = check(whole + cut, "loopback", DEFAULT_IN_FLIGHT, piece);
            EXPECT_TRUE(run.result.passed()) << run.text;
            EXPECT_EQ(run.result.lines, 2000u);
            EXPECT_EQ(run.result.unrecognised_lines, 0u);
            EXPECT_EQ(run.result.notes,
                      std::vector<std::string>{"the last line has no line end (the log was cut short there): left out"});
        }
    }
    // A DOS end of file is no cut line, nor is a byte-order mark a fault.
    Checked dos = check("\xEF\xBB\xBF" + whole + "\x1A");
    EXPECT_TRUE(dos.result.passed()) << dos.text;
    EXPECT_TRUE(dos.result.notes.empty()) << dos.text;
    EXPECT_TRUE(dos.result.report_seen);
}

TEST(CheckLog, ReportLineFieldsAsPrinted)
{
    struct Case {
        std::string line;
        bool ok;
        unsigned io;
        int irq;
        unsigned vector;
    };
    const Case cases[] = {
        {"I/O address: 0300   IRQ: 0   Vector: 0340", true, 0x300, 0, 0x340},
        {"I/O address: E000   IRQ: 255   Vector: E040", true, 0xE000, 255, 0xE040},
        {"I/O address: FFFE   IRQ: -1   Vector: 003E", true, 0xFFFE, -1, 0x3E},
        {"I/O address: 300   IRQ: 0   Vector: 0340", false, 0, 0, 0},
        {"I/O address: 0300   IRQ:    Vector: 0340", false, 0, 0, 0},
        {"I/O address: 0300  IRQ: 11   Vector: 0340", false, 0, 0, 0},
        {"I/O address: 0300   IRQ: 11   Vector: 0340x", false, 0, 0, 0},
        {"I/O address: 0300   IRQ: 123456   Vector: 0340", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Checked run = check(c.line + "\n" + tx(1, 'A', 0));
        EXPECT_EQ(run.result.report_seen, c.ok);
        EXPECT_EQ(run.warnings.size(), c.ok ? 0u : 1u);
        if (c.ok) {
            EXPECT_EQ(run.result.io_address, c.io);
            EXPECT_EQ(run.result.irq, c.irq);
            EXPECT_EQ(run.result.vector, c.vector);
        }
    }
}

TEST(CheckReport, TableAndJsonCarryTheSameData)
{
    const std::string log = "I/O address: 0300   IRQ: 5   Vector: 0340\n" + tx(1, 'A', 0) + tx(3, 'B', 1) +
                            rx(1, 'A', 0) + rx(2, '\xff', 1) + rx(2, '"', 2) + tx(1, 'C', 2) + tx(1, 'D', 4);
    Checked run = check(log, "loopback", 4);
    EXPECT_NE(run.text.find("plug: loopback, at most 4 characters in flight per channel\n"), std::string::npos);
    EXPECT_NE(run.text.find("card: I/O address 0300, IRQ 5, vector 0340\n"), std::string::npos);
    EXPECT_NE(run.text.find("lines: 8 (Tx 4, Rx 3, unrecognised 0)\n"), std::string::npos);
    EXPECT_NE(run.text.find("times: none, read from a file\n"), std::string::npos);
    EXPECT_NE(run.text.find("ch to from     sent received matched missing time-outs unexpected in flight\n"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find(" 1  1    1        3        1       1       0         0          0         2\n"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find(" 2  2    2        0        2       0       0         0          2         0\n"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("total             4        3       1       0         0          2         3\n"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("  line 8: Tx count 4, expected 3: 1 Tx line dropped before it\n"), std::string::npos);
    // The second fault is longer than a line: it is broken at a space, the
    // rest indented by four.
    EXPECT_NE(run.text.find("\nverdict: FAIL\n  channel 2: 2 unexpected bytes received: 0x22 '\"' (1), 0xFF (1)\n"
                            "  1 dropped, duplicated or reordered line, the first at line 8 (Tx count 4,\n"
                            "    expected 3)\n"),
              std::string::npos)
        << run.text;

    const std::string& j = run.json;
    EXPECT_EQ(j.rfind("{\n  \"verdict\": \"fail\",\n", 0), 0u);
    EXPECT_NE(j.find("\"card\": {\"io_address\": \"0300\", \"irq\": 5, \"vector\": \"0340\"}"), std::string::npos);
    EXPECT_NE(j.find("{\"channel\": 1, \"sends_to\": 1, \"receives_from\": 1, \"sent\": 3, \"received\": 1, "
                     "\"matched\": 1, \"missing\": 0, \"timeouts\": 0, \"stalls\": 0, \"unexpected\": 0, "
                     "\"in_flight\": 2, \"before_log\": 0, \"leftovers\": 0, \"unexpected_bytes\": {}, \"faults\": []}"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"unexpected\": 2, \"in_flight\": 0, \"before_log\": 0, \"leftovers\": 0, "
                     "\"unexpected_bytes\": {\"0x22\": 1, \"0xFF\": 1}, \"faults\": [\"2 unexpected bytes received: 0x22 '\\\"' (1), 0xFF (1)\"]}"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"problems\": [{\"line\": 8, \"message\": \"Tx count 4, expected 3: 1 Tx line dropped before it\"}]"),
              std::string::npos);
    EXPECT_NE(j.find("\"failures\": [\"channel 2: 2 unexpected bytes received: 0x22 '\\\"' (1), 0xFF (1)\", "
                     "\"1 dropped, duplicated or reordered line, the first at line 8 (Tx count 4, expected 3)\"]"),
              std::string::npos)
        << j;
    EXPECT_EQ(j.substr(j.size() - 2), "}\n");

    GeneratorOptions one_plug;
    one_plug.wiring = wiring_of("1:1").wiring;
    Checked pass = check(generated(2000, one_plug), "1:1");
    EXPECT_NE(pass.text.find("\nverdict: PASS\n"), std::string::npos) << pass.text;
    EXPECT_NE(pass.json.find("\"verdict\": \"pass\""), std::string::npos);
    EXPECT_NE(pass.json.find("\"plug\": \"1:1\""), std::string::npos);
    EXPECT_NE(pass.json.find("\"sends_to\": null, \"receives_from\": null"), std::string::npos);
    EXPECT_NE(pass.json.find("\"failures\": []"), std::string::npos);

    Checked no_card = check("can not find VARNO 8 port card.\n");
    EXPECT_NE(no_card.json.find("\"no card: the exerciser printed \\\"can not find VARNO 8 port card.\\\" at line 1\""),
              std::string::npos)
        << no_card.json;
    EXPECT_NE(no_card.json.find("\"no_card_line\": 1"), std::string::npos);
    EXPECT_NE(no_card.json.find("\"card\": null"), std::string::npos);
}

TEST(CheckReport, EveryLineFitsEightyColumns)
{
    // Long words of every part: a found map, faults and notes of many
    // words, count problems, a cut log's bytes before it, big counts.
    std::string swapped;
    long count = 0;
    for (int pass = 0; pass < 300; pass++)
        for (int ch = 1; ch <= 8; ch++, count++)
            swapped += tx(ch, (char)('A' + pass % 20), count) + rx(ch % 2 ? ch + 1 : ch - 1, (char)('A' + pass % 20), count);
    std::string flood = REPORT;
    for (long i = 0; i < 2000; i++)
        flood += tx(1 + i % 8, 'B', i) + rx(5, '\xff', i);
    const std::string cases[] = {swapped, flood, REPORT + tx(1, 'A', 0) + tx(1, 'B', 3) + rx(2, 'Q', 7),
                                 swapped.substr(swapped.find('\n', 5000) + 1)};
    for (const std::string& log : cases) {
        for (const char* plug : {"loopback", "auto", "1:2,2:1,3:4,4:3,5:6,6:5,7:8,8:7"}) {
            SCOPED_TRACE(plug);
            Checked run = check(log, plug);
            std::istringstream in(run.text);
            std::string line;
            while (std::getline(in, line))
                EXPECT_LE(line.size(), 79u) << line;
            EXPECT_EQ(unwrapped(run.text).find("\n    "), std::string::npos) << "every long line joins up again";
        }
    }
}

TEST(CheckReport, ProblemListIsBoundedButCounted)
{
    std::string log = REPORT;
    for (int i = 0; i < 200; i++)
        log += tx(1, 'A', i * 2);  // every other line lost
    Checked run = check(log);
    EXPECT_EQ(run.result.count_errors, 199u);
    EXPECT_EQ(run.result.problems_total, 199u);
    EXPECT_EQ(run.result.problems.size(), MAX_PROBLEMS_KEPT);
    EXPECT_NE(run.text.find("problems (the first 16 of 199):"), std::string::npos);
}

}  // namespace
