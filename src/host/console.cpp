#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "host.h"
#include "signals.h"

namespace varno8::host {

namespace {

const char* name = "varno8";

// Terminal state, shared with the signal handlers. saved_termios is only
// written with the handlers that read it unable to run in between (before
// they are installed, or from the SIGCONT handler while the terminal is
// not raw).
struct termios saved_termios;
volatile sig_atomic_t raw_wanted = 0;  // raw keys taken and not yet given back for good
volatile sig_atomic_t raw_active = 0;  // the terminal is in raw mode now

// A line is being written; a fatal signal waits for it.
volatile sig_atomic_t output_busy = 0;
volatile sig_atomic_t deferred_signal = 0;

bool input_is_terminal = false;
bool end_of_input = false;

// A byte read ahead and given back (the second of two quick Escs).
int unread_byte = -1;
// Keys read but not yet handed out (an escape sequence becomes two codes).
int pending[2];
int pending_count = 0;

const int KEY_ESC = 27;
// How long the rest of an escape sequence may take to follow its Esc.
const int ESCAPE_SEQUENCE_MS = 30;
// Longest escape sequence taken apart; the rest would come as keys.
const int ESCAPE_SEQUENCE_MAX = 16;

const int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void set_raw()
{
    struct termios raw = saved_termios;
    // ISIG stays, so Ctrl-C, Ctrl-\ and Ctrl-Z still act. The keys come as
    // a PC's keyboard gives them: Ctrl-S and Ctrl-Q are keys instead of
    // freezing the output, and Enter is 13.
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Marked first: a signal between the two still puts the terminal back.
    raw_active = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        raw_active = 0;
}

void restore_now()
{
    if (raw_active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        raw_active = 0;
    }
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The handlers touch the same terminal state; let none cut into another.
    for (int fatal : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, fatal);
    sigaction(signal_number, &action, nullptr);
}

// Installs handler unless the parent chose to ignore the signal (nohup, a
// background job of a script).
void install(int signal_number, void (*handler)(int))
{
    struct sigaction old = {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler != SIG_IGN)
        set_handler(signal_number, handler);
}

void set_default_and_raise(int signal_number)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
}

void on_fatal_signal(int signal_number)
{
    if (output_busy) {
        // The line being written ends first; the output raises it then.
        deferred_signal = signal_number;
        return;
    }
    restore_now();
    set_default_and_raise(signal_number);
}

// Ctrl-Z: hand the terminal back while stopped. SIGCONT takes it again.
void on_stop_signal(int)
{
    int saved_errno = errno;
    restore_now();
    set_default_and_raise(SIGTSTP);
    // Continued (or the stop was discarded, as in an orphaned group).
    set_handler(SIGTSTP, on_stop_signal);
    errno = saved_errno;
}

void on_continue(int)
{
    int saved_errno = errno;
    if (raw_wanted) {
        // The shell may have changed the settings while we were stopped:
        // those are what the terminal goes back to at the end.
        if (!raw_active)
            tcgetattr(STDIN_FILENO, &saved_termios);
        set_raw();
    }
    errno = saved_errno;
}


// Waits up to timeout_ms (-1: for ever) for one byte of input.
// Returns the byte, or -1 when none came or input has ended.
int read_byte(int timeout_ms)
{
    if (unread_byte >= 0) {
        int byte = unread_byte;
        unread_byte = -1;
        return byte;
    }
    if (end_of_input)
        return -1;
    for (;;) {
        struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        unsigned char byte;
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        end_of_input = true;  // end of file, or input that cannot be read
        return -1;
    }
}

// The PC keyboard's extended codes for the keys a terminal sends as
// escape sequences; other sequences pass their final byte on.
int extended_code(int final_byte)
{
    switch (final_byte) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    default: return final_byte;
    }
}

// After an Esc on a terminal: a lone Esc, Alt with a key, or the start of
// a key's escape sequence.
void take_escape()
{
    int next = read_byte(ESCAPE_SEQUENCE_MS);
    if (next < 0) {
        pending[pending_count++] = KEY_ESC;
        return;
    }
    if (next == KEY_ESC) {
        // Two Escs: the first is a key of its own.
        pending[pending_count++] = KEY_ESC;
        unread_byte = next;
        return;
    }
    if (next != '[' && next != 'O') {
        pending[pending_count++] = 0;
        pending[pending_count++] = next;
        return;
    }
    int final_byte = next;
    // SS3 (Esc O x) has one byte more; CSI (Esc [ ...) runs to a final
    // byte in 0x40..0x7E.
    for (int i = 0; i < ESCAPE_SEQUENCE_MAX; i++) {
        int byte = read_byte(ESCAPE_SEQUENCE_MS);
        if (byte < 0)
            break;
        final_byte = byte;
        if (next == 'O' || (byte >= 0x40 && byte <= 0x7E))
            break;
    }
    pending[pending_count++] = 0;
    pending[pending_count++] = extended_code(final_byte);
}

bool fill(int timeout_ms)
{
    if (pending_count > 0)
        return true;
    int byte = read_byte(timeout_ms);
    if (byte < 0)
        return false;
    if (byte == KEY_ESC && input_is_terminal)
        take_escape();
    else
        pending[pending_count++] = byte;
    return true;
}

int take()
{
    int key = pending[0];
    for (int i = 1; i < pending_count; i++)
        pending[i - 1] = pending[i];
    pending_count--;
    return key;
}

}  // namespace

void output_begin()
{
    output_busy = 1;
}

int output_end()
{
    output_busy = 0;
    return deferred_signal;
}

int output_deferred_signal()
{
    return deferred_signal;
}

void die_of_signal(int signal_number)
{
    raw_wanted = 0;
    restore_now();
    set_default_and_raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal could not end us
}

void set_program_name(const char* program)
{
    name = program;
}

const char* program_name()
{
    return name;
}

namespace {

void print_message(const char* format, va_list args)
{
    std::fprintf(stderr, "%s: ", name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void fail(int status, const char* format, ...)
{
    console_restore();
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
    std::exit(status);
}

void note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
}

void console_open(bool take_keys)
{
    // Output errors come back from write; a closed pipe is handled there.
    signal(SIGPIPE, SIG_IGN);
    // Let short sleeps end close to when they were asked to.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (int fatal : FATAL_SIGNALS)
        install(fatal, on_fatal_signal);

    input_is_terminal = isatty(STDIN_FILENO) == 1;
    if (take_keys && input_is_terminal && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        raw_wanted = 1;
        std::atexit(console_restore);
        install(SIGTSTP, on_stop_signal);
        install(SIGCONT, on_continue);
        set_raw();
    }
}

void console_restore()
{
    raw_wanted = 0;
    restore_now();
}

int console_kbhit()
{
    return fill(0) ? 1 : 0;
}

int console_getch()
{
    if (!fill(-1))
        return KEY_ESC;
    return take();
}

long long monotonic_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

namespace {

// The host wakes a sleeper some tens of microseconds late, which over
// txc's thousand waits would stretch its one-second time-out. So sleep
// until a little before the end, learning how early from how late the
// wake-ups come, and spin the rest on the clock.
long long wake_early_ns = 50000;
const long long WAKE_EARLY_MIN_NS = 10000;
const long long WAKE_EARLY_MAX_NS = 200000;

}  // namespace

void sleep_ms(unsigned ms)
{
    long long target = monotonic_ns() + (long long)ms * 1000000LL;
    long long wake = target - wake_early_ns;
    struct timespec at = {(time_t)(wake / 1000000000LL), (long)(wake % 1000000000LL)};
    if (wake > monotonic_ns()) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        long long late = monotonic_ns() - wake;
        // Aim at twice the usual lateness, smoothed over the last few waits.
        long long aim = 2 * late;
        aim = aim < WAKE_EARLY_MIN_NS ? WAKE_EARLY_MIN_NS : aim > WAKE_EARLY_MAX_NS ? WAKE_EARLY_MAX_NS : aim;
        wake_early_ns = (7 * wake_early_ns + aim) / 8;
    }
    while (monotonic_ns() < target) {
    }
}

}  // namespace varno8::host
