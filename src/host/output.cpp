// Formatted output: each printf reaches standard output whole and at once,
// so no line waits in a buffer when the program is stopped.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "../core/platform.h"
#include "host.h"

namespace varno8 {

namespace {

void write_all(const char* text, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(STDOUT_FILENO, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE) {
                // The reader went away (| head): end as a pipe writer does.
                host::console_restore();
                std::signal(SIGPIPE, SIG_DFL);
                std::raise(SIGPIPE);
            }
            host::fail(host::EXIT_OUTPUT_FAILED, "cannot write standard output: %s", std::strerror(errno));
        }
        text += written;
        length -= (size_t)written;
    }
}

}  // namespace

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
        write_all(line, (size_t)length);
        return length;
    }
    char* long_line = static_cast<char*>(std::malloc((size_t)length + 1));
    if (!long_line)
        host::fail(host::EXIT_OUTPUT_FAILED, "out of memory");
    va_start(args, format);
    std::vsnprintf(long_line, (size_t)length + 1, format, args);
    va_end(args);
    write_all(long_line, (size_t)length);
    std::free(long_line);
    return length;
}

}  // namespace varno8
