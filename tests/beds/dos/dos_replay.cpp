// REPLAY.COM: stands in for VARNO8.COM where no card is (DOSBox), to show
// what V8CHECK /RUN puts on a text screen. It writes the lines of LINES.TXT
// to standard output one DOS write per line, as the exerciser does; holds
// the last line back for 5 BIOS ticks (so the status area is drawn again
// with every count) and writes it; then saves the screen's text to
// SCREEN.TXT and ends with errorlevel 0.
//
//   REPLAY           as above
//   REPLAY DUMP      only saves the screen, to FINAL.TXT
//   REPLAY TIME      writes the lines with no wait and no screen saved, and
//                    puts "lines L ticks T" (BIOS ticks from the first write
//                    to the last) in TIME.TXT: what writing costs. A file
//                    TIMING.ON on the drive does the same (for a REPLAY
//                    started by V8CHECK, which gives it no command tail).
//   A file PLAIN.ON on the drive: the lines with no wait, and nothing else
//                    (no screen saved, no file made: for a read-only drive).
//
// A line of LINES.TXT that starts with "2>" goes to standard error, without
// those two characters: a message of the exerciser's own among its lines.
//
// The screen file holds the cursor ("cursor R C", 0-based) and then each
// row of the screen, trailing blanks cut, CR LF after each.
#include "lib/platform.h"
#include "platform/dos/runtime.h"

namespace varno8 {

namespace {

using dos::IntRegs;

IntRegs call(uint16 ax, uint16 bx = 0, uint16 cx = 0, uint16 dx = 0)
{
    IntRegs r = {ax, bx, cx, dx, 0, 0, 0, 0};
    dos::interrupt(0x21, &r);
    return r;
}

void far_read(uint16 segment, uint16 offset, void* to, unsigned size)
{
    unsigned from = offset;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(to), "+S"(from), "+c"(size)
                 : "r"(segment)
                 : "memory");
}

uint32 ticks()
{
    uint32 t;
    far_read(0x40, 0x6C, &t, 4);
    return t;
}

char line[200];
unsigned line_length;
char held[200];
unsigned held_length;
char buffer[1024];

void write(uint16 handle, const char* data, unsigned size)
{
    if (size)
        call(0x4000, handle, (uint16)size, (uint16)(unsigned)data);
}

// One line of LINES.TXT, to the handle it names.
void write_line(const char* text, unsigned size)
{
    if (size >= 2 && text[0] == '2' && text[1] == '>')
        write(2, text + 2, size - 2);
    else
        write(1, text, size);
}

void save_screen(const char* name)
{
    IntRegs r = {0x0F00, 0, 0, 0, 0, 0, 0, 0};
    dos::interrupt(0x10, &r);
    unsigned columns = r.ax >> 8;
    uint8 page = (uint8)(r.bx >> 8);
    r = {0x0300, (uint16)(page << 8), 0, 0, 0, 0, 0, 0};
    dos::interrupt(0x10, &r);
    unsigned cursor = r.dx;
    uint8 last_row;
    far_read(0x40, 0x84, &last_row, 1);
    unsigned rows = last_row >= 24 && last_row < 60 ? last_row + 1u : 25u;
    IntRegs created = call(0x3C00, 0, 0, (uint16)(unsigned)name);
    if (created.flags & 1)
        return;
    uint16 file = created.ax;
    char text[40];
    unsigned n = 0;
    const char* word = "cursor ";
    while (*word)
        text[n++] = *word++;
    unsigned row = cursor >> 8, column = cursor & 0xFF;
    if (row >= 10)
        text[n++] = (char)('0' + row / 10);
    text[n++] = (char)('0' + row % 10);
    text[n++] = ' ';
    if (column >= 10)
        text[n++] = (char)('0' + column / 10);
    text[n++] = (char)('0' + column % 10);
    text[n++] = '\r';
    text[n++] = '\n';
    write(file, text, n);
    for (unsigned y = 0; y < rows; y++) {
        uint16 cells[132];
        far_read(0xB800, (uint16)(y * columns * 2), cells, columns * 2);
        char out[134];
        unsigned length = 0;
        for (unsigned x = 0; x < columns; x++) {
            out[x] = (char)(cells[x] & 0xFF);
            if (out[x] != ' ' && out[x] != '\0')
                length = x + 1;
        }
        for (unsigned x = 0; x < length; x++) {
            if (out[x] == '\0')
                out[x] = ' ';
        }
        out[length++] = '\r';
        out[length++] = '\n';
        write(file, out, length);
    }
    call(0x3E00, file);
}

}  // namespace

int main()
{
    const char* tail;
    asm("movl $0x80, %0" : "=r"(tail));
    if ((uint8)tail[0] >= 5 && tail[2] == 'D' && tail[3] == 'U' && tail[4] == 'M' && tail[5] == 'P') {
        save_screen("FINAL.TXT");
        return 0;
    }
    bool timing = (uint8)tail[0] >= 5 && tail[2] == 'T' && tail[3] == 'I' && tail[4] == 'M' && tail[5] == 'E';
    IntRegs flag = call(0x3D00, 0, 0, (uint16)(unsigned)"TIMING.ON");
    if (!(flag.flags & 1)) {
        timing = true;
        call(0x3E00, flag.ax);
    }
    IntRegs plain_flag = call(0x3D00, 0, 0, (uint16)(unsigned)"PLAIN.ON");
    bool plain = !(plain_flag.flags & 1);
    if (plain)
        call(0x3E00, plain_flag.ax);
    uint32 first_write = 0;
    unsigned long lines = 0;
    IntRegs opened = call(0x3D00, 0, 0, (uint16)(unsigned)"LINES.TXT");
    if (opened.flags & 1)
        return 9;
    for (;;) {
        IntRegs got = call(0x3F00, opened.ax, sizeof buffer, (uint16)(unsigned)buffer);
        if ((got.flags & 1) || got.ax == 0)
            break;
        for (unsigned i = 0; i < got.ax; i++) {
            if (line_length < sizeof line)
                line[line_length++] = buffer[i];
            if (buffer[i] != '\n')
                continue;
            if (held_length && lines++ == 0)
                first_write = ticks();
            write_line(held, held_length);
            for (unsigned k = 0; k < line_length; k++)
                held[k] = line[k];
            held_length = line_length;
            line_length = 0;
        }
    }
    call(0x3E00, opened.ax);
    if (plain) {
        write_line(held, held_length);
        return 0;
    }
    if (timing) {
        write_line(held, held_length);
        uint32 elapsed = ticks() - first_write;
        char text[64];
        unsigned n = 0;
        auto put_number = [&](unsigned long v) {
            char digits[12];
            int d = 0;
            do
                digits[d++] = (char)('0' + v % 10);
            while (v /= 10);
            while (d)
                text[n++] = digits[--d];
        };
        for (const char* p = "lines "; *p; p++)
            text[n++] = *p;
        put_number(lines + 1);
        for (const char* p = " ticks "; *p; p++)
            text[n++] = *p;
        put_number(elapsed);
        text[n++] = '\r';
        text[n++] = '\n';
        IntRegs created = call(0x3C00, 0, 0, (uint16)(unsigned)"TIME.TXT");
        if (!(created.flags & 1)) {
            write(created.ax, text, n);
            call(0x3E00, created.ax);
        }
        return 0;
    }
    uint32 start = ticks();
    while (ticks() - start < 5) {
    }
    write_line(held, held_length);
    save_screen("SCREEN.TXT");
    return 0;
}

}  // namespace varno8
