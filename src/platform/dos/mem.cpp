// The memory functions GCC may turn struct copies and clearing into calls
// to, for the DOS runtime (no library is linked).
extern "C" {
void* memset(void* dest, int c, __SIZE_TYPE__ n);
void* memcpy(void* dest, const void* src, __SIZE_TYPE__ n);
void* memmove(void* dest, const void* src, __SIZE_TYPE__ n);
int memcmp(const void* a, const void* b, __SIZE_TYPE__ n);
}

extern "C" void* memset(void* dest, int c, __SIZE_TYPE__ n)
{
    unsigned char* d = (unsigned char*)dest;
    // The test uses n before the decrement, so a length of 0 writes nothing.
    while (n--)
        *d++ = (unsigned char)c;
    return dest;
}

// Copies upward only, so a dest that overlaps src from above would reread bytes already
// overwritten; memmove covers that case.
extern "C" void* memcpy(void* dest, const void* src, __SIZE_TYPE__ n)
{
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    while (n--)
        *d++ = *s++;
    return dest;
}

extern "C" void* memmove(void* dest, const void* src, __SIZE_TYPE__ n)
{
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    // With dest below src, going upward reads each overlapping source byte before it is
    // overwritten.
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        // Downward for the opposite overlap; n is already decremented in the body, so n = 3 copies
        // indexes 2, 1, 0.
        while (n--)
            d[n] = s[n];
    }
    return dest;
}

extern "C" int memcmp(const void* a, const void* b, __SIZE_TYPE__ n)
{
    // Unsigned bytes make 0x80 rank above 0x7F.
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n; --n, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}
