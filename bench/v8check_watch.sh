#!/usr/bin/env bash
# What V8CHECK /RUN's watching costs the exerciser.
#
# On QEMU (SeaBIOS, the boot disk's loader, QEMU's serial cards behind the
# card front): the real VARNO8.COM alone and under V8CHECK /RUN, Esc
# SECONDS (default 4) after the loader starts it; the passes are the Tx
# lines it printed, and V8CHECK's count of them. The loader copies what it
# shows to QEMU's debug console, which V8CHECK's own drawing skips.
#
# In DOSBox: a stand-in
# VARNO8.COM (build/tests/REPLAY.COM, tests/beds/dos/dos_replay.cpp) writes the
# lines of a varno8-sim run one DOS write per line, as the exerciser does,
# and times them in BIOS ticks (18.2 a second), alone and under V8CHECK
# /RUN, with the lines on the screen and redirected to a file. Each figure
# is the median of RUNS runs (default 3). DOSBox has no card, so the real
# exerciser's passes cannot be timed here; the stand-in does nothing but
# write, so the cost it shows is the most the watching can add per line.
# BUILD_DIR (default build) holds the programs; PASSES (default 40000) the
# run's length.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
passes=${PASSES:-40000}
runs=${RUNS:-3}
cmake --build "$build" --target varno8-sim v8check-com varno8-dos-replay varno8-img varno8-bootimg \
  varno8-card-front >/dev/null
seconds=${SECONDS_RUN:-4}

out=$(mktemp -d "${TMPDIR:-/tmp}/v8check-watch.XXXXXX")
trap 'rm -rf "$out"' EXIT
VARNO8_SIM=clock=virtual,passes=$passes "$build/bin/varno8-sim" > "$out/LINES.TXT"
cp "$build/tests/REPLAY.COM" "$out/VARNO8.COM"
echo on > "$out/TIMING.ON"
lines=$(wc -l < "$out/LINES.TXT")
echo "log: $lines lines of $passes passes"

# ticks PROGRAM [ARG] with ON_SCREEN set or not: the median of the runs.
ticks() {
  local program=$1; shift
  local all=()
  for _ in $(seq "$runs"); do
    rm -rf "$out/result"
    DOSBOX_TIMEOUT=300 DOSBOX_KEEP=TIME.TXT \
      DOSBOX_FILES="$out/LINES.TXT $out/TIMING.ON $out/VARNO8.COM" \
      bash scripts/dosbox-run.sh "$program" "$out/result" "$@" >/dev/null
    all+=("$(awk '{print $4}' "$out/result/TIME.TXT")")
  done
  printf '%s\n' "${all[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

report() {  # where alone watched
  python3 -c '
import sys
where, alone, watched, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rate = lambda t: lines / (t / 18.2065)
print(f"{where:8} alone {alone:4} ticks, {rate(alone):7.0f} lines/s   "
      f"under V8CHECK /RUN {watched:4} ticks, {rate(watched):7.0f} lines/s   "
      f"watched/alone time {watched / alone:.2f}")
' "$@" "$lines"
}

# QEMU: the passes of each run, the median of RUNS.
bootimg=$build/src/tools/bootimg/varno8-bootimg
qemu_passes() {  # PROGRAM [TAIL]
  local settings=(--program "$1")
  [ $# -lt 2 ] || settings+=(--tail "$2")
  "$bootimg" --from "$build/bin/VARNO8.IMG" --debug-port 0xE9 --exit-port 0xF4 --front CARDFRNT.BIN \
    "${settings[@]}" "$out/card.img" "$build/tests/CARDFRNT.BIN"
  local all=()
  for _ in $(seq "$runs"); do
    bash scripts/qemu-boot.sh --card --debugcon "$out/screen.txt" --timeout 60 --key-after "1+$seconds" esc \
      "$out/card.img" >/dev/null 2>&1 || true
    if [ $# -lt 2 ]; then
      all+=("$(grep -c '^Tx channel' "$out/screen.txt")")
    else
      all+=("$(grep -o 'Tx [0-9]*' "$out/screen.txt" | head -1 | cut -d' ' -f2)")
    fi
  done
  printf '%s\n' "${all[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
if command -v qemu-system-i386 >/dev/null || command -v qemu-system-x86_64 >/dev/null; then
  alone=$(qemu_passes VARNO8.COM)
  watched=$(qemu_passes V8CHECK.COM " /RUN")
  python3 -c '
import sys
alone, watched, s = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
print(f"QEMU     alone {alone} passes in {s:g} s ({alone / s:.0f}/s)   under V8CHECK /RUN {watched} ({watched / s:.0f}/s)"
      f"   watched/alone passes {watched / alone:.2f}")
' "$alone" "$watched" "$seconds"
fi

export DOSBOX_ON_SCREEN=1
screen_alone=$(ticks "$out/VARNO8.COM")
screen_watched=$(ticks "$build/bin/V8CHECK.COM" /RUN)
unset DOSBOX_ON_SCREEN
file_alone=$(ticks "$out/VARNO8.COM")
file_watched=$(ticks "$build/bin/V8CHECK.COM" /RUN)
report screen "$screen_alone" "$screen_watched"
report file "$file_alone" "$file_watched"
