// V8DIAG.COM: the line test under MS-DOS. The switches come from the
// command tail in the PSP, DOS-style and in any case:
//   /PLUG:WIRING  what joins the connectors (loopback, pairs, open, S:R,...)
//   /JSON         the result as JSON
//   /?            the usage
// Errorlevel: 0 every check passed, 1 a fault found or no card, 2 bad usage,
// 130 stopped by Ctrl-C or Ctrl-Break.
#include "exerciser/exerciser.h"
#include "lib/platform.h"
#include "linetest/linetest.h"
#include "platform/dos/runtime.h"

namespace varno8 {

namespace {

const int EXIT_FAULT = DIAG_EXIT_FAULT;
const int EXIT_USAGE = DIAG_EXIT_USAGE;
// On a 25-row screen a page of the table and its prompt leave room for
// the lines around it (the command, or the boot disk's start and end lines
// and its prompt after faults).
const int SCREEN_PAGE_ROWS = 19;

const char USAGE[] =
    "usage: V8DIAG [/PLUG:WIRING] [/JSON]\n"
    "Tests each channel of the card: the UART (scratch, line status, FIFO,\n"
    "internal loopback data and modem lines), the plug or cable (data and\n"
    "handshake lines) and the true bit rate; then leaves the channels as\n"
    "VARNO8 programs them.\n"
    "  /PLUG:WIRING  loopback (the default), pairs, open, or a map S:R,...\n"
    "                of channels 1 to 8 such as 1:2,2:1\n"
    "  /JSON         the result as JSON\n"
    "Errorlevel: 0 every check passed, 1 a fault found or no card, 2 bad usage,\n"
    "130 stopped by Ctrl-C (once the channels are left as VARNO8 programs them).\n";

// A byte of the PSP (DS is the PSP's segment in a .COM program).
uint8 psp_byte(uint32 offset)
{
    uint8 value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(offset) : "memory");
    return value;
}

// The start of its lines on standard error.
const char PREFIX[] = "V8DIAG: ";

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// Does word start with the switch name (in any case)? *rest is what follows.
bool switch_is(const char* word, const char* name, const char** rest)
{
    while (*name) {
        if (upper(*word++) != *name++)
            return false;
    }
    *rest = word;
    return true;
}

}  // namespace

int main()
{
    // The command tail: its length at 80h, the text from 81h.
    char tail[128];
    unsigned length = psp_byte(0x80);
    if (length > 126)
        length = 126;
    for (unsigned i = 0; i < length; i++)
        tail[i] = (char)psp_byte(0x81 + i);
    tail[length] = 0;

    Wiring wiring = wiring_loopback();
    bool json = false;
    char* p = tail;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0 || *p == '\r')
            break;
        char* word = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r')
            p++;
        if (*p)
            *p++ = 0;
        const char* rest;
        if (switch_is(word, "/?", &rest) && *rest == 0) {
            printf("%s", USAGE);
            return 0;
        } else if (switch_is(word, "/JSON", &rest) && *rest == 0) {
            json = true;
        } else if (switch_is(word, "/PLUG:", &rest)) {
            if (!parse_wiring(rest, &wiring)) {
                dos::error_line(PREFIX, "bad /PLUG: give loopback, pairs, open or a map S:R,... such as 1:2,2:1");
                return EXIT_USAGE;
            }
        } else {
            dos::error_line(PREFIX, "unknown switch; the switches are /PLUG:WIRING, /JSON and /?");
            return EXIT_USAGE;
        }
    }

    // A Ctrl-C or Ctrl-Break typed during the test waits for its end, so
    // no channel is left in loopback or half programmed: DOS raises it at
    // the console status call after the test (the test itself makes no DOS
    // call), and the run ends there, with the card as VARNO8 programs it.
    // One typed later, while the result is printed, ends the run at once.
    static CardReport report;
    dos::hold_breaks(true);
    run_line_test(wiring, &report);
    kbhit();
    dos::hold_breaks(false);
    if (dos::break_noted()) {
        dos::error_line(PREFIX, "stopped by Ctrl-C; the channels are left as VARNO8 programs them");
        return dos::EXIT_BREAK;
    }
    if (report.card_status != 0) {
        printf("%s\n", NO_CARD_TEXT);
        return EXIT_FAULT;
    }
    char text[WIRING_TEXT_SIZE];
    wiring_text(wiring, text);
    if (json)
        print_line_test_json(report, text);
    else
        print_line_test(report, text, dos::output_is_screen() ? SCREEN_PAGE_ROWS : 0);
    return line_test_status(report);
}

}  // namespace varno8
