#!/usr/bin/env bash
# A folder for saved streams that is not there is refused at start, not when a stream comes: the
# window never opens, the program ends with an error and says why. Usage: $0 ORVANE
set -uo pipefail
out=$("$1" --virtual-device --save-received /nonexistent/orvane-received 2>&1)
status=$?
echo "$out"
[ "$status" -ne 0 ] || { echo "FAIL: ended with status 0"; exit 1; }
grep -q -- "--save-received: /nonexistent/orvane-received: no such directory" <<<"$out" ||
  { echo "FAIL: did not say why"; exit 1; }
