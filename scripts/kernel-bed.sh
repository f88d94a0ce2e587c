#!/usr/bin/env bash
# Boots Debian's own kernel in QEMU (TCG) on a PC with two of QEMU's
# four-port PCI serial cards, every channel looped back to itself, and runs
# the bed's cases (tests/beds/kernel/init) on varno8 and varno8-diag there.
# Everything the cases print reaches CONSOLE through the PC's first serial
# port.
#
#   kernel-bed.sh --varno8 FILE --check FILE --diag FILE --console FILE [OPTION...]
#
#   --varno8 FILE     the varno8 to test
#   --check FILE      the varno8-check that judges its run
#   --diag FILE       the varno8-diag to test
#   --console FILE    the kernel's console, written as the PC runs
#   --kernel FILE     the kernel (default: the newest /boot/vmlinuz-*, from
#                     Debian's linux-image-amd64)
#   --append TEXT     more kernel parameters, e.g. 8250.nr_uarts=12
#   --timeout SECONDS bounds the run (default 120)
#
# The initramfs is made afresh for every run: busybox, the three
# programs, pciutils' setpci, util-linux's setpriv, libcap2-bin's setcap
# and the shared libraries ldd finds for them, a sudo that runs its command
# (the bed is root), the kernel's uio and uio_pci_generic modules, and the
# init script.
#
# Exit status: 0 when the PC powered itself off, 124 when the run timed out,
# 3 when something the bed needs is missing (the reason on stderr), 2 bad
# usage, else QEMU's own.
set -euo pipefail

usage() {
  sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
missing() {
  echo "kernel-bed: $*" >&2
  exit 3
}

varno8= check= diag= console= kernel= append= timeout_seconds=120
while [ $# -gt 0 ]; do
  case $1 in
    --varno8) [ $# -ge 2 ] || usage; varno8=$2; shift 2 ;;
    --check) [ $# -ge 2 ] || usage; check=$2; shift 2 ;;
    --diag) [ $# -ge 2 ] || usage; diag=$2; shift 2 ;;
    --console) [ $# -ge 2 ] || usage; console=$2; shift 2 ;;
    --kernel) [ $# -ge 2 ] || usage; kernel=$2; shift 2 ;;
    --append) [ $# -ge 2 ] || usage; append=$2; shift 2 ;;
    --timeout) [ $# -ge 2 ] || usage; timeout_seconds=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$varno8" ] && [ -n "$check" ] && [ -n "$diag" ] && [ -n "$console" ] || usage
here=$(cd "$(dirname "$0")/.." && pwd)
init=$here/tests/beds/kernel/init

qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || missing "qemu-system-x86_64 is not installed (Debian: qemu-system-x86)"
if [ -z "$kernel" ]; then
  kernel=$(ls -v /boot/vmlinuz-* 2>/dev/null | tail -n 1 || true)
  [ -n "$kernel" ] || missing "no kernel in /boot (Debian: linux-image-amd64)"
fi
[ -r "$kernel" ] || missing "cannot read the kernel $kernel (as root, or chmod a+r)"
# The interrupt cases bind the card to uio_pci_generic: that kernel's own
# modules.
modules=/lib/modules/${kernel##*/vmlinuz-}/kernel/drivers/uio
for module in uio uio_pci_generic; do
  [ -r "$modules/$module.ko" ] || missing "no $modules/$module.ko for the kernel $kernel (Debian: linux-image-amd64)"
done
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || missing "busybox is not installed (Debian: busybox-static)"
export PATH=$PATH:/usr/sbin:/sbin # setcap is in sbin
for tool in cpio setpci setpriv setcap ldd; do
  command -v "$tool" >/dev/null ||
    missing "$tool is not installed (Debian: cpio, pciutils, util-linux, libcap2-bin, libc-bin)"
done
for program in "$varno8" "$check" "$diag" "$init"; do
  [ -f "$program" ] || missing "no such file: $program"
done

work=$(mktemp -d /tmp/kernel-bed.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,sbin,usr/bin,dev,proc,sys,tmp,etc,run}

# A program and every library it loads, at the paths it names them by.
add_program() {
  local from=$1 to=$2 lib
  install -D -m 0755 "$from" "$root$to"
  for lib in $(ldd "$from" 2>/dev/null | grep -o '/[^ ]*'); do
    [ -e "$root$lib" ] || install -D -m 0755 "$lib" "$root$lib"
  done
}
add_program "$busybox" /bin/busybox  # busybox-static's needs no library
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
add_program "$varno8" /usr/bin/varno8
add_program "$check" /usr/bin/varno8-check
add_program "$diag" /usr/bin/varno8-diag
add_program "$(command -v setcap)" /usr/bin/setcap
printf '#!/bin/sh\n# The bed is root: the command as it is.\nexec "$@"\n' > "$root/usr/bin/sudo"
chmod 0755 "$root/usr/bin/sudo"
install -D -m 0644 "$modules/uio.ko" "$root/lib/modules/uio.ko"
install -D -m 0644 "$modules/uio_pci_generic.ko" "$root/lib/modules/uio_pci_generic.ko"
add_program "$(command -v setpci)" /usr/bin/setpci
add_program "$(command -v setpriv)" /usr/bin/setpriv
install -m 0755 "$init" "$root/init"
printf 'root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\nkmem:x:15:\nnogroup:x:65534:\n' > "$root/etc/group"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"

# Each channel's chardev is one FIFO that QEMU both writes and reads:
# every byte sent comes back to the same UART. The cards sit in slots 4 and
# 8, on one PCI interrupt pin of the chipset: one line for both, as the
# eight-port card has.
chardevs=()
for c in 1 2 3 4 5 6 7 8; do
  mkfifo "$work/ch$c.in"
  ln -s "ch$c.in" "$work/ch$c.out"
  chardevs+=(-chardev "pipe,id=ch$c,path=$work/ch$c")
done

: > "$console"
status=0
timeout --kill-after=5 "$timeout_seconds" "$qemu" \
  -nodefaults -machine pc -accel tcg -m 256 -smp 1 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 loglevel=1 panic=-1 $append" \
  -serial "file:$console" \
  "${chardevs[@]}" \
  -device pci-serial-4x,addr=4,chardev1=ch1,chardev2=ch2,chardev3=ch3,chardev4=ch4 \
  -device pci-serial-4x,addr=8,chardev1=ch5,chardev2=ch6,chardev3=ch7,chardev4=ch8 \
  </dev/null || status=$?
exit "$status"
