#!/usr/bin/env bash
# The time of a whole-card line test on each platform, medians of RUNS
# runs (default 5): the wall-clock time of the program, and the time the
# test itself reports on its platform's clock (the verdict line).
#   varno8-diag --sim         the simulated card on the real clock, clean and
#                             with nothing plugged in (every external wait to
#                             its end), and on the virtual clock
#   V8DIAG.COM, the runner    varno8-dosrun with a counting PIT
#   V8DIAG.COM, QEMU          SeaBIOS with the card front (wall time includes
#                             QEMU's start and the boot)
# BUILD_DIR (default build) is a configured build with the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-5}
cmake --build "$build" --target varno8-diag v8diag-com varno8-dosrun varno8-img varno8-bootimg varno8-card-front >/dev/null
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/varno8-diag-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure NAME COMMAND...: runs it, prints the medians.
measure() {
  local name=$1
  shift
  local walls=() reported=()
  for _ in $(seq "$runs"); do
    local start end out
    start=$(date +%s%N)
    out=$("$@" 2>/dev/null || true)
    end=$(date +%s%N)
    walls+=($(( (end - start) / 1000000 )))
    reported+=("$(grep -Eo '\(([0-9]+\.[0-9]+) s\)' <<<"$out" | tail -1 | tr -d '()s ')")
  done
  python3 - "$name" "${walls[*]}" "${reported[*]}" <<'PY'
import statistics, sys
name, walls, reported = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
wall = statistics.median(int(w) for w in walls) / 1000
own = statistics.median(float(r) for r in reported) if reported else float("nan")
print(f"{name:<44} wall {wall:6.3f} s   own clock {own:5.2f} s")
PY
}

printf 'whole-card line test, medians of %s runs\n' "$runs"
measure "varno8-diag --sim (real clock)" env VARNO8_SIM= "$bin/varno8-diag" --sim
measure "varno8-diag --sim, plug=open (real clock)" env VARNO8_SIM=plug=open "$bin/varno8-diag" --sim
measure "varno8-diag --sim (virtual clock)" env VARNO8_SIM=clock=virtual "$bin/varno8-diag" --sim
measure "V8DIAG.COM, varno8-dosrun --pit=mode3" env VARNO8_SIM= "$bin/varno8-dosrun" --pit=mode3 "$bin/V8DIAG.COM"

img=$work/diag.img
"$build/src/tools/bootimg/varno8-bootimg" --from "$bin/VARNO8.IMG" --debug-port 0xE9 --exit-port 0xF4 \
  --program V8DIAG.COM --front CARDFRNT.BIN "$img" "$build/tests/CARDFRNT.BIN" "$bin/V8DIAG.COM"
qemu_diag() {
  bash scripts/qemu-boot.sh --debugcon "$work/screen.txt" --timeout 60 --card "$img" >/dev/null 2>&1 || true
  cat "$work/screen.txt"
}
measure "V8DIAG.COM, QEMU SeaBIOS, card front" qemu_diag
