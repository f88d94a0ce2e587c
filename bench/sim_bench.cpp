// What the simulated exerciser costs on this host, in-process:
// - one register access on the simulated card (LSR read, scratch write),
//   on the virtual and on the real clock;
// - one pass of the exercise loop in virtual time, with the real output
//   (one write per line) going to /dev/null;
// - the output itself: one write(2) per line, as varno8-sim does, against
//   stdio buffering, to /dev/null and to a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "lib/rand.h"
#include "exerciser/exerciser.h"
#include "platform/sim/sim_platform.h"
#include "hw/sim/machine.h"

namespace {

using varno8::sim::Machine;
using varno8::sim::SimSettings;

const uint16_t LSR = 5;
const uint16_t SCRATCH = 7;

// Where the output benchmarks write: 0 /dev/null, 1 a file.
std::string target_path(int target)
{
    if (target == 0)
        return "/dev/null";
    const char* dir = std::getenv("VARNO8_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/varno8-bench-output.txt";
}

// Points standard output at path for as long as it lives.
class StdoutTo {
public:
    explicit StdoutTo(const std::string& path)
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutTo()
    {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// A machine whose card has been found and programmed as the exerciser does.
Machine* programmed_machine(bool virtual_clock)
{
    static Machine machine;
    SimSettings settings;
    settings.virtual_clock = virtual_clock;
    varno8::sim::machine_init(&machine, settings);
    varno8::sim_platform_attach(&machine);
    varno8::GetPCICardInfo();
    varno8::initports();
    return &machine;
}

void BM_RegisterRead_LSR(benchmark::State& state)
{
    Machine* machine = programmed_machine(state.range(0) == 0);
    uint16_t port = (uint16_t)((uint16_t)varno8::ioport + LSR);
    for (auto _ : state)
        benchmark::DoNotOptimize(varno8::sim::machine_io_read(machine, port));
    state.SetLabel(state.range(0) == 0 ? "virtual clock" : "real clock");
}
BENCHMARK(BM_RegisterRead_LSR)->Arg(0)->Arg(1);

void BM_RegisterWrite_Scratch(benchmark::State& state)
{
    Machine* machine = programmed_machine(state.range(0) == 0);
    uint16_t port = (uint16_t)((uint16_t)varno8::ioport + SCRATCH);
    uint8_t value = 0;
    for (auto _ : state)
        varno8::sim::machine_io_write(machine, port, value++);
    state.SetLabel(state.range(0) == 0 ? "virtual clock" : "real clock");
}
BENCHMARK(BM_RegisterWrite_Scratch)->Arg(0)->Arg(1);

// Whole runs of varno8::main on a loopback card in virtual time, the
// keyboard scripted to end after a fixed number of passes; the time per
// pass includes the Tx and Rx lines written to /dev/null.
void BM_LoopPass_VirtualTime_ToDevNull(benchmark::State& state)
{
    const uint64_t passes = (uint64_t)state.range(0);
    static Machine machine;
    SimSettings settings;
    settings.virtual_clock = true;
    settings.passes = passes;
    StdoutTo devnull("/dev/null");
    for (auto _ : state) {
        state.PauseTiming();
        varno8::sim::machine_init(&machine, settings);
        varno8::sim_platform_attach(&machine);
        varno8::rand_restart();
        state.ResumeTiming();
        benchmark::DoNotOptimize(varno8::main());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)passes);
    state.counters["ns_per_pass"] = benchmark::Counter(
        (double)(state.iterations() * (int64_t)passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lines_per_pass"] = (double)(varno8::txcount + varno8::rxcount) / (double)passes;
}
BENCHMARK(BM_LoopPass_VirtualTime_ToDevNull)->Arg(10000)->Unit(benchmark::kMillisecond);

// The output as varno8-sim makes it: each line one write(2).
void BM_Output_WritePerLine(benchmark::State& state)
{
    StdoutTo out(target_path((int)state.range(0)));
    long count = 0;
    for (auto _ : state) {
        varno8::printf("Tx channel %d : TX : %c  Count: %ld\n", (int)(count & 7) + 1, 'A' + (int)(count % 20), count);
        count++;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "/dev/null" : "file");
}
BENCHMARK(BM_Output_WritePerLine)->Arg(0)->Arg(1);

// The alternatives: stdio with a full buffer (one write per 64 KiB, lines
// held back until then) and line-buffered stdio (one write per line).
void output_stdio(benchmark::State& state, int mode)
{
    std::FILE* file = std::fopen(target_path((int)state.range(0)).c_str(), "w");
    static char buffer[65536];
    std::setvbuf(file, buffer, mode, sizeof buffer);
    long count = 0;
    for (auto _ : state) {
        std::fprintf(file, "Tx channel %d : TX : %c  Count: %ld\n", (int)(count & 7) + 1, 'A' + (int)(count % 20),
                     count);
        count++;
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "/dev/null" : "file");
}

void BM_Output_StdioFullBuffer(benchmark::State& state)
{
    output_stdio(state, _IOFBF);
}
BENCHMARK(BM_Output_StdioFullBuffer)->Arg(0)->Arg(1);

void BM_Output_StdioLineBuffered(benchmark::State& state)
{
    output_stdio(state, _IOLBF);
}
BENCHMARK(BM_Output_StdioLineBuffered)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
