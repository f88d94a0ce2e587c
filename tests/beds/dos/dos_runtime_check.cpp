// RTCHECK.COM: runs the DOS runtime's primitives on a real DOS (or a host
// that plays one) and prints what they did, for the tests to compare. Its
// exit code, 42, shows that main's value reaches the errorlevel.
//
// The command tail chooses (README-runtime.txt has the interface):
//   (empty)   printf, int86, the keys and a short delay check
//   TIME ...  a timing run: 1000 x delay(1) in BIOS ticks; the words after
//             it, up to the next TIME, shape it: MODE2, MODE3, RELOAD=n,
//             NOBIOS, BIOSWAIT, MARKS. Several TIMEs make several runs.
//   REGS      one interrupt, then what it left of the registers it must keep
//   BREAK     a Ctrl-C put in the keyboard buffer, then kbhit(), then (if
//             DOS did not act on it) INT 23h: the run must end with
//             errorlevel 130
//   SPLIT     (RTSPLIT.COM, the same program linked with its data in a
//             segment of its own) where the data segment is, and its
//             ballast, more than the code leaves of one segment, written
//             whole and read back
// It works in either model: the PSP is read through CS, and what a
// handler of its reads whatever DS is lies in the code segment.
#include "lib/platform.h"
#include "../../support/dos_format_cases.h"
#include "platform/dos/runtime.h"

// INT 15h with AH=86h hidden, as on a BIOS without the wait: carry set and
// AH=86h, returned past the caller's flags (so the carry stays) with
// interrupts on again, as a BIOS returns; every other function goes to the
// handler found before (its address in the code segment, where CS
// reaches it).
asm(R"(
    .text
    .globl rtcheck_int15, rtcheck_old_int15
rtcheck_int15:
    cmpb $0x86, %ah
    je 1f
    ljmpw *%cs:rtcheck_old_int15
1:  stc
    sti
    lretw $2
    .balign 2
rtcheck_old_int15:
    .word 0, 0
)");

extern "C" {
void rtcheck_int15();
}

namespace varno8 {

namespace {

using dos::IntRegs;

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

// Waits for the BIOS tick to change, polling the PIT meanwhile (an
// emulator whose time moves with port accesses needs that). Gives up on a
// machine whose tick never moves after 60000 polls, at 1 us a port more
// than a tick.
void wait_for_tick_edge()
{
    uint32 start = bios_ticks();
    for (long polls = 0; polls < 60000 && bios_ticks() == start; polls++)
        dos::pit_sample();
}

// Ticks (about 54.9 ms each) that delay(milliseconds) took, measured from
// the start of a fresh tick.
long ticks_for_delay(unsigned milliseconds)
{
    wait_for_tick_edge();
    uint32 start = bios_ticks();
    delay(milliseconds);
    return (long)(bios_ticks() - start);
}

IntRegs regs(uint16 ax)
{
    IntRegs r = {ax, 0, 0, 0, 0, 0, 0, 0};
    return r;
}

// ---- Timing runs ------------------------------------------------------------

struct TimingRun {
    char words[64];  // the words that shaped it, for the report
    int mode;        // 2 or 3 to program channel 0 first; 0 leaves it
    uint16 reload;   // with mode: 0 is 65536, the BIOS's own rate
    bool no_bios;    // hide INT 15h AH=86h
    bool bios_wait;  // time the BIOS wait (the fallback), not the choice
    bool marks;      // a "." before the first delay and after each, for a host that timestamps writes
};

bool same_word(const char* word, unsigned length, const char* name)
{
    unsigned i = 0;
    for (; i < length && name[i]; i++) {
        if (word[i] != name[i])
            return false;
    }
    return i == length && !name[i];
}

// RELOAD=n: true with *value = n.
bool reload_word(const char* word, unsigned length, uint16* value)
{
    const char prefix[] = "RELOAD=";
    const unsigned prefix_length = sizeof prefix - 1;
    if (length <= prefix_length || !same_word(word, prefix_length, prefix))
        return false;
    unsigned number = 0;
    for (unsigned i = prefix_length; i < length; i++) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        number = number * 10 + (unsigned)(word[i] - '0');
    }
    *value = (uint16)number;
    return true;
}

void program_channel0(int mode, uint16 reload)
{
    outportb(0x43, mode == 2 ? 0x34 : 0x36);  // channel 0, low then high byte, mode, binary
    outportb(0x40, (uint8)reload);
    outportb(0x40, (uint8)(reload >> 8));
}

// INT 21h AH=25h: DS:DX is the handler, so DS changes for the one call,
// which is why it is not made through the runtime.
void set_vector(uint8 number, uint16 segment, uint16 offset)
{
    unsigned ax = 0x2500u | number;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w1, %%ds\n\t"
        "int $0x21\n\t"
        "movzwl %%sp, %%esp\n\t"  // a handler may leave the upper half changed
        "popw %%ds"
        : "+a"(ax)
        : "r"((unsigned)segment), "d"((unsigned)offset)
        : "memory", "cc");
}

uint16 old_int15[2];

void hook_int15()
{
    IntRegs r = regs(0x3515);
    dos::interrupt(0x21, &r);
    old_int15[0] = r.bx;
    old_int15[1] = r.es;
    asm volatile(
        "movw %w0, %%cs:rtcheck_old_int15\n\t"
        "movw %w1, %%cs:rtcheck_old_int15+2"
        :
        : "r"(r.bx), "r"(r.es)
        : "memory");
    set_vector(0x15, dos::psp_segment(), (uint16)(unsigned)rtcheck_int15);
}

void unhook_int15()
{
    set_vector(0x15, old_int15[1], old_int15[0]);
}

void timing_run(const TimingRun& run)
{
    dos::PitSample found = dos::pit_sample();
    int found_mode = (found.status >> 1) & 3;  // 2 or 3 (6 and 7 read as 2 and 3)
    if (run.mode)
        program_channel0(run.mode, run.reload);
    uint8 status_now = dos::pit_sample().status;
    if (run.no_bios)
        hook_int15();
    if (run.bios_wait)
        dos::set_delay_method(dos::WAIT_BIOS);
    else
        dos::choose_delay_method();

    wait_for_tick_edge();
    uint32 start = bios_ticks();
    if (run.marks)
        printf(".");
    for (int i = 0; i < 1000; i++) {
        delay(1);
        if (run.marks)
            printf(".");
    }
    long ticks = (long)(bios_ticks() - start);
    int method = (int)dos::delay_method();

    if (run.no_bios)
        unhook_int15();
    if (run.mode && (found_mode == 2 || found_mode == 3))
        program_channel0(found_mode, 0);
    dos::choose_delay_method();
    if (run.marks)
        printf("\n");
    printf("delay%s%s: method=%d found=%02X set=%02X ticks=%ld\n", run.words[0] ? " " : "", run.words, method,
           found.status, status_now, ticks);
}

// Runs each TIME of the tail with the words after it. False when the tail
// has none.
bool timing_runs(const char* tail, unsigned length)
{
    bool any = false;
    bool open = false;
    TimingRun run;
    unsigned at = 0;
    for (;;) {
        while (at < length && tail[at] == ' ')
            at++;
        unsigned start = at;
        while (at < length && tail[at] != ' ')
            at++;
        const char* word = tail + start;
        unsigned size = at - start;
        bool time = same_word(word, size, "TIME");
        if ((size == 0 || time) && open) {
            timing_run(run);
            any = true;
        }
        if (size == 0)
            return any;
        if (time) {
            run = TimingRun();
            open = true;
            continue;
        }
        if (!open)
            continue;  // words before any TIME belong to no run
        if (same_word(word, size, "MODE2"))
            run.mode = 2;
        else if (same_word(word, size, "MODE3"))
            run.mode = 3;
        else if (same_word(word, size, "NOBIOS"))
            run.no_bios = true;
        else if (same_word(word, size, "BIOSWAIT"))
            run.bios_wait = true;
        else if (same_word(word, size, "MARKS"))
            run.marks = true;
        else
            reload_word(word, size, &run.reload);
        unsigned used = 0;
        while (used < sizeof run.words - 1 && run.words[used])
            used++;
        if (used > 0 && used < sizeof run.words - 1)
            run.words[used++] = ' ';
        for (unsigned i = 0; i < size && used < sizeof run.words - 1; i++)
            run.words[used++] = word[i];
        run.words[used] = 0;
    }
}

// ---- What an interrupt leaves ------------------------------------------------

// Calls the runtime's interrupt routine for INT 21h AH=0Bh with EBX, ESI,
// EDI, EBP and FS, GS set to known values (the compiler's code relies on
// the first four whole) and prints what they are afterwards, with the
// upper half of ESP.
void check_registers_kept()
{
    IntRegs r = regs(0x0B00);
    struct {
        uint32 ebx, esi, edi, ebp, esp;
        uint16 fs, gs;
    } kept;
    unsigned scratch_a, scratch_c, scratch_d;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%fs\n\t"
        "pushw %%gs\n\t"
        "pushl %%eax\n\t"  // &kept, for afterwards
        "pushl %%edx\n\t"  // the register block
        "pushl $0x21\n\t"
        "movl $0x11112222, %%ebx\n\t"
        "movl $0x33334444, %%esi\n\t"
        "movl $0x55556666, %%edi\n\t"
        "movl $0x77778888, %%ebp\n\t"
        "movw $0x1234, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movw $0x5678, %%ax\n\t"
        "movw %%ax, %%gs\n\t"
        "calll %P[interrupt]\n\t"
        "addl $8, %%esp\n\t"
        "popl %%eax\n\t"
        "movl %%ebx, 0(%%eax)\n\t"
        "movl %%esi, 4(%%eax)\n\t"
        "movl %%edi, 8(%%eax)\n\t"
        "movl %%ebp, 12(%%eax)\n\t"
        "movl %%esp, 16(%%eax)\n\t"
        "movw %%fs, 20(%%eax)\n\t"
        "movw %%gs, 22(%%eax)\n\t"
        "popw %%gs\n\t"
        "popw %%fs\n\t"
        "popl %%ebp"
        : "=a"(scratch_a), "=d"(scratch_d), "=c"(scratch_c)
        : "0"(&kept), "1"(&r), [interrupt] "i"(&dos::interrupt)
        : "ebx", "esi", "edi", "memory", "cc");
    printf("registers kept: ebx=%08lX esi=%08lX edi=%08lX ebp=%08lX esp-high=%04lX fs=%04X gs=%04X\n",
           (unsigned long)kept.ebx, (unsigned long)kept.esi, (unsigned long)kept.edi, (unsigned long)kept.ebp,
           (unsigned long)(kept.esp >> 16), kept.fs, kept.gs);
}

// ---- The full check -----------------------------------------------------------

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

// Puts a key in the BIOS keyboard buffer (INT 16h AH=05h: CH scan code,
// CL character); AL=0 when it went in.
int stuff_key(uint16 key)
{
    REGS r = filled(0x0500);
    r.x.cx = key;
    int86(0x16, &r, &r);
    return r.h.al;
}

void full_check()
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

    // 'a', then F1, which has no character and so arrives as 0 and its
    // scan code, then Esc.
    const uint16 keys[] = {0x1E61, 0x3B00, 0x011B};
    for (uint16 key : keys)
        printf("stuffed %04X: al=%d\n", key, stuff_key(key));
    printf("kbhit with keys: %d\n", kbhit());
    int first = getch();
    int second = getch();
    int third = getch();
    int fourth = getch();
    printf("getch: %d %d %d %d\n", first, second, third, fourth);
    printf("kbhit after reading: %d\n", kbhit());

    long ticks = ticks_for_delay(360);
    printf("delay chosen: method=%d\n", (int)dos::delay_method());
    printf("delay chosen ticks: %ld\n", ticks);
    dos::set_delay_method(dos::WAIT_BIOS);
    ticks = ticks_for_delay(360);
    printf("delay bios: method=%d\n", (int)dos::delay_method());
    printf("delay bios ticks: %ld\n", ticks);
    dos::choose_delay_method();
}

}  // namespace

#if VARNO8_DOS_SPLIT_DATA
extern "C" char __data_offset[], __bss_end[];

// More than the code leaves of one 64 KiB segment, with the data and the
// stack: only a segment of its own holds it.
uint8 ballast[56 * 1024];

void check_split()
{
    uint16 code = dos::psp_segment(), data = dos::data_segment();
    printf("split: data segment at PSP+%u paragraphs (linked %u), BSS ends at %u\n", (unsigned)(data - code),
           (unsigned)__data_offset / 16, (unsigned)__bss_end);
    for (unsigned i = 0; i < sizeof ballast; i++)
        ballast[i] = (uint8)(i * 7 + (i >> 8));
    unsigned wrong = 0;
    for (unsigned i = 0; i < sizeof ballast; i++)
        wrong += ballast[i] != (uint8)(i * 7 + (i >> 8));
    printf("split: %u bytes of ballast, %u wrong\n", (unsigned)sizeof ballast, wrong);
}
#endif

char command_tail[128];

int main()
{
    // The command tail: its length at PSP:80h, the text after it.
    for (unsigned i = 0; i < sizeof command_tail; i++)
        command_tail[i] = (char)dos::psp_byte((uint16)(0x80 + i));
    unsigned length = (uint8)command_tail[0];
    const char* tail = command_tail + 1;

    if (length == 6 && same_word(tail + 1, 5, "BREAK")) {
        // Ctrl-C: scan code 2Eh, character 03h. MS-DOS finds it at the next
        // input status call and raises INT 23h, which ends the run. A DOS
        // that does not look (DOSBox) gets INT 23h raised as DOS would.
        printf("break: stuffed al=%d\n", stuff_key(0x2E03));
        kbhit();
        printf("break: not seen at the status call, raising INT 23h\n");
        IntRegs r = regs(0);
        dos::interrupt(0x23, &r);
        printf("break: not taken\n");
        return 99;
    }
    if (length == 5 && same_word(tail + 1, 4, "REGS"))
        check_registers_kept();
#if VARNO8_DOS_SPLIT_DATA
    else if (length == 6 && same_word(tail + 1, 5, "SPLIT"))
        check_split();
#endif
    else if (!timing_runs(tail, length))
        full_check();
    printf("== end\n");
    return 42;
}

}  // namespace varno8
