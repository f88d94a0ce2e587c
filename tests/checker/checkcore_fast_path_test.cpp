// The engine's usual way through a line against the way that reads every
// line: a whole Tx or Rx line read in place where nothing is held (on a
// 386, compared whole with the line expected next of its kind), and the
// splitter's. Fed a byte at a time, no line lies whole in a piece, so
// every line goes the splitter's way; fed in blocks, most go the usual
// way. Both get each byte at the same time, so the runs they end, and the
// lines they call unknown, must be the same on any log.
//
// Built twice: with the core of this machine (checkcore_fast_path_test)
// and with the core as a 386 reads lines (checkcore_narrow_test, the core
// compiled in with VARNO8_CHECKCORE_NARROW).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checker/check_core.h"
#include "checkcore_lanes.h"
#include "support/check_log_generator.h"

namespace {

namespace cc = varno8::checkcore;
using cc::u32;

struct Taken {
    std::vector<cc::RunResult> runs;
    std::vector<std::pair<u32, int>> unknown;
    u32 lines = 0;
    static void ended(void* context, const cc::RunResult* run) { ((Taken*)context)->runs.push_back(*run); }
    static void unrecognised(void* context, u32 line, cc::UnrecognisedWhy why)
    {
        ((Taken*)context)->unknown.push_back({line, (int)why});
    }
};

struct Front {
    const char* name;
    int lanes;
    bool automatic;
};
const Front FRONTS[] = {{"a lane a receiver (V8CHECK)", cc::LANES_GIVEN, false},
                        {"every pair (varno8-check)", cc::LANES_ALL, false},
                        {"every pair, auto", cc::LANES_ALL, true}};

// The log in blocks of `block` bytes, the nth arriving at n ticks; each
// block whole, or a byte at a time.
Taken take(const std::string& log, const varno8::Wiring& wiring, const Front& front, size_t block,
           bool bytewise)
{
    static cc::Lane lanes[cc::LANES_ALL];
    lanefix::attach(lanes, front.lanes);
    cc::Options options;
    options.wiring = varno8::wiring_open();
    options.automatic = front.automatic;
    if (!front.automatic) {
        for (int s = 0; s < cc::CHANNELS; s++)
            if (wiring.dest[s] != cc::NOWHERE)
                varno8::wiring_connect(&options.wiring, s, wiring.dest[s]);
    }
    options.band = cc::BAND_MAX;
    options.band_given = false;
    Taken taken;
    static cc::Engine engine;
    EXPECT_TRUE(cc::engine_init(&engine, options, lanes, front.lanes, Taken::ended, Taken::unrecognised, &taken));
    const cc::Nanos TICK = 54925439;
    for (size_t at = 0, n = 0; at < log.size(); at += block, n++) {
        size_t size = std::min(block, log.size() - at);
        if (bytewise) {
            for (size_t i = 0; i < size; i++)
                cc::engine_feed(&engine, log.data() + at + i, 1, (cc::Nanos)n * TICK);
        } else {
            cc::engine_feed(&engine, log.data() + at, size, (cc::Nanos)n * TICK);
        }
    }
    cc::engine_finish(&engine, (cc::Nanos)(log.size() / block + 1) * TICK);
    taken.lines = engine.line_no;
    return taken;
}

// A generated log, now and then spoilt as a log can be: lines dropped,
// repeated or cut, a received line feed or carriage return, a byte
// changed, noise, the exerciser started again, an Rx line cut where a
// received line feed cuts it, a count line alone.
std::string spoilt(std::string log, std::mt19937& random)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    std::string out;
    const unsigned every = 4 + random() % 60;
    for (std::string& line : lines) {
        if (random() % every) {
            out += line;
            continue;
        }
        switch (random() % 10) {
        case 0:  // dropped
            break;
        case 1:  // repeated
            out += line + line;
            break;
        case 2:  // cut
            out += line.substr(0, random() % line.size()) + "\n";
            break;
        case 3:  // the received byte a line feed, a carriage return or 0xFF
            if (line.size() > 21 && line[0] == 'R') {
                const char odd[] = {'\n', '\r', '\xFF'};
                line[20] = odd[random() % 3];
            }
            out += line;
            break;
        case 4:  // a byte changed anywhere
            line[random() % line.size()] = (char)random();
            out += line;
            break;
        case 5:
            out += "Press any key\n" + line;
            break;
        case 6:  // started again
            out += "I/O address: D000   IRQ: 11   Vector: D040\n" + line;
            break;
        case 8:  // a line feed received, and the count line after it lost
            if (line.size() > 21 && line[0] == 'R')
                line = line.substr(0, 20) + "\n";
            out += line;
            break;
        case 9:  // a count line whose Rx line went
            out += "  Count: " + std::to_string(random() % 1000) + "\n" + line;
            break;
        case 7:  // the other line end
            if (line.size() > 1 && line[line.size() - 2] == '\r')
                line.erase(line.size() - 2, 1);
            else
                line.insert(line.size() - 1, "\r");
            out += line;
            break;
        }
    }
    return out;
}

std::string differences(const Taken& fast, const Taken& slow)
{
    std::string why;
    if (fast.lines != slow.lines)
        why += " lines " + std::to_string(fast.lines) + "/" + std::to_string(slow.lines) + ";";
    if (fast.unknown != slow.unknown)
        why += " unknown lines " + std::to_string(fast.unknown.size()) + "/" + std::to_string(slow.unknown.size()) + ";";
    if (fast.runs.size() != slow.runs.size()) {
        why += " runs " + std::to_string(fast.runs.size()) + "/" + std::to_string(slow.runs.size()) + ";";
        return why;
    }
    for (size_t i = 0; i < fast.runs.size(); i++) {
        const cc::RunResult& a = fast.runs[i];
        const cc::RunResult& b = slow.runs[i];
        if (std::memcmp(&a, &b, sizeof a) == 0)
            continue;
        why += " run " + std::to_string(i + 1) + ": verdict " + std::to_string(a.verdict) + "/" +
               std::to_string(b.verdict) + ", Tx lines " + std::to_string(a.tx_lines) + "/" +
               std::to_string(b.tx_lines) + ", Rx lines " + std::to_string(a.rx_lines) + "/" +
               std::to_string(b.rx_lines) + ", count errors " + std::to_string(a.count_errors) + "/" +
               std::to_string(b.count_errors) + ", times " + std::to_string(a.times) + "/" +
               std::to_string(b.times) + " (or another field);";
    }
    return why;
}

TEST(CheckCoreFastPath, EveryLogIsTakenAsTheSplittersWayTakesIt)
{
#ifdef VARNO8_FAST_PATH_LOGS
    const int LOGS = VARNO8_FAST_PATH_LOGS;
#else
    const int LOGS = 3000;
#endif
    std::mt19937 random(2025);
    const uint32_t FIRST[] = {0, 7, 9990, 99999990, 999999990, 2147483000};
    int spoilt_logs = 0, runs = 0;
    for (int n = 0; n < LOGS; n++) {
        varno8::check::GeneratorOptions options;
        switch (random() % 3) {
        case 0:
            options.wiring = varno8::wiring_loopback();
            break;
        case 1:
            options.wiring = varno8::wiring_pairs();
            break;
        case 2: {  // a map: a random one-to-one wiring, some channels unplugged
            int order[cc::CHANNELS] = {0, 1, 2, 3, 4, 5, 6, 7};
            std::shuffle(order, order + cc::CHANNELS, random);
            for (int s = 0; s < cc::CHANNELS; s++) {
                options.wiring.dest[s] = random() % 5 ? order[s] : cc::NOWHERE;
                options.wiring.source[s] = cc::NOWHERE;
            }
            for (int s = 0; s < cc::CHANNELS; s++)
                if (options.wiring.dest[s] != cc::NOWHERE)
                    options.wiring.source[options.wiring.dest[s]] = s;
            break;
        }
        }
        options.dos_line_ends = random() % 2;
        options.report_line = random() % 4 != 0;
        options.first_count = options.report_line ? 0 : FIRST[random() % 6];
        std::string log;
        varno8::check::generate_log(&log, 40 + random() % 400, options);
        bool spoil = random() % 3 != 0;
        if (spoil) {
            log = spoilt(log, random);
            spoilt_logs++;
        }
        const Front& front = FRONTS[random() % 3];
        size_t block = 1 + random() % 600;
        Taken fast = take(log, options.wiring, front, block, false);
        Taken slow = take(log, options.wiring, front, block, true);
        runs += (int)slow.runs.size();
        std::string why = differences(fast, slow);
        if (!why.empty()) {
            ADD_FAILURE() << "log " << n << " (" << front.name << (spoil ? ", spoilt" : "") << ", blocks of " << block
                          << "):" << why << " (in place/splitter)\n"
                          << log.substr(0, 2000);
            return;
        }
    }
    EXPECT_GT(spoilt_logs, LOGS / 2);
    EXPECT_GT(runs, LOGS);
}

}  // namespace
