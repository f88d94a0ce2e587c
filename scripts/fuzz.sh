#!/usr/bin/env bash
# Builds the simulated hardware's fuzz target with clang and runs it for a
# bounded time under ASan and UBSan. Any crash, failed invariant or
# sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VARNO8_FUZZ_SECONDS:-20}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

# New inputs go to a scratch corpus; the kept seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if ! "$build/card_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" fuzz/corpus >"$work/log" 2>&1; then
  tail -n 60 "$work/log"
  for found in "$work"/artifacts/*; do
    [ -e "$found" ] || continue
    mkdir -p "$build/artifacts"
    cp "$found" "$build/artifacts/"
    echo "fuzz: kept $build/artifacts/$(basename "$found")"
  done
  echo "fuzz: the card fuzzer found a fault" >&2
  exit 1
fi
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work/log" || true
echo "fuzz: no faults in ${seconds} s"
