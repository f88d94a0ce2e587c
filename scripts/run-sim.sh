#!/usr/bin/env bash
# Builds every program into build/bin/ (varno8-sim, varno8, varno8-check,
# varno8-dosrun, VARNO8.COM) and the manual pages, then runs varno8-sim on
# the simulated PC that VARNO8_SIM chooses (Esc ends it).
set -euo pipefail
cd "$(dirname "$0")/.."
# g++-multilib builds VARNO8.COM, libunicorn-dev the emulator runner.
bash scripts/need-packages.sh cmake ninja-build g++ g++-multilib libunicorn-dev >&2
# A first configuration leaves the tests out, so that the build is quick;
# a folder that scripts/test.sh configured keeps its own choice.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DVARNO8_TESTS=OFF -DVARNO8_BENCHMARKS=OFF >/dev/null
fi
log=build/run-sim-build.log
if ! { cmake -S . -B build >"$log" 2>&1 && cmake --build build --target programs >>"$log" 2>&1; }; then
  cat "$log" >&2
  echo "run-sim: the build failed (log above, kept in $log)" >&2
  exit 2
fi
exec ./build/bin/varno8-sim "$@"
