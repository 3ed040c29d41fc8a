#!/usr/bin/env bash
# Runs inside the Wine test's VM, on the host's root: udevd with the packaged rule,
# orvane-emulator, and the Windows device backend's program under Wine in the prefix the
# Windows build made (its SDL bus off, so that Wine's own bus reads hidraw). Each check prints
# "PASS name" or "FAIL name: reason"; lines starting "wine:" give what was measured.
set -uo pipefail
# shellcheck source=/dev/null # written by run-wine-test.sh
. "$1"
: "${emulator:?}" "${cli:?}" "${program:?}" "${prefix:?}" "${tree:?}" "${work:?}"
# orvane-cli.exe, when the Windows build has it; its checks are then expected too.
cli_exe="${cli_exe:-}"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root

tab=$(printf '\t')
uptime_s() { cut -d ' ' -f 1 /proc/uptime; }
echo "wine: checks started $(uptime_s) s after boot"
# shellcheck source=check-helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/check-helpers.sh"

# The hidraw node of the emulated device with this serial number, once udev has given it the
# rule's group.
hidraw_of() {
  local d
  for d in /sys/class/hidraw/hidraw*; do
    [ -e "$d/device/uevent" ] || continue
    if grep -qx "HID_UNIQ=$1" "$d/device/uevent" && [ -c "/dev/${d##*/}" ] &&
      [ "$(stat -c %G "/dev/${d##*/}")" = plugdev ]; then
      echo "/dev/${d##*/}"
      return 0
    fi
  done
  return 1
}
has_hidraw() { hidraw_of "$1" >/dev/null; }

# start_emulator SERIAL [OPTIONS...]: saves into /tmp/rx-SERIAL, logs to /tmp/SERIAL.log.
start_emulator() {
  local serial=$1
  shift
  "$emulator" --serial "$serial" "$@" "/tmp/rx-$serial" >"/tmp/$serial.log" 2>&1 &
  wait_until 100 has_hidraw "$serial"
}

# udev's own daemon with the rule as the package installs it: Wine learns of hidraw nodes
# through udev, and the rule lets the prefix's owner open them as a member of plugdev.
mkdir -p /etc/udev/rules.d
cp "$tree/packaging/70-orvane-voice-device.rules" /etc/udev/rules.d/
/usr/lib/systemd/systemd-udevd --daemon >/tmp/udevd.log 2>&1
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=60

# Wine runs as the prefix's owner (Wine refuses a prefix of another user's), who may open voice
# devices only through plugdev. Wine reads the device's strings from udev in the Unix locale's
# character set: in the C locale it would keep 7 bits of each byte.
owner=$(stat -c %u "$prefix")
owner_group=$(stat -c %g "$prefix")
plugdev=$(getent group plugdev | cut -d: -f3)
as_owner() {
  setpriv --reuid="$owner" --regid="$owner_group" --groups="$plugdev" -- \
    env HOME=/tmp LANG=C.UTF-8 WINEPREFIX="$prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" "$@"
}
# run_program NAME SECONDS ARGS...: the program's status in $rc, its output in /tmp/NAME.out/.err
# with Windows' line ends made Unix ones.
run_program() {
  local name=$1 limit=$2
  shift 2
  rc=0
  as_owner timeout "$limit" wine "$program" "$@" >"/tmp/$name.raw" 2>"/tmp/$name.err" || rc=$?
  tr -d '\r' <"/tmp/$name.raw" >"/tmp/$name.out"
  sed -i 's/\r$//' "/tmp/$name.err"
}
said() { echo "status $rc; $(tail -n 3 "/tmp/$1.out" "/tmp/$1.err" | tr '\n' ' ')"; }
# listed NAME SERIAL...: `list` printed exactly these serial numbers' devices.
listed() {
  local name=$1 serial
  shift
  run_program "$name" 60 list
  [ "$rc" = 0 ] && [ "$(grep -c "$(printf '\t')04b4:f234$(printf '\t')" "/tmp/$name.out")" = $# ] ||
    return 1
  for serial in "$@"; do
    grep -q "${tab}04b4:f234$tab$serial$tab" "/tmp/$name.out" || return 1
  done
}
# Lists until the devices are there: Wine's bus adds a node some time after udev announced it.
listed_within() {
  local seconds=$1
  shift
  local until=$((SECONDS + seconds))
  while ! listed "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.5
  done
}
report_time() { sed -n 's/.*transfer completed: .*, \([0-9.]*\) ms a report$/\1/p' "/tmp/$1.out"; }

mkdir -p /tmp/work
cp "$work/prompt.wav" /tmp/work/prompt.wav
"$cli" encode /tmp/work/prompt.wav -o /tmp/work/prompt.adpcm >/dev/null
chmod -R a+rX /tmp/work

# A product name beyond ASCII: hid.dll gives it in UTF-16, the backend in UTF-8.
name="Sprachgerät №1"
if ! start_emulator emu-w1 --name "$name"; then
  fail wine-list "the emulator did not start: $(cat /tmp/emu-w1.log)"
fi
# Wine's server and system processes start once and stay for every check.
start=$SECONDS
as_owner wineserver -p
as_owner wine cmd /c exit >/tmp/wine-start.log 2>&1
echo "wine: Wine started in $((SECONDS - start)) s"

start=$SECONDS
if ! listed_within 60 wine-list emu-w1; then
  fail wine-list "emu-w1 not listed alone: $(said wine-list)"
elif ! grep -q "$(printf '\t')emu-w1$(printf '\t')$name$(printf '\t')65\$" /tmp/wine-list.out; then
  fail wine-list "not named \"$name\" with 65-byte output reports: $(cat /tmp/wine-list.out)"
else
  pass wine-list
  echo "wine: the device was listed $((SECONDS - start)) s after Wine started"
fi

# The device sends no input reports: each read ends by its timeout, cancelled, and the next one
# on the same handle does the same.
run_program wine-read 60 read --serial emu-w1 --timeout 300 --count 2
# (No process substitution: the VM's /dev has no /dev/fd.)
read -r -a waited <<<"$(sed -n 's/^read: timed out after \([0-9]*\) ms$/\1/p' /tmp/wine-read.out |
  tr '\n' ' ')"
# None came back before its time.
full_waits() {
  local ms
  for ms in "$@"; do [ "$ms" -ge 290 ] || return 1; done
}
if [ "$rc" = 0 ] && [ "${#waited[@]}" = 2 ] && full_waits "${waited[@]}"; then
  pass wine-read
  echo "wine: reads timed out after ${waited[*]} ms"
else
  fail wine-read "expected two timeouts of 300 ms: $(said wine-read)"
fi

run_program wine-load 120 send --serial emu-w1 Z:/tmp/work/prompt.adpcm
if [ "$rc" != 0 ]; then
  fail wine-load "send: $(said wine-load)"
elif ! wait_until 100 exists /tmp/rx-emu-w1/received-1.adpcm; then
  fail wine-load "the transfer completed but nothing was saved: $(cat /tmp/emu-w1.log)"
elif ! cmp -s /tmp/work/prompt.adpcm /tmp/rx-emu-w1/received-1.adpcm; then
  fail wine-load "the saved stream differs from orvane-cli encode's output"
else
  pass wine-load
  echo "wine: $(cat /tmp/wine-load.out)"
fi

start=$SECONDS
run_program wine-capped 300 send --serial emu-w1 "Z:$work/long.adpcm"
capped=/tmp/rx-emu-w1/received-2.adpcm
if [ "$rc" != 0 ]; then
  fail wine-capped "send: $(said wine-capped)"
elif ! grep -q "transfer completed: 524284 of 530000 bytes in 8192 reports (capped)" \
  /tmp/wine-capped.out; then
  fail wine-capped "not sent as capped: $(said wine-capped)"
elif ! wait_until 100 exists "$capped"; then
  fail wine-capped "the transfer completed but $capped was not saved"
elif [ "$(stat -c %s "$capped")" = 524284 ] &&
  head -c 524284 "$work/long.adpcm" | cmp -s - "$capped"; then
  pass wine-capped
  echo "wine: 8192 reports in $((SECONDS - start)) s, $(report_time wine-capped) ms a report"
else
  fail wine-capped "$capped ($(stat -c %s "$capped") bytes) is not the first 524284 bytes"
fi

# The device leaves after 40 of the prompt's reports: the program must fail, not claim success.
if ! start_emulator emu-w2 --leave-after 40; then
  fail wine-unplug "the emulator did not start: $(cat /tmp/emu-w2.log)"
elif ! listed_within 60 wine-unplug-list emu-w1 emu-w2; then
  fail wine-unplug "emu-w2 was not listed: $(said wine-unplug-list)"
else
  run_program wine-unplug 120 send --serial emu-w2 Z:/tmp/work/prompt.adpcm
  if [ "$rc" = 1 ] && grep -q "transfer terminated after" /tmp/wine-unplug.err &&
    grep -q "Interrupted stream: 2556 of .* bytes in 40 reports" /tmp/emu-w2.log &&
    [ ! -e /tmp/rx-emu-w2/received-1.adpcm ]; then
    pass wine-unplug
    echo "wine: $(cat /tmp/wine-unplug.err)"
  else
    fail wine-unplug "expected status 1 after 40 reports: $(said wine-unplug) emulator:" \
      "$(cat /tmp/emu-w2.log)"
  fi
fi

# check_arrival NAME SERIAL: a device plugged in while the program waits for it is found by the
# backend's watcher, which enumerates every 500 ms, and loaded.
check_arrival() {
  local name=$1 serial=$2 waiter
  as_owner timeout 120 wine "$program" send --serial "$serial" --wait 90000 \
    Z:/tmp/work/prompt.adpcm >"/tmp/$name.out" 2>"/tmp/$name.err" &
  waiter=$!
  waiting() { grep -q "^waiting: no $serial is attached" "/tmp/$name.out"; }
  if ! wait_until 600 waiting; then
    fail "$name" "the program did not start waiting: $(cat "/tmp/$name.out" "/tmp/$name.err")"
    wait "$waiter"
    return
  fi
  if ! start_emulator "$serial"; then
    fail "$name" "the emulator did not start: $(cat "/tmp/$serial.log")"
    wait "$waiter"
    return
  fi
  rc=0
  wait "$waiter" || rc=$?
  arrived=$(grep '^arrived: found by the watcher' "/tmp/$name.out" | tr -d '\r')
  if [ "$rc" = 0 ] && [ -n "$arrived" ] &&
    wait_until 100 exists "/tmp/rx-$serial/received-1.adpcm" &&
    cmp -s /tmp/work/prompt.adpcm "/tmp/rx-$serial/received-1.adpcm"; then
    pass "$name"
    echo "wine: $name: $arrived"
  else
    fail "$name" "$(said "$name") $(ls "/tmp/rx-$serial" 2>&1)"
  fi
}
check_arrival wine-arrival emu-w3

# orvane-cli.exe, as a production line's script would call it. run_cli NAME SECONDS ARGS...: as
# run_program, in /tmp/exe (the prompts made on the host, writable by the prefix's owner).
run_cli() {
  local name=$1 limit=$2
  shift 2
  rc=0
  (cd /tmp/exe && as_owner timeout "$limit" wine "$cli_exe" "$@") >"/tmp/$name.raw" \
    2>"/tmp/$name.err" || rc=$?
  tr -d '\r' <"/tmp/$name.raw" >"/tmp/$name.out"
  sed -i 's/\r$//' "/tmp/$name.err"
}
# received_as SERIAL N FILE: the emulator saved its N-th stream from SERIAL as exactly FILE.
received_as() { wait_until 100 exists "/tmp/rx-$1/received-$2.adpcm" && cmp -s "$3" "/tmp/rx-$1/received-$2.adpcm"; }
if [ -n "$cli_exe" ]; then
  mkdir -p /tmp/exe
  cp "$work/said.wav" "$work/long.wav" /tmp/exe/
  chown -R "$owner:$owner_group" /tmp/exe

  start=$SECONDS
  run_cli wine-cli-devices 60 devices
  # emu-w1 (named beyond ASCII) and emu-w3 are attached; each line: path, IDs, maker, product,
  # serial.
  if [ "$rc" = 0 ] && [ "$(grep -c "${tab}04b4:f234$tab" /tmp/wine-cli-devices.out)" = 2 ] &&
    grep -q "${tab}04b4:f234$tab.*$tab$name${tab}emu-w1\$" /tmp/wine-cli-devices.out &&
    grep -q "${tab}04b4:f234$tab.*${tab}emu-w3\$" /tmp/wine-cli-devices.out; then
    pass wine-cli-devices
    echo "wine: orvane-cli.exe devices took $((SECONDS - start)) s"
  else
    fail wine-cli-devices "expected emu-w1 (\"$name\") and emu-w3: $(said wine-cli-devices)"
  fi

  # The spoken prompt from the host's orvane-cli say, checked, encoded and sent by the exe: the
  # device gets exactly what the host's orvane-cli encode wrote.
  start=$SECONDS
  run_cli wine-cli-load 300 load said.wav --serial emu-w1
  if [ "$rc" = 0 ] && grep -q "emu-w1: transfer completed" /tmp/wine-cli-load.err &&
    cmp -s /tmp/exe/said.adpcm "$work/said.adpcm" && received_as emu-w1 3 "$work/said.adpcm"; then
    pass wine-cli-load
    echo "wine: orvane-cli.exe load of the spoken prompt took $((SECONDS - start)) s"
  else
    fail wine-cli-load "$(said wine-cli-load) $(cmp /tmp/exe/said.adpcm "$work/said.adpcm" 2>&1)"
  fi

  # 140 s of sound: the device gets the first 524284 bytes of the host's encoding, and the exe
  # says that it cut the stream.
  start=$SECONDS
  run_cli wine-cli-capped 600 load long.wav --serial emu-w1
  if [ "$rc" = 0 ] && grep -q "only the first 524284 bytes are sent" /tmp/wine-cli-capped.err &&
    grep -q "emu-w1: transfer completed (524284 bytes)" /tmp/wine-cli-capped.err &&
    received_as emu-w1 4 "$work/long-capped.adpcm"; then
    pass wine-cli-capped
    echo "wine: orvane-cli.exe sent 524284 bytes in $((SECONDS - start)) s"
  else
    fail wine-cli-capped "$(said wine-cli-capped) $(find /tmp/rx-emu-w1 -type f | tr '\n' ' ')"
  fi

  # A device that leaves after 40 reports: "terminated" and status 1, and nothing saved.
  if ! start_emulator emu-w5 --leave-after 40; then
    fail wine-cli-unplug "the emulator did not start: $(cat /tmp/emu-w5.log)"
  elif ! listed_within 60 wine-cli-unplug-list emu-w1 emu-w3 emu-w5; then
    fail wine-cli-unplug "emu-w5 was not listed: $(said wine-cli-unplug-list)"
  else
    run_cli wine-cli-unplug 120 load said.wav --serial emu-w5
    if [ "$rc" = 1 ] && grep -q "emu-w5: .*terminated" /tmp/wine-cli-unplug.err &&
      grep -q "Interrupted stream: 2556 of .* bytes in 40 reports" /tmp/emu-w5.log &&
      [ ! -e /tmp/rx-emu-w5/received-1.adpcm ]; then
      pass wine-cli-unplug
      echo "wine: orvane-cli.exe: $(grep terminated /tmp/wine-cli-unplug.err | head -n 1)"
    else
      fail wine-cli-unplug "expected status 1 and terminated: $(said wine-cli-unplug)\
 emulator: $(cat /tmp/emu-w5.log)"
    fi
  fi

  # --watch --count 2 over emu-w1, attached, and emu-w6, which arrives once the exe watches:
  # both loaded, then the exe ends by itself with status 0.
  start=$SECONDS
  (cd /tmp/exe && as_owner timeout 300 wine "$cli_exe" load said.wav --watch --count 2 \
    --serial emu-w1,emu-w6 --json) >/tmp/wine-cli-watch.raw 2>/tmp/wine-cli-watch.err &
  watcher=$!
  first_loaded() { grep -q '"result":"completed".*"serial":"emu-w1"' /tmp/wine-cli-watch.raw; }
  if ! wait_until 1200 first_loaded; then
    fail wine-cli-watch "emu-w1 was not loaded: $(cat /tmp/wine-cli-watch.raw /tmp/wine-cli-watch.err)"
    wait "$watcher"
  elif ! start_emulator emu-w6; then
    fail wine-cli-watch "the emulator did not start: $(cat /tmp/emu-w6.log)"
    wait "$watcher"
  else
    rc=0
    wait "$watcher" || rc=$?
    tr -d '\r' </tmp/wine-cli-watch.raw >/tmp/wine-cli-watch.out
    if [ "$rc" = 0 ] &&
      grep -q '"result":"completed".*"serial":"emu-w6"' /tmp/wine-cli-watch.out &&
      grep -q '"completed":2,.*"type":"summary"' /tmp/wine-cli-watch.out &&
      received_as emu-w1 5 "$work/said.adpcm" && received_as emu-w6 1 "$work/said.adpcm"; then
      pass wine-cli-watch
      echo "wine: orvane-cli.exe --watch --count 2 ended $((SECONDS - start)) s after it started"
    else
      fail wine-cli-watch "$(said wine-cli-watch) $(ls /tmp/rx-emu-w6 2>&1)"
    fi
  fi
fi

as_owner wineserver -k
if [ "$failed" != 0 ]; then
  for log in /tmp/emu-w*.log /tmp/wine-*.err /tmp/wine-start.log; do
    [ -s "$log" ] && sed "s/^/    ${log#/tmp/}: /" "$log" | tail -n 20
  done
  dmesg | grep -i 'hid\|uhid' | tail -n 10
fi
echo "wine: checks done $(uptime_s) s after boot"
