#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing; nothing when
# all are present. Installing needs root. When another apt or dpkg holds
# the package system's lock, it waits for it (up to VARNO8_APT_WAIT seconds,
# default 600), saying so, instead of failing.
set -euo pipefail
missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "need-packages: missing ${missing[*]}; run as root to install them" >&2
  exit 2
fi
wait_seconds=${VARNO8_APT_WAIT:-600}
if ! [[ $wait_seconds =~ ^[0-9]+$ ]]; then
  echo "need-packages: VARNO8_APT_WAIT='$wait_seconds' is no number of seconds" >&2
  exit 2
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt itself waits for dpkg's lock with this option (apt 1.9.11 on); the
# lists' lock it does not wait for, so both are tried again while another
# apt runs, up to the same time.
lock_wait=(-o "DPkg::Lock::Timeout=$wait_seconds")
deadline=$((SECONDS + wait_seconds))
told=false
try() {
  local out status
  while :; do
    set +e
    out=$("$@" 2>&1)
    status=$?
    set -e
    if [ $status -eq 0 ]; then
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to lock|is another process using it' <<<"$out" && [ $SECONDS -lt $deadline ]; then
      if ! $told; then
        echo "need-packages: another apt or dpkg is running; waiting for it (up to ${wait_seconds} s)" >&2
        told=true
      fi
      sleep 1
      continue
    fi
    printf '%s\n' "$out" >&2
    if grep -qE 'Could not get lock|Unable to lock' <<<"$out"; then
      echo "need-packages: the package system stayed locked for ${wait_seconds} s; try again when the other apt is done" >&2
    fi
    return $status
  done
}
try apt-get "${lock_wait[@]}" update -qq
try apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
