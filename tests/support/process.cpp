/*
 * Starts a program with pipes on its three standard streams, feeds its input while collecting its
 * output, and records how it ended. One poll loop serves all three pipes under a single deadline,
 * so a child that writes much before reading its input does not stall. The argument and
 * environment arrays are built before the fork, which leaves the child only descriptor and signal
 * setup before execve. A temporary folder and a whole-file reader complete the helpers for tests.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testproc {

namespace {

long long now_ms()
{
    // The monotonic clock keeps a change of the wall clock from moving the deadline; 2 s and
    // 345678901 ns give 2345.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Result run(const std::string& program, const Options& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
        return Result();

    // Inherited entries that options.env sets again are dropped first, so no name appears twice.
    // unset filters only inherited entries: a name in both is still set.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool drop = options.env.count(key) > 0;
        for (const std::string& u : options.unset)
            drop = drop || u == key;
        if (!drop)
            env_strings.push_back(entry);
    }
    for (const auto& kv : options.env)
        env_strings.push_back(kv.first + "=" + kv.second);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : options.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // These pointers reach into env_strings, which must not change until the fork.
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // An ignored signal stays ignored across execve, and run() itself ignores SIGPIPE below,
        // so later children would inherit that.
        signal(SIGPIPE, SIG_DFL);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held these write ends, its reads would never see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    Result result;
    size_t fed = 0;
    int in_fd = in_pipe[1];
    // A blocking write of a large input could wait forever on a child that is itself waiting for
    // its output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    if (options.stdin_data.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    long long deadline = now_ms() + options.timeout_ms;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        int n = poll(fds, in_fd >= 0 ? 3 : 2, (int)left);
        if (n < 0 && errno == EINTR)
            continue;
        char buffer[65536];
        for (int i = 0; i < 2; i++) {
            // A hangup is read too: remaining bytes come first, then a read of 0 marks the stream
            // closed.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0)
                    (i == 0 ? result.out : result.err).append(buffer, (size_t)got);
                else
                    (i == 0 ? out_open : err_open) = false;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, options.stdin_data.data() + fed, options.stdin_data.size() - fed);
            if (put > 0)
                fed += (size_t)put;
            // A failed write, such as to a child that closed its input, ends the feeding but not
            // the capture.
            if (put < 0 || fed == options.stdin_data.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wait_status = 0;
    // Reaps the child; one killed at the deadline gives status -1 and signal SIGKILL.
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    return result;
}

Scratch::Scratch(const std::string& name)
{
    std::string pattern = "/tmp/" + name + ".XXXXXX";
    // mkdtemp fills in the X's in place; on failure path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(&pattern[0]))
        path = pattern;
}

Scratch::~Scratch()
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testproc
