// Formatted output: each printf reaches standard output whole and at once
// (one write per call), so no line waits in a buffer when the program is
// stopped or killed, and lines from a pipe or file come whole and in order.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "lib/platform.h"
#include "host.h"
#include "signals.h"

namespace varno8 {

namespace {

// Once a fatal signal is waiting, how long the rest of a line may take to
// get out before the program ends without it.
const int DEFERRED_SIGNAL_GRACE_MS = 100;

bool writable_soon(int fd)
{
    struct pollfd ready_fd = {fd, POLLOUT, 0};
    int ready;
    do
        ready = poll(&ready_fd, 1, DEFERRED_SIGNAL_GRACE_MS);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Writes all of text to fd: 0, or the errno of the write that failed.
// With a fatal signal waiting it gives up (0) once fd takes no more soon.
int write_whole(int fd, const char* text, size_t length)
{
    while (length > 0) {
        // A reader that stopped reading must not keep a signal from ending us.
        if (host::output_deferred_signal() && !writable_soon(fd))
            return 0;
        ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor shared with a program that made it
                // non-blocking: wait until it takes more.
                struct pollfd ready_fd = {fd, POLLOUT, 0};
                poll(&ready_fd, 1, -1);
                continue;
            }
            return errno;
        }
        text += written;
        length -= (size_t)written;
    }
    return 0;
}

}  // namespace

bool host::write_all(int fd, const char* data, size_t size)
{
    int error = write_whole(fd, data, size);
    if (error)
        errno = error;
    return error == 0;
}

void host::write_output(const char* text, size_t length)
{
    host::output_begin();
    int error = write_whole(STDOUT_FILENO, text, length);
    int signal_number = host::output_end();
    if (signal_number)
        host::die_of_signal(signal_number);
    if (error == EPIPE)
        host::die_of_signal(SIGPIPE);  // the reader went away (| head): end as a pipe writer does
    if (error)
        host::fail(host::EXIT_OUTPUT_FAILED, "cannot write standard output: %s", std::strerror(error));
}

int printf(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        host::fail(host::EXIT_OUTPUT_FAILED, "bad output format");
    if ((size_t)length < sizeof line) {
        host::write_output(line, (size_t)length);
        return length;
    }
    char* long_line = static_cast<char*>(std::malloc((size_t)length + 1));
    if (!long_line)
        host::fail(host::EXIT_OUTPUT_FAILED, "out of memory");
    va_start(args, format);
    std::vsnprintf(long_line, (size_t)length + 1, format, args);
    va_end(args);
    host::write_output(long_line, (size_t)length);
    std::free(long_line);
    return length;
}

void print_line(char* text, int length)
{
    text[length] = '\n';
    host::write_output(text, (size_t)length + 1);
}

}  // namespace varno8
