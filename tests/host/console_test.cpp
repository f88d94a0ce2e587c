// The host console in-process: how bytes on a terminal or a pipe become
// key codes, and the lower bound of the millisecond sleep. Each case runs
// in a forked child, since the console takes over the process's stdin.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

// In a child whose stdin is input_fd: opens the console, then reports
// `reads` results of console_getch and after each one console_kbhit, as
// ints on a pipe. Returns them; the parent side gives the bytes with feed.
std::vector<int> keys_from(int input_fd, int reads, const std::function<void()>& feed)
{
    int results[2];
    if (pipe(results) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(input_fd, STDIN_FILENO);
        // Only the parent may hold the input's writing end, or it never ends.
        for (int fd = 3; fd < 1024; fd++)
            if (fd != results[1])
                close(fd);
        varno8::host::console_open();
        for (int i = 0; i < reads; i++) {
            int pair[2];
            pair[0] = varno8::host::console_getch();
            pair[1] = varno8::host::console_kbhit();
            if (write(results[1], pair, sizeof pair) != (ssize_t)sizeof pair)
                _exit(2);
        }
        varno8::host::console_restore();
        _exit(0);
    }
    close(results[1]);
    feed();
    std::vector<int> got;
    for (;;) {
        struct pollfd fd = {results[0], POLLIN, 0};
        if (poll(&fd, 1, 3000) <= 0)
            break;
        int pair[2];
        if (read(results[0], pair, sizeof pair) != (ssize_t)sizeof pair)
            break;
        got.push_back(pair[0]);
        got.push_back(pair[1]);
    }
    close(results[0]);
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    return got;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;  // what console_getch gives, in order
};

// Interleaves the codes with the kbhit answers the child reports after
// each: 1 while more codes of the same key (or bytes) wait, 0 at the end.
std::vector<int> with_kbhit(const std::vector<int>& codes)
{
    std::vector<int> expected;
    for (size_t i = 0; i < codes.size(); i++) {
        expected.push_back(codes[i]);
        expected.push_back(i + 1 < codes.size() ? 1 : 0);
    }
    return expected;
}

TEST(TerminalKeys, BytesBecomeKeyCodes)
{
    const KeyCase cases[] = {
        {"letter", "a", {'a'}},
        {"lone Esc", "\x1b", {27}},
        {"two Escs", "\x1b\x1b", {27, 27}},
        {"Esc then an arrow", "\x1b\x1b[A", {27, 0, 72}},
        {"up", "\x1b[A", {0, 72}},
        {"down", "\x1b[B", {0, 80}},
        {"right", "\x1b[C", {0, 77}},
        {"left", "\x1b[D", {0, 75}},
        {"home", "\x1b[H", {0, 71}},
        {"end", "\x1b[F", {0, 79}},
        {"F1 (SS3)", "\x1bOP", {0, 59}},
        {"F4 (SS3)", "\x1bOS", {0, 62}},
        {"Ctrl-up", "\x1b[1;5A", {0, 72}},
        {"F5", "\x1b[15~", {0, '~'}},
        {"Alt-x", "\x1bx", {0, 'x'}},
        {"an arrow then a letter", "\x1b[Ab", {0, 72, 'b'}},
        {"Enter as on a PC", "\r", {13}},
        {"Ctrl-S is a key", "\x13", {19}},
        {"backspace", "\x7f", {127}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<int> got = keys_from(slave, (int)c.codes.size(), [&] {
            // Once the child has gone raw, type the key in one go.
            bool raw = false;
            for (int i = 0; i < 3000 && !raw; i++) {
                struct termios t;
                tcgetattr(slave, &t);
                raw = !(t.c_lflag & ICANON);
                if (!raw)
                    usleep(1000);
            }
            ASSERT_TRUE(raw) << "the child never took the terminal raw";
            ASSERT_EQ(write(master, c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
        });
        EXPECT_EQ(got, with_kbhit(c.codes));
        // Nothing was echoed back to the terminal.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char echo[64];
        EXPECT_LE(read(master, echo, sizeof echo), 0);
        close(master);
        close(slave);
    }
}

TEST(PipedKeys, EveryByteIsAKeyAndEndOfInputAnswersEscAtOnce)
{
    const KeyCase cases[] = {
        {"letters", "ab", {'a', 'b'}},
        {"escape bytes are not taken apart", "\x1b[A", {27, '[', 'A'}},
        {"a zero byte", std::string("\0x", 2), {0, 'x'}},
        {"after the end, Esc for ever", "z", {'z', 27, 27, 27}},
        {"empty input", "", {27, 27}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        std::vector<int> got = keys_from(input[0], (int)c.codes.size(), [&] {
            ASSERT_EQ(write(input[1], c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
            close(input[1]);
        });
        close(input[0]);
        // Once the bytes run out no key is waiting, and getch does not wait.
        std::vector<int> expected;
        for (size_t i = 0; i < c.codes.size(); i++) {
            expected.push_back(c.codes[i]);
            expected.push_back(i + 1 < c.bytes.size() ? 1 : 0);
        }
        EXPECT_EQ(got, expected);
    }
}

long long monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

TEST(Sleep, NeverShorterThanAsked)
{
    for (unsigned ms : {1u, 2u, 7u, 25u}) {
        for (int i = 0; i < 50; i++) {
            long long start = monotonic_ns();
            varno8::host::sleep_ms(ms);
            long long took = monotonic_ns() - start;
            ASSERT_GE(took, (long long)ms * 1000000) << ms << " ms, round " << i;
        }
    }
}

}  // namespace
