// The checker core's two fast ways through a whole Tx or Rx line (8-byte
// words for a host, 4-byte words and a digit loop for a 386, which may
// compare the digits with the count it expects instead) against the slow,
// obviously right way: split at the first line feed, drop one CR,
// parse_line. On generated lines, sound and mangled, of known truth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checker/check_core.h"
#include "checker/traffic_line.h"

namespace {

namespace cc = varno8::checkcore;

struct Answer {
    long next;  // offset of the next line, -1 for none
    cc::Event event;
};

// The slow way: what the splitter and parse_line make of the first line.
Answer reference(const std::string& text)
{
    Answer a{-1, {}};
    size_t nl = text.find('\n');
    if (nl == std::string::npos)
        return a;
    size_t size = nl;
    if (size > 0 && text[size - 1] == '\r')
        size--;
    cc::Event e = cc::parse_line(text.data(), (cc::u32)size);
    if (e.kind == cc::EVENT_TX || e.kind == cc::EVENT_RX) {
        a.next = (long)nl + 1;
        a.event = e;
    }
    return a;
}

typedef const char* (*Way)(const char*, const char*, cc::Event*);

// On a copy of exactly the text's size, so that under AddressSanitizer a
// read past its end is caught.
Answer fast(Way way, const std::string& text)
{
    Answer a{-1, {}};
    std::unique_ptr<char[]> copy(new char[text.size() + (text.empty() ? 1 : 0)]);
    std::memcpy(copy.get(), text.data(), text.size());
    const char* next = way(copy.get(), copy.get() + text.size(), &a.event);
    if (next)
        a.next = next - copy.get();
    return a;
}

void expect_same(const Answer& want, const Answer& got, const std::string& text, const char* way)
{
    std::string shown;
    for (char c : text) {
        char hex[8];
        if (c >= 0x20 && c < 0x7F)
            shown += c;
        else
            std::snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)c), shown += hex;
    }
    ASSERT_EQ(got.next, want.next) << way << " on \"" << shown << "\"";
    if (want.next < 0)
        return;
    EXPECT_EQ(got.event.kind, want.event.kind) << way << " on \"" << shown << "\"";
    EXPECT_EQ(got.event.channel, want.event.channel) << way << " on \"" << shown << "\"";
    EXPECT_EQ(got.event.byte, want.event.byte) << way << " on \"" << shown << "\"";
    ASSERT_EQ(got.event.count, want.event.count) << way << " on \"" << shown << "\"";
}

const char* narrow(const char* p, const char* end, cc::Event* e)
{
    return cc::traffic::traffic_line_narrow(p, end, e);
}

// The counts expected, carried from line to line as the engine carries
// them: whatever the lines before left there, the next is read right.
cc::CountText known_counts[2];

const char* narrow_known(const char* p, const char* end, cc::Event* e)
{
    return cc::traffic::traffic_line_narrow(p, end, e, known_counts);
}

void check_all_ways(const std::string& text)
{
    Answer want = reference(text);
    expect_same(want, fast(cc::traffic::traffic_line_wide, text), text, "wide");
    expect_same(want, fast(narrow, text), text, "narrow");
    expect_same(want, fast(narrow_known, text), text, "narrow, counts known");
    expect_same(want, fast(cc::parse_traffic_line, text), text, "this machine's");
}

std::string count_text(std::mt19937& random)
{
    static const char* const EDGES[] = {"0",          "9",          "10",          "99",         "100",
                                        "2147483647", "2147483648", "2147483649",  "4294967295", "4294967296",
                                        "9999999999", "1000000000", "21474836470", "00",         "01",
                                        "0000000001", "214748364",  "2147483646",  "",           "12345678901"};
    switch (random() % 3) {
    case 0:
        return EDGES[random() % (sizeof EDGES / sizeof EDGES[0])];
    case 1:
        return std::to_string(random() % 100000);
    default: {
        uint64_t top = 1;
        for (int digits = 1 + (int)(random() % 11); digits > 0; digits--)
            top *= 10;
        return std::to_string((uint64_t)random() * 4294967296ull % top + random() % top);
    }
    }
}

// A Tx or Rx line as the exerciser prints it, a line end, maybe more after.
std::string sound_line(std::mt19937& random)
{
    bool tx = random() % 2;
    std::string line = tx ? "Tx channel " : "Rx channel ";
    line += (char)('1' + random() % 8);
    line += tx ? " : TX : " : " : RX : ";
    line += tx ? (char)('A' + random() % 20) : (char)(random() % 256);
    line += "  Count: " + count_text(random);
    line += random() % 2 ? "\r\n" : "\n";
    return line;
}

std::string mangled(std::string line, std::mt19937& random)
{
    static const char SPECIAL[] = "0123456789\r\n :TRxXAT@U";
    int changes = (int)(random() % 3);
    for (int i = 0; i < changes && !line.empty(); i++) {
        size_t at = random() % line.size();
        char c = random() % 2 ? SPECIAL[random() % (sizeof SPECIAL - 1)] : (char)(random() % 256);
        switch (random() % 4) {
        case 0:
            line[at] = c;
            break;
        case 1:
            line.erase(at, 1);
            break;
        case 2:
            line.insert(at, 1, c);
            break;
        default:
            line.resize(at);
            break;
        }
    }
    return line;
}

TEST(CheckcoreTrafficLine, BothFastWaysReadWhatTheSplitterAndParserRead)
{
    std::mt19937 random(2025);
    long accepted = 0;
    for (int i = 0; i < 300000; i++) {
        std::string text = sound_line(random);
        if (random() % 2)
            text = mangled(text, random);
        // What follows: nothing, the next line, or a few bytes of one.
        switch (random() % 3) {
        case 0:
            break;
        case 1:
            text += sound_line(random);
            break;
        default:
            text += sound_line(random).substr(0, random() % 12);
            break;
        }
        if (reference(text).next >= 0)
            accepted++;
        check_all_ways(text);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // The generator makes both kinds in good measure.
    EXPECT_GT(accepted, 60000);
    EXPECT_LT(accepted, 240000);
}

// Runs of lines as the exerciser prints them, each kind's count one more
// than its last, across the carries (9 to 10, eight digits to nine,
// COUNT_MAX), with jumps, repeats and mangled lines among them: the way
// that compares with the expected count reads what the parser reads, and
// keeps the next count's text after each line it takes.
TEST(CheckcoreTrafficLine, CountsComparedWithTheExpectedReadAsTheParserReads)
{
    std::mt19937 random(28);
    const uint64_t STARTS[] = {0, 7, 95, 9990, 99999995, 999999990, 2147483640};
    long kept = 0;
    for (int run = 0; run < 3000; run++) {
        uint64_t next[2] = {STARTS[random() % 7], STARTS[random() % 7]};
        for (int i = 0; i < 40; i++) {
            int k = (int)(random() % 2);
            uint64_t count = next[k];
            switch (random() % 16) {
            case 0:
                count = random() % 100000;  // a jump
                break;
            case 1:
                count = count ? count - 1 : 0;  // a repeat
                break;
            }
            std::string line = k ? "Rx channel " : "Tx channel ";
            line += (char)('1' + random() % 8);
            line += k ? " : RX : " : " : TX : ";
            // Now and then a received byte no letter: a line feed ends the
            // line there (it is no traffic line, whatever follows).
            const char ODD[] = {'\n', '\r', '\xFF', '\0'};
            char byte = k && random() % 8 == 0 ? ODD[random() % 4] : (char)('A' + random() % 20);
            line += byte;
            line += "  Count: " + std::to_string(count) + (random() % 2 ? "\r\n" : "\n");
            bool sound = random() % 8 != 0 && byte != '\n';
            if (!sound)
                line = mangled(line, random);
            line += sound_line(random).substr(0, random() % 12);
            check_all_ways(line);
            if (::testing::Test::HasFatalFailure())
                return;
            next[k] = count + 1;
            if (!sound || count > 2147483647)
                continue;  // no line (the one kept stays as it was)
            std::string next_line = line.substr(0, 30) + std::to_string(count + 1) +
                                    (line[30 + std::to_string(count).size()] == '\r' ? "\r\n" : "\n");
            if (count == 2147483647 || next_line.size() > 40) {
                EXPECT_EQ(known_counts[k].size, 0u) << line;  // too long to be kept
            } else {
                // The line kept: this one with the next count, its channel
                // digit and byte whatever the last line of its kind had
                // (they are not compared).
                const cc::CountText& t = known_counts[k];
                std::string kept_line(t.line, t.size);
                if (kept_line.size() > 20)
                    kept_line[11] = next_line[11], kept_line[20] = next_line[20];
                EXPECT_EQ(kept_line, next_line) << line;
                EXPECT_EQ(t.length, std::to_string(count + 1).size()) << line;
                EXPECT_EQ(t.value, count + 1) << line;
                kept++;
            }
        }
    }
    EXPECT_GT(kept, 60000);
}

// Each line cut at every length: the fast ways never read past the end and
// never take a line without its line feed.
TEST(CheckcoreTrafficLine, EveryCutOfALineIsReadAsTheSplitterWould)
{
    const std::string lines[] = {
        "Tx channel 8 : TX : T  Count: 2147483647\r\n", "Rx channel 1 : RX : \r  Count: 0\n",
        "Rx channel 3 : RX : \xFF  Count: 1000000000\n", "Tx channel 1 : TX : A  Count: 2147483648\n",
        "Rx channel 2 : RX : \n", "Tx channel 5 : TX : Z  Count: 5\n", "Tx channel 5 : TX : A  Count: 05\n",
    };
    for (const std::string& line : lines)
        for (size_t size = 0; size <= line.size(); size++)
            check_all_ways(line.substr(0, size));
}

}  // namespace
