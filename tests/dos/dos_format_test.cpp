// The DOS runtime's printf formatter, built for the host, against the host
// C library's snprintf over the cases VARNO8.COM relies on.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "support/dos_format_cases.h"
#include "lib/format.h"

namespace {

// Runs printf-style formats through varno8::format and holds the text and returned count against
// the host's vsnprintf or against literals. Each variadic wrapper packs its arguments into a
// va_list, and the formatter hands its output to a sink one character at a time. Text and count
// travel together here, so a wrong return value shows even when the text is right.
struct Formatted {
    std::string text;
    int count;
};

// The context must point to a live std::string. Characters are added to what it already holds, so
// each run starts with a fresh one.
void append(void* context, char c)
{
    static_cast<std::string*>(context)->push_back(c);
}

Formatted dos_vformat(const char* fmt, va_list args)
{
    Formatted result;
    result.count = varno8::format(append, &result.text, fmt, args);
    return result;
}

// Checked like printf by the compiler, so each case's arguments have the
// types its conversions take.
__attribute__((format(printf, 1, 2))) Formatted dos_format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Formatted result = dos_vformat(fmt, args);
    va_end(args);
    return result;
}

__attribute__((format(printf, 1, 2))) Formatted host_format(const char* fmt, ...)
{
    // Keep table cases under 1024 characters: vsnprintf cuts the text to fit but still returns the
    // full length.
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    int count = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // The string ends at the first NUL, so a case printing a zero character with %c would lose the
    // rest of the host's text.
    return {std::string(buffer), count};
}

// For formats the compiler would rightly refuse to check.
Formatted dos_format_unchecked(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Formatted result = dos_vformat(fmt, args);
    va_end(args);
    return result;
}

// Takes the sink from the caller, so a test can watch the single calls as well as the finished
// text.
int format_into(varno8::FormatSink sink, void* context, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int count = varno8::format(sink, context, fmt, args);
    va_end(args);
    return count;
}

TEST(DosFormat, MatchesHostPrintfOverTheTable)
{
    int cases = 0;
// The arguments are expanded once for the host and once for the DOS formatter, so a case must not
// have side effects. The braces give each case its own trace and variables.
#define VARNO8_COMPARE_CASE(fmt, ...)                                                 \
    {                                                                                 \
        SCOPED_TRACE(testing::Message() << "format \"" << fmt << "\" (" #__VA_ARGS__ ")"); \
        Formatted expected = host_format(fmt, __VA_ARGS__);                           \
        Formatted actual = dos_format(fmt, __VA_ARGS__);                              \
        EXPECT_EQ(actual.text, expected.text);                                        \
        EXPECT_EQ(actual.count, expected.count);                                      \
        ++cases;                                                                      \
    }
// A format without arguments needs its own macro, since an empty __VA_ARGS__ would leave a
// trailing comma in the calls.
#define VARNO8_COMPARE_PLAIN_CASE(fmt)                     \
    {                                                      \
        SCOPED_TRACE(testing::Message() << "format \"" << fmt << "\""); \
        Formatted expected = host_format(fmt);             \
        Formatted actual = dos_format(fmt);                \
        EXPECT_EQ(actual.text, expected.text);             \
        EXPECT_EQ(actual.count, expected.count);           \
        ++cases;                                           \
    }
    VARNO8_FORMAT_CASES(VARNO8_COMPARE_CASE)
    VARNO8_FORMAT_PLAIN_CASES(VARNO8_COMPARE_PLAIN_CASE)
    EXPECT_GT(cases, 40);  // the table expanded, rather than to nothing
}

// The values the card report and the counts take, spelled out, so a fault
// shared by the formatter and the host's printf would still show.
TEST(DosFormat, ReportAndCountLinesExactly)
{
    struct Case {
        Formatted actual;
        const char* expected;
    };
    const Case cases[] = {
        {dos_format("%04X", 0), "0000"},
        {dos_format("%04X", 0x300), "0300"},
        {dos_format("%04X", 0xFFFF), "FFFF"},
        {dos_format("%d", 255), "255"},
        {dos_format("%d", -32768), "-32768"},
        {dos_format("%ld", 2147483647L), "2147483647"},
        {dos_format("%ld", -2147483647L - 1), "-2147483648"},
        {dos_format("I/O address: %04X   IRQ: %d   Vector: %04X\n", 0x300, 11, 0x340),
         "I/O address: 0300   IRQ: 11   Vector: 0340\n"},
        {dos_format("Tx channel %d : TX : %c  Count: %ld\n", 3, 'E', 2L), "Tx channel 3 : TX : E  Count: 2\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual.text, c.expected);
        // The count excludes any terminator: "0300" gives 4.
        EXPECT_EQ(c.actual.count, (int)std::string(c.expected).size());
    }
}

TEST(DosFormat, FormatsTheCompilerWouldRefuseFollowTheHostRules)
{
    struct Case {
        Formatted actual;
        const char* expected;
    };
    // An unknown conversion comes out as written, flags and width included, and takes no argument:
    // in "%d %y %d" the 2 goes to the last %d.
    const Case cases[] = {
        {dos_format_unchecked("a%qb"), "a%qb"},
        {dos_format_unchecked("%-05qz"), "%-05qz"},
        {dos_format_unchecked("end%"), "end%"},
        {dos_format_unchecked("%5"), "%5"},
        {dos_format_unchecked("%d %y %d", 1, 2), "1 %y 2"},
        {dos_format_unchecked("<%s>", static_cast<const char*>(nullptr)), "<(null)>"},
        {dos_format_unchecked("%-05d|", 42), "42   |"},  // '-' wins over '0'
        {dos_format_unchecked("%0-5d|", -42), "-42  |"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual.text, c.expected);
        EXPECT_EQ(c.actual.count, (int)std::string(c.expected).size());
    }
}

TEST(DosFormat, SinkSeesEachCharacterOnceInOrder)
{
    struct Recorder {
        std::string seen;
        int calls = 0;
    } recorder;
    // The lambda captures nothing, so it reaches the recorder through the context pointer.
    auto sink = [](void* context, char c) {
        Recorder* r = static_cast<Recorder*>(context);
        r->seen.push_back(c);
        ++r->calls;
    };
    // x, Q, y, the four digits 00AB, z and the newline make 9 characters, hence 9 calls and a
    // count of 9.
    int count = format_into(sink, &recorder, "x%cy%04Xz\n", 'Q', 0xAB);
    EXPECT_EQ(recorder.seen, "xQy00ABz\n");
    EXPECT_EQ(recorder.calls, 9);
    EXPECT_EQ(count, 9);
}

}  // namespace
