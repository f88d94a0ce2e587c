#include "host_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace hostproc {

namespace {

// What the stand-in shell reports about the program.
enum EventKind : int { EVENT_PID, EVENT_STOPPED, EVENT_CONTINUED, EVENT_ENDED };
// Sent as raw bytes, which works because both ends are forks of one process. It is small enough
// for a pipe to write it whole, so a reader never gets half a record.
struct Event {
    int kind;
    int value;
};

// The monotonic clock keeps deadlines right when the system time is changed.
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void write_event(int fd, int kind, int value)
{
    Event event = {kind, value};
    ssize_t ignored = write(fd, &event, sizeof event);
    (void)ignored;
}

// For the forked children: _exit skips the test's exit handlers and its copied stdio buffers.
// Status 126 tells a failed setup from 127, a failed exec.
void must(bool ok, const char* what)
{
    if (!ok) {
        perror(what);
        _exit(126);
    }
}

}  // namespace

// When the terminal or a pipe cannot be made, this returns early and pid() stays -1.
Session::Session(const std::string& program, const SessionOptions& options)
{
    signal(SIGPIPE, SIG_IGN);  // a program that is gone must not end the test
    bool terminal = options.input == Input::terminal || options.output == Output::terminal ||
                    !options.errors_on_pipe;
    // One stream on the terminal is enough to need it.
    if (terminal) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        tcgetattr(slave_, &at_start_);
    }
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, event_pipe[2];
    if (options.input == Input::pipe && pipe(in_pipe) != 0)
        return;
    if (options.output == Output::pipe && pipe(out_pipe) != 0)
        return;
    if (options.errors_on_pipe && pipe(err_pipe) != 0)
        return;
    if (pipe(event_pipe) != 0)
        return;

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        // A name the options set is left out here, so it occurs once in the new environment, with
        // the option's value.
        if (!options.env.count(entry.substr(0, entry.find('='))))
            env_strings.push_back(entry);
    }
    for (const auto& kv : options.env)
        env_strings.push_back(kv.first + "=" + kv.second);
    // These pointers lead into env_strings, which must not grow from here on: growth could move
    // the strings.
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : options.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    shell_ = fork();
    if (shell_ == 0) {
        // The stand-in shell: a session of its own, the terminal as its
        // controlling terminal, the program as a job in it.
        if (terminal)
            must(login_tty(slave_) == 0, "login_tty");
        else
            setsid();
        // The job inherits the terminal on descriptors 0 to 2 from login_tty, or the test's own
        // when there is none; the dup2 calls replace those the options redirect.
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            if (terminal) {
                // Calling tcsetpgrp from a background group raises SIGTTOU, which would stop the
                // job. The default is put back because an ignored signal stays ignored across
                // exec.
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
            if (options.input == Input::pipe)
                must(dup2(in_pipe[0], STDIN_FILENO) >= 0, "dup2 stdin");
            if (options.output == Output::pipe)
                must(dup2(out_pipe[1], STDOUT_FILENO) >= 0, "dup2 stdout");
            if (options.output == Output::file || options.output == Output::dev_full) {
                const char* path = options.output == Output::file ? options.output_path.c_str() : "/dev/full";
                int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                must(fd >= 0 && dup2(fd, STDOUT_FILENO) >= 0, "open stdout");
            }
            // The flag belongs to the open file, not the descriptor, so on a terminal it also
            // holds for the other streams that share it.
            if (options.nonblocking_output)
                must(fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) == 0, "O_NONBLOCK");
            if (options.errors_on_pipe)
                must(dup2(err_pipe[1], STDERR_FILENO) >= 0, "dup2 stderr");
            // Among these are copies of the pipe ends. Holding the writing end of its own stdin
            // pipe, the program would never see the end of its input.
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);  // Ctrl-\ must not leave core files
            // Undoes the SIG_IGN set at the top, which exec would pass on. The options come after
            // it, so a SIGPIPE listed there stays ignored.
            signal(SIGPIPE, SIG_DFL);
            for (int s : options.ignored_signals)
                signal(s, SIG_IGN);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        // Done in both processes, so the group exists whichever of them runs first.
        setpgid(job, job);
        // The shell outlives the exec, so a writing end left open here would hold back the end of
        // file on that pipe.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], event_pipe[0]})
            if (fd >= 0)
                close(fd);
        if (terminal)
            close(master_);
        write_event(event_pipe[1], EVENT_PID, job);
        for (;;) {
            int status = 0;
            pid_t got = waitpid(job, &status, WUNTRACED | WCONTINUED);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                _exit(1);
            if (WIFSTOPPED(status))
                write_event(event_pipe[1], EVENT_STOPPED, WSTOPSIG(status));
            else if (WIFCONTINUED(status))
                write_event(event_pipe[1], EVENT_CONTINUED, 0);
            else {
                // The raw wait status goes out; read_events takes it apart.
                write_event(event_pipe[1], EVENT_ENDED, status);
                _exit(0);
            }
        }
    }

    // With event_pipe[1] still open here, the read below would block for ever if the shell died
    // before reporting.
    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1], event_pipe[1]})
        if (fd >= 0)
            close(fd);
    input_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    events_ = event_pipe[0];
    // The pid comes first; wait for it so pid() is good from the start.
    Event event;
    if (read(events_, &event, sizeof event) == (ssize_t)sizeof event && event.kind == EVENT_PID)
        pid_ = event.value;
    // Set after the read above, which has to block. From here read_events and pump rely on a read
    // that fails when nothing is there; input_ is left blocking.
    for (int fd : {master_, out_, err_, events_})
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The program goes first, so the shell can reap it and report. SIGKILL also ends a stopped
// program. The shell is reaped nowhere else, so its pid cannot have been reused by the time it is
// killed.
Session::~Session()
{
    if (pid_ > 0 && !ending_.ended) {
        kill(pid_, SIGKILL);
        wait_end(5000);
    }
    if (shell_ > 0) {
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
    }
    for (int fd : {master_, slave_, input_, out_, err_, events_})
        if (fd >= 0)
            close(fd);
}

// Writes to the stdin pipe if there is one, else to the terminal, and goes on after a partial
// write. Any error but EINTR ends the call with the rest unsent.
void Session::send(const std::string& bytes)
{
    int fd = input_ >= 0 ? input_ : master_;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += (size_t)put;
    }
}

void Session::close_input()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void Session::close_output_reader()
{
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
}

// Reads until the pipe is empty. A stop and a continue found in one call leave stopped_ false, as
// the last one counts.
void Session::read_events()
{
    Event event;
    while (read(events_, &event, sizeof event) == (ssize_t)sizeof event) {
        if (event.kind == EVENT_STOPPED)
            stopped_ = true;
        else if (event.kind == EVENT_CONTINUED)
            stopped_ = false;
        else if (event.kind == EVENT_ENDED) {
            ending_.ended = true;
            // An exit with 3 gives status 3 and signal 0; a kill by signal 9 leaves status at -1
            // and gives signal 9.
            if (WIFEXITED(event.value))
                ending_.status = WEXITSTATUS(event.value);
            else if (WIFSIGNALED(event.value))
                ending_.signal = WTERMSIG(event.value);
        }
    }
}

// Keeps collecting for the whole time, even after output has come. The time left is worked out
// before the poll and tested after it, so pump(0) still makes one full pass.
void Session::pump(int ms)
{
    long long deadline = now_ms() + ms;
    for (;;) {
        long long left = deadline - now_ms();
        if (left < 0)
            left = 0;
        struct pollfd fds[4];
        int count = 0;
        for (int fd : {master_, out_, err_, events_})
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        int ready = poll(fds, (nfds_t)count, (int)left);
        if (ready < 0 && errno != EINTR)
            return;
        for (int i = 0; i < count && ready > 0; i++) {
            // A hang-up is read too: bytes may still be waiting before the end of file.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (fds[i].fd == events_) {
                read_events();
                continue;
            }
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // Only the stderr pipe fills errors_; stderr on the terminal arrives through master_
            // and lands in output_.
            if (got > 0) {
                (fds[i].fd == err_ ? errors_ : output_).append(buffer, (size_t)got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The writers are gone; stop watching this one.
                if (fds[i].fd == out_)
                    close_output_reader();
                else if (fds[i].fd == err_) {
                    close(err_);
                    err_ = -1;
                } else if (fds[i].fd == master_ && ending_.ended) {
                    close(master_);
                    master_ = -1;
                }
            }
        }
        if (left == 0)
            return;
    }
}

bool Session::pump_until(const std::function<bool()>& done, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    while (!done()) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return done();
        // Short slices bound how late done() is noticed: a timeout of 25 ms is pumped as about 10,
        // 10 and 5.
        pump((int)(left < 10 ? left : 10));
    }
    return true;
}

// Only output_ counts as noise. With quiet_ms 50, output at 30 ms puts the earliest success near
// 80 ms.
bool Session::settle(int quiet_ms, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    size_t seen = output_.size();
    long long quiet_since = now_ms();
    while (now_ms() < deadline) {
        pump(10);
        if (output_.size() != seen) {
            seen = output_.size();
            quiet_since = now_ms();
        } else if (now_ms() - quiet_since >= quiet_ms) {
            return true;
        }
    }
    return false;
}

size_t Session::tx_lines() const
{
    size_t count = 0;
    for (size_t at = output_.find("Tx channel"); at != std::string::npos; at = output_.find("Tx channel", at + 1))
        count++;
    return count;
}

// Works after the program has ended too, since the session holds the slave open. With no terminal
// the result is all zeros.
struct termios Session::terminal_settings() const
{
    struct termios settings = {};
    tcgetattr(slave_, &settings);
    return settings;
}

Ending Session::wait_end(int timeout_ms)
{
    pump_until([this] { return ending_.ended; }, timeout_ms);
    if (ending_.ended) {
        // The last of the output may still be on its way through the terminal.
        pump(20);
        size_t seen;
        // One pass reads at most 65536 bytes from a descriptor, so passes repeat until one adds
        // nothing.
        do {
            seen = output_.size() + errors_.size();
            pump(0);
        } while (output_.size() + errors_.size() != seen);
    }
    return ending_;
}

bool same_settings(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace hostproc
