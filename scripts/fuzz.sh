#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time under
# ASan and UBSan: the simulated hardware (card_fuzz) and the run checker's
# parser and matcher (check_fuzz). Any crash, failed invariant, sanitizer
# report or memory past the limit fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VARNO8_FUZZ_SECONDS:-20}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

# New inputs go to a scratch corpus; the kept seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# fuzz TARGET SEEDS WHAT
fuzz() {
  local target=$1 seeds=$2 what=$3
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" "$seeds" >"$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    for found in "$work/$target"/artifacts/*; do
      [ -e "$found" ] || continue
      mkdir -p "$build/artifacts"
      cp "$found" "$build/artifacts/"
      echo "fuzz: kept $build/artifacts/$(basename "$found")"
    done
    echo "fuzz: the $what fuzzer found a fault" >&2
    exit 1
  fi
  echo "fuzz: $target"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work/$target/log" || true
}

fuzz card_fuzz fuzz/corpus card
fuzz check_fuzz fuzz/check_corpus checker
echo "fuzz: no faults in ${seconds} s each"
