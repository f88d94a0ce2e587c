// Bytes to lines, lines to events, and the count sequences.
#include "check_core.h"
#include "traffic_line.h"

namespace varno8 {
namespace checkcore {

namespace {

// The line's fixed places, as the fast way reads them.
using traffic::BYTE_AT;
using traffic::CHANNEL_AT;
using traffic::COUNT_AT;

const char* find_line_feed(const char* p, usize n)
{
#if __SIZEOF_POINTER__ >= 8
    return (const char*)__builtin_memchr(p, '\n', n);  // the C library's, vectorised
#elif defined(__i386__)
    // One REPNE SCASB for the whole scan: a 386 compares a byte in 8 clocks
    // there, against some 20 for a loop. ES is DS in the programs the core
    // runs in, and the direction flag is clear, as the compiler has it.
    if (n == 0)
        return 0;
    const char* at = p;
    usize left = n;
    asm volatile("repne scasb" : "+D"(at), "+c"(left) : "a"('\n') : "cc", "memory");
    return at[-1] == '\n' ? at - 1 : 0;
#else
    for (usize i = 0; i < n; i++)
        if (p[i] == '\n')
            return p + i;
    return 0;
#endif
}

bool same(const char* a, const char* b, u32 n)
{
    for (u32 i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

// A count as %ld prints it: decimal, no sign, no leading zeros, at most
// COUNT_MAX, and nothing after it.
bool parse_count(const char* text, u32 size, u32* count)
{
    if (size == 0 || size > 10 || (text[0] == '0' && size > 1))
        return false;
    u32 value = 0;
    for (u32 i = 0; i < size; i++) {
        u32 digit = (u32)(u8)text[i] - '0';
        if (digit > 9)
            return false;
        if (value > (COUNT_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *count = value;
    return true;
}

// Four upper-case hex digits, as %04X prints a 16-bit value.
bool parse_hex4(const char* text, u32* value)
{
    u32 v = 0;
    for (int i = 0; i < 4; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9')
            v = v * 16 + (u32)(c - '0');
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + (u32)(c - 'A' + 10);
        else
            return false;
    }
    *value = v;
    return true;
}

// A Tx (or Rx) line's fixed text up to its byte; the channel 0..7 or -1.
int traffic_prefix(const char* text, char kind)
{
    const char* fixed = kind == 'T' ? TX_LINE_TEXT : RX_LINE_TEXT;
    const u32 mid = CHANNEL_AT + 1;
    if (!same(text, fixed, CHANNEL_AT) || !same(text + mid, fixed + mid, BYTE_AT - mid))
        return -1;
    char digit = text[CHANNEL_AT];
    return digit >= '1' && digit <= '8' ? digit - '1' : -1;
}

}  // namespace

// ---- Lines -------------------------------------------------------------------

void splitter_init(LineSplitter* s)
{
    s->size = 0;
    s->overlong = false;
    s->at_start = true;
}

// The first line of the input without a UTF-8 byte-order mark.
static void strip_bom(LineSplitter* s, Line* line)
{
    if (!s->at_start)
        return;
    s->at_start = false;
    if (line->size >= 3 && (u8)line->text[0] == 0xEF && (u8)line->text[1] == 0xBB && (u8)line->text[2] == 0xBF) {
        line->text += 3;
        line->size -= 3;
    }
}

bool splitter_next(LineSplitter* s, const char** data, usize* size, Line* line)
{
    while (*size > 0) {
        const char* p = *data;
        const char* nl = find_line_feed(p, *size);
        usize piece = (usize)((nl ? nl : p + *size) - p);
        if (nl) {
            *data = nl + 1;
            *size -= piece + 1;
        } else {
            *data = p + piece;
            *size = 0;
        }
        line->overlong = false;
        line->cut = false;
        if (s->overlong || s->size + piece > (usize)LINE_MAX) {
            s->overlong = true;
            s->size = 0;
            if (!nl)
                return false;
            s->overlong = false;
            s->at_start = false;
            line->text = s->buffer;
            line->size = 0;
            line->overlong = true;
            return true;
        }
        if (nl && s->size == 0) {
            line->text = p;  // the usual case: a whole line in place
            line->size = (u32)piece;
        } else {
            for (usize i = 0; i < piece; i++)
                s->buffer[s->size + i] = p[i];
            s->size += (u32)piece;
            if (!nl)
                return false;
            line->text = s->buffer;
            line->size = s->size;
            s->size = 0;
        }
        if (line->size && line->text[line->size - 1] == '\r')
            line->size--;
        strip_bom(s, line);
        return true;
    }
    return false;
}

bool splitter_finish(LineSplitter* s, Line* line)
{
    bool overlong = s->overlong;
    u32 size = s->size;
    s->size = 0;
    s->overlong = false;
    // A DOS end of file: Ctrl-Z at the very end.
    while (size && s->buffer[size - 1] == 0x1A)
        size--;
    if (size && s->buffer[size - 1] == '\r')
        size--;
    if (!overlong && size == 0)
        return false;
    line->text = s->buffer;
    line->size = overlong ? 0 : size;
    line->overlong = overlong;
    line->cut = true;
    strip_bom(s, line);
    return true;
}

// ---- Events ------------------------------------------------------------------

Event parse_line(const char* text, u32 size)
{
    Event e;
    e.kind = EVENT_OTHER;
    e.channel = -1;
    e.byte = 0;
    e.count = 0;
    e.io = e.vector = 0;
    e.irq = 0;
    e.rx_without_count = false;
    if (size > COUNT_AT && (text[0] == 'T' || text[0] == 'R') &&
        same(text + BYTE_AT + 1, TRAFFIC_COUNT_FIELD, TRAFFIC_COUNT_FIELD_SIZE)) {
        int channel = traffic_prefix(text, text[0]);
        u32 count;
        if (channel >= 0 && parse_count(text + COUNT_AT, size - COUNT_AT, &count)) {
            u8 byte = (u8)text[BYTE_AT];
            // The exerciser only sends A to T; anything else is a mangled line.
            if (text[0] == 'R' || (byte >= 'A' && byte <= 'T')) {
                e.kind = text[0] == 'T' ? EVENT_TX : EVENT_RX;
                e.channel = channel;
                e.byte = byte;
                e.count = count;
                return e;
            }
        }
    }
    if (size == BYTE_AT && text[0] == 'R' && traffic_prefix(text, 'R') >= 0) {
        // A received line feed ended the line; the count is on the next.
        e.channel = traffic_prefix(text, 'R');
        e.rx_without_count = true;
        return e;
    }
    const u32 report_size = sizeof REPORT_PREFIX - 1;
    const u32 irq_size = sizeof REPORT_IRQ - 1;
    const u32 vector_size = sizeof REPORT_VECTOR - 1;
    if (size >= report_size + 4 + irq_size + 1 + vector_size + 4 && same(text, REPORT_PREFIX, report_size)) {
        u32 io, vector;
        const char* p = text + report_size;
        const char* end = text + size;
        if (parse_hex4(p, &io) && same(p + 4, REPORT_IRQ, irq_size)) {
            p += 4 + irq_size;
            bool negative = *p == '-';
            if (negative)
                p++;
            i32 irq = 0;
            int digits = 0;
            while (p < end && *p >= '0' && *p <= '9' && digits < 6) {
                irq = irq * 10 + (*p - '0');
                p++;
                digits++;
            }
            if (digits >= 1 && digits <= 5 && irq <= 32768 && end - p == (long)(vector_size + 4) &&
                same(p, REPORT_VECTOR, vector_size) && parse_hex4(p + vector_size, &vector)) {
                e.kind = EVENT_REPORT;
                e.io = io;
                e.vector = vector;
                e.irq = negative ? -irq : irq;
                return e;
            }
        }
    }
    if (size == sizeof NO_CARD_TEXT - 1 && same(text, NO_CARD_TEXT, size))
        e.kind = EVENT_NO_CARD;
    return e;
}

const char* parse_traffic_line(const char* p, const char* end, Event* e)
{
    return traffic::traffic_line(p, end, e, 0);
}

bool parse_count_line(const char* text, u32 size, u32* count)
{
    const u32 field = TRAFFIC_COUNT_FIELD_SIZE;
    return size > field && same(text, TRAFFIC_COUNT_FIELD, field) && parse_count(text + field, size - field, count);
}

// ---- Count sequences -----------------------------------------------------------

void sequence_reset(CountSequence* q)
{
    q->have_expected = q->have_last = false;
    q->expected = q->last = 0;
}

void sequence_start(CountSequence* q, u32 first)
{
    q->have_expected = true;
    q->expected = first;
    q->have_last = false;
}

CountCheck sequence_check(CountSequence* q, u32 count)
{
    if (q->have_expected && count == q->expected) {
        // The usual case; the expected count is never the last.
    } else if (q->have_last && count == q->last) {
        return COUNT_DUPLICATE;
    }
    CountCheck check = COUNT_NEXT;
    if (q->have_expected && count != q->expected)
        check = count > q->expected ? COUNT_GAP : COUNT_BACK;
    q->have_expected = true;
    q->expected = count == COUNT_MAX ? 0 : count + 1;
    q->have_last = true;
    q->last = count;
    return check;
}

}  // namespace checkcore
}  // namespace varno8
