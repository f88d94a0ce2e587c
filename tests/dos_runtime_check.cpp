// RTCHECK.COM: runs the DOS runtime's primitives on a real DOS and prints
// what they did, for the DOSBox test to compare. Its exit code, 42, shows
// that main's value reaches the errorlevel.
#include "core/platform.h"
#include "dos_format_cases.h"
#include "platform/dos/runtime.h"

namespace varno8 {

namespace {

uint32 bios_ticks()
{
    uint32 ticks;
    asm volatile(
        "pushw %%es\n\t"
        "movw $0x40, %%ax\n\t"
        "movw %%ax, %%es\n\t"
        "movl %%es:0x6C, %%eax\n\t"
        "popw %%es"
        : "=a"(ticks)
        :
        : "memory");
    return ticks;
}

// Ticks (about 54.9 ms each) that delay(milliseconds) took, measured from
// the start of a fresh tick.
long ticks_for_delay(unsigned milliseconds)
{
    uint32 start = bios_ticks();
    while (bios_ticks() == start) {
    }
    start = bios_ticks();
    delay(milliseconds);
    return (long)(bios_ticks() - start);
}

void print_regs(const char* label, const REGS& r, int returned)
{
    printf("%s: ax=%04X bx=%04X cx=%04X dx=%04X si=%04X di=%04X cflag=%d carry-in-flags=%d ret=%04X\n",
           label, r.x.ax, r.x.bx, r.x.cx, r.x.dx, r.x.si, r.x.di, r.x.cflag, r.x.flags & 1, returned);
}

REGS filled(uint16 ax)
{
    REGS r;
    r.x.ax = ax;
    r.x.bx = 0x1234;
    r.x.cx = 0x5678;
    r.x.dx = 0x9ABC;
    r.x.si = 0xDEF0;
    r.x.di = 0x0FED;
    r.x.cflag = 0x7777;
    r.x.flags = 0x7777;
    return r;
}

}  // namespace

int main()
{
#define VARNO8_PRINT_CASE(fmt, ...)                 \
    {                                               \
        int count = printf(fmt, __VA_ARGS__);       \
        printf("|%d\n", count);                     \
    }
#define VARNO8_PRINT_PLAIN_CASE(fmt)                \
    {                                               \
        int count = printf(fmt);                    \
        printf("|%d\n", count);                     \
    }
    VARNO8_FORMAT_CASES(VARNO8_PRINT_CASE)
    VARNO8_FORMAT_PLAIN_CASES(VARNO8_PRINT_PLAIN_CASE)
    printf("== end of format cases\n");

    // Get default drive: changes AL only, so every other register must
    // come back as it went in.
    REGS r = filled(0x1900);
    int ax = int86(0x21, &r, &r);
    print_regs("int86 21h/19h", r, ax);

    // Opening a missing file: carry set, AX = 2 (file not found). DX points
    // at the name in our own segment, which is DS.
    static const char missing[] = "NOSUCH.FIL";
    r = filled(0x3D00);
    r.x.dx = (uint16)(unsigned)missing;
    ax = int86(0x21, &r, &r);
    printf("int86 21h/3Dh: ax=%04X cflag=%d carry-in-flags=%d ret=%04X\n", r.x.ax, r.x.cflag,
           r.x.flags & 1, ax);

    // Another interrupt number: the conventional memory size in KiB.
    REGS in = filled(0x0000);
    REGS out = filled(0xAAAA);
    ax = int86(0x12, &in, &out);
    printf("int86 12h: ax=%04X ret=%04X in.ax=%04X in.cflag=%04X\n", out.x.ax, ax, in.x.ax, in.x.cflag);

    // Back to 21h after 12h: the patched number follows every call.
    r = filled(0x1900);
    ax = int86(0x21, &r, &r);
    printf("int86 21h again: ax=%04X\n", r.x.ax);

    printf("kbhit: %d\n", kbhit());

    // Keys put in the BIOS keyboard buffer (INT 16h AH=05h: CH scan code,
    // CL character) come back through DOS: 'a', then F1, which has no
    // character and so arrives as 0 and its scan code, then Esc.
    const uint16 keys[] = {0x1E61, 0x3B00, 0x011B};
    for (uint16 key : keys) {
        r = filled(0x0500);
        r.x.cx = key;
        int86(0x16, &r, &r);
        printf("stuffed %04X: al=%d\n", key, r.h.al);
    }
    printf("kbhit with keys: %d\n", kbhit());
    int first = getch();
    int second = getch();
    int third = getch();
    int fourth = getch();
    printf("getch: %d %d %d %d\n", first, second, third, fourth);
    printf("kbhit after reading: %d\n", kbhit());

    long ticks = ticks_for_delay(360);
    printf("delay bios: method=%d\n", (int)dos::delay_method());
    printf("delay bios ticks: %ld\n", ticks);
    dos::set_delay_method(dos::WAIT_PIT);
    ticks = ticks_for_delay(360);
    printf("delay pit: method=%d\n", (int)dos::delay_method());
    printf("delay pit ticks: %ld\n", ticks);
    printf("== end\n");
    return 42;
}

}  // namespace varno8
