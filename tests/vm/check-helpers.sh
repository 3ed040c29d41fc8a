# shellcheck shell=sh
# Sourced by the checks inside the VMs, under busybox's sh (init.sh) and under bash on the
# host's root (wine-checks.sh): the result lines and the polling they share.

pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1: $2"
  failed=1
}
# shellcheck disable=SC2034 # read by the checks that source this
failed=0

# Runs the command every 0.1 s until it succeeds or the tenths have passed.
wait_until() {
  wait_tenths=$1
  shift
  while ! "$@"; do
    [ "$wait_tenths" -gt 0 ] || return 1
    wait_tenths=$((wait_tenths - 1))
    sleep 0.1
  done
}
exists() { [ -e "$1" ]; }
