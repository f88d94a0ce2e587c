// A line of text built without a library, for the line test's words.
#ifndef VARNO8_LINETEST_TEXT_H
#define VARNO8_LINETEST_TEXT_H

#include "../core/platform.h"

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

inline void put_uint(Text* t, uint32 value)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    char out[12];
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    put(t, out);
}

inline void put_hex(Text* t, uint32 value, int digits)
{
    char out[9];
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    out[digits] = 0;
    put(t, out);
}

}  // namespace varno8

#endif
