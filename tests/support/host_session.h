// A program run live under a pseudo-terminal or on pipes, for tests that
// talk to it while it runs: send keys, watch lines, signal it, stop it,
// and read the terminal's settings from the side of a slave fd kept open.
//
// The program runs in its own process group, the terminal's foreground
// group, under a small stand-in shell (a forked process that waits for it
// with WUNTRACED), so Ctrl-Z stops it as at a real shell.
#ifndef VARNO8_TESTS_SUPPORT_HOST_SESSION_H
#define VARNO8_TESTS_SUPPORT_HOST_SESSION_H

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hostproc {

enum class Input { terminal, pipe };
enum class Output { terminal, pipe, file, dev_full };

struct SessionOptions {
    Input input = Input::terminal;
    Output output = Output::terminal;
    bool errors_on_pipe = false;              // stderr to a pipe instead of the terminal
    std::string output_path;                  // for Output::file
    std::map<std::string, std::string> env;   // set on top of this environment
    std::vector<int> ignored_signals;         // SIG_IGN in the program, as nohup does
    std::vector<std::string> args;            // after argv[0]
    bool nonblocking_output = false;          // O_NONBLOCK on the program's stdout
};

struct Ending {
    bool ended = false;  // false: still running when the wait ran out
    int status = -1;     // exit status, or -1 when a signal ended it
    int signal = 0;
};

class Session {
public:
    Session(const std::string& program, const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return pid_; }

    // Bytes to the program's standard input (typed at the terminal, or
    // written to the pipe), and the end of that input.
    void send(const std::string& bytes);
    void close_input();
    // Closes the reading end of the program's stdout pipe.
    void close_output_reader();

    // Collects what the program writes for ms milliseconds.
    void pump(int ms);
    // Collects until done() holds or timeout_ms pass; returns done().
    bool pump_until(const std::function<bool()>& done, int timeout_ms);
    // Collects until nothing new has come for quiet_ms; false if the
    // output never went quiet within timeout_ms.
    bool settle(int quiet_ms, int timeout_ms);

    // Standard output as read (from the terminal: newlines as "\r\n").
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    size_t tx_lines() const;

    struct termios terminal_settings() const;
    // The terminal's settings as they were before the program started.
    const struct termios& settings_at_start() const { return at_start_; }

    bool stopped() const { return stopped_; }
    Ending ending() const { return ending_; }
    // Collects until the program ends, up to timeout_ms.
    Ending wait_end(int timeout_ms);

private:
    void read_events();

    pid_t pid_ = -1;
    pid_t shell_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int input_ = -1;     // stdin pipe, writing end
    int out_ = -1;       // stdout pipe, reading end
    int err_ = -1;       // stderr pipe, reading end
    int events_ = -1;    // the shell's reports
    struct termios at_start_ = {};
    std::string output_;
    std::string errors_;
    bool stopped_ = false;
    Ending ending_;
};

// Same settings, field by field (the line discipline's speed and the
// padding of the struct are left out).
bool same_settings(const struct termios& a, const struct termios& b);

}  // namespace hostproc

#endif
