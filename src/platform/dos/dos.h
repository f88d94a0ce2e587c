// What the files of the DOS runtime share among themselves (start.S,
// int_stubs.S, startup.cpp, int86.cpp, delay.cpp, console.cpp, mem.cpp);
// programs see runtime.h and platform.h.
//
// Services used, and nothing else (README-runtime.txt has the details that
// a host running VARNO8.COM must follow):
//   INT 21h AH=40h  write to standard output (checked) and standard error
//   INT 21h AH=0Bh  console input status, one call per kbhit()
//   INT 21h AH=07h  console input without echo, one call per getch()
//   INT 21h AH=25h  install the Ctrl-C handler (INT 23h) at start-up
//   INT 21h AH=4Ch  exit with the errorlevel
//   INT 15h AH=86h  wait, only where PIT channel 0 cannot time delay(); a
//                   carry set is checked once against the BIOS tick count
//                   (0040:006Ch), as Bochs's BIOS waits and sets it
//   INT nn          whatever int86() is asked for (the core asks for 1Ah)
//   IN/OUT          8-bit, port in DX: the card's registers, and PIT
//                   channel 0's read-back (ports 43h and 40h) for delay()
//                   (and clock.cpp's microseconds())
//   PSP:0002h       the end of the program's memory, read at start-up
//
// The code is g++ -m16 output: 32-bit instructions with operand and address
// size prefixes in real mode. DS = ES = SS = CS throughout, as DOS starts a
// .COM program (com.ld), or, for a program whose data has a segment of its
// own (com-split.ld, VARNO8_DOS_SPLIT_DATA), DS = ES = SS = that segment
// from the start-up's first instructions on and CS the PSP's; the upper
// half of ESP is 0: the compiler addresses the stack through ESP.
#ifndef VARNO8_PLATFORM_DOS_DOS_H
#define VARNO8_PLATFORM_DOS_DOS_H

#include "lib/platform.h"
#include "runtime.h"

static_assert(sizeof(void*) == 4 && sizeof(int) == 4 && sizeof(long) == 4,
              "the DOS runtime expects g++ -m16's 32-bit int, long and pointers");

namespace varno8 {
namespace dos {

// Errorlevels beyond main's own (0 Esc, 1 no card), as the host programs
// end: 2 a bad setup, 3 output lost (and EXIT_BREAK for Ctrl-C).
const int EXIT_TOO_LITTLE_MEMORY = 2;
const int EXIT_OUTPUT_FAILED = 3;

// The runtime's own messages on standard error start so, in every program.
inline constexpr char MESSAGE_PREFIX[] = "VARNO8: ";

}  // namespace dos
}  // namespace varno8

#endif
