/*
 * Gathers formatted text into short DOS writes, reads files, reaches memory in other segments and
 * ends the program. Text goes from print_to through print_args and format to put, one character at
 * a time, and write_out sends each row or long piece by INT 21h. A failed checked write leads into
 * exit_program, which runs the cleanup registered by set_cleanup before it terminates.
 */
#include "dos_calls.h"

#include "lib/format.h"
#include "platform/dos/runtime.h"

namespace varno8 {
namespace v8check {

namespace {

using dos::CARRY;
using dos::IntRegs;
using dos::regs_with_ax;

const char PREFIX[] = "V8CHECK: ";

Cleanup cleanup_now = nullptr;
bool exiting = false;

// Text collected for one write: a line, or a piece of a long one.
struct Output {
    uint16 handle;
    bool checked;  // a failed write to standard output ends the run
    char text[160];
    unsigned length;
};

// A copy of the report on standard output that could not be written (the
// disk the exerciser's lines filled): the copy on the screen goes on.
bool output_copy_lost = false;

void write_out(Output* out)
{
    // DOS takes a write of zero bytes as a request to set the file's size at the current position,
    // so an empty buffer must not reach it.
    if (out->length == 0)
        return;
    IntRegs r = regs_with_ax(0x4000);
    r.bx = out->handle;
    r.cx = (uint16)out->length;
    r.dx = (uint16)(unsigned)out->text;
    dos::interrupt(0x21, &r);
    unsigned length = out->length;
    // Emptied before the result is looked at, so the buffer can be filled again on every path that
    // returns.
    out->length = 0;
    if (out->handle != STANDARD_OUTPUT)
        return;
    if (!out->checked) {
        // A full disk can leave carry clear and just take fewer bytes, so a short count is a loss
        // too: 80 asked and 30 written.
        output_copy_lost = (r.flags & CARRY) || r.ax != length;
        return;
    }
    if (dos::output_lost(PREFIX, r, length, dos_error_text))
        exit_program(EXIT_TROUBLE);
}

void end_row(Output* out)
{
    out->text[out->length++] = '\r';
    out->text[out->length++] = '\n';
    write_out(out);
}

void put(void* context, char c)
{
    Output* out = static_cast<Output*>(context);
    if (c == '\n') {
        end_row(out);
        return;
    }
    out->text[out->length++] = c;
    // Two bytes stay free for end_row's CR LF: a piece goes out once it holds 158 of the 160.
    if (out->length >= sizeof out->text - 2)
        write_out(out);
}

void print_args(uint16 handle, const char* fmt, __builtin_va_list args, bool checked = true)
{
    Output out;
    out.handle = handle;
    out.checked = checked;
    out.length = 0;
    format(put, &out, fmt, args);
    // Sends what is left when the text does not end in a newline.
    write_out(&out);
}

}  // namespace

void print_to(uint16 handle, const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    if (handle == OUTPUT_AND_ERROR) {
        __builtin_va_list again;
        // Formatting uses up an argument list, so the second pass needs its own.
        __builtin_va_copy(again, args);
        print_args(STANDARD_ERROR, fmt, again);
        if (!output_copy_lost)
            print_args(STANDARD_OUTPUT, fmt, args, false);
        __builtin_va_end(again);
    } else {
        print_args(handle, fmt, args);
    }
    __builtin_va_end(args);
}

void error_line(const char* fmt, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    dos::error_line_args(PREFIX, fmt, args);
    __builtin_va_end(args);
}

void set_cleanup(Cleanup cleanup)
{
    cleanup_now = cleanup;
}

void exit_program(int status)
{
    // A failure inside the cleanup must not run it again.
    if (!exiting && cleanup_now) {
        exiting = true;
        Cleanup cleanup = cleanup_now;
        // Cleared along with setting exiting, so a nested exit_program goes straight to terminate.
        cleanup_now = nullptr;
        cleanup();
    }
    dos::terminate(status);
}

uint16 file_open(const char* path, uint16* handle)
{
    IntRegs r = regs_with_ax(0x3D00);
    r.dx = (uint16)(unsigned)path;
    dos::interrupt(0x21, &r);
    if (r.flags & CARRY)
        return r.ax;
    *handle = r.ax;
    return 0;
}

uint16 file_read(uint16 handle, char* buffer, uint16 size, uint16* got)
{
    IntRegs r = regs_with_ax(0x3F00);
    r.bx = handle;
    r.cx = size;
    r.dx = (uint16)(unsigned)buffer;
    dos::interrupt(0x21, &r);
    // An error with AX = 0 would look like success, so it becomes 0xFFFF. End of file is no error:
    // it returns 0 with *got at 0.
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

uint16 far_word(uint16 segment, uint16 offset)
{
    uint16 value;
    far_read(segment, offset, &value, 2);
    return value;
}

void far_write_words(uint16 segment, uint16 offset, const uint16* from, unsigned count)
{
    unsigned to = offset;
    // movsw stores through ES, which compiled code expects to equal DS, hence the save and
    // restore.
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
    // For screen cells the low byte is the character and the high byte the attribute: 0x0720 is a
    // blank in attribute 7.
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
    // The segment must be in a register, because it is loaded again after DS has already changed.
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

}  // namespace v8check
}  // namespace varno8
