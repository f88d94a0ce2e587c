#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: once in
# a plain build and once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/need-packages.sh cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev tmux libunicorn-dev dosbox \
  python3 mandoc dpkg-dev file lintian qemu-system-x86 seabios mtools dosfstools \
  linux-image-amd64 busybox-static cpio pciutils libcap2-bin
jobs=$(nproc)

echo "== plain build"
# The options are given, not taken from the cache: scripts/run-sim.sh may
# have configured build/ without the tests.
cmake -S . -B build -G Ninja -DVARNO8_TESTS=ON -DVARNO8_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" --timeout 300

echo "== ASan+UBSan build"
# Unoptimised, with assertions: the sanitizers see every access as written,
# and it builds in about a quarter of an optimised build's time.
cmake -S . -B build-asan -G Ninja -DVARNO8_SANITIZE=ON -DVARNO8_TESTS=ON -DVARNO8_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs" --timeout 300

# A bounded fuzzing run of the simulated hardware under the sanitizers.
echo "== fuzzing"
bash scripts/fuzz.sh
