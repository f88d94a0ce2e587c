#include "format.h"

namespace varno8 {

namespace {

struct Output {
    FormatSink sink;
    void* context;
    int count;
};

void put(Output* out, char c)
{
    out->sink(out->context, c);
    ++out->count;
}

void pad(Output* out, char c, int n)
{
    while (n-- > 0)
        put(out, c);
}

// One field: sign (or 0), then body. Zero padding goes between the two;
// blank padding goes outside.
void field(Output* out, char sign, const char* body, int length, int width, bool left, bool zero)
{
    int fill = width - length - (sign ? 1 : 0);
    if (!left && !zero)
        pad(out, ' ', fill);
    if (sign)
        put(out, sign);
    if (!left && zero)
        pad(out, '0', fill);
    for (int i = 0; i < length; ++i)
        put(out, body[i]);
    if (left)
        pad(out, ' ', fill);
}

// Writes the digits of value backwards into the end of buffer; returns the
// first digit. Unsigned long is at least 32 bits on every target.
char* digits(unsigned long value, unsigned base, bool upper, char* end)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = set[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

}  // namespace

int format(FormatSink sink, void* context, const char* fmt, __builtin_va_list args)
{
    Output out = {sink, context, 0};
    while (*fmt) {
        if (*fmt != '%') {
            put(&out, *fmt++);
            continue;
        }
        const char* start = fmt++;
        bool left = false;
        bool zero = false;
        for (;; ++fmt) {
            if (*fmt == '-')
                left = true;
            else if (*fmt == '0')
                zero = true;
            else
                break;
        }
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9')
            width = width * 10 + (*fmt++ - '0');
        bool is_long = false;
        if (*fmt == 'l') {
            is_long = true;
            ++fmt;
        }

        // Three characters per byte hold any unsigned long in decimal: 10
        // digits for 32 bits on DOS, 20 for the host's 64-bit long.
        char buffer[3 * sizeof(unsigned long)];
        char* end = buffer + sizeof buffer;
        char conversion = *fmt;
        switch (conversion) {
        case 'd':
        case 'i': {
            long value = is_long ? __builtin_va_arg(args, long) : __builtin_va_arg(args, int);
            // Negate in unsigned arithmetic so the most negative value survives.
            unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
            char* first = digits(magnitude, 10, false, end);
            field(&out, value < 0 ? '-' : 0, first, (int)(end - first), width, left, zero);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long value = is_long ? __builtin_va_arg(args, unsigned long)
                                          : __builtin_va_arg(args, unsigned);
            char* first = digits(value, conversion == 'u' ? 10 : 16, conversion == 'X', end);
            field(&out, 0, first, (int)(end - first), width, left, zero);
            break;
        }
        case 'c': {
            char c = (char)__builtin_va_arg(args, int);
            field(&out, 0, &c, 1, width, left, false);
            break;
        }
        case 's': {
            const char* s = __builtin_va_arg(args, const char*);
            if (!s)
                s = "(null)";
            int length = 0;
            while (s[length])
                ++length;
            field(&out, 0, s, length, width, left, false);
            break;
        }
        case '%':
            put(&out, '%');
            break;
        default:
            // Not a conversion we know: show it as written. A '%' at the very
            // end of the format stops here too.
            for (const char* p = start; p < fmt; ++p)
                put(&out, *p);
            if (!*fmt)
                return out.count;
            put(&out, *fmt);
            break;
        }
        ++fmt;
    }
    return out.count;
}

}  // namespace varno8
