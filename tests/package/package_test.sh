#!/usr/bin/env bash
# The Debian packages: builds them from the build under test in a scratch
# folder, runs lintian on each, checks their fields and that each holds
# exactly what its install component does, installs them with dpkg into a
# scratch root and runs the programs from there.
#
#   package_test.sh BUILD SOURCE
set -euo pipefail
export LC_ALL=C # one sort order for every list compared
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/varno8-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
maintainer=$(cache VARNO8_PACKAGE_MAINTAINER)
arch=$(dpkg --print-architecture)
# package component architecture
packages=(
  "varno8 hardware $arch"
  "varno8-sim sim $arch"
  "varno8-dos dos all")

# The packages, and nothing else. Built under a strict umask: the modes in
# a package must not depend on the umask of whoever builds it.
if ! (umask 077 && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
expected_debs=$(for entry in "${packages[@]}"; do
  read -r package _ architecture <<<"$entry"
  echo "${package}_${version}_${architecture}.deb"
done | sort)
built_debs=$(cd "$scratch/out" && ls -- *.deb | sort)
if [ "$built_debs" != "$expected_debs" ]; then
  echo "FAIL: cpack built '$(echo $built_debs)', expected '$(echo $expected_debs)'"
  exit 1
fi
deb_of() { echo "$scratch/out/${1}_${version}_${2}.deb"; }
for entry in "${packages[@]}"; do
  read -r package _ architecture <<<"$entry"
  deb=$(deb_of "$package" "$architecture")
  echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes," \
    "Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
done

# Debian's own checks, at their default level: any error or warning fails.
# One run for the three (lintian's start-up is most of its time); overridden
# tags are shown too, marked O:, so the log says what was let through.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/test.sh installs it)"
else
  status=0
  lintian --fail-on error,warning --display-info --show-overrides "$scratch"/out/*.deb >"$scratch/lintian.log" 2>&1 ||
    status=$?
  # Run as root (as in CI) it says so; that is no finding about a package.
  report=$(grep -vx 'running with root privileges is not recommended!' "$scratch/lintian.log" || true)
  for entry in "${packages[@]}"; do
    package=${entry%% *}
    tags=$(grep "^[A-Z]: $package: " <<<"$report" || true)
    if [ -z "$tags" ]; then echo "lintian $package: no tags"; else echo "lintian $package:" && sed 's/^/  /' <<<"$tags"; fi
  done
  if [ $status = 0 ]; then
    pass "lintian --fail-on error,warning accepts the three packages"
  else
    fail "lintian (status $status)"
    # What is not a package's tag (lintian's own trouble).
    grep -v '^[A-Z]: [a-z0-9.+-]*: ' <<<"$report" || true
  fi
  # The programs are built hardened (CMakeLists.txt): lintian's hardening
  # tags, information only, would say which protection a program lacks.
  hardening=$(grep -E '^[A-Z]: [a-z0-9.+-]+: hardening-' <<<"$report" || true)
  [ -z "$hardening" ] && pass "lintian finds no hardening missing" ||
    fail "lintian finds hardening missing:"$'\n'"$hardening"
fi

# The fields of each package.
# names FIELD-VALUE: the package names of a relation field, one a line.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/([^)]*)//g; s/:any//; s/^ *//; s/ *$//' | sed '/^$/d'; }
for entry in "${packages[@]}"; do
  read -r package component architecture <<<"$entry"
  deb=$(deb_of "$package" "$architecture")
  field() { dpkg-deb -f "$deb" "$1"; }
  expect_field() {
    if [ "$(field "$1")" = "$2" ]; then pass "$package $1: $2"; else fail "$package $1 is '$(field "$1")', expected '$2'"; fi
  }
  expect_field Package "$package"
  expect_field Version "$version"
  expect_field Architecture "$architecture"
  expect_field Section utils
  expect_field Priority optional
  expect_field Maintainer "$maintainer"
  [ "$package" = varno8 ] || expect_field Source varno8
  description=$(field Description)
  synopsis=$(head -n 1 <<<"$description")
  [ -n "$synopsis" ] && [ ${#synopsis} -le 80 ] && [ "$(wc -l <<<"$description")" -ge 3 ] &&
    pass "$package Description: '$synopsis' and a long description" ||
    fail "$package Description is '$description'"
  while IFS= read -r line; do
    [ ${#line} -le 80 ] || fail "$package: a Description line longer than 80 characters: '$line'"
  done <<<"$description"
done

# Dependencies, found from each package's own binaries. The hardware
# package must install on a PC without the emulator library, directly or
# through what its dependencies pull in.
depends_of() { dpkg-deb -f "$(deb_of "$1" "$2")" Depends; }
closure() { # the packages that installing the named ones brings in
  [ $# = 0 ] && return
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "$@" | grep -v '^ ' | sort -u
}
hardware_depends=$(depends_of varno8 "$arch")
sim_depends=$(depends_of varno8-sim "$arch")
for library in libc6 libstdc++6; do
  for depends in "$hardware_depends" "$sim_depends"; do
    names "$depends" | grep -qx "$library" || fail "Depends '$depends' lacks $library"
  done
done
if names "$hardware_depends" | grep -q libunicorn; then
  fail "varno8 Depends names the emulator library: $hardware_depends"
elif hardware_closure=$(closure $(names "$hardware_depends")) && [ -n "$hardware_closure" ]; then
  if grep -q libunicorn <<<"$hardware_closure"; then
    fail "varno8's dependencies pull in the emulator library: $(echo $hardware_closure)"
  else
    pass "varno8 Depends: $hardware_depends (brings in $(echo $hardware_closure))"
  fi
else
  fail "apt-cache depends found nothing for varno8's Depends '$hardware_depends'"
fi
if [ -f "$build/bin/varno8-dosrun" ]; then
  names "$sim_depends" | grep -q '^libunicorn' && pass "varno8-sim Depends: $sim_depends" ||
    fail "varno8-sim Depends '$sim_depends' lacks libunicorn, which varno8-dosrun links"
fi
dos_depends=$(depends_of varno8-dos all)
[ -z "$dos_depends" ] && pass "varno8-dos depends on nothing" || fail "varno8-dos Depends: $dos_depends"
hardware_suggests=$(names "$(dpkg-deb -f "$(deb_of varno8 "$arch")" Suggests)")
for other in varno8-sim varno8-dos; do
  grep -qx "$other" <<<"$hardware_suggests" && pass "varno8 suggests $other" ||
    fail "varno8 Suggests '$(echo $hardware_suggests)' lacks $other"
done

# Each package holds exactly what its component installs, with the modes
# Debian wants: programs 0755, everything else 0644, all root's.
listing=$scratch/listing
for entry in "${packages[@]}"; do
  read -r package component architecture <<<"$entry"
  staged=$scratch/staged/$component
  DESTDIR=$staged cmake --install "$build" --prefix /usr --component "$component" >/dev/null
  (cd "$staged" && find . -type f | sort | while read -r file; do
    case "$file" in
      ./usr/bin/*) echo "-rwxr-xr-x root/root $file" ;;
      *) echo "-rw-r--r-- root/root $file" ;;
    esac
  done) | sort >"$scratch/expected"
  dpkg-deb -c "$(deb_of "$package" "$architecture")" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort >"$scratch/contents"
  if diff -u "$scratch/expected" "$scratch/contents" >"$scratch/contents.diff"; then
    pass "$package holds component $component: $(wc -l <"$scratch/expected") files"
  else
    fail "$package differs from component $component (- the component, + the package):"
    cat "$scratch/contents.diff"
  fi
  odd_folders=$(dpkg-deb -c "$(deb_of "$package" "$architecture")" | awk '$1 ~ /^d/ {print $1, $2, $6}' |
    grep -v '^drwxr-xr-x root/root ' || true)
  [ -z "$odd_folders" ] || fail "$package: folders not 0755 root's: $odd_folders"
  sed "s/^/$package /" "$scratch/contents" >>"$listing"
  for file in copyright changelog.gz; do
    grep -q " ./usr/share/doc/$package/$file\$" "$scratch/contents" || fail "$package has no usr/share/doc/$package/$file"
  done
done
# Every program of build/bin/ in one package (Linux programs in usr/bin,
# DOS files in usr/share/varno8), every page with its program.
for file in "$build"/bin/*; do
  name=$(basename "$file")
  case "$name" in
    varno8*) path=./usr/bin/$name ;;
    *) path=./usr/share/varno8/$name ;;
  esac
  holders=$(awk -v path="$path" '$4 == path {print $1}' "$listing")
  [ "$(wc -w <<<"$holders")" = 1 ] || fail "$name is in $(wc -w <<<"$holders") packages ($(echo $holders)) as $path"
done
for page in "$source"/man/*.1; do
  name=$(basename "$page" .1)
  # A page goes with its program, which is built only where it can be: a
  # Linux program in usr/bin, a DOS program (v8check.1: V8CHECK.COM) in
  # usr/share/varno8.
  dos_program=$(tr '[:lower:]' '[:upper:]' <<<"$name").COM
  if [ -f "$build/bin/$name" ]; then
    program_path=./usr/bin/$name
  elif [ -f "$build/bin/$dos_program" ]; then
    program_path=./usr/share/varno8/$dos_program
  else
    continue
  fi
  program_in=$(awk -v path="$program_path" '$4 == path {print $1}' "$listing")
  page_in=$(awk -v path="./usr/share/man/man1/$name.1.gz" '$4 == path {print $1}' "$listing")
  [ -n "$page_in" ] && [ "$page_in" = "$program_in" ] && pass "$name.1 is in $page_in with its program" ||
    fail "$name.1 is in '$page_in', $name in '$program_in'"
done

# Installed together by dpkg into a scratch root: no file claimed by two
# packages, every control file accepted. The root has no libraries
# installed, so their dependencies are let through there. dpkg run by root
# wants ldconfig on the PATH, which a PATH without sbin lacks.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
if PATH=$PATH:/usr/sbin:/sbin dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root --force-depends \
    -i "$scratch"/out/*.deb >"$scratch/dpkg.out" 2>&1; then
  pass "dpkg installs the three packages into a scratch root"
else
  fail "dpkg -i into a scratch root:"
  cat "$scratch/dpkg.out"
fi
installed=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Status}\n' | sort)
expected_installed=$(for entry in "${packages[@]}"; do echo "${entry%% *} install ok installed"; done | sort)
[ "$installed" = "$expected_installed" ] && pass "dpkg lists them installed" ||
  fail "dpkg lists '$installed'"

# The copyright file carries LICENSE's text; the changelog is this version's.
for entry in "${packages[@]}"; do
  read -r package _ _ <<<"$entry"
  doc=$root/usr/share/doc/$package
  # The text of the last License paragraph, unwrapped as in LICENSE.
  awk '/^License:/ {text = ""; next} /^ / {text = text substr($0, 2) "\n"} END {printf "%s", text}' \
    "$doc/copyright" | sed 's/^\.$//' >"$scratch/licence"
  sed '1,/^Copyright (c)/d' "$source/LICENSE" | sed '1{/^$/d}' >"$scratch/licence.expected"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$doc/copyright" &&
    cmp -s "$scratch/licence" "$scratch/licence.expected" &&
    pass "$package copyright: LICENSE's holder and text" ||
    fail "$package copyright differs from LICENSE: $(diff "$scratch/licence.expected" "$scratch/licence" | head -5)"
  changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1) || true
  [ "$changelog_version" = "$version" ] && pass "$package changelog: its last entry is $version" ||
    fail "$package changelog's last entry is '$changelog_version', the package $version"
done

# The programs run from there.
bin=$root/usr/bin
for program in "$bin"/*; do
  file -b "$program" | grep -q 'ELF.*, stripped' && pass "$(basename "$program") is stripped" ||
    fail "$(basename "$program") is not a stripped ELF program: $(file -b "$program")"
  # The hardening, read from the program itself as the loader sees it: a
  # position-independent executable, relocations read-only after loading
  # (GNU_RELRO) and all bound at start (BIND_NOW), the stack protector's
  # and the fortified calls' entries among its imports.
  name=$(basename "$program")
  dynamic=$(readelf -dW "$program")
  imports=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')
  missing=()
  readelf -hW "$program" | grep -Eq '^ *Type: *DYN ' && grep -Eq '\(FLAGS_1\).* PIE( |$)' <<<"$dynamic" ||
    missing+=(PIE)
  readelf -lW "$program" | grep -Eq '^ *GNU_RELRO ' || missing+=(GNU_RELRO)
  grep -Eq '\(FLAGS\).* BIND_NOW( |$)' <<<"$dynamic" && grep -Eq '\(FLAGS_1\).* NOW( |$)' <<<"$dynamic" ||
    missing+=(BIND_NOW)
  grep -qx __stack_chk_fail <<<"$imports" || missing+=(__stack_chk_fail)
  grep -Eqx '__[a-z0-9_]+_chk' <<<"$imports" || missing+=("a fortified __*_chk call")
  [ ${#missing[@]} = 0 ] &&
    pass "$name is hardened: PIE, GNU_RELRO, BIND_NOW, $(grep -Ec '^__[a-z0-9_]+_chk$' <<<"$imports") __*_chk imports" ||
    fail "$name lacks: ${missing[*]}"
  case "$name" in
    # These read no arguments: they are run for real below.
    varno8 | varno8-sim) ;;
    *)
      answer=$("$program" --version </dev/null 2>&1) && [ "$answer" = "$name $version" ] &&
        pass "$name --version: $answer" || fail "$name --version printed '$answer'"
      ;;
  esac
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
for file in "$root"/usr/share/varno8/*; do
  cmp -s "$file" "$build/bin/$(basename "$file")" && pass "$(basename "$file") is the build's" ||
    fail "$(basename "$file") differs from the build's"
done
com=$root/usr/share/varno8/VARNO8.COM
if [ -f "$bin/varno8-dosrun" ]; then
  dos=$(VARNO8_SIM=clock=virtual,passes=300 "$bin/varno8-dosrun" --pit=none "$com" | tr -d '\r')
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
# Each page is its source, and says where its package keeps the licence.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .gz)
  package=$(awk -v path="./usr/share/man/man1/$name.gz" '$4 == path {print $1}' "$listing")
  zcat "$page" | cmp -s - "$source/man/$name" && pass "$name is the source page" || fail "$name differs from man/$name"
  text=$(zcat "$page" | mandoc -Tascii | sed 's/.\x08//g' | tr -s ' \n' '  ')
  [[ "$text" == *"MIT licence"* && "$text" == *"/usr/share/doc/$package/copyright"* ]] &&
    pass "$name names the MIT licence and /usr/share/doc/$package/copyright" ||
    fail "$name does not name the MIT licence and /usr/share/doc/$package/copyright in its AUTHORS section"
done

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the packages are sound"
