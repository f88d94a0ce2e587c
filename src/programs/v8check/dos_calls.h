// The DOS and BIOS calls of V8CHECK.COM beyond the runtime's: output to a
// chosen handle, reading a file, memory outside the program's segment, and
// the way out that always puts the machine back first.
#ifndef VARNO8_PROGRAMS_V8CHECK_DOS_CALLS_H
#define VARNO8_PROGRAMS_V8CHECK_DOS_CALLS_H

#include "lib/platform.h"
#include "lib/card.h"
#include "platform/dos/runtime.h"

namespace varno8 {
namespace v8check {

using dos::STANDARD_ERROR;
using dos::STANDARD_OUTPUT;
// For print_to: standard output and, the same text, standard error (a
// verdict that goes into a file and shows on the screen).
const uint16 OUTPUT_AND_ERROR = 0xFFFF;

// Errorlevels, varno8-check's exit statuses (card.h).
const int EXIT_PASS = CHECK_EXIT_PASS;
const int EXIT_FAIL = CHECK_EXIT_FAIL;
const int EXIT_TROUBLE = CHECK_EXIT_TROUBLE;
const int EXIT_TOO_SHORT = CHECK_EXIT_TOO_SHORT;
using dos::EXIT_BREAK;  // runtime.h

// Formatted text to a handle, "\n" going out as CR LF. A write to standard
// output that fails ends the run (errorlevel 2, one line on standard
// error): a verdict must not be cut short unnoticed.
void print_to(uint16 handle, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// One line "V8CHECK: ..." on standard error (dos::error_line's rows).
void error_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Called before the program ends, however it ends: puts back what the
// program changed (an interrupt vector, the screen). One at a time.
typedef void (*Cleanup)();
void set_cleanup(Cleanup cleanup);
[[noreturn]] void exit_program(int status);

// INT 21h AH=3Dh (read only), 3Fh, 3Eh. Return 0 or the DOS error code.
uint16 file_open(const char* path, uint16* handle);
uint16 file_read(uint16 handle, char* buffer, uint16 size, uint16* got);
void file_close(uint16 handle);
// "file not found", ... for a DOS error code.
const char* dos_error_text(uint16 code);

// Memory in another segment.
__attribute__((always_inline)) inline void far_read(uint16 segment, uint16 offset, void* to, unsigned size)
{
    // Four bytes a move, then the rest: every line the exerciser writes
    // comes through here, so it is inline, without a call's pushes.
    unsigned from = offset;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w3, %%ds\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb\n\t"
        "popw %%ds"
        : "+D"(to), "+S"(from), "+c"(size)
        : "r"(segment)
        : "edx", "memory");
}

uint16 far_word(uint16 segment, uint16 offset);
void far_write_words(uint16 segment, uint16 offset, const uint16* from, unsigned count);
void far_fill_words(uint16 segment, uint16 offset, uint16 value, unsigned count);
// Copies count words from src to dst within segment, lowest first (dst
// below src, as when scrolling up).
void far_move_words(uint16 segment, uint16 dst, uint16 src, unsigned count);

// The BIOS tick count at 0040:006Ch (runtime.h), about 18.2 a second:
// read for every line the exerciser writes, in one load.
using dos::bios_ticks;
const uint32 TICK_NANOS = 54925494;

}  // namespace v8check
}  // namespace varno8

#endif
