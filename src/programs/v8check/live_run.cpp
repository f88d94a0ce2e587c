// V8CHECK /RUN: VARNO8.COM started from V8CHECK's own folder (INT 21h
// AX=4B00h), with INT 21h hooked so that every byte it writes to standard
// output reaches the check core as it is written.
//
// On the screen, the exerciser's lines scroll in a window above a status
// area (the bottom rows) that shows each channel's counts and state, drawn
// at most about four times a second (every fourth BIOS tick). The hook
// then draws the child's writes to handles 1 and 2 itself, straight into
// the text screen, so that nothing scrolls the status area away. When
// standard output is not the screen (redirected to a file), the child's
// writes go to DOS untouched, there is no status area, and the verdict
// follows the child's lines there and shows on standard error, which DOS
// keeps on the screen.
//
// When the child ends, INT 21h is put back, the status area is cleared and
// the verdict is printed below the child's last line. Ctrl-C in the child
// ends it through its own handler (errorlevel 130); V8CHECK then prints the
// verdict so far and ends with 130 too. A Ctrl-C in V8CHECK's own code
// while the hook is in puts everything back before ending.
#include "lib/format.h"
#include "platform/dos/runtime.h"
#include "dos_calls.h"
#include "v8check.h"
#include "checker/words.h"
#include "verdict_text.h"

// The hook and its way back from DOS find the program's data through the
// start-up's word in the code segment: V8CHECK links with its data in a
// segment of its own.
#if !VARNO8_DOS_SPLIT_DATA
#error "V8CHECK.COM links with SPLIT_DATA: its hook reads varno8_dos_data_segment"
#endif

extern "C" {
varno8::uint16 v8_old_int21[2];  // offset, segment
volatile varno8::uint8 v8_hook_busy;
volatile varno8::uint8 v8_child_running;
varno8::uint16 v8_write_bx, v8_write_cx, v8_write_dx, v8_write_ds;
varno8::uint16 v8_caller_ss, v8_caller_sp;
// What the hook's stack runs (v8_on_write or v8_on_key), and whether the
// child's writes are drawn (screen.status, as the hook reads it while the
// child runs).
varno8::uint32 v8_hook_call;
varno8::uint8 v8_writes_drawn;
varno8::uint16 v8_exec_ax;
varno8::uint8 v8_exec_carry;
// The hook's stack: the program's own, from 128 bytes below the start-up's
// top, which nothing else uses while the child runs (v8_exec).
varno8::uint32 v8_hook_stack_top;
extern varno8::uint32 varno8_dos_stack_top_in_use;
// The data segment's bytes from the PSP on (com-split.ld).
extern char __data_offset[];

void v8_int21_hook();
void v8_break();
[[noreturn]] void v8_exec(const char* path, const void* parameter_block);
[[noreturn]] void v8_after_exec();
void v8_on_write();
void v8_on_key();
[[noreturn]] void v8_on_break();
// A key read of the child's (INT 21h AH=07h): before it (0), after (1),
// and the key it got.
varno8::uint8 v8_key_phase, v8_key_read;
}

// The INT 21h hook. Only the child's writes to handles 1 and 2 stop here
// (V8CHECK's own calls, and every other function, go on to DOS at once).
// With standard output redirected, DOS makes the write as it came, on the
// caller's stack; what it took of standard output then goes to the core.
// On the screen nothing goes to DOS: the hook takes the whole write. Either
// way v8_on_write is given the write in v8_write_ds:dx, its size in
// v8_write_cx (the bytes written) and its handle in v8_write_bx, and the
// caller gets AX as DOS gave it (or the whole size) and carry as DOS left
// it (or clear).
asm(R"(
    .text
    .globl v8_int21_hook
v8_int21_hook:
    cmpb $0x07, %ah
    je 20f
    cmpb $0x40, %ah
    jne 9f
    cmpw $1, %bx
    je 1f
    cmpw $2, %bx
    jne 9f
1:  pushw %ds
    movw %cs:varno8_dos_data_segment, %ds
    cmpb $0, v8_child_running
    je 8f
    cmpb $0, v8_hook_busy
    jne 8f
    movb $1, v8_hook_busy
    popw v8_write_ds
    movw %dx, v8_write_dx
    movw %bx, v8_write_bx
    cmpb $0, v8_writes_drawn
    je 3f
    movw %cx, %ax
    jmp 4f
3:  movw $0x4000, %ax
    movw v8_write_ds, %ds
    pushfw
    lcallw *%cs:v8_old_int21_far
    movw %cs:varno8_dos_data_segment, %ds
    jc 6f
    cmpw $1, %bx
    jne 5f
4:  movw %ax, v8_write_cx
    movl $v8_on_write, v8_hook_call
    calll 30f
5:  pushw %bp
    movw %sp, %bp
    andb $0xFE, 6(%bp)
    popw %bp
    movb $0, v8_hook_busy
    movw v8_write_ds, %ds
    iretw
6:  pushw %bp
    movw %sp, %bp
    orb $1, 6(%bp)
    popw %bp
    movb $0, v8_hook_busy
    movw v8_write_ds, %ds
    iretw
8:  popw %ds
9:  ljmpw *%cs:v8_old_int21_far

/* The child's key reads (AH=07h): v8_on_key sees each before and after
   DOS reads the key, so the status area can say when the exerciser is
   paused. The read itself is DOS's, on the child's stack; the caller's
   DS waits on it meanwhile. */
20: pushw %ds
    movw %cs:varno8_dos_data_segment, %ds
    cmpb $0, v8_child_running
    je 8b
    cmpb $0, v8_hook_busy
    jne 8b
    movb $1, v8_hook_busy
    movl $v8_on_key, v8_hook_call
    movb $0, v8_key_phase
    calll 30f
    movb $0x07, %ah
    pushfw
    lcallw *%cs:v8_old_int21_far
    movb %al, v8_key_read
    movb $1, v8_key_phase
    calll 30f
    movb $0, v8_hook_busy
    popw %ds
    iretw

/* v8_hook_call on the hook's stack, with DS = ES = SS = the program's
   data segment (what the compiled code needs; DS is that already), every
   register of the caller's kept on its own stack. FS and GS are left as
   they are: the compiled code never loads them, and the runtime's INT
   calls keep them. */
30: pushal
    pushw %ds
    pushw %es
    movw %ss, v8_caller_ss
    movw %sp, v8_caller_sp
    movw %cs:varno8_dos_data_segment, %ax
    cli
    movw %ax, %ss
    movl v8_hook_stack_top, %esp
    sti
    movw %ax, %es
    cld
    calll *v8_hook_call
    cli
    movw v8_caller_ss, %ss
    movzwl v8_caller_sp, %esp
    sti
    popw %es
    popw %ds
    popal
    retl

/* The vector the hook found, where the hook reaches it whatever DS is:
   in the code segment (set_old_int21 writes it). */
    .balign 2
v8_old_int21_far:
    .word 0, 0

/* INT 21h AX=4B00h: DS:DX the program, ES:BX the parameter block. The
   call is made from the start-up's stack top, where DOS keeps the caller's
   registers meanwhile (the hook's stack begins 128 bytes below), and does
   not come back here: when the child has ended, v8_after_exec goes on from
   that top again, with DS = ES = SS = the data segment whatever DOS left.
   So while the child runs, the hook has all but 128 bytes of the
   program's stack. */
    .globl v8_exec
v8_exec:
    movl 4(%esp), %edx
    movl 8(%esp), %ebx
    cli
    movl varno8_dos_stack_top_in_use, %esp
    sti
    movw $0x4B00, %ax
    int $0x21
    movw %cs:varno8_dos_data_segment, %ds
    movw %ax, v8_exec_ax
    setc v8_exec_carry
    movw %ds, %ax
    cli
    movw %ax, %ss
    movw %ax, %es
    movl varno8_dos_stack_top_in_use, %esp
    sti
    cld
    calll v8_after_exec
1:  jmp 1b

/* INT 23h while the hook is in. Raised while the child runs (before it
   has a handler of its own), the break is let go: the call goes on.
   Raised in V8CHECK's own code, everything is put back and the run ends
   with errorlevel 130, on the start-up's stack, as the runtime's handler
   does. */
    .globl v8_break
v8_break:
    pushw %ds
    movw %cs:varno8_dos_data_segment, %ds
    cmpb $0, v8_child_running
    je 1f
    popw %ds
    iretw
1:  movw %ds, %ax
    movw %ax, %es
    movw %ax, %ss
    movl varno8_dos_stack_top_in_use, %esp
    cld
    calll v8_on_break
2:  jmp 2b
)");

namespace varno8 {
namespace v8check {

namespace {

using namespace checkcore;
using dos::CARRY;
using dos::IntRegs;
using dos::regs_with_ax;

const char CHILD_NAME[] = "VARNO8.COM";
const uint32 REDRAW_TICKS = 4;  // about 0.22 s
const int STATUS_ROWS = 2 + CHANNELS;
const uint16 NORMAL = 0x07;
const uint16 TITLE = 0x70;
const int MAX_COLUMNS = 132;

Check* live_check;

// ---- The screen --------------------------------------------------------------

struct Screen {
    bool status;  // the child's writes drawn here, with a status area below
    uint16 segment, page_offset;
    uint8 page;
    int columns, rows, window_rows;
    int row, column;  // the child's cursor in the window
    uint32 start_tick, last_draw;
};
Screen screen;

void bios_set_cursor(int row, int column)
{
    IntRegs r = regs_with_ax(0x0200);
    r.bx = (uint16)(screen.page << 8);
    r.dx = (uint16)(row << 8 | column);
    dos::interrupt(0x10, &r);
}

uint16 cell_offset(int row, int column)
{
    return (uint16)(screen.page_offset + (row * screen.columns + column) * 2);
}

void clear_rows(int first, int count, uint16 attribute)
{
    far_fill_words(screen.segment, cell_offset(first, 0), (uint16)(attribute << 8 | ' '),
                   (unsigned)(count * screen.columns));
}

// Scrolls rows first..first+count-1 up by lines, blanking the rows freed.
void scroll_up(int first, int count, int lines)
{
    if (lines < count)
        far_move_words(screen.segment, cell_offset(first, 0), cell_offset(first + lines, 0),
                       (unsigned)((count - lines) * screen.columns));
    else
        lines = count;
    clear_rows(first + count - lines, lines, NORMAL);
}

bool screen_start()
{
    screen.status = false;
    // A text screen of 80 columns or more and room for the status area:
    // standard output is the console and nothing redirected it.
    if (!dos::output_is_screen())
        return false;
    IntRegs r = regs_with_ax(0x0F00);  // video mode, columns, page
    dos::interrupt(0x10, &r);
    uint8 mode = (uint8)(r.ax & 0x7F);
    screen.columns = r.ax >> 8;
    screen.page = (uint8)(r.bx >> 8);
    if ((mode != 2 && mode != 3 && mode != 7) || screen.columns < 80 || screen.columns > MAX_COLUMNS)
        return true;  // the screen, but no room for the status area: plain output
    screen.segment = mode == 7 ? 0xB000 : 0xB800;
    uint8 last_row = (uint8)far_word(0x40, 0x84);
    screen.rows = last_row >= 24 && last_row < 60 ? last_row + 1 : 25;
    screen.page_offset = far_word(0x40, 0x4E);
    screen.window_rows = screen.rows - STATUS_ROWS;
    r = regs_with_ax(0x0300);  // the cursor
    r.bx = (uint16)(screen.page << 8);
    dos::interrupt(0x10, &r);
    screen.row = r.dx >> 8;
    screen.column = r.dx & 0xFF;
    if (screen.row >= screen.rows)
        screen.row = screen.rows - 1;
    // What was on the screen moves up to stay visible above the status area.
    if (screen.row >= screen.window_rows) {
        scroll_up(0, screen.rows, screen.row - screen.window_rows + 1);
        screen.row = screen.window_rows - 1;
    }
    if (screen.column >= screen.columns)
        screen.column = 0;
    clear_rows(screen.window_rows, STATUS_ROWS, NORMAL);
    screen.status = true;
    return true;
}

void new_line()
{
    screen.column = 0;
    if (++screen.row >= screen.window_rows) {
        scroll_up(0, screen.window_rows, 1);
        screen.row = screen.window_rows - 1;
    }
}

// The child's bytes in the window, as the console would show them: CR, LF,
// backspace and tab move the cursor, a bell is not rung, anything else is
// its character; a line too long goes on in the next row.
__attribute__((noinline)) void draw(const char* data, unsigned size)
{
    // Written to the screen a short run at a time: the stack is precious.
    const int RUN = 40;
    uint16 cells[RUN];
    int first = screen.column, count = 0;
    auto flush = [&]() {
        if (count > 0)
            far_write_words(screen.segment, cell_offset(screen.row, first), cells, (unsigned)count);
        count = 0;
        first = screen.column;
    };
    for (unsigned i = 0; i < size; i++) {
        uint8 c = (uint8)data[i];
        switch (c) {
        case '\r':
            flush();
            screen.column = first = 0;
            break;
        case '\n':
            flush();
            new_line();
            screen.column = first = 0;
            break;
        case '\b':
            flush();
            if (screen.column > 0)
                screen.column--;
            first = screen.column;
            break;
        case '\t':
            flush();
            screen.column = (screen.column + 8) & ~7;
            if (screen.column >= screen.columns)
                new_line();
            first = screen.column;
            break;
        case 7:
            break;
        default:
            if (screen.column >= screen.columns) {
                flush();
                new_line();
                first = 0;
            } else if (count == RUN) {
                flush();
            }
            cells[count++] = (uint16)(NORMAL << 8 | c);
            screen.column++;
            break;
        }
    }
    flush();
}

// One row of the status area from text, padded to the screen's width.
void status_row(int row, uint16 attribute, const char* text)
{
    uint16 cells[MAX_COLUMNS];
    int i = 0;
    for (; i < screen.columns && text[i]; i++)
        cells[i] = (uint16)(attribute << 8 | (uint8)text[i]);
    for (; i < screen.columns; i++)
        cells[i] = (uint16)(attribute << 8 | ' ');
    far_write_words(screen.segment, cell_offset(screen.window_rows + row, 0), cells, (unsigned)screen.columns);
}

struct TextBuffer {
    char text[80 + 1];
    unsigned length;
};

void put_text(void* context, char c)
{
    TextBuffer* b = static_cast<TextBuffer*>(context);
    if (b->length < sizeof b->text - 1)
        b->text[b->length++] = c;
}

void text_format(TextBuffer* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void text_format(TextBuffer* b, const char* fmt, ...)
{
    b->length = 0;
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    format(put_text, b, fmt, args);
    __builtin_va_end(args);
    b->text[b->length] = '\0';
}

// The exerciser's keys as it reads them: Esc ends it, a key of two codes
// (0 first) is read whole, any other key pauses it until the next key,
// whatever that is (Esc too).
enum KeyState { KEYS_RUNNING, KEYS_SECOND_CODE, KEYS_PAUSE_NEXT };
struct ChildKeys {
    KeyState state;
    bool paused;  // the exerciser waits in its pause's read
};
ChildKeys keys;

// The counts a channel's state is judged against: taken every
// WINDOW_TICKS, the older of the last two, so 2.5 to 5 seconds ago
// (varno8-check's window is 5 seconds).
const uint32 WINDOW_TICKS = 46;
struct StateWindows {
    LiveWindow then, next;
    uint32 next_tick;
    bool started;
};
StateWindows windows;

void draw_status(uint32 now)
{
    LiveChannel channels[CHANNELS];
    Wiring judged;
    engine_live(&live_check->engine, channels, &judged);
    LiveWindow current;
    live_window(channels, &current);
    if (!windows.started) {
        windows.then = windows.next = current;
        windows.next_tick = now;
        windows.started = true;
    }
    if (now - windows.next_tick >= WINDOW_TICKS) {
        windows.then = windows.next;
        windows.next = current;
        windows.next_tick = now;
    }
    char wiring[48];
    wiring_text(judged, wiring);
    uint32 seconds = (now - screen.start_tick) * 10 / 182;
    TextBuffer b;
    if (keys.paused)
        text_format(&b, " V8CHECK /RUN   PAUSED at %u:%02u:%02u: any key goes on, Esc too   lines: %u", seconds / 3600,
                    seconds / 60 % 60, seconds % 60, live_check->engine.line_no);
    else
        text_format(&b, " V8CHECK /RUN   plug: %s   lines: %u   %u:%02u:%02u   Esc ends the run", wiring,
                    live_check->engine.line_no, seconds / 3600, seconds / 60 % 60, seconds % 60);
    status_row(0, TITLE, b.text);
    status_row(1, NORMAL, "chan  to       sent   received    missing  state");
    for (int c = 0; c < CHANNELS; c++) {
        const LiveChannel& k = channels[c];
        text_format(&b, "%4d  %2c %10u %10u %10u  %s", c + 1, k.dest == NOWHERE ? '-' : (char)('1' + k.dest), k.sent,
                    k.received, k.missing, live_state_word(live_state(channels, c, windows.then, current)));
        status_row(2 + c, NORMAL, b.text);
    }
    bios_set_cursor(screen.row, screen.column < screen.columns ? screen.column : screen.columns - 1);
    screen.last_draw = now;
}

// The status area cleared, the cursor on the line after the child's last.
void screen_end()
{
    if (!screen.status)
        return;
    screen.status = false;
    clear_rows(screen.window_rows, STATUS_ROWS, NORMAL);
    int row = screen.column > 0 ? screen.row + 1 : screen.row;
    bios_set_cursor(row, 0);
}

// ---- The hook ------------------------------------------------------------------

bool hooked = false;
uint16 old_break[2];

void set_vector(uint8 number, uint16 segment, uint16 offset)
{
    // INT 21h AH=25h takes the handler in DS:DX. The runtime's routine
    // keeps DS the program's, so a vector in another segment (putting back
    // DOS's) is set here with DS changed for the one call.
    IntRegs r = regs_with_ax((uint16)(0x2500 | number));
    r.dx = offset;
    if (segment == dos::data_segment()) {
        dos::interrupt(0x21, &r);
        return;
    }
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w2, %%ds\n\t"
        "int $0x21\n\t"
        "movzwl %%sp, %%esp\n\t"  // a handler may leave the upper half changed
        "popw %%ds"
        :
        : "a"(r.ax), "d"(r.dx), "r"(segment)
        : "memory", "cc");
}

void get_vector(uint8 number, uint16 vector[2])
{
    IntRegs r = regs_with_ax((uint16)(0x3500 | number));
    dos::interrupt(0x21, &r);
    vector[0] = r.bx;
    vector[1] = r.es;
}

void unhook()
{
    if (!hooked)
        return;
    hooked = false;
    set_vector(0x21, v8_old_int21[1], v8_old_int21[0]);
    set_vector(0x23, old_break[1], old_break[0]);
}

void cleanup()
{
    unhook();
    screen_end();
}

// The child's bytes at segment:offset to the window (drawn) and to the
// core (checked), a piece at a time.
void feed(uint16 segment, uint16 offset, unsigned size, bool drawn = false, bool checked = true)
{
    char piece[128];
    Nanos arrival = (Nanos)bios_ticks() * TICK_NANOS;
    while (size > 0) {
        unsigned n = size < sizeof piece ? size : sizeof piece;
        far_read(segment, offset, piece, n);
        if (drawn)
            draw(piece, n);
        if (checked)
            engine_feed(&live_check->engine, piece, n, arrival);
        offset = (uint16)(offset + n);
        size -= n;
    }
}

}  // namespace

}  // namespace v8check
}  // namespace varno8

namespace varno8 {
namespace v8check {
[[noreturn]] void after_child();
}
}  // namespace varno8

extern "C" void v8_on_write()
{
    using namespace varno8::v8check;
    using varno8::uint16;
    using varno8::uint32;
    feed(v8_write_ds, v8_write_dx, v8_write_cx, screen.status, v8_write_bx == STANDARD_OUTPUT);
    if (!screen.status)
        return;
    uint32 now = bios_ticks();
    if (now - screen.last_draw >= REDRAW_TICKS || now < screen.last_draw)
        draw_status(now);
}

extern "C" void v8_on_key()
{
    using namespace varno8::v8check;
    if (v8_key_phase == 0) {
        // The read after a key that pauses: the pause.
        if (keys.state == KEYS_PAUSE_NEXT) {
            keys.paused = true;
            if (screen.status)
                draw_status(bios_ticks());
        }
        return;
    }
    if (keys.paused) {
        keys.paused = false;
        keys.state = KEYS_RUNNING;
        if (screen.status)
            draw_status(bios_ticks());
        return;
    }
    if (keys.state == KEYS_SECOND_CODE)
        keys.state = KEYS_RUNNING;
    else if (v8_key_read == 0)
        keys.state = KEYS_SECOND_CODE;
    else if (v8_key_read == 27)
        keys.state = KEYS_RUNNING;
    else
        keys.state = KEYS_PAUSE_NEXT;
}

extern "C" void v8_after_exec()
{
    varno8::v8check::after_child();
}

extern "C" void v8_on_break()
{
    varno8::v8check::exit_program(varno8::v8check::EXIT_BREAK);
}

namespace varno8 {
namespace v8check {

namespace {

// The child's path: V8CHECK's own folder, from the end of its environment
// (after the variables' double NUL and the word count), and VARNO8.COM. A
// DOS that gives no path leaves the current folder.
void child_path(char* path, unsigned size)
{
    unsigned length = 0;
    uint16 environment = dos::psp_word(0x2C);
    if (environment != 0) {
        char own[128];
        unsigned own_length = 0;
        uint16 at = 0;
        char previous = 1, c;
        // The variables end at the first empty string; at most 32 KiB.
        while (at < 0x8000) {
            far_read(environment, at++, &c, 1);
            if (c == '\0' && previous == '\0')
                break;
            previous = c;
        }
        if (at < 0x8000 && far_word(environment, at) >= 1) {
            at += 2;
            while (own_length < sizeof own - 1) {
                far_read(environment, at++, &c, 1);
                if (c == '\0')
                    break;
                own[own_length++] = c;
            }
        }
        unsigned folder = 0;
        for (unsigned i = 0; i < own_length; i++) {
            if (own[i] == '\\' || own[i] == '/' || own[i] == ':')
                folder = i + 1;
        }
        for (unsigned i = 0; i < folder && length < size - sizeof CHILD_NAME; i++)
            path[length++] = own[i];
    }
    for (unsigned i = 0; CHILD_NAME[i]; i++)
        path[length++] = CHILD_NAME[i];
    path[length] = '\0';
}

struct ExecBlock {
    uint16 environment;
    uint16 tail_offset, tail_segment;
    uint16 fcb1_offset, fcb1_segment;
    uint16 fcb2_offset, fcb2_segment;
} __attribute__((packed));

const char EMPTY_TAIL[] = "\0\r";

// The child's path, DOS's to read at EXEC and ours after it.
char exec_path[128];

// The vector the hook chains to, copied where it reads it: the code
// segment.
void set_hook_chain(const uint16 vector[2])
{
    asm volatile(
        "movw %w0, %%cs:v8_old_int21_far\n\t"
        "movw %w1, %%cs:v8_old_int21_far+2"
        :
        : "r"(vector[0]), "r"(vector[1])
        : "memory");
}

}  // namespace

int run_live(Check* check)
{
    live_check = check;
    char* path = exec_path;
    child_path(path, sizeof exec_path);

    // Keep this program's code and its data segment up to the stack's top,
    // give the rest to the child. The block is the PSP's (ES), which is not
    // the runtime's ES: one "int 21h" of its own.
    uint32 paragraphs = (varno8_dos_stack_top_in_use + 4 + 15) / 16;
    uint16 result = 0x4A00;
    uint16 size = (uint16)((uint32)__data_offset / 16 + paragraphs);
    uint8 refused;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "int $0x21\n\t"
        "movzwl %%sp, %%esp\n\t"  // a handler may leave the upper half changed
        "popw %%es\n\t"
        "setc %b1"
        : "+a"(result), "=q"(refused), "+b"(size)
        : "r"(dos::psp_segment())
        : "memory", "cc");
    if (refused) {
        error_line("cannot make room for %s: %s", path, dos_error_text(result));
        return EXIT_TROUBLE;
    }

    bool on_screen = screen_start();
    uint16 report_handle = on_screen ? STANDARD_OUTPUT : OUTPUT_AND_ERROR;
    check->report_handle = report_handle;

    get_vector(0x21, v8_old_int21);
    set_hook_chain(v8_old_int21);
    get_vector(0x23, old_break);
    set_cleanup(cleanup);
    hooked = true;
    set_vector(0x23, dos::psp_segment(), (uint16)(unsigned)v8_break);
    set_vector(0x21, dos::psp_segment(), (uint16)(unsigned)v8_int21_hook);
    screen.start_tick = bios_ticks();
    if (screen.status)
        draw_status(screen.start_tick);

    ExecBlock block;
    block.environment = 0;
    block.tail_offset = (uint16)(unsigned)EMPTY_TAIL;
    block.tail_segment = dos::data_segment();
    block.fcb1_offset = 0x5C;
    block.fcb1_segment = dos::psp_segment();
    block.fcb2_offset = 0x6C;
    block.fcb2_segment = dos::psp_segment();
    v8_hook_busy = 0;
    v8_writes_drawn = screen.status;
    v8_hook_stack_top = varno8_dos_stack_top_in_use - 128;
    v8_child_running = 1;
    v8_exec(path, &block);
}

// After the child: how it ended, everything put back, the verdict, and the
// errorlevel. Runs on the start-up's stack top (v8_exec); the child's path
// is still in exec_path.
[[noreturn]] void after_child()
{
    Check* check = live_check;
    const char* path = exec_path;
    v8_child_running = 0;
    // A child that ended inside a write it made leaves the hook marked busy.
    v8_hook_busy = 0;
    bool started = !v8_exec_carry;
    uint16 exec_error = v8_exec_ax;
    uint16 ending = 0;
    IntRegs r;
    if (started) {
        r = regs_with_ax(0x4D00);
        dos::interrupt(0x21, &r);
        ending = r.ax;
    }
    Nanos end = (Nanos)bios_ticks() * TICK_NANOS;
    if (screen.status)
        draw_status(bios_ticks());
    cleanup();
    set_cleanup(nullptr);
    if (!started) {
        error_line("cannot start %s: %s", path, dos_error_text(exec_error));
        exit_program(EXIT_TROUBLE);
    }
    int verdict = check_finish(check, end);
    uint16 report_handle = check->report_handle;
    uint8 child_status = (uint8)ending;
    bool by_break = (ending >> 8) == 1 || child_status == EXIT_BREAK;
    if (by_break) {
        print_to(report_handle, "VARNO8.COM was stopped by Ctrl-C: exit status %u.\n", (unsigned)EXIT_BREAK);
        exit_program(EXIT_BREAK);
    }
    if (child_status != 0) {
        // In the words of the boot disk's loader, which shows the same.
        print_to(report_handle, "VARNO8.COM ended with exit status %u.\n", (unsigned)child_status);
        exit_program(child_status);
    }
    exit_program(verdict);
}

}  // namespace v8check
}  // namespace varno8
