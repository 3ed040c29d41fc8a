# Sourced by the VM tests: reads what the VM printed on its console and passes only when it
# powered off in time, finished its checks and passed exactly the expected ones.
# Usage: check_vm_results LOG QEMU_STATUS BOOT_LIMIT NAME...

check_vm_results() {
  local log="$1" status="$2" boot_limit="$3"
  shift 3
  local expected=("$@") failures=0 name line others
  # The firmware's terminal resets can share a line with the first result.
  sed -e 's/\r//g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' "$log" >"$log.txt"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: the VM did not power off within $boot_limit s"
    failures=1
  elif ! grep -qx "VM CHECKS DONE" "$log.txt"; then
    echo "FAIL: the VM stopped before its checks were done"
    failures=1
  fi
  for name in "${expected[@]}"; do
    if grep -qx "PASS $name" "$log.txt"; then
      echo "PASS $name"
    else
      line="$(grep -m1 "^FAIL $name:" "$log.txt" || true)"
      echo "${line:-FAIL $name: no result line}"
      failures=$((failures + 1))
    fi
  done
  # A check may fail after an earlier part of it passed, and no check may go unlisted.
  others="$(grep -E '^(PASS|FAIL)' "$log.txt" |
    grep -vxF -f <(printf 'PASS %s\n' "${expected[@]}") || true)"
  if [ -n "$others" ]; then
    echo "FAIL: result lines besides the expected passes:"
    echo "$others"
    failures=$((failures + 1))
  fi
  if [ "$failures" -ne 0 ]; then
    echo "---- VM console ----"
    cat "$log.txt"
    return 1
  fi
}
