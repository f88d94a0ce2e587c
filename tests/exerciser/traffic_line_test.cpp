// The exerciser's own builder of the Tx and Rx lines against the two
// printf it replaces: the host C library's and the DOS runtime's
// formatter, with every count width, channel and byte value.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exerciser/exerciser.h"
#include "lib/format.h"

using namespace varno8;

namespace {

const char* format_of(char kind)
{
    return kind == 'T' ? "Tx channel %d : TX : %c  Count: %ld" : "Rx channel %d : RX : %c  Count: %ld";
}

std::string host_printf(char kind, int channel, int c, long count)
{
    char text[128];
    int length = std::snprintf(text, sizeof text, format_of(kind), channel + 1, c, count);
    return std::string(text, (size_t)length);  // a %c of 0 is part of it
}

void append(void* context, char c)
{
    static_cast<std::string*>(context)->push_back(c);
}

std::string dos_printf_v(const char* fmt, ...)
{
    std::string text;
    va_list args;
    va_start(args, fmt);
    varno8::format(append, &text, fmt, args);
    va_end(args);
    return text;
}

std::string dos_printf(char kind, int channel, int c, long count)
{
    return dos_printf_v(format_of(kind), channel + 1, c, count);
}

// A builder kept from line to line, with guards around it to catch a byte
// written outside it.
class Builder {
public:
    explicit Builder(char kind) : kind_(kind)
    {
        std::memset(&guarded_, FILL, sizeof guarded_);
        traffic_line_init(&guarded_.line, kind);
    }
    char kind() const { return kind_; }
    std::string line(int channel, u_char c, dword count)
    {
        int length = traffic_line(&guarded_.line, channel, c, count);
        EXPECT_GE(length, 31);
        EXPECT_LE(length, TRAFFIC_LINE_MAX);
        for (size_t i = 0; i < sizeof guarded_.before; i++) {
            EXPECT_EQ(guarded_.before[i], FILL) << "written before the line";
            EXPECT_EQ(guarded_.after[i], FILL) << "written after the line";
        }
        std::string text(guarded_.line.text, (size_t)length);
        // What print_line may do with the room after it.
        guarded_.line.text[length] = '\r';
        guarded_.line.text[length + 1] = '\n';
        return text;
    }

private:
    static constexpr char FILL = '\x5A';
    char kind_;
    struct {
        char before[8];
        TrafficLine line;
        char after[8];
    } guarded_;
};

// A line made from nothing before it.
std::string built(char kind, int channel, u_char c, dword count)
{
    Builder builder(kind);
    return builder.line(channel, c, count);
}

// 0 to 1000, each power of ten and its neighbours, the largest count, a
// few below zero (which the loop never shows, but printf would), and
// random ones of every width.
std::vector<int32_t> counts()
{
    std::vector<int32_t> all;
    for (int32_t n = 0; n <= 1000; n++)
        all.push_back(n);
    for (int64_t power = 10; power <= 1000000000; power *= 10)
        for (int64_t n : {power - 1, power, power + 1, 2 * power - 1, 5 * power, 9 * power + 9})
            if (n <= INT32_MAX)
                all.push_back((int32_t)n);
    for (int32_t n : {INT32_MAX, INT32_MAX - 1, 2000000000, 1999999999, -1, -9, -10, INT32_MIN + 1, INT32_MIN})
        all.push_back(n);
    std::mt19937 random(25);
    for (int i = 0; i < 20000; i++) {
        int digits = 1 + (int)(random() % 10);
        uint64_t top = 1;
        for (int d = 0; d < digits; d++)
            top *= 10;
        all.push_back((int32_t)(random() % (top < (uint64_t)INT32_MAX ? top : (uint64_t)INT32_MAX + 1)));
    }
    return all;
}

// Each count made from nothing, and one more than the last line's (the
// builder's short way), as printf makes it.
TEST(TrafficLine, EveryCountGivesPrintfsBytes)
{
    for (char kind : {'T', 'R'}) {
        for (int32_t count : counts()) {
            for (int channel : {0, 7}) {
                u_char c = kind == 'T' ? 'A' : (u_char)(count & 0xFF);
                std::string line = built(kind, channel, c, count);
                ASSERT_EQ(line, host_printf(kind, channel, c, count)) << kind << " count " << count;
                ASSERT_EQ(line, dos_printf(kind, channel, c, count)) << kind << " count " << count;
                if (count <= INT32_MIN)
                    continue;
                Builder after(kind);
                after.line(3, 'Q', count - 1);
                ASSERT_EQ(after.line(channel, c, count), line) << kind << " count " << count << " after one less";
            }
        }
    }
}

// Runs of counts one after another, across every change of width, up to the
// largest count and its wrap to 0, and jumps back and forth between them.
TEST(TrafficLine, CountsInARowGivePrintfsBytes)
{
    std::vector<std::pair<int64_t, int64_t>> runs = {{0, 120000}, {-12, 12}, {INT32_MAX - 30, INT32_MAX}};
    for (int64_t power = 10; power <= 1000000000; power *= 10)
        runs.push_back({power - 25, power + 25});
    for (char kind : {'T', 'R'}) {
        Builder builder(kind);
        for (const auto& [first, last] : runs) {
            for (int64_t count = first; count <= last; count++) {
                int channel = (int)(count & 7);
                std::string line = builder.line(channel, 'B', (int32_t)count);
                ASSERT_EQ(line, host_printf(kind, channel, 'B', (long)count)) << kind << " count " << count;
            }
        }
        // The loop's wrap: 0 after the largest.
        ASSERT_EQ(builder.line(0, 'C', 0), host_printf(kind, 0, 'C', 0));
        ASSERT_EQ(builder.line(0, 'C', 1), host_printf(kind, 0, 'C', 1));
    }
}

TEST(TrafficLine, EveryChannelAndByteGivesPrintfsBytes)
{
    for (char kind : {'T', 'R'}) {
        for (int channel = 0; channel < CARD_CHANNELS; channel++) {
            for (int c = 0; c <= 255; c++) {
                for (int32_t count : {0, 9, 10, 12345, INT32_MAX, INT32_MIN}) {
                    std::string line = built(kind, channel, (u_char)c, count);
                    ASSERT_EQ(line, host_printf(kind, channel, c, count))
                        << kind << " channel " << channel << " byte " << c << " count " << count;
                    ASSERT_EQ(line, dos_printf(kind, channel, c, count))
                        << kind << " channel " << channel << " byte " << c << " count " << count;
                }
            }
        }
    }
}

}  // namespace
