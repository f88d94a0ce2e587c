#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: once in
# a plain build and once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/need-packages.sh cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev tmux libunicorn-dev dosbox python3
jobs=$(nproc)

echo "== plain build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== ASan+UBSan build"
cmake -S . -B build-asan -G Ninja -DVARNO8_SANITIZE=ON -DVARNO8_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300

# A bounded fuzzing run of the simulated hardware under the sanitizers.
if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh
fi
