#!/usr/bin/env bash
# The project's own tools that a technician runs by hand answer --help: the
# text on standard output, status 0, nothing on standard error, within 80
# columns; an unknown option is refused with status 2 on standard error.
#
#   help_test.sh SOURCE BOOTIMG
set -uo pipefail
source_dir=$1 bootimg=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name, then the command that runs the tool
tools=(
  "run-sim.sh|bash $source_dir/scripts/run-sim.sh"
  "qemu-boot.sh|bash $source_dir/scripts/qemu-boot.sh"
  "varno8-bootimg|$bootimg"
)
for entry in "${tools[@]}"; do
  name=${entry%%|*} command=${entry#*|}
  for help in --help -h; do
    $command $help >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    [ "$status" -eq 0 ] || fail "$name $help: status $status, expected 0"
    [ -s "$scratch/err" ] && fail "$name $help: wrote on standard error: $(head -c 200 "$scratch/err")"
    head -1 "$scratch/out" | grep -q '^usage: ' || fail "$name $help: the text does not start with 'usage: '"
    grep -q -- '--help' "$scratch/out" || fail "$name $help: the text does not name --help"
    wide=$(awk 'length > 79' "$scratch/out")
    [ -z "$wide" ] || fail "$name $help: lines over 79 columns: $wide"
  done
  $command --no-such-option >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "$name --no-such-option: status $status, expected 2"
  [ -s "$scratch/err" ] || fail "$name --no-such-option: nothing on standard error"
  [ -s "$scratch/out" ] && fail "$name --no-such-option: wrote on standard output"
done
# run-sim.sh's own messages, as they read with its log's name: within 79
# columns (the build's line once ran to 88).
while IFS= read -r message; do
  message=${message//\$log/build/run-sim-build.log}
  message=${message//\$1/x}
  [ ${#message} -le 79 ] || fail "run-sim.sh says a line of ${#message} columns: $message"
done < <(sed -n 's/^ *echo "\(run-sim: [^"]*\)".*/\1/p' "$source_dir/scripts/run-sim.sh")
[ "$(grep -c '^ *echo "run-sim: ' "$source_dir/scripts/run-sim.sh")" -ge 4 ] ||
  fail "run-sim.sh's messages were not found"

echo "${#tools[@]} tools, $failures failures"
[ "$failures" -eq 0 ]
