#!/usr/bin/env bash
# varno8-check's own speed, the binary as a technician runs it, on the log
# of a long virtual-clock loopback run of varno8-sim (5 million lines):
#   - against wc -l on the same file (hyperfine medians, and the ratio);
#   - with --plug auto, which matches every sender at every receiver;
#   - peak memory (/usr/bin/time -v), which stays the same for any length,
#     and grows with --in-flight (the default 10000, 384 and the most);
#   - through a pipe with the live table drawn and without it.
# The in-process figures (lines per second, one frame of the live table)
# come from build/bench/check_bench.
# BUILD_DIR (default build) holds the programs; LINES changes the log's
# length; CPU (default 3) is the core the file runs are pinned to (the
# pipe runs take it and the next one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
lines=${LINES:-5000000}
cpu=${CPU:-3}
cmake --build "$build" --target varno8-sim varno8-check >/dev/null
sim=$build/bin/varno8-sim
check=$build/bin/varno8-check

out=$(mktemp -d "${TMPDIR:-/tmp}/varno8-check-speed.XXXXXX")
trap 'rm -rf "$out"' EXIT
log=$out/run.log
# Each pass prints a Tx line and, almost always, an Rx line.
VARNO8_SIM=clock=virtual,passes=$(( (lines + 1) / 2 )) "$sim" > "$log"
echo "log: $(wc -l < "$log") lines, $(stat -c %s "$log") bytes ($log)"

median() {  # file.json: each command's median in ms
  python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%8.1f ms  %s" % (r["median"] * 1000, r["command"]))
' "$1"
}

echo
echo "== a file, one core (hyperfine -N, medians of 20)"
hyperfine -N -w 3 -r 20 --export-json "$out/file.json" \
  "taskset -c $cpu wc -l $log" \
  "taskset -c $cpu $check $log" \
  "taskset -c $cpu $check --plug auto $log" >/dev/null
median "$out/file.json"
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("ratio: varno8-check %.2f x wc -l; --plug auto %.2f x wc -l" %
      (r[1]["median"] / r[0]["median"], r[2]["median"] / r[0]["median"]))
' "$out/file.json"

echo
echo "== peak memory (/usr/bin/time -v)"
for n in 100000 "$lines"; do
  head -n "$n" "$log" > "$out/part.log"
  rss=$( { /usr/bin/time -v "$check" "$out/part.log" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
  echo "$n lines: $rss KB"
done

# Memory follows the depth asked for: the lanes' letters and alignments.
for depth in 384 65535; do
  rss=$( { /usr/bin/time -v "$check" --in-flight "$depth" "$out/part.log" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
  echo "$lines lines, --in-flight $depth: $rss KB"
done

echo
echo "== through a pipe, with and without the live table, two cores (hyperfine, medians of 40)"
hyperfine -w 5 -r 40 --export-json "$out/pipe.json" \
  "taskset -c $cpu,$((cpu + 1)) sh -c 'cat $log | $check --no-live'" \
  "taskset -c $cpu,$((cpu + 1)) sh -c 'cat $log | $check --live 2>/dev/null'" >/dev/null
median "$out/pipe.json"
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("the live table costs %+.1f%%" % ((r[1]["median"] / r[0]["median"] - 1) * 100))
' "$out/pipe.json"
