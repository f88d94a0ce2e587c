#!/usr/bin/env bash
# Builds the simulated exerciser's benchmarks and prints every figure:
# Google Benchmark (register access, one loop pass, output methods; medians
# of 5 repetitions), then the real-time figures (delay(1), throughput
# against the wire limit and the loop bound, txc's time-out).
# BUILD_DIR (default build-bench) is the build directory; SECONDS_PER_RUN
# and RUNS set the real-time runs (default 5 s, 3 runs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO8_TESTS=OFF -DVARNO8_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target bench_sim bench_realtime varno8-sim >/dev/null
out_dir=$(mktemp -d "${TMPDIR:-/tmp}/varno8-bench.XXXXXX")
trap 'rm -rf "$out_dir"' EXIT

echo "== in-process (Google Benchmark, medians of 5)"
VARNO8_BENCH_DIR="$out_dir" "$build/bench/bench_sim" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E '^(Benchmark|BM_.*_median|-)'
echo
echo "== real time"
"$build/bench/bench_realtime" --seconds "${SECONDS_PER_RUN:-5}" --runs "${RUNS:-3}" --dir "$out_dir"
