// The exerciser's own builder of the Tx and Rx lines against the two
// printf it replaces: the host C library's and the DOS runtime's
// formatter, with every count width, channel and byte value.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/exerciser.h"
#include "platform/dos/format.h"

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
    varno8::dos::format(append, &text, fmt, args);
    va_end(args);
    return text;
}

std::string dos_printf(char kind, int channel, int c, long count)
{
    return dos_printf_v(format_of(kind), channel + 1, c, count);
}

// The builder's line, with guards around its buffer to catch a byte
// written outside what it may use.
std::string built(char kind, int channel, u_char c, dword count)
{
    const int GUARD = 8;
    const char FILL = '\x5A';
    std::vector<char> buffer(GUARD + TRAFFIC_LINE_MAX + PRINT_LINE_ROOM + GUARD, FILL);
    char* line = buffer.data() + GUARD;
    int length = traffic_line(line, kind, channel, c, count);
    EXPECT_GE(length, 31);
    EXPECT_LE(length, TRAFFIC_LINE_MAX);
    for (int i = 0; i < GUARD; i++) {
        EXPECT_EQ(buffer[(size_t)i], FILL) << "written before the line";
        EXPECT_EQ(buffer[buffer.size() - 1 - (size_t)i], FILL) << "written past the room";
    }
    return std::string(line, (size_t)length);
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

TEST(TrafficLine, EveryCountGivesPrintfsBytes)
{
    for (char kind : {'T', 'R'}) {
        for (int32_t count : counts()) {
            for (int channel : {0, 7}) {
                u_char c = kind == 'T' ? 'A' : (u_char)(count & 0xFF);
                std::string line = built(kind, channel, c, count);
                ASSERT_EQ(line, host_printf(kind, channel, c, count)) << kind << " count " << count;
                ASSERT_EQ(line, dos_printf(kind, channel, c, count)) << kind << " count " << count;
            }
        }
    }
}

TEST(TrafficLine, EveryChannelAndByteGivesPrintfsBytes)
{
    for (char kind : {'T', 'R'}) {
        for (int channel = 0; channel < CARD_CHANNELS; channel++) {
            for (int c = 0; c <= 255; c++) {
                for (int32_t count : {0, 9, 10, 12345, INT32_MAX}) {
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
