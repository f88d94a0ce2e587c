// V8CHECK.COM's command line and the check of a saved log.
//
//   V8CHECK [/PLUG:WIRING] FILE     checks a saved log
//   V8CHECK /RUN [/PLUG:WIRING]     runs VARNO8.COM and checks it live
//   V8CHECK /?                      help
//
// Errorlevels as varno8-check's exit statuses: 0 PASS, 1 FAIL, 2 bad usage
// or a file that cannot be read, 3 too short to judge; /RUN passes on
// VARNO8.COM's own failure (1 no card, 3 output lost, 130 Ctrl-C).
#include "v8check.h"

#include "checker/words.h"
#include "wiring/wiring.h"
#include "dos_calls.h"
#include "verdict_text.h"

namespace varno8 {
namespace v8check {

namespace {

using namespace checkcore;

const char HELP[] =
    "V8CHECK file: checks a log of VARNO8 > file; V8CHECK /RUN: runs VARNO8.COM\n"
    "with each channel's state below its lines. /PLUG:PAIRS, OPEN or 1:2,2:1\n"
    "(sender:receiver) if not loopback. Errorlevel 0 PASS, 1 FAIL, 2 bad usage,\n"
    "3 too short; with /RUN VARNO8's own failure is passed on.\n";

const char USAGE[] = "usage: V8CHECK [/PLUG:wiring] file | V8CHECK /RUN [/PLUG:wiring] | V8CHECK /?";

// Read in pieces: memory stays the same for a log of any size. The piece
// is small and on the stack, whose 4 KiB the core's end of a run and its
// live view use 3.5 KiB of (CMakeLists.txt), and the whole program must
// stay in 64 KiB.
const uint16 READ_SIZE = 256;

Check check;

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

bool same_word(const char* text, unsigned length, const char* word)
{
    unsigned i = 0;
    for (; i < length && word[i]; i++) {
        if (upper(text[i]) != word[i])
            return false;
    }
    return i == length && word[i] == '\0';
}

[[noreturn]] void bad_usage(const char* fmt, const char* text, unsigned length)
{
    char word[80];
    unsigned n = length < sizeof word - 1 ? length : sizeof word - 1;
    unsigned i = 0;
    for (; i < n && text[i]; i++)
        word[i] = text[i];
    word[i] = '\0';
    error_line(fmt, word);
    error_line("%s", USAGE);
    exit_program(EXIT_TROUBLE);
}

void on_run_ended(void* context, const RunResult* run)
{
    Check* c = static_cast<Check*>(context);
    // A log with several runs gives each its own report, numbered: a run
    // that ends before the input does has another after it.
    u32 number = c->seen.runs + 1;
    bool several = number > 1 || !c->finishing;
    print_run(c->report_handle, *run, several ? number : 0, &c->seen);
}

void on_unrecognised(void* context, u32 line, UnrecognisedWhy why)
{
    Check* c = static_cast<Check*>(context);
    if (c->live)
        return;
    c->unrecognised_shown++;
    print_to(c->report_handle, "line %u: %s\n", line, unrecognised_said(why));
}

__attribute__((noinline)) int check_file(const char* path)
{
    char read_buffer[READ_SIZE];
    uint16 handle;
    uint16 error = file_open(path, &handle);
    if (error) {
        error_line("cannot open %s: %s", path, dos_error_text(error));
        return EXIT_TROUBLE;
    }
    for (;;) {
        uint16 got = 0;
        error = file_read(handle, read_buffer, READ_SIZE, &got);
        if (error) {
            file_close(handle);
            error_line("cannot read %s: %s", path, dos_error_text(error));
            return EXIT_TROUBLE;
        }
        if (got == 0)
            break;
        engine_feed(&check.engine, read_buffer, got, NO_TIME);
    }
    file_close(handle);
    return check_finish(&check, NO_TIME);
}

}  // namespace

bool check_start(Check* c, const Wiring& wiring, uint16 report_handle, bool live)
{
    Options options;
    options.wiring = wiring;
    options.automatic = false;  // finding it takes all 64 lanes: more than DOS has
    options.band = BAND_MAX;
    options.band_given = false;  // 384 is all V8CHECK follows: deeper is said so
    c->seen.runs = c->seen.too_short = c->seen.failed = 0;
    c->seen.failure_lines = c->seen.short_lines = c->seen.note_lines = 0;
    c->unrecognised_shown = 0;
    c->report_handle = report_handle;
    c->live = live;
    c->finishing = false;
    for (int i = 0; i < LANES_GIVEN; i++)
        lane_attach(&c->lanes[i], c->lane_memory[i], sizeof c->lane_memory[i], BAND_MAX);
    return engine_init(&c->engine, options, c->lanes, LANES_GIVEN, on_run_ended, on_unrecognised, c);
}

int check_finish(Check* c, Nanos arrival)
{
    c->finishing = true;
    engine_finish(&c->engine, arrival);
    Verdict verdict = engine_verdict(&c->engine);
    print_verdict(c->report_handle, verdict, c->seen);
    return verdict == VERDICT_PASS ? EXIT_PASS : verdict == VERDICT_TOO_SHORT ? EXIT_TOO_SHORT : EXIT_FAIL;
}

}  // namespace v8check

// The command tail at PSP:80h, copied into the data segment (the PSP is
// the code segment's): switches starting with '/', one file name.
namespace {
char command_tail[128];
}

int main()
{
    using namespace v8check;
    for (unsigned i = 0; i < sizeof command_tail; i++)
        command_tail[i] = (char)dos::psp_byte((uint16)(0x80 + i));
    const char* tail = command_tail;
    unsigned length = (uint8)tail[0];
    if (length > 126)
        length = 126;
    char* text = const_cast<char*>(tail) + 1;

    Wiring wiring = wiring_loopback();
    bool run = false;
    // The file's name, ended in place in the command tail (which is ours).
    char* path = nullptr;
    unsigned at = 0;
    while (at < length) {
        if (text[at] == ' ' || text[at] == '\t') {
            at++;
            continue;
        }
        unsigned start = at;
        // A switch ends at the next blank or '/' ("V8CHECK/RUN/PLUG:PAIRS").
        at++;
        while (at < length && text[at] != ' ' && text[at] != '\t' && text[at] != '/' && text[at] != '\r')
            at++;
        const char* word = text + start;
        unsigned size = at - start;
        if (word[0] != '/') {
            while (at < length && text[at] != ' ' && text[at] != '\t' && text[at] != '\r')
                at++;
            size = at - start;
            if (path)
                bad_usage("more than one file: %s", word, size);
            path = const_cast<char*>(word);
            if (at < length)
                at++;  // the blank (or CR) after the name becomes its end
            path[size] = '\0';
            continue;
        }
        if (same_word(word, size, "/?")) {
            print_to(STANDARD_OUTPUT, "%s", HELP);
            return EXIT_PASS;
        }
        if (same_word(word, size, "/RUN")) {
            run = true;
        } else if (size > 6 && same_word(word, 6, "/PLUG:")) {
            if (same_word(word + 6, size - 6, "AUTO"))
                bad_usage("%s: finding the wiring takes more memory than a DOS program has; "
                          "check the log with varno8-check --plug auto",
                          word, size);
            // Not NUL-ended in the command tail: the text of its length.
            if (!parse_wiring_text(word + 6, size - 6, &wiring, nullptr))
                bad_usage("bad wiring %s: give LOOPBACK, PAIRS, OPEN or a map such as 1:2,2:1", word + 6,
                          size - 6);
        } else {
            bad_usage("unknown switch %s", word, size);
        }
    }
    if (run && path)
        bad_usage("/RUN checks VARNO8.COM as it runs, not a file: %s", path, 126);
    if (!run && !path) {
        error_line("no file given");
        error_line("%s", USAGE);
        return EXIT_TROUBLE;
    }
    if (!check_start(&check, wiring, STANDARD_OUTPUT, run)) {
        error_line("the check core refused the setup");
        return EXIT_TROUBLE;
    }
    return run ? run_live(&check) : check_file(path);
}

}  // namespace varno8
