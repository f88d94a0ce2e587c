#include "dos_calls.h"

#include "../format.h"
#include "../runtime.h"

namespace varno8 {
namespace v8check {

namespace {

using dos::IntRegs;

const uint16 CARRY = 0x0001;

IntRegs regs_with_ax(uint16 ax)
{
    IntRegs r = {ax, 0, 0, 0, 0, 0, 0, 0};
    return r;
}

Cleanup cleanup_now = nullptr;
bool exiting = false;

[[noreturn]] void dos_exit(int status)
{
    // Only the low byte of the status fits beside function 4Ch: 130 gives AX = 0x4C82. The call
    // does not return, and the empty loop keeps the noreturn promise to the compiler.
    IntRegs r = regs_with_ax((uint16)(0x4C00 | (status & 0xFF)));
    dos::interrupt(0x21, &r);
    for (;;) {
    }
}

// Text collected for one write: a line, or a piece of a long one.
struct Output {
    uint16 handle;
    bool checked;  // a failed write to standard output ends the run
    bool wrap;     // rows of at most WRAP_COLUMNS, broken at blanks
    char text[160];
    unsigned length;
};

// A message on standard error stays whole on an 80-column screen: a row
// longer than this ends at its last blank, and the rest goes on in the
// next row under the first row's text (after "V8CHECK: ").
const unsigned WRAP_COLUMNS = 79;
const unsigned WRAP_INDENT = 9;

// A copy of the report on standard output that could not be written (the
// disk the exerciser's lines filled): the copy on the screen goes on.
bool output_copy_lost = false;

void write_out(Output* out)
{
    if (out->length == 0)
        return;
    IntRegs r = regs_with_ax(0x4000);
    r.bx = out->handle;
    r.cx = (uint16)out->length;
    r.dx = (uint16)(unsigned)out->text;
    dos::interrupt(0x21, &r);
    // Kept for the comparison with DOS's count, since the buffer is marked empty before the result
    // is judged.
    unsigned length = out->length;
    out->length = 0;
    // Failures on other handles are ignored. This also stops recursion: error_line writes to
    // standard error, so a failure there cannot call error_line again.
    if (out->handle != STANDARD_OUTPUT)
        return;
    // The failure is only recorded here; print_to then leaves out later copies while the screen
    // keeps getting its text.
    if (!out->checked) {
        output_copy_lost = (r.flags & CARRY) || r.ax != length;
        return;
    }
    if (r.flags & CARRY) {
        error_line("cannot write standard output: %s", dos_error_text(r.ax));
        exit_program(EXIT_TROUBLE);
    }
    // A full disk shows as a short count without carry: 30 of 80 bytes written is reported as a
    // failure too.
    if (r.ax != length) {
        error_line("cannot write standard output: disk full (%u of %u bytes written)", (unsigned)r.ax, length);
        exit_program(EXIT_TROUBLE);
    }
}

void end_row(Output* out)
{
    out->text[out->length++] = '\r';
    out->text[out->length++] = '\n';
    write_out(out);
}

// The row holds one character more than WRAP_COLUMNS: it ends at its last
// blank past the indent (at WRAP_COLUMNS when there is none), and what
// follows goes to the next row, indented.
void wrap_row(Output* out)
{
    unsigned cut = WRAP_COLUMNS, skip = 0;
    for (unsigned i = out->length - 1; i > WRAP_INDENT; i--) {
        if (out->text[i] == ' ') {
            cut = i;
            skip = 1;
            break;
        }
    }
    char rest[WRAP_COLUMNS + 1];
    unsigned n = out->length - cut - skip;
    for (unsigned i = 0; i < n; i++)
        rest[i] = out->text[cut + skip + i];
    out->length = cut;
    end_row(out);
    for (unsigned i = 0; i < WRAP_INDENT; i++)
        out->text[out->length++] = ' ';
    for (unsigned i = 0; i < n; i++)
        out->text[out->length++] = rest[i];
}

void put(void* context, char c)
{
    Output* out = static_cast<Output*>(context);
    if (c == '\n') {
        end_row(out);
        return;
    }
    out->text[out->length++] = c;
    if (out->wrap && out->length > WRAP_COLUMNS)
        wrap_row(out);
    else if (out->length >= sizeof out->text - 2)
        write_out(out);
}

void print_args(uint16 handle, const char* prefix, const char* fmt, __builtin_va_list args, bool newline,
                bool checked = true)
{
    Output out;
    out.handle = handle;
    out.checked = checked;
    out.wrap = handle == STANDARD_ERROR && newline;
    out.length = 0;
    for (const char* p = prefix; *p; p++)
        put(&out, *p);
    dos::format(put, &out, fmt, args);
    if (newline)
        put(&out, '\n');
    write_out(&out);
}

}  // namespace

void print_to(uint16 handle, const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    if (handle == OUTPUT_AND_ERROR) {
        __builtin_va_list again;
        // Formatting uses up an argument list, so the second pass needs its own. The screen is
        // written first and has the text even if the copy then fails.
        __builtin_va_copy(again, args);
        print_args(STANDARD_ERROR, "", fmt, again, false);
        if (!output_copy_lost)
            print_args(STANDARD_OUTPUT, "", fmt, args, false, false);
        __builtin_va_end(again);
    } else {
        print_args(handle, "", fmt, args, false);
    }
    __builtin_va_end(args);
}

void error_line(const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    print_args(STANDARD_ERROR, "V8CHECK: ", fmt, args, true);
    __builtin_va_end(args);
}

void set_cleanup(Cleanup cleanup)
{
    cleanup_now = cleanup;
}

// If the cleanup itself ends up here, the call goes straight to dos_exit with the newer status,
// and the rest of the cleanup is not run.
void exit_program(int status)
{
    // A failure inside the cleanup must not run it again.
    if (!exiting && cleanup_now) {
        exiting = true;
        Cleanup cleanup = cleanup_now;
        cleanup_now = nullptr;
        cleanup();
    }
    dos_exit(status);
}

uint16 file_open(const char* path, uint16* handle)
{
    IntRegs r = regs_with_ax(0x3D00);
    // DOS wants a 16-bit offset in DS, so the path must lie in the program's own segment and end
    // in a NUL.
    r.dx = (uint16)(unsigned)path;
    dos::interrupt(0x21, &r);
    if (r.flags & CARRY)
        return r.ax;
    *handle = r.ax;
    return 0;
}

// At the end of the file this succeeds with *got at 0; on an error *got is left alone.
uint16 file_read(uint16 handle, char* buffer, uint16 size, uint16* got)
{
    IntRegs r = regs_with_ax(0x3F00);
    r.bx = handle;
    r.cx = size;
    r.dx = (uint16)(unsigned)buffer;
    dos::interrupt(0x21, &r);
    // Carry with an error code of 0 becomes 0xFFFF, so a failure cannot be mistaken for the 0 of
    // success.
    if (r.flags & CARRY)
        return r.ax ? r.ax : 0xFFFF;
    *got = r.ax;
    return 0;
}

void file_close(uint16 handle)
{
    IntRegs r = regs_with_ax(0x3E00);
    r.bx = handle;
    dos::interrupt(0x21, &r);
}

const char* dos_error_text(uint16 code)
{
    switch (code) {
    case 1: return "function not supported by this DOS";
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 10: return "bad environment";
    case 11: return "bad program format";
    case 15: return "invalid drive";
    case 21: return "drive not ready";
    case 30: return "read fault";
    default: return "DOS error";
    }
}

void far_read(uint16 segment, uint16 offset, void* to, unsigned size)
{
    // Four bytes a move, then the rest: every line the exerciser writes
    // comes through here.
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

uint16 far_word(uint16 segment, uint16 offset)
{
    uint16 value;
    far_read(segment, offset, &value, 2);
    return value;
}

void far_write_words(uint16 segment, uint16 offset, const uint16* from, unsigned count)
{
    unsigned to = offset;
    // Here ES is changed, because movsw stores through ES and loads through DS. count is in words:
    // 80 moves 160 bytes.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep movsw\n\t"
        "popw %%es"
        : "+D"(to), "+S"(from), "+c"(count)
        : "r"(segment)
        : "memory");
}

void far_fill_words(uint16 segment, uint16 offset, uint16 value, unsigned count)
{
    unsigned to = offset;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosw\n\t"
        "popw %%es"
        : "+D"(to), "+c"(count)
        : "a"(value), "r"(segment)
        : "memory");
}

void far_move_words(uint16 segment, uint16 dst, uint16 src, unsigned count)
{
    unsigned to = dst, from = src;
    // Source and destination share a segment, so both registers change. With dst 0 and src 160
    // each word is read before it is overwritten; an overlapping dst above src would read words
    // already replaced.
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%ds\n\t"
        "movw %w3, %%es\n\t"
        "rep movsw\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+D"(to), "+S"(from), "+c"(count)
        : "r"(segment)
        : "memory");
}

// Read for every line the exerciser writes: one load (runtime.h).
uint32 bios_ticks()
{
    return dos::bios_ticks();
}

uint16 own_segment()
{
    uint16 segment;
    // A .COM program starts with its code and data in one segment, so CS also serves for data
    // pointers.
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace v8check
}  // namespace varno8
