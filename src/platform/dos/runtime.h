// What the DOS runtime shows of itself beyond the platform primitives, for
// the runtime's own check program.
#ifndef VARNO8_PLATFORM_DOS_RUNTIME_H
#define VARNO8_PLATFORM_DOS_RUNTIME_H

#include "lib/platform.h"

namespace varno8 {
namespace dos {

// How delay() waits: PIT channel 0 when it counts, else the BIOS wait
// (INT 15h AH=86h), else not at all (a PC with neither: the BIOS wait is
// found missing at its first call). The start-up chooses, before main; a
// PIT that stops later hands over to the BIOS wait for good. The values
// are what the check program prints.
enum WaitMethod { WAIT_UNDECIDED = 0, WAIT_BIOS = 1, WAIT_PIT = 2, WAIT_NONE = 3 };

void choose_delay_method();
WaitMethod delay_method();
void set_delay_method(WaitMethod method);

// One read-back of PIT channel 0, taken with interrupts off: the status
// byte and the count latched together.
struct PitSample {
    uint8 status;
    uint16 count;
};
PitSample pit_sample();
// What a sample's status says, as delay() reads it: channel 0 counts in a
// way it can time (lobyte/hibyte, binary, mode 2 or 3), and by two per
// clock (mode 3).
bool pit_status_usable(uint8 status);
bool pit_status_two_per_clock(uint8 status);

// The 16-bit registers of one software interrupt, in and out. flags: in,
// bit 0 is the carry flag the interrupt starts with; out, the FLAGS word it
// came back with. es: out only, ES as the handler left it (DS and ES are
// the program's going in).
struct IntRegs {
    uint16 ax, bx, cx, dx, si, di, flags, es;
};

// The carry flag in IntRegs::flags.
const uint16 CARRY = 0x0001;

// The handles DOS opens for a program.
const uint16 STANDARD_OUTPUT = 1;
const uint16 STANDARD_ERROR = 2;

// Raises interrupt number with *regs and stores what came back there. The
// one way the runtime issues an INT (int86.cpp, int_stubs.S).
void interrupt(uint8 number, IntRegs* regs);

// The block in four 32-bit stores (the pairs ax bx, cx dx, si di, flags es),
// in place: the compiler would clear it a byte at a time, and a block is
// made for every line written and every key check.
__attribute__((always_inline)) inline void set_regs(IntRegs* r, uint16 ax, uint16 bx = 0, uint16 cx = 0,
                                                   uint16 dx = 0)
{
    static_assert(sizeof(IntRegs) == 16, "four pairs");
    const uint32 pairs[4] = {ax | (uint32)bx << 16, cx | (uint32)dx << 16, 0, 0};
    for (int i = 0; i < 4; i++)
        __builtin_memcpy((char*)r + 4 * i, &pairs[i], 4);
}

// A block with AX, every other register 0 and the carry clear.
__attribute__((always_inline)) inline IntRegs regs_with_ax(uint16 ax)
{
    IntRegs r;
    set_regs(&r, ax);
    return r;
}

// The errorlevel of a run stopped by Ctrl-C or Ctrl-Break: 128 + SIGINT,
// as the host programs end.
const int EXIT_BREAK = 130;

// INT 21h AH=4Ch: the program ends with errorlevel status (its low byte).
[[noreturn]] void terminate(int status);

// One line on standard error: prefix (the program's name and ": "), then
// fmt formatted as by printf, CR LF. A message stays whole on an 80-column
// screen: a row longer than 79 columns ends at its last blank, and the
// rest goes on in the next row under the first row's text (after the
// prefix). Uses nothing but the stack, so it works before BSS is set up;
// its own failure has nowhere to be reported.
void error_line(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void error_line_args(const char* prefix, const char* fmt, __builtin_va_list args);

// Whether a write of length bytes to standard output that came back with
// r lost any of them; if so, after the one line on standard error that
// says so: "cannot write standard output: " and the DOS error (as
// error_text words its code; without one, "DOS error N") or, for a short
// write, "disk full (N of M bytes written)".
bool output_lost(const char* prefix, const IntRegs& r, unsigned length, const char* (*error_text)(uint16) = nullptr);

// Ctrl-C and Ctrl-Break end the run at once with errorlevel 130 (the
// INT 23h handler the start-up installs). While held, a break is only
// noted, for the program to act on when it is ready. DOS raises a break
// at its next call that looks for one, such as kbhit()'s console status
// call, however long before it was typed.
void hold_breaks(bool held);
bool break_noted();

// Standard output is the console and nothing redirected it (a DOS without
// a handle table in the PSP, the boot disk's loader, has nothing else).
bool output_is_screen();

// The program's segments. CS is the PSP's in every program (the code runs
// at PSP:0100h); DS = ES = SS is the data's, the same one in a program
// linked with com.ld, a segment of its own after the code in one linked
// with com-split.ld. So the PSP is read through CS, and a buffer handed to
// DOS is in DS.
inline uint16 psp_segment()
{
    uint16 segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

inline uint16 data_segment()
{
    uint16 segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

inline uint8 psp_byte(uint16 offset)
{
    uint8 value;
    asm volatile("movb %%cs:(%1), %0" : "=q"(value) : "r"((uint32)offset) : "memory");
    return value;
}

inline uint16 psp_word(uint16 offset)
{
    return (uint16)(psp_byte(offset) | psp_byte((uint16)(offset + 1)) << 8);
}

// The BIOS tick count at 0040:006Ch, 18.2 a second, in one 32-bit load:
// the timer's interrupt comes between instructions, never inside one, so
// the count is read whole.
inline uint32 bios_ticks()
{
    uint32 ticks;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "movl %%es:0x6C, %0\n\t"
        "popw %%es"
        : "=r"(ticks)
        : "r"((uint16)0x40)
        : "memory");
    return ticks;
}

// The port instructions themselves, inline: inportb and outportb are
// these, and the interrupt set-up reads and writes the PICs' masks with
// them where a call would cost more than the instruction.
inline uint8 port_in(uint16 port)
{
    uint8 value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

inline void port_out(uint16 port, uint8 value)
{
    asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

}  // namespace dos
}  // namespace varno8

#endif
