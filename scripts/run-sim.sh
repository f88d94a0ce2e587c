#!/usr/bin/env bash
# Builds every program into build/bin/ (varno8-sim, varno8, varno8-check,
# varno8-dosrun, VARNO8.COM) and the manual pages, then runs varno8-sim on
# the simulated PC that VARNO8_SIM chooses, piped into varno8-check: its
# lines scroll above the checker's live table of the eight channels, and
# when Esc ends the run the verdict follows. The keys still reach
# varno8-sim, which reads them from the terminal, not from its output.
# The checker is told the plug= of VARNO8_SIM, if any; the exit status is
# the checker's (0 pass, 1 fail), or varno8-sim's when it could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
# g++-multilib builds VARNO8.COM, libunicorn-dev the emulator runner.
bash scripts/need-packages.sh cmake ninja-build g++ g++-multilib libunicorn-dev >&2
log=build/run-sim-build.log
mkdir -p build
: >"$log"
# A first configuration leaves the tests out, so that the build is quick;
# a folder that scripts/test.sh configured keeps its own choice.
if [ ! -f build/CMakeCache.txt ]; then
  echo "run-sim: configuring build/ (the programs only, no tests)" >&2
  if ! cmake -S . -B build -G Ninja -DVARNO8_TESTS=OFF -DVARNO8_BENCHMARKS=OFF >>"$log" 2>&1; then
    cat "$log" >&2
    echo "run-sim: the configuration failed (log above, kept in $log)" >&2
    exit 2
  fi
fi
echo "run-sim: building the programs and manual pages in build/ (log: $log)" >&2
# Each program and page as it is made; the compiler's lines go to the log.
made='s/^\[[0-9]*\/[0-9]*\] \(Linking CXX executable \|Linking \|Making \|Compressing \)\([^ ]*\)$/run-sim:   \2/p'
if ! { cmake -S . -B build >>"$log" 2>&1 && cmake --build build --target programs 2>&1; } |
    tee -a "$log" | sed -nu "$made" >&2; then
  cat "$log" >&2
  echo "run-sim: the build failed (log above, kept in $log)" >&2
  exit 2
fi
echo "run-sim: varno8-sim | varno8-check --show-lines: Esc ends the run, any other" >&2
echo "run-sim: key pauses it" >&2

# plug= of VARNO8_SIM, with the items after it that hold no '=' (the rest
# of a map), is where the simulated letters go: the checker judges that.
plug=loopback
IFS=, read -r -a items <<<"${VARNO8_SIM:-}"
for ((i = 0; i < ${#items[@]}; i++)); do
  if [[ ${items[i]} == plug=* ]]; then
    plug=${items[i]#plug=}
    while ((i + 1 < ${#items[@]})) && [[ ${items[i + 1]} != *=* ]]; do
      i=$((i + 1))
      plug+=",${items[i]}"
    done
  fi
done

set +e
./build/bin/varno8-sim "$@" | ./build/bin/varno8-check --show-lines --plug "$plug"
statuses=("${PIPESTATUS[@]}")
set -e
sim=${statuses[0]} check=${statuses[1]}
# Esc ends varno8-sim with 0, Ctrl-C with 130; anything else means it
# could not run, and its own message says why.
if [ "$sim" -ne 0 ] && [ "$sim" -ne 130 ]; then
  exit "$sim"
fi
exit "$check"
