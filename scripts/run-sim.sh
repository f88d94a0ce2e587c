#!/usr/bin/env bash
# Builds varno8-sim and runs it on the default simulated PC (Esc ends it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/need-packages.sh cmake ninja-build g++ >&2
cmake -S . -B build -G Ninja -DVARNO8_TESTS=OFF -DVARNO8_BENCHMARKS=OFF >/dev/null
cmake --build build --target varno8-sim >/dev/null
exec ./build/bin/varno8-sim "$@"
