// Real-time figures of varno8-sim on this host, printed as text:
//   delay(1)  the real length of one millisecond wait (the host's sleep);
//   (b)       characters sent per second with loopback on every channel
//             and output to a file, against the eight-channel wire limit
//             and against the bound the loop itself can reach, which is
//             computed in virtual time with delay(1) as long as measured;
//   (c)       the real length of txc's time-out on a dead channel.
// Each figure is the median of several runs; the host is noisy.
//
// Usage: bench_realtime [--seconds S] [--runs N] [--dir DIR]
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lib/rand.h"
#include "exerciser/exerciser.h"
#include "host/host.h"
#include "hw/sim/machine.h"

namespace {

const double WIRE_LIMIT = 8 * 960.0;  // 8 channels, 10 bits a character at 9600 bit/s

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The loop in virtual time with a chosen delay length ----------------
//
// The core runs in-process against these primitives: the simulated PC on
// a virtual clock, each port access costing access_ns, delay(1) costing
// delay_ns, the keyboard scripted, the lines counted but not written.

varno8::sim::Machine model;
varno8::sim::Nanos model_delay_ns = 1000000;
varno8::sim::Nanos model_access_ns = varno8::sim::PORT_ACCESS_NANOS;

uint8_t model_access(uint16_t port, bool write, uint8_t value)
{
    model.clock.virtual_now += model_access_ns;
    if (!model.card_decodes || port < model.card_io_base || port - model.card_io_base >= varno8::sim::CARD_IO_SIZE)
        return 0xFF;
    uint16_t offset = (uint16_t)(port - model.card_io_base);
    if (write) {
        varno8::sim::card_write(&model.card, offset, value);
        return 0;
    }
    return varno8::sim::card_read(&model.card, offset);
}

// Characters sent per second of virtual time over passes passes.
double model_rate(double delay_ns, uint64_t passes)
{
    varno8::sim::SimSettings settings;
    settings.virtual_clock = true;
    settings.passes = passes;
    varno8::sim::machine_init(&model, settings);
    model_delay_ns = (varno8::sim::Nanos)delay_ns;
    varno8::rand_restart();
    varno8::main();
    return (double)varno8::txcount / ((double)model.clock.virtual_now / 1e9);
}

// ---- varno8-sim as a process ------------------------------------------

struct Child {
    pid_t pid = -1;
    int input = -1;   // its stdin, writing end
    int output = -1;  // its stdout, reading end, when piped
};

Child start(const char* binary, const std::string& setting, const std::string& output_file)
{
    int in[2], out[2] = {-1, -1};
    if (pipe(in) != 0 || (output_file.empty() && pipe(out) != 0)) {
        std::perror("pipe");
        std::exit(1);
    }
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        if (output_file.empty()) {
            dup2(out[1], STDOUT_FILENO);
        } else {
            int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
        }
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        setenv("VARNO8_SIM", setting.c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        execl(binary, binary, (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    child.input = in[1];
    if (out[1] >= 0)
        close(out[1]);
    child.output = out[0];
    return child;
}

int finish(Child& child)
{
    if (child.input >= 0)
        close(child.input);
    if (child.output >= 0)
        close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return status;
}

size_t count_lines(const std::string& path, const char* prefix)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    size_t count = 0;
    size_t length = std::strlen(prefix);
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, prefix, length) == 0)
            count++;
    std::fclose(file);
    return count;
}

// (b): runs the default machine (real clock, loopback) for seconds, ends it
// with an Esc on its stdin, and returns characters sent per second.
double real_rate(const char* binary, const std::string& dir, double seconds, double* rx_rate)
{
    std::string path = dir + "/varno8-bench-realtime.txt";
    double started = now_s();
    Child child = start(binary, "", path);
    struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&wait, nullptr);
    ssize_t sent = write(child.input, "\x1b", 1);
    double ended = now_s();
    int status = finish(child);
    if (sent != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bench_realtime: varno8-sim did not end with status 0 (wait status %d)\n", status);
    double elapsed = ended - started;
    *rx_rate = (double)count_lines(path, "Rx channel") / elapsed;
    double rate = (double)count_lines(path, "Tx channel") / elapsed;
    unlink(path.c_str());
    return rate;
}

// (c): every channel dead, so every pass is one time-out; the gaps between
// the Tx lines as they arrive on a pipe are the time-outs' real lengths.
std::vector<double> timeouts(const char* binary, int count)
{
    Child child = start(binary, "dead=1,dead=2,dead=3,dead=4,dead=5,dead=6,dead=7,dead=8", "");
    std::vector<double> arrivals;
    std::string pending;
    while ((int)arrivals.size() < count + 1) {
        struct pollfd fd = {child.output, POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0)
            break;
        char buffer[4096];
        ssize_t got = read(child.output, buffer, sizeof buffer);
        if (got <= 0)
            break;
        double at = now_s();
        pending.append(buffer, (size_t)got);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            if (pending.compare(0, 10, "Tx channel") == 0)
                arrivals.push_back(at);
            pending.erase(0, end + 1);
        }
    }
    kill(child.pid, SIGTERM);
    finish(child);
    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.size(); i++)
        gaps.push_back(arrivals[i] - arrivals[i - 1]);
    return gaps;
}

}  // namespace

// The primitives of the in-process model.
namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    if (intno == 0x1A)
        sim::machine_pci_bios(&model, &regs);
    else
        regs.x.cflag = 1;
    *out = regs;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    return model_access(port, false, 0);
}

void outportb(uint16 port, uint8 value)
{
    model_access(port, true, value);
}

void delay(unsigned milliseconds)
{
    model.clock.virtual_now += model_delay_ns * milliseconds;
}

int kbhit()
{
    return sim::key_script_kbhit(&model.keys);
}

int getch()
{
    return sim::key_script_getch(&model.keys);
}

int printf(const char*, ...)
{
    return 0;
}

void print_line(char*, int) {}

}  // namespace varno8

int main(int argc, char** argv)
{
    double seconds = 5;
    int runs = 3;
    std::string dir = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
    }
    const char* binary = VARNO8_SIM_BINARY;
    // The same timer set-up as varno8-sim's.
    varno8::host::set_program_name("bench_realtime");
    varno8::host::console_open(false);

    // delay(1): medians of runs rounds of 1000 waits, as txc makes them.
    std::vector<double> means, medians, p99s, maxima;
    for (int r = 0; r < runs; r++) {
        std::vector<double> waits;
        for (int i = 0; i < 1000; i++) {
            double start = now_s();
            varno8::host::sleep_ms(1);
            waits.push_back(now_s() - start);
        }
        double sum = 0;
        for (double w : waits)
            sum += w;
        means.push_back(sum / (double)waits.size());
        std::sort(waits.begin(), waits.end());
        medians.push_back(waits[waits.size() / 2]);
        p99s.push_back(waits[waits.size() * 99 / 100]);
        maxima.push_back(waits.back());
    }
    double delay_s = median(means);
    std::printf("delay(1) real length: mean %.4f ms, median %.4f ms, p99 %.4f ms, max %.4f ms "
                "(median over %d rounds of 1000)\n",
                median(means) * 1e3, median(medians) * 1e3, median(p99s) * 1e3, median(maxima) * 1e3, runs);

    // The bound, in virtual time.
    const uint64_t model_passes = 200000;
    double bound_exact = model_rate(1e6, model_passes);
    double bound = model_rate(delay_s * 1e9, model_passes);
    std::printf("loop bound (virtual time, %llu passes, 1 us a port access): "
                "%.1f chars/s at delay(1) = 1.0000 ms (%.1f%% of the wire limit %.0f/s); "
                "%.1f chars/s at the measured %.4f ms (%.1f%%)\n",
                (unsigned long long)model_passes, bound_exact, 100 * bound_exact / WIRE_LIMIT, WIRE_LIMIT, bound,
                delay_s * 1e3, 100 * bound / WIRE_LIMIT);

    // (b)
    std::vector<double> rates, rx_rates;
    for (int r = 0; r < runs; r++) {
        double rx = 0;
        rates.push_back(real_rate(binary, dir, seconds, &rx));
        rx_rates.push_back(rx);
    }
    double rate = median(rates);
    std::printf("real-time throughput (loopback, output to a file in %s, %.1f s, median of %d): "
                "%.1f chars sent/s (%.1f received/s) = %.1f%% of the wire limit, %.1f%% of the loop bound\n",
                dir.c_str(), seconds, runs, rate, median(rx_rates), 100 * rate / WIRE_LIMIT, 100 * rate / bound);
    std::printf("  runs:");
    for (double r : rates)
        std::printf(" %.1f", r);
    std::printf(" chars/s\n");

    // (c)
    std::vector<double> gaps = timeouts(binary, runs < 3 ? 3 : runs + 2);
    if (gaps.empty()) {
        std::printf("txc time-out: no figure (no time-out seen)\n");
        return 1;
    }
    double shortest = *std::min_element(gaps.begin(), gaps.end());
    double longest = *std::max_element(gaps.begin(), gaps.end());
    double timeout = median(gaps);
    std::printf("txc time-out on a dead channel: median %.4f s, min %.4f s, max %.4f s over %zu time-outs "
                "(target 1.00 to 1.05 s: %s)\n",
                timeout, shortest, longest, gaps.size(), timeout >= 1.0 && timeout <= 1.05 ? "met" : "missed");
    return 0;
}
