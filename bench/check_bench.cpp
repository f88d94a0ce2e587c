// The checker's speed on a generated 10-million-line log: lines per second
// on one core, fed in the binary's 1 MiB reads.
#include <benchmark/benchmark.h>

#include <string>

#include "checker.h"
#include "log_generator.h"

namespace {

using namespace varno8::check;

const uint64_t LOG_LINES = 10000000;
const size_t READ_SIZE = 1 << 20;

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

void check_log(benchmark::State& state, bool dos)
{
    const std::string& log = log_of(dos);
    for (auto _ : state) {
        Checker checker(loopback_wiring(), DEFAULT_IN_FLIGHT);
        for (size_t at = 0; at < log.size(); at += READ_SIZE)
            checker.feed(log.data() + at, std::min(READ_SIZE, log.size() - at));
        checker.finish();
        if (!checker.result().passed() || checker.result().lines != LOG_LINES)
            state.SkipWithError("the generated log did not pass");
        benchmark::DoNotOptimize(checker.result().channels[0].matched);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * LOG_LINES));
    state.SetBytesProcessed((int64_t)(state.iterations() * log.size()));
    state.counters["lines_per_second"] =
        benchmark::Counter((double)LOG_LINES, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CheckTenMillionLines(benchmark::State& state) { check_log(state, false); }
void BM_CheckTenMillionLinesCrLf(benchmark::State& state) { check_log(state, true); }

}  // namespace

BENCHMARK(BM_CheckTenMillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTenMillionLinesCrLf)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
