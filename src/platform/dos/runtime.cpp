// The DOS runtime of VARNO8.COM: start-up, int86, port I/O, delay, the
// keyboard and printf, on nothing but DOS and the BIOS.
//
// Services used, and nothing else (an emulator that runs VARNO8.COM must
// answer exactly these; README-runtime.txt has the details):
//   INT 21h AH=40h  write CX bytes at DS:DX to handle BX=1 (standard output)
//   INT 21h AH=0Bh  console input status, AL=FFh when a key code waits;
//                   exactly one call per kbhit()
//   INT 21h AH=07h  console input without echo, AL = the key code; one call
//                   per getch()
//   INT 21h AH=4Ch  exit with AL = main's result
//   INT 15h AH=86h  wait CX:DX microseconds; if the first call comes back
//                   with carry set, every delay is timed from PIT channel 0
//                   (out 43h,00h; in 40h twice) instead
//   INT nn          whatever int86() is asked for (the core asks for 1Ah)
//   IN/OUT          8-bit, port in DX: the card's registers
//
// The code is g++ -m16 output: 32-bit instructions with operand and address
// size prefixes in real mode. DS = ES = SS = CS throughout, as DOS starts a
// .COM program.
#include "../../core/platform.h"
#include "../../core/exerciser.h"
#include "format.h"
#include "runtime.h"

extern "C" {
void* memset(void* dest, int c, __SIZE_TYPE__ n);
void* memcpy(void* dest, const void* src, __SIZE_TYPE__ n);
void* memmove(void* dest, const void* src, __SIZE_TYPE__ n);
int memcmp(const void* a, const void* b, __SIZE_TYPE__ n);
}

namespace varno8 {

static_assert(sizeof(void*) == 4 && sizeof(int) == 4 && sizeof(long) == 4,
              "the DOS runtime expects g++ -m16's 32-bit int, long and pointers");
static_assert(__builtin_offsetof(WORDREGS, ax) == 0 && __builtin_offsetof(WORDREGS, di) == 10 &&
                  __builtin_offsetof(WORDREGS, cflag) == 12 && __builtin_offsetof(WORDREGS, flags) == 14,
              "int86's assembly stores registers at these offsets");

namespace {

[[noreturn]] void dos_exit(int status)
{
    asm volatile("int $0x21" : : "a"(0x4C00 | (status & 0xFF)) : "memory");
    __builtin_unreachable();
}

void dos_write(const char* data, unsigned length)
{
    unsigned ax = 0x4000, bx = 1, cx = length, dx = (unsigned)data;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "cc", "memory");
}

}  // namespace

}  // namespace varno8

// Start-up. Runs first (the linker script puts .startup at 0x100): a stack
// at the top of the segment with the upper half of ESP clear (the compiler
// addresses the stack through ESP), BSS zeroed, then main and its result
// as the errorlevel.
extern "C" [[noreturn]] void varno8_dos_start_main();

asm(R"(
    .section .startup, "ax"
    .globl _start
_start:
    cli
    movzwl %sp, %esp    /* DOS put SP at the top of what it gave us */
    andl $-4, %esp
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll varno8_dos_start_main
0:  jmp 0b
    .text
)");

extern "C" [[noreturn]] void varno8_dos_start_main()
{
    varno8::dos_exit(varno8::main());
}

// int86: the interrupt number is patched into the "int" instruction; the
// jump before it makes even a 386 refetch the changed byte. Results are
// stored through EBP, which addresses through SS, so an interrupt handler
// that changes DS or ES does no harm; both are restored before returning.
asm(R"(
    .text
    .globl _ZN6varno85int86EiPNS_4REGSES1_
_ZN6varno85int86EiPNS_4REGSES1_:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl 24(%esp), %eax
    movb %al, varno8_int86_opcode + 1
    movl 28(%esp), %ebp
    movw 0(%ebp), %ax
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    jmp varno8_int86_opcode
varno8_int86_opcode:
    .byte 0xCD, 0x00
    pushfw
    movl 34(%esp), %ebp
    movw %ax, 0(%ebp)
    movw %bx, 2(%ebp)
    movw %cx, 4(%ebp)
    movw %dx, 6(%ebp)
    movw %si, 8(%ebp)
    movw %di, 10(%ebp)
    popw %ax
    movw %ax, 14(%ebp)
    andw $1, %ax
    movw %ax, 12(%ebp)
    movzwl 0(%ebp), %eax
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    cld
    retl
)");

namespace varno8 {

uint8 inportb(uint16 port)
{
    uint8 value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

void outportb(uint16 port, uint8 value)
{
    asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

namespace {

// PIT channel 0 runs at 1193182 Hz. Under the BIOS's mode 3 its count
// drops by two per clock, under mode 2 by one, and we cannot tell which:
// counting 2387 decrements per millisecond waits long enough in both.
const unsigned PIT_DECREMENTS_PER_MS = 2387;

uint16 pit_count()
{
    outportb(0x43, 0x00);  // latch channel 0
    uint8 low = inportb(0x40);
    uint8 high = inportb(0x40);
    return (uint16)(low | (high << 8));
}

void pit_wait(unsigned milliseconds)
{
    // Polled far more often than the counter wraps (27 ms at the fastest),
    // so each difference is the true count of decrements since last time.
    unsigned long needed = (unsigned long)milliseconds * PIT_DECREMENTS_PER_MS;
    unsigned long elapsed = 0;
    uint16 last = pit_count();
    while (elapsed < needed) {
        uint16 now = pit_count();
        elapsed += (uint16)(last - now);
        last = now;
    }
}

// True when the BIOS waited; false when it lacks the service (carry set).
bool bios_wait(unsigned long microseconds)
{
    unsigned ax = 0x8600, cx = (unsigned)(microseconds >> 16), dx = (unsigned)(microseconds & 0xFFFF);
    bool failed;
    // Carry set first: a BIOS that does not know AH=86h may return with the
    // caller's flags untouched, and that must read as "no such service".
    asm volatile("stc\n\tint $0x15" : "+a"(ax), "+c"(cx), "+d"(dx), "=@ccc"(failed) : : "memory");
    return !failed;
}

dos::WaitMethod wait_method = dos::WAIT_UNDECIDED;

}  // namespace

dos::WaitMethod dos::delay_method()
{
    return wait_method;
}

void dos::set_delay_method(WaitMethod method)
{
    wait_method = method;
}

void delay(unsigned milliseconds)
{
    // Chunks keep the microsecond count within CX:DX's 32 bits.
    const unsigned CHUNK_MS = 60000;
    while (milliseconds > 0) {
        unsigned chunk = milliseconds < CHUNK_MS ? milliseconds : CHUNK_MS;
        milliseconds -= chunk;
        if (wait_method != dos::WAIT_PIT) {
            bool waited = bios_wait((unsigned long)chunk * 1000);
            if (wait_method == dos::WAIT_UNDECIDED)
                wait_method = waited ? dos::WAIT_BIOS : dos::WAIT_PIT;
            if (waited)
                continue;
        }
        pit_wait(chunk);
    }
}

int kbhit()
{
    unsigned ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return (ax & 0xFF) != 0;
}

int getch()
{
    unsigned ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return (int)(ax & 0xFF);
}

namespace {

// One line is collected and written whole, "\n" going out as CR LF. Room
// for the CR LF is kept past the text.
struct LineBuffer {
    char text[128 + 2];
    unsigned length;
};

LineBuffer line;

void flush_line()
{
    if (line.length > 0)
        dos_write(line.text, line.length);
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
