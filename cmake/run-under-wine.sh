#!/bin/sh
# Runs a Windows program under Wine, for ctest and the tests' discovery (WINEPREFIX set).
# Wine's server and its system processes (services.exe and the rest) start with the first program
# and outlive it; started by that program they would hold its output pipe open, and ctest would
# wait for them to leave after every test. So they are started here, detached from any output,
# once for all the programs that run while they stay (30 s after the last).
set -eu
(
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX/.orvane-start-lock"
exec wine "$@"
