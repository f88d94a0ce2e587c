// varno8-check: reads the exerciser's output from a file or standard input
// and gives each channel's verdict at the end of input. Reading a pipe or
// terminal it stamps each piece with its arrival time and, with standard
// error on a terminal, keeps a live table there; nothing goes to standard
// output until the verdict. Warnings about lines it does not know go to
// standard error as they are read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "checker.h"
#include "live_view.h"
#include "report.h"
#include "wiring.h"

#ifndef VARNO8_VERSION
#define VARNO8_VERSION ""
#endif

namespace {

using namespace varno8::check;

const int EXIT_PASS = 0;
const int EXIT_FAIL = 1;
const int EXIT_TROUBLE = 2;  // bad usage, unreadable input, unwritable output
const int EXIT_TOO_SHORT = 3;  // too few letters came back to judge the run

const Nanos REDRAW = SECOND / 4;
const size_t READ_SIZE = 256 * 1024;

const char USAGE[] =
    "usage: varno8-check [--plug WIRING] [--in-flight N] [--json] [--live | --no-live] [FILE]\n"
    "       varno8-check --help | --version\n"
    "Checks the exerciser's Tx and Rx lines from FILE, or standard input when FILE\n"
    "is absent or -, and says per channel whether every character came back, and\n"
    "what is wrong with those that did not.\n"
    "  --plug WIRING  where each channel's characters arrive (default loopback):\n"
    "                 loopback, pairs (1<->2, 3<->4, 5<->6, 7<->8), open (nothing\n"
    "                 connected), auto (found from the data), or a map such as\n"
    "                 1:2,2:1,3:3 (sender:receiver, channels 1 to 8; senders left\n"
    "                 out are connected nowhere); names in any case\n"
    "  --in-flight N  characters that can be on their way per channel at once,\n"
    "                 1 to 384 (default 384); one followed by N more of its\n"
    "                 channel's without arriving is lost\n"
    "  --json         the verdict as JSON\n"
    "  --live         keep a live table on standard error while reading\n"
    "  --no-live      never; by default the table shows when reading a pipe or a\n"
    "                 terminal with standard error on a terminal, without --json\n"
    "  --help         this text; --version: the version\n"
    "Exit status: 0 pass, 1 fail, 2 bad usage, unreadable input or unwritable output,\n"
    "3 too short to judge (too few characters came back).\n";

const char OPTIONS[] = "the options are --plug, --in-flight, --json, --live, --no-live, --help and --version";

int usage_error(const std::string& message)
{
    fprintf(stderr, "varno8-check: %s\n", message.c_str());
    return EXIT_TROUBLE;
}

bool parse_in_flight(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int v = atoi(text.c_str());
    if (v < 1 || v > MAX_IN_FLIGHT)
        return false;
    *value = v;
    return true;
}

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

Nanos monotonic_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (Nanos)ts.tv_sec * SECOND + ts.tv_nsec;
}

// A regular file is mapped a window at a time rather than copied in by
// read(): the page cache is read where it lies, and memory stays at one
// window. A file cut short while it is read would fault (SIGBUS) on the
// pages it lost; that ends the reading with an error instead.
const size_t MAP_WINDOW = 4 << 20;
sigjmp_buf lost_pages;

void on_lost_pages(int)
{
    siglongjmp(lost_pages, 1);
}

// Feeds fd from *done, its offset now, to `size`; returns false when the
// file shrank. *done is how far it got (it stops early, without error,
// when a window cannot be mapped: the caller reads on from there).
bool feed_mapped(int fd, off_t size, Checker* checker, off_t* done)
{
    const off_t page = sysconf(_SC_PAGESIZE);
    struct sigaction catch_bus = {}, before;
    catch_bus.sa_handler = on_lost_pages;
    sigaction(SIGBUS, &catch_bus, &before);
    bool whole = true;
    if (sigsetjmp(lost_pages, 1) == 0) {
        while (*done < size) {
            off_t from = *done / page * page;  // windows start on a page
            size_t skip = (size_t)(*done - from);
            size_t length = size - from < (off_t)MAP_WINDOW ? (size_t)(size - from) : MAP_WINDOW;
            void* window = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, from);
            if (window == MAP_FAILED)
                break;
            madvise(window, length, MADV_SEQUENTIAL);
            checker->feed(static_cast<const char*>(window) + skip, length - skip);
            munmap(window, length);
            *done = from + (off_t)length;
        }
    } else {
        whole = false;
    }
    sigaction(SIGBUS, &before, nullptr);
    return whole;
}

// A tick of the live table's clock: it only breaks into a waiting read.
void on_tick(int) {}

void start_ticks()
{
    struct sigaction tick = {};
    tick.sa_handler = on_tick;  // without SA_RESTART, so read() returns
    sigaction(SIGALRM, &tick, nullptr);
    struct itimerval every = {{0, (suseconds_t)(REDRAW / 1000)}, {0, (suseconds_t)(REDRAW / 1000)}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

void stop_ticks()
{
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

// The live table on standard error, redrawn in place.
struct LiveScreen {
    explicit LiveScreen(Nanos start) : view(start) {}

    void draw(const Checker& checker, Nanos now)
    {
        std::vector<std::string> rows = view.frame(checker.live(), now);
        std::string out = drawn ? "\x1b[" + std::to_string(LiveView::ROWS) + "F" : "";
        for (const std::string& row : rows)
            out += row + "\x1b[K\n";
        write_all(STDERR_FILENO, out);
        drawn = true;
        last_draw = now;
    }
    // Takes the table off the screen, so a warning can go where it was.
    void erase()
    {
        if (drawn)
            write_all(STDERR_FILENO, "\x1b[" + std::to_string(LiveView::ROWS) + "F\x1b[J");
        drawn = false;
    }

    LiveView view;
    bool drawn = false;
    Nanos last_draw = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string plug = "loopback";
    int in_flight = DEFAULT_IN_FLIGHT;
    bool json = false;
    int live_choice = -1;  // -1: decide from the input and standard error
    std::string file;
    bool have_file = false, options_done = false;

    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        auto is_option = [&](const std::string& name) {
            return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
        };
        auto option_value = [&](const std::string& name) {
            if (arg == name) {
                if (i + 1 >= argc)
                    return false;
                value = argv[++i];
                return true;
            }
            value = arg.substr(name.size() + 1);
            return true;
        };
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            if (have_file)
                return usage_error("more than one input file ('" + file + "', then '" + arg +
                                   "'); give one FILE, or none to read standard input");
            file = arg;
            have_file = true;
        } else if (arg == "-h" || arg == "--help") {
            fputs(USAGE, stdout);
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_TROUBLE;
        } else if (arg == "--version") {
            printf("varno8-check %s\n", *VARNO8_VERSION ? VARNO8_VERSION : "(unversioned build)");
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_TROUBLE;
        } else if (arg == "--") {
            options_done = true;
        } else if (is_option("--plug")) {
            if (!option_value("--plug"))
                return usage_error(std::string("--plug needs a value: give ") + WIRING_FORMS);
            plug = value;
        } else if (is_option("--in-flight")) {
            if (!option_value("--in-flight"))
                return usage_error("--in-flight needs a value: give a number 1 to " + std::to_string(MAX_IN_FLIGHT));
            if (!parse_in_flight(value, &in_flight))
                return usage_error("bad --in-flight '" + value + "': give a number 1 to " +
                                   std::to_string(MAX_IN_FLIGHT));
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--live") {
            live_choice = 1;
        } else if (arg == "--no-live") {
            live_choice = 0;
        } else {
            return usage_error("unknown option '" + arg + "'; " + OPTIONS);
        }
    }

    Wiring wiring;
    std::string error;
    if (!parse_wiring(plug, &wiring, &error))
        return usage_error(error);

    int fd = STDIN_FILENO;
    std::string input_name = "standard input";
    if (have_file && file != "-") {
        input_name = file;
        fd = open(file.c_str(), O_RDONLY);
        if (fd < 0) {
            fprintf(stderr, "varno8-check: %s: %s\n", file.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
    }
    struct stat input_status;
    bool regular = fstat(fd, &input_status) == 0 && S_ISREG(input_status.st_mode);
    bool pipe_or_terminal = !regular && (S_ISFIFO(input_status.st_mode) || isatty(fd));
    // Live from a pipe, Ctrl-C is meant for the exerciser: it ends, the pipe
    // ends, and the verdict still comes.
    if (fd == STDIN_FILENO && S_ISFIFO(input_status.st_mode))
        signal(SIGINT, SIG_IGN);
    bool live = live_choice >= 0 ? live_choice == 1 : pipe_or_terminal && !json && isatty(STDERR_FILENO);
    // A file has no times; anything else arrives as it is written.
    bool timed = !regular;

    LiveScreen screen(monotonic_now());
    Checker checker(wiring, in_flight, [&](uint64_t line, const std::string& message) {
        if (live)
            screen.erase();
        write_all(STDERR_FILENO, "varno8-check: warning: line " + std::to_string(line) + ": " + message + "\n");
    });
    if (regular) {
        off_t done = lseek(fd, 0, SEEK_CUR);  // standard input may be part read
        if (done < 0)
            done = 0;
        if (!feed_mapped(fd, input_status.st_size, &checker, &done)) {
            fprintf(stderr, "varno8-check: %s: read error: the file shrank while it was read\n", input_name.c_str());
            return EXIT_TROUBLE;
        }
        if (lseek(fd, done, SEEK_SET) != done) {
            fprintf(stderr, "varno8-check: %s: read error: %s\n", input_name.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
    }
    // read() hands over whatever a pipe holds, so a live run is checked as
    // its lines arrive; a file is read on past what was mapped, should it
    // have grown. A directory fails here, with EISDIR. With the live table
    // a timer breaks into a read that waits, so the table is redrawn while
    // no lines come, and costs nothing while they do.
    if (live)
        start_ticks();
    std::vector<char> buffer(READ_SIZE);
    for (;;) {
        if (live && monotonic_now() - screen.last_draw >= REDRAW)
            screen.draw(checker, monotonic_now());
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {  // a non-blocking input: wait for it
            struct pollfd ready = {fd, POLLIN, 0};
            poll(&ready, 1, live ? (int)(REDRAW / 1000000) : -1);
            continue;
        }
        if (n < 0) {
            int error = errno;
            if (live)
                stop_ticks();
            fprintf(stderr, "varno8-check: %s: read error: %s\n", input_name.c_str(), strerror(error));
            return EXIT_TROUBLE;
        }
        if (n == 0)
            break;
        checker.feed(buffer.data(), (size_t)n, timed ? monotonic_now() : NO_TIME);
    }
    if (live)
        stop_ticks();
    if (fd != STDIN_FILENO)
        close(fd);
    checker.finish(timed ? monotonic_now() : NO_TIME);
    if (live)
        screen.draw(checker, monotonic_now());

    if (!write_all(STDOUT_FILENO, json ? json_report(checker) : text_report(checker))) {
        fprintf(stderr, "varno8-check: standard output could not be written\n");
        return EXIT_TROUBLE;
    }
    if (checker.result().too_short())
        return EXIT_TOO_SHORT;
    return checker.result().passed() ? EXIT_PASS : EXIT_FAIL;
}
