#!/usr/bin/env bash
# Runs a DOS .COM program headless in DOSBox with its output redirected to
# a file, and records its errorlevel.
#
#   dosbox-run.sh PROGRAM.COM RESULT_DIR [ARGUMENT...]
#
# Leaves RESULT_DIR/OUT.TXT (the program's standard output, as DOS wrote
# it: CR LF line ends) and RESULT_DIR/ERRORLEVEL (the exit code as a
# decimal number). Exits 0 when both were produced, whatever the program's
# own exit code; non-zero when DOSBox failed or timed out. DOSBOX_TIMEOUT
# (seconds, default 60) bounds the run. DOSBOX_FILES, a list of files
# separated by blanks, puts those files on the drive beside the program,
# their names in capitals (a log to check, a program it starts).
# DOSBOX_ON_SCREEN=1 leaves the program's standard output on the screen
# (OUT.TXT is then empty); DOSBOX_AFTER is a DOS command run after it (its
# errorlevel recorded first), and DOSBOX_KEEP names files the run leaves on
# the drive to copy to RESULT_DIR (a screen saved by DOSBOX_AFTER).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PROGRAM.COM RESULT_DIR [ARGUMENT...]" >&2
  exit 2
fi
program=$1
results=$2
shift 2
timeout_seconds=${DOSBOX_TIMEOUT:-60}

command -v dosbox >/dev/null || { echo "dosbox-run: dosbox is not installed" >&2; exit 2; }
[ -f "$program" ] || { echo "dosbox-run: no such program: $program" >&2; exit 2; }

work=$(mktemp -d /tmp/dosbox-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
drive=$work/drive
mkdir -p "$drive" "$work/home" "$results"
rm -f "$results/OUT.TXT" "$results/ERRORLEVEL"

name=$(basename "$program" | tr '[:lower:]' '[:upper:]')
cp "$program" "$drive/$name"
for file in ${DOSBOX_FILES:-}; do
  [ -f "$file" ] || { echo "dosbox-run: no such file: $file" >&2; exit 2; }
  cp "$file" "$drive/$(basename "$file" | tr '[:lower:]' '[:upper:]')"
done
base=${name%.*}

# The batch file finds the exact errorlevel: IF ERRORLEVEL n is true for
# n or more, so the first match counting down from 255 is the value.
{
  printf '@ECHO OFF\r\n'
  if [ -n "${DOSBOX_ON_SCREEN:-}" ]; then
    printf '%s %s\r\n' "$base" "$*"
  else
    printf '%s %s > OUT.TXT\r\n' "$base" "$*"
  fi
  for n in $(seq 255 -1 0); do
    printf 'IF ERRORLEVEL %d GOTO L%d\r\n' "$n" "$n"
  done
  for n in $(seq 255 -1 0); do
    printf ':L%d\r\nECHO %d>EL.TXT\r\nGOTO DONE\r\n' "$n" "$n"
  done
  printf ':DONE\r\n'
  if [ -n "${DOSBOX_AFTER:-}" ]; then
    printf '%s\r\n' "$DOSBOX_AFTER"
  fi
} > "$drive/RUN.BAT"

cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false

[dosbox]
machine=svga_s3
memsize=16

[render]
frameskip=0

[cpu]
core=normal
cputype=auto
cycles=max

[mixer]
nosound=true

[midi]
mpu401=none
mididevice=none

[sblaster]
sbtype=none

[gus]
gus=false

[speaker]
pcspeaker=false
tandy=off
disney=false

[joystick]
joysticktype=none

[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled

[dos]
xms=true
ems=false
umb=false

[ipx]
ipx=false

[autoexec]
mount c "$drive"
c:
call RUN.BAT
exit
CONF

# No display and no sound device: SDL's dummy drivers. HOME points at the
# scratch folder so DOSBox's own settings file is not created in the real
# one.
status=0
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout --kill-after=5 "$timeout_seconds" \
  dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "dosbox-run: dosbox exited with status $status (124: timed out)" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi

if [ -n "${DOSBOX_ON_SCREEN:-}" ]; then
  : > "$drive/OUT.TXT"
fi
out=$(find "$drive" -maxdepth 1 -iname OUT.TXT | head -1)
level=$(find "$drive" -maxdepth 1 -iname EL.TXT | head -1)
if [ -z "$out" ] || [ -z "$level" ]; then
  echo "dosbox-run: the program's output or errorlevel was not recorded" >&2
  ls -l "$drive" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
cp "$out" "$results/OUT.TXT"
for keep in ${DOSBOX_KEEP:-}; do
  kept=$(find "$drive" -maxdepth 1 -iname "$keep" | head -1)
  [ -n "$kept" ] && cp "$kept" "$results/$keep"
done
tr -dc '0-9' < "$level" > "$results/ERRORLEVEL"
