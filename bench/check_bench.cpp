// The checker's speed on a generated 10-million-line log: lines per second
// on one core, fed in 1 MiB pieces as from a file, or in 64 KiB pieces
// stamped with their arrival as from a pipe; with --plug auto; and the cost
// of one frame of the live table, drawn at most four times a second.
#include <benchmark/benchmark.h>

#include <string>

#include "programs/varno8-check/checker.h"
#include "programs/varno8-check/live_view.h"
#include "support/check_log_generator.h"

namespace {

using namespace varno8::check;

const uint64_t LOG_LINES = 10000000;
const size_t READ_SIZE = 1 << 20;
const size_t PIPE_SIZE = 1 << 16;

const std::string& log_of(bool dos)
{
    static std::string logs[2];
    std::string& log = logs[dos];
    if (log.empty()) {
        GeneratorOptions options;
        options.dos_line_ends = dos;
        generate_log(&log, LOG_LINES, options);
    }
    return log;
}

void check_log(benchmark::State& state, bool dos, const Plug& wiring, size_t piece, bool timed)
{
    const std::string& log = log_of(dos);
    for (auto _ : state) {
        Checker checker(wiring, DEFAULT_IN_FLIGHT);
        Nanos now = 0;
        for (size_t at = 0; at < log.size(); at += piece) {
            checker.feed(log.data() + at, std::min(piece, log.size() - at), timed ? now : NO_TIME);
            now += 100000;
        }
        checker.finish(timed ? now : NO_TIME);
        if (!checker.result().passed() || checker.result().lines != LOG_LINES)
            state.SkipWithError("the generated log did not pass");
        benchmark::DoNotOptimize(checker.result().channels[0].matched);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * LOG_LINES));
    state.SetBytesProcessed((int64_t)(state.iterations() * log.size()));
    state.counters["lines_per_second"] =
        benchmark::Counter((double)LOG_LINES, benchmark::Counter::kIsIterationInvariantRate);
}

Plug auto_wiring()
{
    Plug w;
    std::string error;
    parse_wiring("auto", &w, &error);
    return w;
}

void BM_CheckTenMillionLines(benchmark::State& state) { check_log(state, false, loopback_wiring(), READ_SIZE, false); }
void BM_CheckTenMillionLinesCrLf(benchmark::State& state) { check_log(state, true, loopback_wiring(), READ_SIZE, false); }
void BM_CheckTenMillionLinesTimedPieces(benchmark::State& state)
{
    check_log(state, false, loopback_wiring(), PIPE_SIZE, true);
}
void BM_CheckTenMillionLinesAuto(benchmark::State& state) { check_log(state, false, auto_wiring(), READ_SIZE, false); }

// One frame of the live table, on a checker that has read the log.
void live_frame(benchmark::State& state, const Plug& wiring)
{
    const std::string& log = log_of(false);
    Checker checker(wiring, DEFAULT_IN_FLIGHT);
    checker.feed(log.data(), log.size() / 2, 0);
    LiveView view(0);
    Nanos now = 0;
    for (auto _ : state) {
        now += SECOND / 4;
        benchmark::DoNotOptimize(view.frame(checker.live(), now));
    }
}
void BM_LiveFrame(benchmark::State& state) { live_frame(state, loopback_wiring()); }
void BM_LiveFrameAuto(benchmark::State& state) { live_frame(state, auto_wiring()); }

}  // namespace

BENCHMARK(BM_CheckTenMillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTenMillionLinesCrLf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTenMillionLinesTimedPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTenMillionLinesAuto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiveFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveFrameAuto)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
