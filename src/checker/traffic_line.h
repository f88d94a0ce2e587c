// The fast way through a whole Tx or Rx line (parse_traffic_line), inline
// for the engine's loop; private to the core.
#ifndef VARNO8_CHECKER_TRAFFIC_LINE_H
#define VARNO8_CHECKER_TRAFFIC_LINE_H

#include "check_core.h"

namespace varno8 {
namespace checkcore {
namespace traffic {

// The traffic line's fixed places up to the count (exerciser_lines.h).
const u32 CHANNEL_AT = TRAFFIC_CHANNEL_AT;
const u32 BYTE_AT = TRAFFIC_BYTE_AT;
const u32 COUNT_AT = TRAFFIC_COUNT_AT;

inline u64 load8(const char* p)
{
    u64 word;
    __builtin_memcpy(&word, p, 8);
    return word;
}

// Eight characters as one word, in memory order (x86: little-endian), at
// compile time.
constexpr u64 word_of(const char (&t)[9])
{
    return (u64)(u8)t[0] | (u64)(u8)t[1] << 8 | (u64)(u8)t[2] << 16 | (u64)(u8)t[3] << 24 |
           (u64)(u8)t[4] << 32 | (u64)(u8)t[5] << 40 | (u64)(u8)t[6] << 48 | (u64)(u8)t[7] << 56;
}

// The digits at text (8 bytes readable) when fewer than eight: returns
// how many there are, with their value in *count; 8 when there are more.
inline u32 short_count(const char* text, u32* count)
{
    u64 values = load8(text) - 0x3030303030303030ull;  // each byte minus '0'
    // The high bit of each byte that is no digit: below '0' borrows, above
    // '9' carries past 0x7F once 0x76 is added.
    u64 not_digit = (values | (values + 0x7676767676767676ull)) & 0x8080808080808080ull;
    if (!not_digit)
        return 8;
    // Its lowest set bit, in two halves: no library routine on a 16-bit build.
    u32 low = (u32)not_digit;
    u32 length = (low ? (u32)__builtin_ctz(low) : 32 + (u32)__builtin_ctz((u32)(not_digit >> 32))) / 8;
    if (length == 0)
        return 0;
    // The digits up against the top, zeros before them, then the usual
    // pairing: two digits, four, eight.
    values = (values & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - length));
    values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
    values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFull;
    *count = (u32)((values * 10000 + (values >> 32)) & 0xFFFFFFFFull);
    return length;
}

// The 64-bit way: for a host, where an 8-byte load and compare is one
// instruction each.
inline const char* traffic_line_wide(const char* p, const char* end, Event* e)
{
    // The fixed text in four 8-byte words, the kind letters, channel digit
    // and byte masked out.
    const usize SHORTEST = COUNT_AT + 2;  // one digit and the line feed
    if ((usize)(end - p) < SHORTEST || (p[0] != 'T' && p[0] != 'R'))
        return 0;
    constexpr u64 FIXED0 = word_of("?x chann"), FIXED1 = word_of("el ? : ?"), FIXED2 = word_of("X : ?  C"),
                  FIXED3 = word_of(" Count: ");
    constexpr u64 MASK0 = ~0xFFull, MASK1 = ~(0xFFull << 24 | 0xFFull << 56), MASK2 = ~(0xFFull << 32);
    static_assert(line_format::has(TX_LINE_TEXT, "?x chann", 0) && line_format::has(TX_LINE_TEXT, "el ? : ?", 8) &&
                      line_format::has(TX_LINE_TEXT, "X : ?  C", 16) && line_format::has(TX_LINE_TEXT, " Count: ", 22) &&
                      line_format::has(RX_LINE_TEXT, "?x chann", 0) && line_format::has(RX_LINE_TEXT, "el ? : ?", 8) &&
                      line_format::has(RX_LINE_TEXT, "X : ?  C", 16) && line_format::has(RX_LINE_TEXT, " Count: ", 22),
                  "the words are the line's fixed text");
    if (((load8(p) ^ FIXED0) & MASK0) | ((load8(p + 8) ^ FIXED1) & MASK1) | ((load8(p + 16) ^ FIXED2) & MASK2) |
        (load8(p + 22) ^ FIXED3))
        return 0;
    if (p[15] != p[0])
        return 0;
    u32 channel = (u32)(p[CHANNEL_AT] - '1');
    u8 byte = (u8)p[BYTE_AT];
    // A line feed received ends the line early; a Tx line sends only A to T.
    if (channel >= (u32)CHANNELS || byte == '\n' || (p[0] == 'T' && (byte < 'A' || byte > 'T')))
        return 0;
    const char* digits = p + COUNT_AT;
    u32 count = 0;
    u32 length = end - digits >= 8 ? short_count(digits, &count) : 8;
    if (length == 8) {  // nine or ten digits, or near the end of the piece
        const char* limit = end - digits > 11 ? digits + 11 : end;
        unsigned long long wide = 0;
        length = 0;
        while (digits + length < limit && (u32)(digits[length] - '0') <= 9)
            wide = wide * 10 + (u32)(digits[length++] - '0');
        if (wide > COUNT_MAX)
            return 0;
        count = (u32)wide;
    }
    const char* d = digits + length;
    if (length == 0 || length > 10 || (digits[0] == '0' && length > 1) || d == end)
        return 0;
    if (*d == '\r' && d + 1 < end)
        d++;
    if (*d != '\n')
        return 0;
    e->kind = p[0] == 'T' ? EVENT_TX : EVENT_RX;
    e->channel = (i32)channel;
    e->byte = byte;
    e->count = count;
    return d + 1;
}

inline u32 load4(const char* p)
{
    u32 word;
    __builtin_memcpy(&word, p, 4);
    return word;
}

inline u32 load2(const char* p)
{
    u16 word;
    __builtin_memcpy(&word, p, 2);
    return word;
}

// Four characters as one word, in memory order.
constexpr u32 word4_of(const char (&t)[5])
{
    return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24;
}

// The most a kept line can be: eight words from its start and two up to
// its end cover it whole.
const u32 KEPT_LINE_MAX = 40;

// The line after the one in *t: its count one more (nines become zeros up
// to the first digit that is none; all nines, one digit more).
inline void count_text_step(CountText* t)
{
    char* digits = t->line + COUNT_AT;
    u32 length = t->length;
    int i = (int)length - 1;
    while (i >= 0 && digits[i] == '9')
        digits[i--] = '0';
    if (i >= 0) {
        digits[i]++;
    } else {
        // The line end one place on ("\r\n" or "\n"), a 0 before it.
        char* line_end = digits + length;
        if (line_end[0] == '\r')
            line_end[2] = '\n';
        line_end[1] = line_end[0];
        line_end[0] = '0';
        digits[0] = '1';
        t->length = length + 1;
        t->size++;
    }
    if (t->value >= COUNT_MAX || t->size > KEPT_LINE_MAX)
        t->size = 0;
    t->value++;
}

// The same, the usual case inline (the last digit goes up, the line's
// size stays): a 386 saves the call and the carry loop on nine lines in ten.
__attribute__((always_inline)) inline void count_text_advance(CountText* t)
{
    char* last = t->line + COUNT_AT + t->length - 1;
    if (*last != '9' && t->value < COUNT_MAX) {
        (*last)++;
        t->value++;
        return;
    }
    count_text_step(t);
}

// The line at p (size bytes, its count of length digits at p + COUNT_AT, a
// line the parser takes) into *t, for the line after it.
inline void count_text_next(CountText* t, const char* p, u32 size, u32 length, u32 count)
{
    if (size > KEPT_LINE_MAX) {
        t->size = 0;
        return;
    }
    for (u32 i = 0; i < size; i++)
        t->line[i] = p[i];
    t->size = size;
    t->length = length;
    t->value = count;
    count_text_step(t);
}

// The 32-bit way, for a 386 (where every 8-byte operation is several):
// with texts given, the whole line compared with texts[kind]'s (see
// CountText; the line after it is left there); else, or when it differs,
// the fixed text in 4-byte words, one 2-byte, and the count a digit at a
// time. The same answers as
// traffic_line_wide. Inline in the engine's loop, its only caller there: a
// call costs a 386 some twenty instructions a line.
__attribute__((always_inline)) inline const char* traffic_line_narrow(const char* p, const char* end, Event* e,
                                                                      CountText* texts = 0)
{
    const usize SHORTEST = COUNT_AT + 2;  // one digit and the line feed
    if ((usize)(end - p) < SHORTEST)
        return 0;
    char kind = p[0];
    if (kind != 'T' && kind != 'R')
        return 0;
    CountText* known = texts ? &texts[kind == 'R'] : 0;
    if (u32 size = known ? known->size : 0) {
        // The whole line against the one expected, as words (the last two
        // end at its line feed), its channel digit and byte masked out.
        const char* q = known->line;
        if ((usize)(end - p) >= size &&
            !((load4(p) ^ load4(q)) | (load4(p + 4) ^ load4(q + 4)) | ((load4(p + 8) ^ load4(q + 8)) & 0x00FFFFFFu) |
              (load4(p + 12) ^ load4(q + 12)) | (load4(p + 16) ^ load4(q + 16)) |
              ((load4(p + 20) ^ load4(q + 20)) & 0xFFFFFF00u) | (load4(p + 24) ^ load4(q + 24)) |
              (load4(p + 28) ^ load4(q + 28)) | (load4(p + size - 8) ^ load4(q + size - 8)) |
              (load4(p + size - 4) ^ load4(q + size - 4)))) {
            u32 channel = (u32)(p[CHANNEL_AT] - '1');
            u8 byte = (u8)p[BYTE_AT];
            if (channel < (u32)CHANNELS && byte != '\n' && (kind == 'R' || (u32)(byte - 'A') <= (u32)('T' - 'A'))) {
                e->kind = kind == 'T' ? EVENT_TX : EVENT_RX;
                e->channel = (i32)channel;
                e->byte = byte;
                e->count = known->value;
                count_text_advance(known);
                return p + size;
            }
        }
    }
    if (p[15] != kind)
        return 0;
    // "?x c" "hann" "el ?" " : ?" "X : " "?  C" "ount" ": ", the kind
    // letters, the channel digit and the byte masked out.
    static_assert(line_format::has(TX_LINE_TEXT, "?x chann", 0) && line_format::has(TX_LINE_TEXT, "el ? : ?X : ?  Count: ", 8) &&
                      line_format::has(RX_LINE_TEXT, "?x chann", 0) && line_format::has(RX_LINE_TEXT, "el ? : ?X : ?  Count: ", 8),
                  "the words are the line's fixed text");
    if (((load4(p) ^ word4_of("?x c")) & 0xFFFFFF00u) | (load4(p + 4) ^ word4_of("hann")) |
        ((load4(p + 8) ^ word4_of("el ?")) & 0x00FFFFFFu) | ((load4(p + 12) ^ word4_of(" : ?")) & 0x00FFFFFFu) |
        (load4(p + 16) ^ word4_of("X : ")) | ((load4(p + 20) ^ word4_of("?  C")) & 0xFFFFFF00u) |
        (load4(p + 24) ^ word4_of("ount")) | (load2(p + 28) ^ ((u32)(u8)':' | (u32)(u8)' ' << 8)))
        return 0;
    u32 channel = (u32)(p[CHANNEL_AT] - '1');
    u8 byte = (u8)p[BYTE_AT];
    // A line feed received ends the line early; a Tx line sends only A to T.
    if (channel >= (u32)CHANNELS || byte == '\n' || (kind == 'T' && (u32)(byte - 'A') > (u32)('T' - 'A')))
        return 0;
    // Up to ten digits, no leading zero, at most COUNT_MAX: nine digits
    // always fit, the tenth is checked. A digit left after them (or after
    // a first 0) is no line end, so the line is refused below.
    const char* digits = p + COUNT_AT;
    const char* d = digits;
    u32 count;
    if ((count = (u32)(u8)*d++ - '0') > 9) {
        return 0;
    } else if (count != 0) {
        const char* ninth = end - digits > 9 ? digits + 9 : end;
        u32 digit;
        while (d < ninth && (digit = (u32)(u8)*d - '0') <= 9) {
            count = count * 10 + digit;
            d++;
        }
        if (d == digits + 9 && d < end && (digit = (u32)(u8)*d - '0') <= 9) {
            if (count > COUNT_MAX / 10 || (count == COUNT_MAX / 10 && digit > COUNT_MAX % 10))
                return 0;
            count = count * 10 + digit;
            d++;
        }
    }
    const char* digits_end = d;
    if (d == end)
        return 0;
    if (*d == '\r' && d + 1 < end)
        d++;
    if (*d != '\n')
        return 0;
    if (known)
        count_text_next(known, p, (u32)(d + 1 - p), (u32)(digits_end - digits), count);
    e->kind = kind == 'T' ? EVENT_TX : EVENT_RX;
    e->channel = (i32)channel;
    e->byte = byte;
    e->count = count;
    return d + 1;
}

// A Tx or Rx line read another way (through the splitter): the line kept
// for its kind goes on past it when it had the count kept, so that the
// next is found there (a line cut by a piece of the input, a received line
// feed).
// VARNO8_CHECKCORE_NARROW: a host's build the 386's way, for the tests.
#if __SIZEOF_POINTER__ >= 8 && !defined(VARNO8_CHECKCORE_NARROW)
#define VARNO8_CHECKCORE_WIDE 1
#endif

inline void traffic_line_taken(CountText* texts, const Event& ev)
{
#ifdef VARNO8_CHECKCORE_WIDE
    (void)texts;
    (void)ev;
#else
    CountText* t = &texts[ev.kind == EVENT_RX];
    if (t->size && ev.count == t->value)
        count_text_step(t);
#endif
}

// A whole Tx or Rx line at p, as parse_line would read it, the way that
// suits the machine: null for anything else.
__attribute__((always_inline)) inline const char* traffic_line(const char* p, const char* end, Event* e,
                                                               CountText* texts)
{
#ifdef VARNO8_CHECKCORE_WIDE
    (void)texts;
    return traffic_line_wide(p, end, e);
#else
    return traffic_line_narrow(p, end, e, texts);
#endif
}

}  // namespace traffic
}  // namespace checkcore
}  // namespace varno8

#endif
