#!/usr/bin/env bash
# scripts/need-packages.sh against a stand-in apt-get, dpkg-query and id
# (nothing is installed, no package list fetched): it waits, saying so,
# while another apt holds the lock, gives up after VARNO8_APT_WAIT seconds
# with a message, and passes any other error on at once.
#   need_packages_test.sh SOURCE
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
# No package is installed; we are root.
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$scratch/bin/id"
# apt-get: locked for the first $LOCKED calls, then $THEN.
cat >"$scratch/bin/apt-get" <<'FAKE'
#!/bin/bash
echo "$*" >>"$CALLS"
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo $n >"$COUNT"
if [ "$n" -le "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [ "$THEN" = fail ]; then
  echo "E: Unable to locate package no-such-package" >&2
  exit 100
fi
exit 0
FAKE
chmod +x "$scratch/bin/"*
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
run() {  # LOCKED THEN WAIT: sets status, out, err, calls
  rm -f "$scratch/calls" "$scratch/count"
  set +e
  PATH="$scratch/bin:$PATH" CALLS="$scratch/calls" COUNT="$scratch/count" LOCKED=$1 THEN=$2 VARNO8_APT_WAIT=$3 \
    bash "$source_dir/scripts/need-packages.sh" no-such-package >"$scratch/out" 2>"$scratch/err"
  status=$?
  set -e
  err=$(cat "$scratch/err")
  calls=$(cat "$scratch/calls" 2>/dev/null || true)
}

# Locked for two tries: it waits, says so once, then installs.
run 2 ok 60
[ "$status" -eq 0 ] || fail "a lock that goes away: status $status: $err"
[ "$(grep -c 'waiting for it (up to 60 s)' <<<"$err")" -eq 1 ] || fail "no single waiting message: $err"
grep -q 'DPkg::Lock::Timeout=60 update' <<<"$calls" || fail "apt-get update without the lock's time-out: $calls"
grep -q 'DPkg::Lock::Timeout=60 install -y -qq --no-install-recommends no-such-package' <<<"$calls" ||
  fail "no install: $calls"

# Never unlocked: it gives up after the time given, saying why.
start=$SECONDS
run 1000 ok 3
[ "$status" -ne 0 ] || fail "a lock held for ever: status 0"
[ $((SECONDS - start)) -le 10 ] || fail "waited $((SECONDS - start)) s for a 3 s limit"
grep -q 'stayed locked for 3 s' <<<"$err" || fail "no giving-up message: $err"

# Any other error: at once, with apt's own message.
start=$SECONDS
run 0 fail 60
[ "$status" -eq 100 ] || fail "apt's error: status $status"
[ $((SECONDS - start)) -le 3 ] || fail "an error that is no lock waited"
grep -q 'Unable to locate package no-such-package' <<<"$err" || fail "apt's message lost: $err"
grep -q 'waiting' <<<"$err" && fail "waited on an error that is no lock: $err"

# A bad limit is refused.
run 0 ok soon
[ "$status" -eq 2 ] && grep -q "VARNO8_APT_WAIT='soon' is no number of seconds" <<<"$err" || fail "bad limit: $status $err"

[ $failures -eq 0 ] && echo "need-packages: all cases pass"
exit $((failures > 0))
