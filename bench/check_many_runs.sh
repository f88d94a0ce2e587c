#!/usr/bin/env bash
# varno8-check's memory on one log of many tiny runs, as a DOS batch loop
# appending each run with >> gives: a run of a few passes each (too short
# to judge), every 1000th with no UART at channel 5 (a failing run). The
# memory must stay flat whatever the number of runs: peak resident memory
# (/usr/bin/time -v) and time for RUNS (default 40000) runs and a tenth of
# them, with the text report and with --json.
# BUILD_DIR (default build) holds the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-40000}
cmake --build "$build" --target varno8-sim varno8-check >/dev/null
sim=$build/bin/varno8-sim
check=$build/bin/varno8-check

out=$(mktemp -d "${TMPDIR:-/tmp}/varno8-check-runs.XXXXXX")
trap 'rm -rf "$out"' EXIT
VARNO8_SIM=clock=virtual,passes=10 "$sim" > "$out/short.log"
VARNO8_SIM=clock=virtual,passes=10,missing=5 "$sim" > "$out/failing.log"

logs() {  # N: a log of N runs in $out/runs-N.log
  python3 - "$1" "$out/short.log" "$out/failing.log" "$out/runs-$1.log" <<'PY'
import sys
n, short, failing, path = int(sys.argv[1]), open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read(), sys.argv[4]
with open(path, "wb") as f:
    for i in range(1, n + 1):
        f.write(failing if i % 1000 == 0 else short)
PY
}

echo "== peak memory and time, one log of many runs (/usr/bin/time -v)"
for n in $((runs / 10)) "$runs"; do
  logs "$n"
  log=$out/runs-$n.log
  echo "$n runs: $(wc -l < "$log") lines, $(stat -c %s "$log") bytes"
  for json in "" --json; do
    stats=$( { /usr/bin/time -v "$check" --no-live $json "$log" >"$out/verdict" || true; } 2>&1 |
      awk -F': ' '/Maximum resident/ {rss=$2} /Elapsed/ {t=$2} END {print rss " KB, " t " elapsed"}')
    echo "  varno8-check ${json:-(text)}: $stats, report $(stat -c %s "$out/verdict") bytes"
  done
done
