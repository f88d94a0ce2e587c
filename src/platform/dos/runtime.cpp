// The DOS runtime of VARNO8.COM: start-up, int86, port I/O, delay, the
// keyboard and printf, on nothing but DOS and the BIOS.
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
// .COM program, and the upper half of ESP is 0: the compiler addresses the
// stack through ESP.
#include "../../core/platform.h"
#include "../../core/exerciser.h"
#include "format.h"
#include "runtime.h"

extern "C" {
void* memset(void* dest, int c, __SIZE_TYPE__ n);
void* memcpy(void* dest, const void* src, __SIZE_TYPE__ n);
void* memmove(void* dest, const void* src, __SIZE_TYPE__ n);
int memcmp(const void* a, const void* b, __SIZE_TYPE__ n);

// From the linker script: the end of the program's memory image and the
// stack it needs above that.
extern char __bss_end[];
extern char __stack_size[];
}

static_assert(sizeof(void*) == 4 && sizeof(int) == 4 && sizeof(long) == 4,
              "the DOS runtime expects g++ -m16's 32-bit int, long and pointers");
static_assert(__builtin_offsetof(varno8::dos::IntRegs, ax) == 0 &&
                  __builtin_offsetof(varno8::dos::IntRegs, di) == 10 &&
                  __builtin_offsetof(varno8::dos::IntRegs, flags) == 12 &&
                  __builtin_offsetof(varno8::dos::IntRegs, es) == 14,
              "the interrupt routine loads and stores registers at these offsets");

// ---- Every INT the runtime issues ------------------------------------------
//
// varno8_dos_int(entry, regs) loads AX..DI and the carry flag from *regs,
// calls entry, a stub that is one "int nn" and a return, and stores AX..DI,
// FLAGS and ES back. Whatever the handler does to the upper halves of the
// 32-bit registers or to FS and GS cannot reach the compiled code: EBX,
// ESI, EDI, EBP are saved whole with DS, ES, FS and GS, the upper half of
// ESP is cleared right after the INT (it was 0 before), and EAX, ECX, EDX
// are the caller's to lose anyway. The block is addressed through EBP,
// that is through SS, so a handler that changes DS or ES does no harm.
//
// The stubs for 21h and 15h are fixed; any other number (int86) goes
// through one stub whose number byte is rewritten only when the number
// changes, so an emulator that translates code seldom has to throw it
// away. The calls to the stub and back make even a 386 refetch the byte.
asm(R"(
    .text
    .globl varno8_dos_int
varno8_dos_int:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movl 32(%esp), %ebp
    movw 0(%ebp), %ax
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    btw $0, 12(%ebp)
    calll *28(%esp)
    pushfw
    movzwl %sp, %esp
    movl 34(%esp), %ebp
    shll $16, %ebx              /* the results two at a time: four stores */
    movw %ax, %bx
    movl %ebx, 0(%ebp)          /* ax, bx */
    shll $16, %edx
    movw %cx, %dx
    movl %edx, 4(%ebp)          /* cx, dx */
    shll $16, %edi
    movw %si, %di
    movl %edi, 8(%ebp)          /* si, di */
    movw %es, %ax
    shll $16, %eax
    popw %ax
    movl %eax, 12(%ebp)         /* flags, es */
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    cld
    retl

    .globl varno8_int_21, varno8_int_15, varno8_int_nn, varno8_int_nn_number
varno8_int_21:
    int $0x21
    retl
varno8_int_15:
    int $0x15
    retl
varno8_int_nn:
    .byte 0xCD
varno8_int_nn_number:
    .byte 0x00
    retl
)");

extern "C" {
void varno8_dos_int(void (*entry)(), varno8::dos::IntRegs* regs);
void varno8_int_21();
void varno8_int_15();
void varno8_int_nn();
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
    else if (varno8_int_nn_number != number)
        varno8_int_nn_number = number;
    varno8_dos_int(entry, regs);
}

namespace {

using dos::IntRegs;

const uint16 CARRY = 0x0001;

// Errorlevels beyond main's own (0 Esc, 1 no card), as the host programs
// end: 2 a bad setup, 3 output lost, 128 + SIGINT for Ctrl-C.
const int EXIT_TOO_LITTLE_MEMORY = 2;
const int EXIT_OUTPUT_FAILED = 3;
const int EXIT_BREAK = 130;

const uint16 STANDARD_OUTPUT = 1;
const uint16 STANDARD_ERROR = 2;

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

IntRegs regs_with_ax(uint16 ax)
{
    IntRegs r;
    set_regs(&r, ax);
    return r;
}

[[noreturn]] void dos_exit(int status)
{
    IntRegs r = regs_with_ax((uint16)(0x4C00 | (status & 0xFF)));
    dos::interrupt(0x21, &r);
    for (;;) {
    }
}

// INT 21h AH=40h; what came back is left in *r.
void dos_write(uint16 handle, const char* data, unsigned length, IntRegs* r)
{
    set_regs(r, 0x4000, handle, (uint16)length, (uint16)(unsigned)data);
    dos::interrupt(0x21, r);
}

// One line of text collected for a single write; room for the CR LF is
// kept past the text.
struct LineBuffer {
    char text[128 + 2];
    unsigned length;
};

void put_in_buffer(void* context, char c)
{
    LineBuffer* buffer = static_cast<LineBuffer*>(context);
    if (buffer->length < sizeof buffer->text - 2)
        buffer->text[buffer->length++] = c;
}

// One line on standard error. Uses nothing but the stack, so it works
// before BSS is set up. Its own failure has nowhere to be reported.
void error_line(const char* fmt, ...)
{
    LineBuffer buffer;
    buffer.length = 0;
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    dos::format(put_in_buffer, &buffer, fmt, args);
    __builtin_va_end(args);
    buffer.text[buffer.length++] = '\r';
    buffer.text[buffer.length++] = '\n';
    IntRegs ignored;
    dos_write(STANDARD_ERROR, buffer.text, buffer.length, &ignored);
}

// A line that does not reach standard output ends the run: nothing after
// a lost line may look like success.
void write_output(const char* data, unsigned length)
{
    IntRegs r;
    dos_write(STANDARD_OUTPUT, data, length, &r);
    if (r.flags & CARRY) {
        error_line("VARNO8: cannot write standard output: DOS error %u", (unsigned)r.ax);
        dos_exit(EXIT_OUTPUT_FAILED);
    }
    if (r.ax != length) {
        error_line("VARNO8: cannot write standard output: disk full (%u of %u bytes written)", (unsigned)r.ax,
                   length);
        dos_exit(EXIT_OUTPUT_FAILED);
    }
}

}  // namespace

}  // namespace varno8

// ---- Start-up --------------------------------------------------------------
//
// Runs first (the linker script puts .startup at 0x100). On DOS's own
// stack it checks that the program's memory holds its image, BSS and
// stack; then the stack moves to the top of that memory, the writable data
// moves up to its page (copied from the end down, as the two may overlap),
// BSS is zeroed, the Ctrl-C handler goes in, delay() chooses how to wait,
// and main's result becomes the errorlevel.
asm(R"(
    .section .startup, "ax"
    .globl _start
_start:
    /* Until the CPU is known to be a 386, only 8086 instructions: FLAGS
       bits 12 to 15 can not be cleared on an 8086 or 80186 and can not be
       set on a 286 in real mode; a 386 keeps what is written. */
    pushfw
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je 1f
    movw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jz 1f
    popfw
    cli
    movzwl %sp, %esp
    andl $-4, %esp
    sti
    cld
    movl %esp, %eax
    pushl %eax
    calll varno8_dos_stack_top
    cli
    movl %eax, %esp
    sti
    movl %eax, %ebp
    std
    movw $__data_end - 1, %di
    movw $__data_load_end - 1, %si
    movw $__data_size, %cx
    rep movsb
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    pushl %ebp
    calll varno8_dos_start_main
0:  jmp 0b
1:  movb $0x40, %ah
    movw $2, %bx
    movw $no_386_end - no_386_text, %cx
    movw $no_386_text, %dx
    int $0x21
    movw $0x4C02, %ax           /* a bad setup, as too little memory */
    int $0x21
2:  jmp 2b
no_386_text:
    .ascii "VARNO8: needs a 386 or later processor\r\n"
no_386_end:

/* INT 23h, raised by DOS on Ctrl-C and Ctrl-Break. While breaks are
   held it only notes the break and returns with IRET, so DOS makes its
   call again; it touches no register but the flags IRET puts back.
   Otherwise it does not return: the run ends with errorlevel 130, on a
   stack of its own (the start-up's, whose frames are no longer needed)
   whatever DOS called it on. */
    .text
    .globl varno8_dos_break
varno8_dos_break:
    cmpb $0, %cs:varno8_dos_breaks_held
    je 2f
    movb $1, %cs:varno8_dos_break_noted
    iretw
2:  movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl varno8_dos_stack_top_in_use, %esp
    cld
    calll varno8_dos_on_break
1:  jmp 1b
)");

extern "C" {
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

bool varno8::dos::output_is_screen()
{
    const varno8::uint8* handles;
    asm("movl $0x18, %0" : "=r"(handles));
    if (handles[0] != 0 || handles[1] != 0 || handles[2] != 0) {
        varno8::dos::IntRegs r = varno8::regs_with_ax(0x4400);  // IOCTL: device information
        r.bx = varno8::STANDARD_OUTPUT;
        varno8::dos::interrupt(0x21, &r);
        const varno8::uint16 DEVICE = 0x80, CONSOLE_OUTPUT = 0x02;
        if (!(r.flags & varno8::CARRY) && (r.dx & (DEVICE | CONSOLE_OUTPUT)) != (DEVICE | CONSOLE_OUTPUT))
            return false;
    }
    return true;
}

// The stack top for the rest of the run: the lower of DOS's SP (0 meaning
// the full segment) and the end of the program's memory from PSP:0002h,
// at most FFFCh so ESP never leaves the segment. Too little room for BSS
// and the stack ends the run here, before anything touches the card.
extern "C" varno8::uint32 varno8_dos_stack_top(varno8::uint32 dos_sp)
{
    const varno8::uint32 SEGMENT_BYTES = 0x10000;
    varno8::uint16 code_segment, memory_end;
    asm("movw %%cs, %0" : "=r"(code_segment));
    asm volatile("movw 0x0002, %0" : "=r"(memory_end));
    varno8::uint32 room = 0;
    if (memory_end > code_segment)
        room = (varno8::uint32)(memory_end - code_segment) * 16;
    if (room > SEGMENT_BYTES)
        room = SEGMENT_BYTES;
    varno8::uint32 top = dos_sp == 0 ? SEGMENT_BYTES : dos_sp;
    if (top > room)
        top = room;
    if (top > SEGMENT_BYTES - 4)
        top = SEGMENT_BYTES - 4;
    top &= ~(varno8::uint32)3;
    varno8::uint32 needed = (varno8::uint32)__bss_end + (varno8::uint32)__stack_size;
    if (top < needed) {
        varno8::error_line("VARNO8: not enough memory: needs %u KiB, has %u KiB", (unsigned)((needed + 1023) / 1024),
                           (unsigned)(room / 1024));
        varno8::dos_exit(varno8::EXIT_TOO_LITTLE_MEMORY);
    }
    return top;
}

extern "C" [[noreturn]] void varno8_dos_on_break()
{
    varno8::dos_exit(varno8::EXIT_BREAK);
}

extern "C" [[noreturn]] void varno8_dos_start_main(varno8::uint32 stack_top)
{
    varno8_dos_stack_top_in_use = stack_top;
    varno8::dos::IntRegs r = varno8::regs_with_ax(0x2523);  // set the INT 23h vector to DS:DX
    r.dx = (varno8::uint16)(unsigned)varno8_dos_break;
    varno8::dos::interrupt(0x21, &r);
    varno8::dos::choose_delay_method();
    varno8::dos_exit(varno8::main());
}

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    IntRegs r = {in->x.ax, in->x.bx, in->x.cx, in->x.dx, in->x.si, in->x.di, 0, 0};
    dos::interrupt((uint8)intno, &r);
    out->x.ax = r.ax;
    out->x.bx = r.bx;
    out->x.cx = r.cx;
    out->x.dx = r.dx;
    out->x.si = r.si;
    out->x.di = r.di;
    out->x.cflag = (uint16)(r.flags & CARRY);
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

// ---- delay -------------------------------------------------------------------
//
// Timed from PIT channel 0, which every PC has and which runs at 1193182 Hz
// whatever the BIOS, a resident program or a virtual machine made of it:
// the 8254's read-back gives its mode with the count, so the decrement per
// clock is known (mode 3: 2, mode 2: 1). The reload value cannot be read;
// it is taken as the largest count seen in this wait, which is never more
// than the true reload, so a wrap is never over-counted and a wait is
// never shorter than asked; one poll after a wrap it is within one poll
// interval of the truth. A wait ends at the first poll past its length, a
// few microseconds late. The BIOS wait (INT 15h AH=86h) is only the
// fallback: on real BIOSes it runs from the RTC's 1024 Hz interrupt, so a
// 1 ms wait lasts about 2 ms.

dos::PitSample dos::pit_sample()
{
    uint16 count, status;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movw $0x43, %%dx\n\t"
        "movb $0xC2, %%al\n\t"  // read-back: latch count and status of channel 0
        "outb %%al, %%dx\n\t"
        "movb $0x40, %%dl\n\t"
        "inb %%dx, %%al\n\t"
        "movb %%al, %%cl\n\t"  // status
        "inb %%dx, %%al\n\t"
        "movb %%al, %%ch\n\t"  // count, low byte
        "inb %%dx, %%al\n\t"   // count, high byte
        "movb %%al, %%ah\n\t"
        "movb %%ch, %%al\n\t"
        "popfw"
        : "=a"(count), "=c"(status)
        :
        : "dx", "cc", "memory");
    PitSample sample = {(uint8)status, count};
    return sample;
}

namespace {

const uint32 PIT_HZ = 1193182;
// Polls in a row with the same count after which the PIT counts as stopped
// (a real 8254 changes between any two polls). Bounds every wait.
const unsigned PIT_STALL_POLLS = 1000;
// Waits are timed in chunks this long so every sum fits 32 bits.
const unsigned CHUNK_MS = 1000;

// The status bits that say how channel 0 counts (OUT and null count left out).
const uint8 PIT_SETUP_BITS = 0x3F;
const uint8 PIT_LOBYTE_HIBYTE = 0x30;
const uint8 PIT_BCD = 0x01;
const uint8 PIT_MODE_2_OR_3 = 0x04;  // mode 2, 3, 6 or 7 (6 and 7 are 2 and 3)
const uint8 PIT_MODE_ODD = 0x02;     // mode 3 or 7: two per clock

// An empty bus reads FFh, which the BCD bit already rules out.
bool pit_usable(uint8 setup)
{
    return (setup & PIT_LOBYTE_HIBYTE) == PIT_LOBYTE_HIBYTE && !(setup & PIT_BCD) && (setup & PIT_MODE_2_OR_3);
}

unsigned pit_decrements_per_clock(uint8 setup)
{
    return (setup & PIT_MODE_ODD) ? 2 : 1;
}

// Waits milliseconds (at most CHUNK_MS) on the PIT. False when the PIT is
// unusable or stopped; *clocks_left is then what is still to be waited.
bool pit_wait(unsigned milliseconds, uint32* clocks_left)
{
    uint32 needed = ((uint32)milliseconds * PIT_HZ + 999) / 1000;
    uint32 elapsed = 0;
    dos::PitSample sample = dos::pit_sample();
    uint8 setup = sample.status & PIT_SETUP_BITS;
    uint16 last = sample.count;
    uint16 reload = sample.count;  // the largest count seen
    unsigned stalls = 0;
    bool usable = pit_usable(setup);
    while (usable && elapsed < needed) {
        sample = dos::pit_sample();
        if ((sample.status & PIT_SETUP_BITS) != setup) {
            // Reprogrammed meanwhile: go on counting from here, in the new mode.
            setup = sample.status & PIT_SETUP_BITS;
            usable = pit_usable(setup);
            last = reload = sample.count;
            stalls++;
            continue;
        }
        if (sample.count == last) {
            usable = ++stalls < PIT_STALL_POLLS;
            continue;
        }
        stalls = 0;
        if (sample.count > reload)
            reload = sample.count;
        uint32 decrements = sample.count < last ? (uint32)(last - sample.count)
                                                : (uint32)last + reload - sample.count;  // wrapped
        elapsed += decrements / pit_decrements_per_clock(setup);
        last = sample.count;
    }
    *clocks_left = elapsed < needed ? needed - elapsed : 0;
    return elapsed >= needed;
}

// Set once a BIOS is seen to wait although it returns carry set (Bochs's
// does): its carry then means nothing.
bool bios_carry_means_nothing = false;

// INT 15h AH=86h; true when it returned carry clear.
bool bios_wait_call(uint32 microseconds)
{
    IntRegs r = regs_with_ax(0x8600);
    r.cx = (uint16)(microseconds >> 16);
    r.dx = (uint16)microseconds;
    // Carry set first: a BIOS that does not know AH=86h may return with the
    // caller's flags untouched, and that must read as "no such service".
    r.flags = CARRY;
    dos::interrupt(0x15, &r);
    return !(r.flags & CARRY);
}

// Whether AH=86h waits whatever its carry says: three ticks (165 ms) asked
// for, and the tick count must move by two at least. Without the wait it
// moves by one at most; a tick count that does not move reads as no wait.
bool bios_waits_despite_carry()
{
    const uint32 TICKS_PER_DAY = 0x1800B0;  // the BIOS starts again from 0 at midnight
    uint32 start = dos::bios_ticks();
    bios_wait_call(165000);
    uint32 end = dos::bios_ticks();
    uint32 moved = end >= start ? end - start : end + TICKS_PER_DAY - start;
    return moved >= 2;
}

// True when the BIOS waited; false when it lacks the service.
bool bios_wait(uint32 microseconds)
{
    if (bios_wait_call(microseconds) || bios_carry_means_nothing)
        return true;
    bios_carry_means_nothing = bios_waits_despite_carry();
    return bios_carry_means_nothing;
}

// A PIT that counts: sane status and a count that moves within the stall
// bound. Asked once, at start-up, before anything touches the card, so
// what the question costs shifts the whole run alike.
bool pit_counts()
{
    dos::PitSample first = dos::pit_sample();
    if (!pit_usable(first.status & PIT_SETUP_BITS))
        return false;
    for (unsigned poll = 0; poll < PIT_STALL_POLLS; poll++) {
        if (dos::pit_sample().count != first.count)
            return true;
    }
    return false;
}

dos::WaitMethod wait_method = dos::WAIT_UNDECIDED;

}  // namespace

void dos::choose_delay_method()
{
    wait_method = pit_counts() ? WAIT_PIT : WAIT_BIOS;
}

dos::WaitMethod dos::delay_method()
{
    return wait_method;
}

void dos::set_delay_method(WaitMethod method)
{
    wait_method = method;
}

bool dos::pit_status_usable(uint8 status)
{
    return pit_usable(status & PIT_SETUP_BITS);
}

bool dos::pit_status_two_per_clock(uint8 status)
{
    return pit_decrements_per_clock(status & PIT_SETUP_BITS) == 2;
}

void delay(unsigned milliseconds)
{
    if (wait_method == dos::WAIT_UNDECIDED)
        dos::choose_delay_method();
    while (milliseconds > 0) {
        unsigned chunk = milliseconds < CHUNK_MS ? milliseconds : CHUNK_MS;
        milliseconds -= chunk;
        uint32 untimed_us = (uint32)chunk * 1000;
        if (wait_method == dos::WAIT_PIT) {
            uint32 clocks_left;
            if (pit_wait(chunk, &clocks_left))
                continue;
            // For good: the rest of this wait and every later one.
            wait_method = dos::WAIT_BIOS;
            untimed_us = (clocks_left * 1000 + 1192) / 1193;
        }
        // A BIOS without the service leaves no way to wait: the run goes on.
        if (wait_method == dos::WAIT_BIOS && untimed_us > 0 && !bios_wait(untimed_us))
            wait_method = dos::WAIT_NONE;
    }
}

int kbhit()
{
    IntRegs r = regs_with_ax(0x0B00);
    dos::interrupt(0x21, &r);
    return (r.ax & 0xFF) != 0;
}

int getch()
{
    IntRegs r = regs_with_ax(0x0700);
    dos::interrupt(0x21, &r);
    return (int)(r.ax & 0xFF);
}

namespace {

// Standard output is written a line at a time, "\n" going out as CR LF.
LineBuffer line;

void flush_line()
{
    if (line.length > 0)
        write_output(line.text, line.length);
    line.length = 0;
}

void line_put(void*, char c)
{
    if (c == '\n') {
        line.text[line.length++] = '\r';
        line.text[line.length++] = '\n';
        flush_line();
        return;
    }
    line.text[line.length++] = c;
    if (line.length >= sizeof line.text - 2)
        flush_line();
}

}  // namespace

int printf(const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    int count = dos::format(line_put, nullptr, fmt, args);
    __builtin_va_end(args);
    flush_line();
    return count;
}

void print_line(char* text, int length)
{
    text[length] = '\r';
    text[length + 1] = '\n';
    write_output(text, (unsigned)length + 2);
}

}  // namespace varno8

// GCC may turn struct copies and clearing into calls to these.
extern "C" void* memset(void* dest, int c, __SIZE_TYPE__ n)
{
    unsigned char* d = (unsigned char*)dest;
    while (n--)
        *d++ = (unsigned char)c;
    return dest;
}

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
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dest;
}

extern "C" int memcmp(const void* a, const void* b, __SIZE_TYPE__ n)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n; --n, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}
