#!/usr/bin/env bash
# Runs orvane-emulator as a user would, where no uhid device can be created: its help, its
# usage errors and its message for a missing uhid node, each with its exit status.
set -euo pipefail

emulator="${1:?usage: emulator-process-test.sh ORVANE-EMULATOR}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME STATUS PATTERN ARGS...
expect() {
  local name=$1 expected=$2 pattern=$3 status=0
  shift 3
  "$emulator" "$@" >"$scratch/out" 2>&1 || status=$?
  if [ "$status" -eq "$expected" ] && grep -qE -- "$pattern" "$scratch/out"; then
    echo "PASS $name"
  else
    echo "FAIL $name: status $status (expected $expected), output:"
    sed 's/^/    /' "$scratch/out"
    failures=$((failures + 1))
  fi
}

expect help 0 '^Usage: orvane-emulator \[options\] FOLDER' --help
expect version 0 '^orvane-emulator [^ ]+$' --version
expect no-folder 2 'missing the folder'
expect bad-option 2 'unknown option --bogus' --bogus "$scratch/rx"
expect missing-uhid 1 "no-uhid: No such file or directory .*modprobe uhid" \
  --uhid "$scratch/no-uhid" "$scratch/rx"
expect folder-over-file 1 "^Error: .*/plain: not a folder" --uhid "$scratch/no-uhid" \
  "$(touch "$scratch/plain" && echo "$scratch/plain")"
[ "$failures" -eq 0 ]
