#!/usr/bin/env bash
# usage: qemu-boot.sh [OPTION...] IMAGE
#        qemu-boot.sh --help
# Boots a floppy image in QEMU on its own BIOS, SeaBIOS: VARNO8.IMG as a
# technician would boot it, or a copy made by varno8-bootimg for the test bed.
#
#   --disk KIND        how the PC sees the image: floppy (the default), ide
#                      (the first IDE hard disk) or usb (a USB stick, which
#                      SeaBIOS boots as a hard disk)
#   --card             two of QEMU's four-port PCI serial cards, each of the
#                      eight channels looped back to itself (the image needs
#                      the card front to show them as one card)
#   --cut-line CHANNEL with --card, channel CHANNEL (1 to 8) as on a cut
#                      cable: its UART sends into QEMU's null character
#                      device and never receives; may be given more than once
#   --debugcon FILE    QEMU's debug console (port E9h) into FILE, the exit
#                      device at port F4h, and no display; without it the
#                      screen is shown in the terminal
#   --key-after N KEY  once FILE holds N lines, press KEY (a QEMU key name
#                      such as esc or ctrl-c); may be given more than once,
#                      in order. N+S: S seconds after FILE holds N lines
#                      (for a program whose lines do not reach FILE).
#   --timeout SECONDS  bounds the run (default 60 with --debugcon, else none)
#   --counted-time     the PC's clocks (PIT, RTC) run by the instructions it
#                      executes, not by the host's clock: a timing that does
#                      not depend on how busy the host is
#
# Every run with --debugcon is bounded; 0 means no bound.
#
# Exit status: QEMU's own: (value << 1 | 1) & 255 when the image wrote VALUE
# to the exit device, 124 when the run timed out, 2 bad usage or no QEMU;
# 0 for --help.
set -euo pipefail

# The comment above: on standard output for --help, else on standard error
# with status 2.
help_text() {
  sed -n '2,/^$/p' "$0" | sed -n 's/^# \{0,1\}//p'
}
usage() {
  help_text >&2
  exit 2
}

card=false
disk=floppy
debugcon=
timeout_seconds=
keys=()
counted_time=false
cut=" "
while [ $# -gt 0 ]; do
  case $1 in
    --card) card=true; shift ;;
    --cut-line)
      [ $# -ge 2 ] || usage
      case $2 in [1-8]) cut="$cut$2 " ;; *) usage ;; esac
      shift 2 ;;
    --disk) [ $# -ge 2 ] || usage; disk=$2; shift 2 ;;
    --debugcon) [ $# -ge 2 ] || usage; debugcon=$2; shift 2 ;;
    --key-after) [ $# -ge 3 ] || usage; keys+=("$2" "$3"); shift 3 ;;
    --timeout) [ $# -ge 2 ] || usage; timeout_seconds=$2; shift 2 ;;
    --counted-time) counted_time=true; shift ;;
    -h | --help) help_text; exit 0 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
image=$1
[ -f "$image" ] || { echo "qemu-boot: no such image: $image" >&2; exit 2; }
qemu=$(command -v qemu-system-i386 || true)
[ -n "$qemu" ] || { echo "qemu-boot: qemu-system-i386 is not installed (Debian: qemu-system-x86)" >&2; exit 2; }
if [ ${#keys[@]} -gt 0 ] && [ -z "$debugcon" ]; then
  echo "qemu-boot: --key-after needs --debugcon" >&2
  exit 2
fi
if [ "$cut" != " " ] && ! $card; then
  echo "qemu-boot: --cut-line needs --card" >&2
  exit 2
fi

work=$(mktemp -d /tmp/qemu-boot.XXXXXX)
watcher=
cleanup() {
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The image is booted from a copy, so QEMU never writes to the original.
cp "$image" "$work/disk.img"
args=(-nodefaults -machine pc -m 16 -vga std -no-reboot)
# 8 ns an instruction, and no sleeping while the PC halts: its time moves
# only as it runs.
! $counted_time || args+=(-icount shift=3,sleep=off)
case $disk in
  floppy) args+=(-drive "if=floppy,format=raw,file=$work/disk.img" -boot a) ;;
  ide) args+=(-drive "if=ide,format=raw,file=$work/disk.img" -boot c) ;;
  usb) args+=(-device piix3-usb-uhci -drive "if=none,id=stick,format=raw,file=$work/disk.img"
              -device usb-storage,drive=stick,bootindex=0) ;;
  *) usage ;;
esac

if $card; then
  # Each channel's chardev is one FIFO that QEMU both writes and reads:
  # every byte sent comes back to the same UART. A cut line's is the null
  # chardev: it takes every byte at once, as a wire going nowhere does, so
  # the transmitter keeps sending and nothing comes back. (A pipe nobody
  # reads would be another fault: once full it stops the transmitter.)
  for c in 1 2 3 4 5 6 7 8; do
    case $cut in
      *" $c "*) args+=(-chardev "null,id=ch$c") ;;
      *)
        mkfifo "$work/ch$c.in"
        ln -s "ch$c.in" "$work/ch$c.out"
        args+=(-chardev "pipe,id=ch$c,path=$work/ch$c") ;;
    esac
  done
  # Slots 4 and 8 share the chipset's PCI interrupt pin (PIRQ D), so the
  # two cards' INTA# is one line, as the eight-port card's is.
  args+=(-device pci-serial-4x,addr=4,chardev1=ch1,chardev2=ch2,chardev3=ch3,chardev4=ch4
         -device pci-serial-4x,addr=8,chardev1=ch5,chardev2=ch6,chardev3=ch7,chardev4=ch8)
fi

if [ -n "$debugcon" ]; then
  : > "$debugcon"
  args+=(-display none -debugcon "file:$debugcon" -device isa-debug-exit,iobase=0xf4,iosize=1)
  timeout_seconds=${timeout_seconds:-60}
else
  # Alt-2 shows QEMU's monitor (quit ends the run), Alt-1 the PC again.
  args+=(-display curses -monitor vc)
  timeout_seconds=${timeout_seconds:-0}
fi

if [ ${#keys[@]} -gt 0 ]; then
  # The monitor on a pair of FIFOs: commands in, its few answers left in
  # the other (far less than a FIFO holds).
  mkfifo "$work/monitor.in" "$work/monitor.out"
  args+=(-chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline)
  (
    set -- "${keys[@]}"
    while [ $# -ge 2 ]; do
      lines=${1%%+*}
      until [ "$(wc -l < "$debugcon")" -ge "$lines" ]; do sleep 0.05; done
      [ "$lines" = "$1" ] || sleep "${1#*+}"
      printf 'sendkey %s\n' "$2" > "$work/monitor.in"
      shift 2
    done
  ) &
  watcher=$!
fi

# On the terminal QEMU must stay in the foreground to draw and read keys.
foreground=()
[ -n "$debugcon" ] || foreground=(--foreground)
status=0
timeout "${foreground[@]}" --kill-after=5 "$timeout_seconds" "$qemu" "${args[@]}" || status=$?
exit "$status"
