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

namespace varno8::host {

namespace {

const char* name = "varno8";

// Terminal state; written before the handlers are installed, then only read
// by them.
struct termios saved_termios;
volatile sig_atomic_t termios_saved = 0;
volatile sig_atomic_t raw_active = 0;

bool input_is_terminal = false;
bool end_of_input = false;

// Keys read but not yet handed out (an escape sequence becomes two codes).
int pending[4];
int pending_count = 0;

const int KEY_ESC = 27;
// How long the rest of an escape sequence may take to follow its Esc.
const int ESCAPE_SEQUENCE_MS = 30;

void set_raw()
{
    struct termios raw = saved_termios;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);  // ISIG stays: Ctrl-C interrupts
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        raw_active = 1;
}

void restore_now()
{
    if (raw_active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        raw_active = 0;
    }
}

// Restores the terminal, then lets the signal do what it would have done.
void on_fatal_signal(int signal_number)
{
    int saved_errno = errno;
    restore_now();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

// Ctrl-Z: hand the terminal back while stopped, take it again on return.
void on_stop_signal(int)
{
    int saved_errno = errno;
    bool was_raw = raw_active;
    restore_now();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);
    // Continued.
    action.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &action, nullptr);
    if (was_raw)
        set_raw();
    errno = saved_errno;
}

void install(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Waits up to timeout_ms (-1: for ever) for one byte of input.
// Returns the byte, or -1 when none came or input has ended.
int read_byte(int timeout_ms)
{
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
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        end_of_input = true;  // end of file, or input that cannot be read
        return -1;
    }
}

// The PC keyboard's extended codes for the keys a terminal sends as
// escape sequences.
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

// After an Esc on a terminal: a lone Esc, or the start of a key's sequence.
void take_escape()
{
    int next = read_byte(ESCAPE_SEQUENCE_MS);
    if (next != '[' && next != 'O') {
        pending[pending_count++] = KEY_ESC;
        if (next >= 0)
            pending[pending_count++] = next;
        return;
    }
    int final_byte = next;
    // CSI: parameter and intermediate bytes, then a final byte 0x40..0x7E.
    for (int i = 0; i < 16; i++) {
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

void set_program_name(const char* program)
{
    name = program;
}

const char* program_name()
{
    return name;
}

void fail(int status, const char* format, ...)
{
    console_restore();
    std::fprintf(stderr, "%s: ", name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

void console_open()
{
    // Output errors come back from write; a closed pipe is handled there.
    install(SIGPIPE, SIG_IGN);
    // Let short sleeps end close to when they were asked to.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    input_is_terminal = isatty(STDIN_FILENO) == 1;
    if (input_is_terminal && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        termios_saved = 1;
        std::atexit(console_restore);
        install(SIGINT, on_fatal_signal);
        install(SIGTERM, on_fatal_signal);
        install(SIGHUP, on_fatal_signal);
        install(SIGQUIT, on_fatal_signal);
        install(SIGTSTP, on_stop_signal);
        set_raw();
    }
}

void console_restore()
{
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

void sleep_ms(unsigned ms)
{
    struct timespec target;
    clock_gettime(CLOCK_MONOTONIC, &target);
    target.tv_sec += ms / 1000;
    target.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (target.tv_nsec >= 1000000000L) {
        target.tv_sec++;
        target.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}

}  // namespace varno8::host
