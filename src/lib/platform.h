// The platform primitives: everything the core needs from the machine it runs on.
//
// This header is the core's only contact with its host. It includes nothing,
// so the same core sources build freestanding for 16-bit DOS (g++ -m16, where
// int and long are 32 bits wide) as well as for Linux. Each platform
// provides the functions declared here, but for two shared pieces: rand's
// rule (src/lib/rand.cpp) is every platform's, and the Linux-hosted
// programs share printf and print_line (src/host/output.cpp).
#ifndef VARNO8_LIB_PLATFORM_H
#define VARNO8_LIB_PLATFORM_H

namespace varno8 {

// Fixed-width integers from the compiler's own predefined macros, so no
// library header is needed.
typedef __INT8_TYPE__ int8;
typedef __UINT8_TYPE__ uint8;
typedef __INT16_TYPE__ int16;
typedef __UINT16_TYPE__ uint16;
typedef __INT32_TYPE__ int32;
typedef __UINT32_TYPE__ uint32;

// The real-mode register block as the PCI BIOS services see it. Only the
// 16-bit registers travel; the byte view overlays ax..dx, low byte first.
struct WORDREGS {
    uint16 ax, bx, cx, dx, si, di, cflag, flags;
};

struct BYTEREGS {
    uint8 al, ah, bl, bh, cl, ch, dl, dh;
};

union REGS {
    WORDREGS x;
    BYTEREGS h;
};

// Loads AX..DI from *in, raises software interrupt intno, stores AX..DI, the
// carry flag (0 or 1) and the flags word into *out, and returns AX.
int int86(int intno, REGS* in, REGS* out);

// Formatted output to standard output. Supports %c %d %u %ld %lu %X %s
// with optional '-' and '0' flags and a width, and %%; every call ends up
// on the console in the order made.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Room a line given to print_line must have after its text.
const int PRINT_LINE_ROOM = 2;

// Writes one whole line to standard output in one piece: the length bytes
// of text, then the line end printf makes of "\n" (CR LF on DOS). The
// platform may put that line end into the PRINT_LINE_ROOM bytes after the
// text. In order with printf's output.
void print_line(char* text, int length);

// 8-bit I/O port access.
uint8 inportb(uint16 port);
void outportb(uint16 port, uint8 value);

// Waits at least the given number of milliseconds.
void delay(unsigned milliseconds);

// A free-running count of microseconds that wraps at 2^32: only the
// difference of two readings means anything, and it is never negative.
// How finely it steps is the platform's: about a microsecond where a
// counter can be read (the monotonic clock, the PIT, the simulated
// clock), 55 ms on a PC whose PIT count cannot be read back (the BIOS
// tick alone), not at all where nothing moves the tick.
uint32 microseconds();

// Is a key code waiting? Never waits.
int kbhit();
// Waits for the next key code and returns it, without echo. A key that has
// no single code arrives as 0 followed by its scan code.
int getch();

// The fixed pseudo-random rule: 32-bit state starting at 1, never reseeded;
// state = state * 22695477 + 1, result (state >> 16) & 0x7FFF.
int rand();

// The program's entry, written by each program (the exerciser's, the line
// test's, the checker's); the platform's start-up calls it and passes on
// its result as the exit status.
int main();

}  // namespace varno8

#endif
