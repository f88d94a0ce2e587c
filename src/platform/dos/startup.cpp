// The C++ half of the DOS runtime's start-up (start.S calls it): the
// stack top and the memory check, the Ctrl-C handler's installation and
// its way out, and main.
#include "dos.h"

extern "C" {
// From the linker script: the end of the program's memory image and the
// stack it needs above that.
extern char __bss_end[];
extern char __stack_size[];
#if VARNO8_DOS_SPLIT_DATA
// Where the data segment begins, in bytes from the PSP (com-split.ld).
extern char __data_offset[];
#endif

// The Ctrl-C handler (start.S) and what it reads and writes.
void varno8_dos_break();
varno8::uint32 varno8_dos_stack_top_in_use;
volatile varno8::uint8 varno8_dos_breaks_held;
volatile varno8::uint8 varno8_dos_break_noted;
}

void varno8::dos::hold_breaks(bool held)
{
    varno8_dos_breaks_held = held ? 1 : 0;
}

bool varno8::dos::break_noted()
{
    return varno8_dos_break_noted != 0;
}

// The stack top for the rest of the run: the lower of DOS's SP (0 meaning
// the full segment) and the end of the program's memory from PSP:0002h,
// at most FFFCh so ESP never leaves the segment. With the data in a
// segment of its own, the top is that segment's end or the memory's, and
// DOS's SP (below the data's end in the PSP's segment) is not a limit.
// Too little room for BSS and the stack ends the run here, before
// anything touches the card.
extern "C" varno8::uint32 varno8_dos_stack_top(varno8::uint32 dos_sp)
{
    const varno8::uint32 SEGMENT_BYTES = 0x10000;
    varno8::uint16 code_segment, memory_end;
    asm("movw %%cs, %0" : "=r"(code_segment));
#if VARNO8_DOS_SPLIT_DATA
    asm volatile("movw %%cs:0x0002, %0" : "=r"(memory_end));  // DS is not the PSP's
#else
    asm volatile("movw 0x0002, %0" : "=r"(memory_end));
#endif
    varno8::uint32 room = 0;
    if (memory_end > code_segment)
        room = (varno8::uint32)(memory_end - code_segment) * 16;
#if VARNO8_DOS_SPLIT_DATA
    // Bytes from the PSP to the data segment, before it.
    const varno8::uint32 below = (varno8::uint32)__data_offset;
    (void)dos_sp;
    if (room > below + SEGMENT_BYTES)
        room = below + SEGMENT_BYTES;
    varno8::uint32 top = room > below ? room - below : 0;
#else
    const varno8::uint32 below = 0;
    if (room > SEGMENT_BYTES)
        room = SEGMENT_BYTES;
    varno8::uint32 top = dos_sp == 0 ? SEGMENT_BYTES : dos_sp;
    if (top > room)
        top = room;
#endif
    if (top > SEGMENT_BYTES - 4)
        top = SEGMENT_BYTES - 4;
    top &= ~(varno8::uint32)3;
    varno8::uint32 needed = (varno8::uint32)__bss_end + (varno8::uint32)__stack_size;
    if (top < needed) {
        needed += below;
        varno8::dos::error_line(varno8::dos::MESSAGE_PREFIX, "not enough memory: needs %u KiB, has %u KiB",
                                (unsigned)((needed + 1023) / 1024), (unsigned)(room / 1024));
        varno8::dos::terminate(varno8::dos::EXIT_TOO_LITTLE_MEMORY);
    }
    return top;
}

extern "C" [[noreturn]] void varno8_dos_on_break()
{
    varno8::dos::terminate(varno8::dos::EXIT_BREAK);
}

extern "C" [[noreturn]] void varno8_dos_start_main(varno8::uint32 stack_top)
{
    varno8_dos_stack_top_in_use = stack_top;
#if VARNO8_DOS_SPLIT_DATA
    // Set the INT 23h vector to DS:DX, the handler being in the code
    // segment: DS is CS for the one call.
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%cs\n\t"
        "popw %%ds\n\t"
        "int $0x21\n\t"
        "movzwl %%sp, %%esp\n\t"  // a handler may leave the upper half changed
        "popw %%ds"
        :
        : "a"((varno8::uint16)0x2523), "d"((varno8::uint16)(unsigned)varno8_dos_break)
        : "memory", "cc");
#else
    varno8::dos::IntRegs r = varno8::dos::regs_with_ax(0x2523);  // set the INT 23h vector to DS:DX
    r.dx = (varno8::uint16)(unsigned)varno8_dos_break;
    varno8::dos::interrupt(0x21, &r);
#endif
    varno8::dos::choose_delay_method();
    varno8::dos::terminate(varno8::main());
}
