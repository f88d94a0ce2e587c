// printf cases the DOS runtime's formatter must render exactly as the host
// C library does. Shared by the host test and by the DOS check program, so
// it includes nothing. Every value fits 32 bits, where DOS's int and long
// end, and every argument has the type its conversion takes on both.
//
// VARNO8_FORMAT_CASES(CASE) expands CASE(format, arguments...) per case.
#ifndef VARNO8_TESTS_SUPPORT_DOS_FORMAT_CASES_H
#define VARNO8_TESTS_SUPPORT_DOS_FORMAT_CASES_H

// A text of 164 characters, far longer than the other arguments, to show that %s copies a long
// string whole. It has to remain a plain string literal: one case writes the macro twice side by
// side and relies on the compiler joining adjacent literals into 328 characters, which a pointer
// or array variable would not allow. With its brackets and newline, that case prints 331
// characters. The digits and the two alphabets follow each other in a fixed order, so a dropped or
// repeated stretch shows up in the output.
#define VARNO8_DOS_LONG_TEXT                                                             \
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" \
    "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij"

// Cases are macro calls, not table rows, because the number and types of arguments differ from one
// to the next. Nothing separates them, so CASE must supply its own semicolon or block. Widths are
// minimums: 0x12345 under %04X prints all five digits, and -42 under %05d prints -0042, the sign
// counting towards the width. The lowest int is written -2147483647 - 1 because 2147483648 doesn't
// fit a 32-bit int. Each line but the last ends in a backslash, so a // comment inside the list
// would swallow the cases after it.
#define VARNO8_FORMAT_CASES(CASE)                                                   \
    CASE("%04X", 0)                                                                 \
    CASE("%04X", 0x300)                                                             \
    CASE("%04X", 0xFFFF)                                                            \
    CASE("%04X", 0x12345)                                                           \
    CASE("%04X", 0xA)                                                               \
    CASE("%X", 0xABCDEF)                                                            \
    CASE("%X", (int)0xFFFFFFFFu)                                                    \
    CASE("%x", 0xbeef)                                                              \
    CASE("%8X|%-8X|", 0x1F, 0x1F)                                                   \
    CASE("%d", 0)                                                                   \
    CASE("%d", 255)                                                                 \
    CASE("%d", -1)                                                                  \
    CASE("%d", -255)                                                                \
    CASE("%d", 2147483647)                                                          \
    CASE("%d", -2147483647 - 1)                                                     \
    CASE("%i", 77)                                                                  \
    CASE("%5d|%-5d|%05d|%05d", 42, 42, 42, -42)                                     \
    CASE("%2d", 12345)                                                              \
    CASE("%ld", 0L)                                                                 \
    CASE("%ld", 1L)                                                                 \
    CASE("%ld", 2147483647L)                                                        \
    CASE("%ld", -2147483647L - 1)                                                   \
    CASE("%ld", -12L)                                                               \
    CASE("%010ld", 2147483647L)                                                     \
    CASE("%u", 4294967295u)                                                         \
    CASE("%lu", 4000000000ul)                                                       \
    CASE("%lX", 0xDEADBEEFul)                                                       \
    CASE("%c", 'A')                                                                 \
    CASE("%c%c%c", 'T', 'x', '!')                                                   \
    CASE("%3c|%-3c|", 'q', 'q')                                                     \
    CASE("%s", "abc")                                                               \
    CASE("%5s|%-5s|", "ab", "ab")                                                   \
    CASE("%s", "")                                                                  \
    CASE("%s", VARNO8_DOS_LONG_TEXT)                                                \
    CASE("[%s]\n", VARNO8_DOS_LONG_TEXT VARNO8_DOS_LONG_TEXT)                       \
    CASE("100%% %d%%", 5)                                                           \
    CASE("a\nb\n\n%d\n", 3)                                                         \
    CASE("%s", "can not find VARNO 8 port card.\n")                                 \
    CASE("I/O address: %04X   IRQ: %d   Vector: %04X\n", 0x300, 11, 0x340)          \
    CASE("I/O address: %04X   IRQ: %d   Vector: %04X\n", 0xD000, 255, 0xD040)       \
    CASE("I/O address: %04X   IRQ: %d   Vector: %04X\n", 0xFFC0, 0, 0x0000)         \
    CASE("Tx channel %d : TX : %c  Count: %ld\n", 1, 'A', 0L)                       \
    CASE("Tx channel %d : TX : %c  Count: %ld\n", 8, 'T', 2147483647L)              \
    CASE("Rx channel %d : RX : %c  Count: %ld\n", 3, 'E', 7L)                       \
    CASE("Rx channel %d : RX : %c  Count: %ld\n", 5, '\t', 123456L)

// Formats printed with no argument at all, as the failure message is.
#define VARNO8_FORMAT_PLAIN_CASES(CASE)        \
    CASE("can not find VARNO 8 port card.\n") \
    CASE("no conversion, no newline")

#endif
