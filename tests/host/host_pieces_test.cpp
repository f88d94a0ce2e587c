// The host's pieces for a program's own terminal and signals, in-process:
// the line echo's visible forms, the status area's rows on a pseudo-
// terminal of a known size, the ending signals read from their signalfd
// (in forked children, since the signal mask is the process's), and the
// whole-write on a descriptor left non-blocking.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/line_echo.h"
#include "host/signals.h"
#include "host/status_area.h"

namespace {

using varno8::host::EndingSignals;
using varno8::host::LineEcho;
using varno8::host::StatusArea;

TEST(LineEcho, ShowsWholeLinesAsCatVDoes)
{
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string shown, rest;
    };
    const std::string long_line(2000, 'a');
    const Case cases[] = {
        {"a plain line", {"Tx 1 ABC\n"}, "Tx 1 ABC\n", ""},
        {"CR before LF dropped", {"abc\r\n"}, "abc\n", ""},
        {"CR within a line shown", {"x\ry\n"}, "x^My\n", ""},
        {"CR and LF in two pieces", {"abc\r", "\n"}, "abc\n", ""},
        {"control characters", {std::string("\x01\x1b[2J\x7f\n", 7)}, "^A^[[2J^?\n", ""},
        {"NUL", {std::string("a\0b\n", 4)}, "a^@b\n", ""},
        {"bytes from 0x80", {"\x80\xff\x9b\xc1\n"}, "M-^@M-^?M-^[M-A\n", ""},
        {"a line across pieces", {"ab", "c\nde", "f"}, "abc\n", "def\n"},
        {"empty lines", {"\n\n"}, "\n\n", ""},
        {"an overlong line cut", {long_line + "\n"}, std::string(1024, 'a') + "\n", ""},
        {"an unfinished control", {"\x07"}, "", "^G\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineEcho echo;
        std::string shown;
        for (const std::string& piece : c.pieces)
            shown += echo.take(piece.data(), piece.size());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(echo.rest(), c.rest);
        EXPECT_EQ(echo.rest(), "") << "the rest is given once";
    }
}

// A pseudo-terminal of a set size; what is written to its terminal end is
// read back on the other.
struct Terminal {
    int master = -1, slave = -1;

    Terminal(int columns, int rows)
    {
        struct winsize size = {};
        size.ws_col = (unsigned short)columns;
        size.ws_row = (unsigned short)rows;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            ADD_FAILURE() << "openpty: " << strerror(errno);
    }
    ~Terminal()
    {
        close(master);
        close(slave);
    }
    void resize(int columns, int rows)
    {
        struct winsize size = {};
        size.ws_col = (unsigned short)columns;
        size.ws_row = (unsigned short)rows;
        ioctl(slave, TIOCSWINSZ, &size);
    }
    // Everything written so far.
    std::string written()
    {
        std::string out;
        char buffer[4096];
        for (;;) {
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 200) <= 0)
                break;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, (size_t)n);
        }
        return out;
    }
};

TEST(StatusArea, KeepsItsRowsBelowTheRegionCutToTheWidth)
{
    Terminal terminal(40, 10);
    StatusArea area(terminal.slave);
    EXPECT_FALSE(area.shown());
    EXPECT_EQ(area.row_width(), 39u);
    const std::string wide(60, 'w');
    area.draw({"row one", wide});
    EXPECT_TRUE(area.shown());
    // Room made (two index-downs and back up two), the region above the
    // two rows, then the rows at lines 9 and 10, cut to 39 columns.
    EXPECT_EQ(terminal.written(), "\x1b" "D\x1b" "D\x1b[2A\x1b" "7\x1b[1;8r\x1b" "8"
                                  "\x1b" "7\x1b[9;1Hrow one\x1b[K\x1b[10;1H" + std::string(39, 'w') +
                                      "\x1b[K\x1b" "8");
    // The next frame draws the rows only; a row as wide as the terminal
    // loses its last column too, where the cursor would wrap.
    area.draw({"row two", std::string(40, 'x')});
    EXPECT_EQ(terminal.written(),
              "\x1b" "7\x1b[9;1Hrow two\x1b[K\x1b[10;1H" + std::string(39, 'x') + "\x1b[K\x1b" "8");
    // Text for the region starts on a line of its own.
    EXPECT_EQ(area.at_line_start("hello\n"), std::string(40, ' ') + "\r\x1b[Khello\n");

    // Resized to 5 lines, too few for both rows and 4 more: off the old
    // region, then one row below a region of 4.
    terminal.resize(30, 5);
    EXPECT_EQ(area.row_width(), 29u);
    area.draw({"row three", "y"});
    EXPECT_EQ(terminal.written(), "\x1b" "7\x1b[r\x1b" "8\x1b[J"
                                  "\x1b" "D\x1b[1A\x1b" "7\x1b[1;4r\x1b" "8"
                                  "\x1b" "7\x1b[5;1Hrow three\x1b[K\x1b" "8");
    area.take_down();
    EXPECT_FALSE(area.shown());
    EXPECT_EQ(terminal.written(), "\x1b" "7\x1b[5;1H\x1b[J\x1b[r\x1b" "8");
    area.take_down();
    EXPECT_EQ(terminal.written(), "") << "taken down once";

    // Two lines: no room at all, nothing drawn.
    terminal.resize(30, 2);
    area.draw({"row four", "z"});
    EXPECT_FALSE(area.shown());
    EXPECT_EQ(terminal.written(), "");
}

// Runs body in a forked child; its exit status (or 128 + the signal that
// ended it).
int in_child(const std::function<int()>& body)
{
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(EndingSignals, AreReadFromTheSignalfdAndActAgainOnceReleased)
{
    // Each signal waits, unhandled, to be read; polling shows it.
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGWINCH}) {
        SCOPED_TRACE(strsignal(s));
        EXPECT_EQ(in_child([s] {
                      EndingSignals signals;
                      signals.open(true);
                      if (signals.fd() < 0 || signals.next() != 0)
                          return 1;
                      raise(s);
                      struct pollfd ready = {signals.fd(), POLLIN, 0};
                      if (poll(&ready, 1, 1000) != 1)
                          return 2;
                      return signals.next() == s && signals.next() == 0 ? 0 : 3;
                  }),
                  0);
    }
    // Released, an ending signal ends the process as it would have.
    EXPECT_EQ(in_child([] {
                  EndingSignals signals;
                  signals.open(true);
                  raise(SIGTERM);
                  signals.release();  // the waiting one acts now
                  return 0;
              }),
              128 + SIGTERM);
    // SIGINT only noted (another program's pipe): ignored once released.
    EXPECT_EQ(in_child([] {
                  EndingSignals signals;
                  signals.open(false);
                  if (signals.interrupt_ends())
                      return 1;
                  raise(SIGINT);
                  if (signals.next() != SIGINT)
                      return 2;
                  signals.release();
                  raise(SIGINT);
                  return 0;
              }),
              0);
    // A signal ignored at the start stays ignored: never read, never acts.
    EXPECT_EQ(in_child([] {
                  signal(SIGHUP, SIG_IGN);
                  EndingSignals signals;
                  signals.open(true);
                  raise(SIGHUP);
                  if (signals.next() != 0)
                      return 1;
                  signals.release();
                  raise(SIGHUP);
                  return 0;
              }),
              0);
}

TEST(WriteAll, WritesEverythingToADescriptorLeftNonBlocking)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    // Far more than a pipe holds: the writer must wait for the reader.
    std::string data(1 << 20, 'x');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)('a' + i % 26);
    pid_t reader = fork();
    if (reader == 0) {
        close(pipe_fds[1]);
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, (size_t)n);
        _exit(got == data ? 0 : 1);
    }
    close(pipe_fds[0]);
    EXPECT_TRUE(varno8::host::write_all(pipe_fds[1], data.data(), data.size()));
    close(pipe_fds[1]);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got other bytes";

    // An error comes back with its errno.
    errno = 0;
    EXPECT_FALSE(varno8::host::write_all(-1, "x", 1));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
