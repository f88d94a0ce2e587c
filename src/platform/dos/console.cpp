// The console of the DOS runtime: the keys (kbhit, getch), standard output
// a line at a time (printf, print_line), the error lines on standard
// error, and the way out.
#include "lib/format.h"
#include "dos.h"

namespace varno8 {

namespace {

using dos::CARRY;
using dos::IntRegs;
using dos::regs_with_ax;
using dos::set_regs;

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

// An error line being written: its rows of at most WRAP_COLUMNS, broken
// at blanks, the later ones indented by the prefix's length.
const unsigned WRAP_COLUMNS = 79;

struct ErrorRows {
    unsigned indent;
    unsigned length;
    char text[WRAP_COLUMNS + 1];
};

// The first length characters of the row, then CR LF.
void write_row(const ErrorRows* rows, unsigned length)
{
    static const char CRLF[] = "\r\n";
    IntRegs ignored;
    dos_write(dos::STANDARD_ERROR, rows->text, length, &ignored);
    dos_write(dos::STANDARD_ERROR, CRLF, 2, &ignored);
}

// A row one character longer than WRAP_COLUMNS ends at its last blank
// past the indent (at WRAP_COLUMNS when there is none), and what follows
// goes on in the next row, indented.
void put_in_row(void* context, char c)
{
    ErrorRows* rows = static_cast<ErrorRows*>(context);
    rows->text[rows->length++] = c;
    if (rows->length <= WRAP_COLUMNS)
        return;
    unsigned cut = WRAP_COLUMNS, rest = WRAP_COLUMNS;
    for (unsigned i = WRAP_COLUMNS; i > rows->indent; i--) {
        if (rows->text[i] == ' ') {
            cut = i;
            rest = i + 1;
            break;
        }
    }
    write_row(rows, cut);
    unsigned length = 0;
    while (length < rows->indent)
        rows->text[length++] = ' ';
    while (rest <= WRAP_COLUMNS)
        rows->text[length++] = rows->text[rest++];
    rows->length = length;
}

// A line that does not reach standard output ends the run: nothing after
// a lost line may look like success.
void write_output(const char* data, unsigned length)
{
    IntRegs r;
    dos_write(dos::STANDARD_OUTPUT, data, length, &r);
    if (dos::output_lost(dos::MESSAGE_PREFIX, r, length))
        dos::terminate(dos::EXIT_OUTPUT_FAILED);
}

}  // namespace

void dos::terminate(int status)
{
    IntRegs r = regs_with_ax((uint16)(0x4C00 | (status & 0xFF)));
    interrupt(0x21, &r);
    for (;;) {
    }
}

void dos::error_line_args(const char* prefix, const char* fmt, __builtin_va_list args)
{
    ErrorRows rows;
    rows.length = 0;
    for (const char* p = prefix; *p; p++)
        put_in_row(&rows, *p);
    rows.indent = rows.length;
    format(put_in_row, &rows, fmt, args);
    write_row(&rows, rows.length);
}

void dos::error_line(const char* prefix, const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    error_line_args(prefix, fmt, args);
    __builtin_va_end(args);
}

bool dos::output_lost(const char* prefix, const IntRegs& r, unsigned length, const char* (*error_text)(uint16))
{
    if (r.flags & CARRY) {
        if (error_text)
            error_line(prefix, "cannot write standard output: %s", error_text(r.ax));
        else
            error_line(prefix, "cannot write standard output: DOS error %u", (unsigned)r.ax);
        return true;
    }
    if (r.ax != length) {
        error_line(prefix, "cannot write standard output: disk full (%u of %u bytes written)", (unsigned)r.ax,
                   length);
        return true;
    }
    return false;
}

bool dos::output_is_screen()
{
#if VARNO8_DOS_SPLIT_DATA
    // The PSP is the code segment's, not DS's.
    const uint8 handles[3] = {psp_byte(0x18), psp_byte(0x19), psp_byte(0x1A)};
#else
    const uint8* handles;
    asm("movl $0x18, %0" : "=r"(handles));
#endif
    if (handles[0] != 0 || handles[1] != 0 || handles[2] != 0) {
        IntRegs r = regs_with_ax(0x4400);  // IOCTL: device information
        r.bx = STANDARD_OUTPUT;
        interrupt(0x21, &r);
        const uint16 DEVICE = 0x80, CONSOLE_OUTPUT = 0x02;
        if (!(r.flags & CARRY) && (r.dx & (DEVICE | CONSOLE_OUTPUT)) != (DEVICE | CONSOLE_OUTPUT))
            return false;
    }
    return true;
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
    int count = format(line_put, nullptr, fmt, args);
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
