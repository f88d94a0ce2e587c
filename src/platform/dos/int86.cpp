// int86() and the port primitives of the DOS runtime, and the one way it
// raises an interrupt (through int_stubs.S).
#include "dos.h"

// Raises software interrupts from a register block: int86() copies the caller's registers into an
// IntRegs, interrupt() picks the stub for the number and hands both to varno8_dos_int, and the
// results come back in the same block.
static_assert(__builtin_offsetof(varno8::dos::IntRegs, ax) == 0 &&
                  __builtin_offsetof(varno8::dos::IntRegs, di) == 10 &&
                  __builtin_offsetof(varno8::dos::IntRegs, flags) == 12 &&
                  __builtin_offsetof(varno8::dos::IntRegs, es) == 14,
              "the interrupt routine loads and stores registers at these offsets");

extern "C" {
void varno8_dos_int(void (*entry)(), varno8::dos::IntRegs* regs);
void varno8_int_21();
void varno8_int_15();
void varno8_int_nn();
// The number varno8_int_nn raises. It keeps its value between calls, so two requests for 1Ah in a
// row store it once; 21h and 15h have their own stubs and leave it alone.
extern volatile varno8::uint8 varno8_int_nn_number;
}

namespace varno8 {

void dos::interrupt(uint8 number, IntRegs* regs)
{
    void (*entry)() = varno8_int_nn;
    if (number == 0x21)
        entry = varno8_int_21;
    else if (number == 0x15)
        entry = varno8_int_15;
#if VARNO8_DOS_SPLIT_DATA
    // The stub is code: in the code segment, which is not DS's.
    else {
        uint8 current;
        asm volatile("movb %%cs:varno8_int_nn_number, %0" : "=q"(current));
        if (current != number)
            asm volatile("movb %0, %%cs:varno8_int_nn_number" : : "q"(number) : "memory");
    }
#else
    else if (varno8_int_nn_number != number)
        varno8_int_nn_number = number;
#endif
    varno8_dos_int(entry, regs);
}

int int86(int intno, REGS* in, REGS* out)
{
    // All inputs are copied before out is written, so in and out may be the same REGS. Flags and
    // ES go in as 0, and the ES that comes back is not passed on.
    dos::IntRegs r = {in->x.ax, in->x.bx, in->x.cx, in->x.dx, in->x.si, in->x.di, 0, 0};
    dos::interrupt((uint8)intno, &r);
    out->x.ax = r.ax;
    out->x.bx = r.bx;
    out->x.cx = r.cx;
    out->x.dx = r.dx;
    out->x.si = r.si;
    out->x.di = r.di;
    out->x.cflag = (uint16)(r.flags & dos::CARRY);
    out->x.flags = r.flags;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    return dos::port_in(port);
}

void outportb(uint16 port, uint8 value)
{
    dos::port_out(port, value);
}

}  // namespace varno8
