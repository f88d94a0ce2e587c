#!/usr/bin/env bash
# The Debian package: builds it from the build under test in a scratch
# folder, checks its fields and its files with dpkg-deb, unpacks it and runs
# the programs from there.
#
#   package_test.sh BUILD SOURCE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/varno8-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The package.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$scratch/out/varno8_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  ls "$scratch/out"
  echo "FAIL: no package named varno8_${version}_${arch}.deb"
  exit 1
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Its fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  if [ "$(field "$1")" = "$2" ]; then pass "$1: $2"; else fail "$1 is '$(field "$1")', expected '$2'"; fi
}
expect_field Package varno8
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section utils
expect_field Priority optional
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>@]+@[^\>]+\>$ ]] && pass "Maintainer: $(field Maintainer)" ||
  fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[ "$(head -n 1 <<<"$description")" = "exerciser for an eight-port PCI serial card" ] &&
  [ "$(wc -l <<<"$description")" -ge 3 ] && pass "Description: a summary and a long description" ||
  fail "Description is '$description'"
while IFS= read -r line; do
  [ ${#line} -le 80 ] || fail "a Description line longer than 80 characters: '$line'"
done <<<"$description"
# Found from the binaries by dpkg-shlibdeps: the C and C++ libraries always,
# libunicorn for the emulator runner.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ "$depends" == *"$library ("* ]] && pass "Depends names $library" || fail "Depends '$depends' lacks $library"
done
if [ -f "$build/bin/varno8-dosrun" ]; then
  [[ "$depends" == *"libunicorn"* ]] && pass "Depends names libunicorn" || fail "Depends '$depends' lacks libunicorn"
fi

# Its files: every program of build/bin/ (Linux programs in usr/bin, DOS
# files in usr/share/varno8) and every manual page, with their modes and
# owners, and nothing else.
expected=$scratch/expected
: >"$expected"
for file in "$build"/bin/*; do
  name=$(basename "$file")
  case "$name" in
    varno8*) echo "-rwxr-xr-x root/root ./usr/bin/$name" ;;
    *) echo "-rw-r--r-- root/root ./usr/share/varno8/$name" ;;
  esac
done >>"$expected"
for page in "$source"/man/*.1; do
  name=$(basename "$page")
  # A page goes with its program, which is built only when it can be (a
  # DOS program's page, v8check.1, with V8CHECK.COM).
  dos_program=$(tr '[:lower:]' '[:upper:]' <<<"${name%.1}").COM
  { [ -f "$build/bin/${name%.1}" ] || [ -f "$build/bin/$dos_program" ]; } &&
    echo "-rw-r--r-- root/root ./usr/share/man/man1/$name.gz"
done >>"$expected"
sort -o "$expected" "$expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort >"$scratch/contents"
if diff -u "$expected" "$scratch/contents" >"$scratch/contents.diff"; then
  pass "contents: $(wc -l <"$expected") files"
else
  fail "contents differ from what the build holds (- expected, + in the package):"
  cat "$scratch/contents.diff"
fi
grep -q '^VARNO8.COM$' < <(ls "$build/bin") && pass "VARNO8.COM is in build/bin" || fail "no VARNO8.COM in build/bin"

# Unpacked, the programs run from there.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for program in "$bin"/*; do
  file -b "$program" | grep -q 'ELF.*, stripped' && pass "$(basename "$program") is stripped" ||
    fail "$(basename "$program") is not a stripped ELF program: $(file -b "$program")"
done
from_package=$(VARNO8_SIM=clock=virtual,passes=300 "$bin/varno8-sim")
from_build=$(VARNO8_SIM=clock=virtual,passes=300 "$build/bin/varno8-sim")
[ "$(head -n 1 <<<"$from_package")" = "I/O address: D000   IRQ: 11   Vector: D040" ] &&
  [ "$(grep -c '^Tx channel' <<<"$from_package")" = 300 ] && [ "$from_package" = "$from_build" ] &&
  pass "varno8-sim runs: 300 passes, as the build's" || fail "varno8-sim from the package printed: $from_package"
status=0
verdict=$(VARNO8_SIM=clock=virtual,passes=2000 "$bin/varno8-sim" | "$bin/varno8-check") || status=$?
[ $status = 0 ] && grep -q '^verdict: PASS$' <<<"$verdict" && pass "varno8-check passes the run" ||
  fail "varno8-check from the package: status $status, $verdict"
status=0
verdict=$(VARNO8_SIM=clock=virtual,passes=2000,dead=3 "$bin/varno8-sim" | "$bin/varno8-check") || status=$?
[ $status = 1 ] && pass "varno8-check fails a run with a dead channel" ||
  fail "varno8-check from the package on dead=3: status $status, $verdict"
com=$root/usr/share/varno8/VARNO8.COM
cmp -s "$com" "$build/bin/VARNO8.COM" && pass "VARNO8.COM is the build's" || fail "VARNO8.COM differs from the build's"
if [ -f "$bin/varno8-dosrun" ]; then
  dos=$(VARNO8_SIM=clock=virtual,passes=300 "$bin/varno8-dosrun" "$com" | tr -d '\r')
  [ "$dos" = "$from_package" ] && pass "varno8-dosrun runs VARNO8.COM as varno8-sim runs" ||
    fail "varno8-dosrun from the package printed: $dos"
fi
# varno8 looks for the card on this machine's own PCI bus; with the card
# here it would program real ports, so it is then left alone.
if grep -qsx 0x6666 /sys/bus/pci/devices/*/vendor; then
  echo "skipped: varno8 from the package, as this machine may have the card"
else
  status=0
  out=$("$bin/varno8" </dev/null) || status=$?
  [ $status = 1 ] && [ "$out" = "can not find VARNO 8 port card." ] && pass "varno8 runs and finds no card" ||
    fail "varno8 from the package: status $status, $out"
fi
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .gz)
  zcat "$page" | cmp -s - "$source/man/$name" && pass "$name is the source page" || fail "$name differs from man/$name"
done

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the package is sound"
