#!/usr/bin/env bash
# usage: [VARNO8_SIM=ITEMS] bash scripts/run-sim.sh
#        bash scripts/run-sim.sh --help
# Builds every program into build/bin/ (varno8-sim, varno8, varno8-check,
# varno8-diag, varno8-dosrun, VARNO8.COM, V8CHECK.COM, V8DIAG.COM,
# VARNO8.IMG) and the manual pages, then runs varno8-sim on the simulated
# PC that VARNO8_SIM chooses, piped into varno8-check: its lines scroll
# above the checker's live table of the eight channels, and when Esc ends
# the run the verdict follows. The keys still reach varno8-sim, which reads
# them from the terminal, not from its output: Esc ends the run, any other
# key pauses it and the next goes on. The checker is told the plug= of
# VARNO8_SIM, if any.
# Exit status: the checker's (0 pass, 1 fail, 3 too short), or
# varno8-sim's when it could not run; 2 when the build failed or for an
# argument (it takes none but --help); 0 for --help.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1-} in
  -h | --help)
    sed -n '2,/^set -euo/p' scripts/run-sim.sh | sed -n 's/^# \{0,1\}//p'
    exit 0 ;;
  "") ;;
  *)
    echo "run-sim: '$1': it takes no arguments (VARNO8_SIM chooses the PC); see --help" >&2
    exit 2 ;;
esac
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
echo "run-sim: building the programs and manual pages (log: $log)" >&2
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
./build/bin/varno8-sim | ./build/bin/varno8-check --show-lines --plug "$plug"
statuses=("${PIPESTATUS[@]}")
set -e
sim=${statuses[0]} check=${statuses[1]}
# Esc ends varno8-sim with 0, Ctrl-C with 130; anything else means it
# could not run, and its own message says why.
if [ "$sim" -ne 0 ] && [ "$sim" -ne 130 ]; then
  exit "$sim"
fi
exit "$check"
