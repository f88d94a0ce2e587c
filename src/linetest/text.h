// A line of text built without a library, for the line test's words; its
// numbers go through the one formatter (lib/format.h).
#ifndef VARNO8_LINETEST_TEXT_H
#define VARNO8_LINETEST_TEXT_H

#include "lib/platform.h"
#include "lib/format.h"

namespace varno8 {

struct Text {
    char text[128];
    int length;
};

inline void put(Text* t, const char* s)
{
    while (*s && t->length < (int)sizeof t->text - 1)
        t->text[t->length++] = *s++;
    t->text[t->length] = 0;
}

// One character more, as format() hands them over.
inline void put_char(void* context, char c)
{
    Text* t = static_cast<Text*>(context);
    if (t->length < (int)sizeof t->text - 1)
        t->text[t->length++] = c;
    t->text[t->length] = 0;
}

// Formatted as by printf (lib/format.h's conversions).
__attribute__((format(printf, 2, 3))) inline void put_format(Text* t, const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    format(put_char, t, fmt, args);
    __builtin_va_end(args);
}

inline void put_uint(Text* t, uint32 value)
{
    put_format(t, "%u", (unsigned)value);
}

// value in upper-case hexadecimal, as 2 digits or (digits 4) 4.
inline void put_hex(Text* t, uint32 value, int digits)
{
    if (digits == 4)
        put_format(t, "%04X", (unsigned)(value & 0xFFFF));
    else
        put_format(t, "%02X", (unsigned)(value & 0xFF));
}

}  // namespace varno8

#endif
