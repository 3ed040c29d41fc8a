# shellcheck shell=sh disable=SC2154 # failed, emulator_a and the helpers come from init.sh
# Sourced by the VM's init once the emulator's own checks have passed: orvane-cli over the
# real hidraw backend against emulated devices. emu-a is running (pid $emulator_a) and has
# saved one stream.

mkdir -p /tmp/work
cp /data/sine.wav /tmp/work/sine.wav
adpcm=/tmp/work/sine.adpcm # where orvane-cli load puts the encoded file

# run_cli NAME SECONDS ARGS...: orvane-cli's status in $rc, its output in /tmp/NAME.out/.err.
run_cli() {
  name=$1
  limit=$2
  shift 2
  rc=0
  timeout "$limit" orvane-cli "$@" >"/tmp/$name.out" 2>"/tmp/$name.err" || rc=$?
}
cli_said() { echo "status $rc; $(tail -n 3 "/tmp/$1.err" | tr '\n' ' ')"; }

# received_matches FILE: FILE holds exactly the first L bytes of the ADPCM file.
received_matches() {
  size=$(stat -c %s "$adpcm")
  length=$((size > 524284 ? 524284 : size))
  [ "$(stat -c %s "$1")" = "$length" ] && head -c "$length" "$adpcm" | cmp -s - "$1"
}

# lists_voice_devices NAME NODE...: `devices` printed exactly these nodes as voice devices.
lists_voice_devices() {
  name=$1
  shift
  run_cli "$name" 30 devices
  [ "$rc" = 0 ] || return 1
  [ "$(grep -c "$(printf '\t')04b4:f234" "/tmp/$name.out")" = $# ] || return 1
  for node in "$@"; do
    grep -q "^$node$(printf '\t')04b4:f234" "/tmp/$name.out" || return 1
  done
}

# check_load NAME "FILE..." [ARGS...]: a load completes and the emulators saved each FILE.
check_load() {
  name=$1
  received=$2
  shift 2
  run_cli "$name" 60 load "$@" /tmp/work/sine.wav
  if [ "$rc" != 0 ]; then
    fail "$name" "load: $(cli_said "$name")"
    return
  fi
  for file in $received; do
    if ! wait_until 100 exists "$file"; then
      fail "$name" "load completed but $file was not saved"
      return
    elif ! received_matches "$file"; then
      fail "$name" "$file is not the first bytes of $adpcm ($(stat -c %s "$file") bytes)"
      return
    fi
  done
  pass "$name"
}

# json_has NAME SERIAL RESULT: a JSON line of NAME's output is a transfer to the emulated device
# with that serial number which ended so. Qt writes the keys in order.
json_has() {
  grep -q "\"result\":\"$3\".*\"serial\":\"$2\".*\"type\":\"transfer\"" "/tmp/$1.out"
}

# With emu-b and emu-c attached: three devices loaded side by side, then one long watch.
check_parallel_and_watch() {
  if ! start_emulator emu-d /tmp/rx-d; then
    fail cli-three-parallel "a third emulator did not start: $(cat /tmp/emu-d.log)"
    return
  fi
  three="/tmp/rx-b/received-3.adpcm /tmp/rx-c/received-2.adpcm /tmp/rx-d/received-1.adpcm"
  check_load cli-three-parallel "$three" --all --json
  if json_has cli-three-parallel emu-b completed && json_has cli-three-parallel emu-c completed &&
    json_has cli-three-parallel emu-d completed &&
    grep -q '"completed":3,.*"type":"summary"' /tmp/cli-three-parallel.out; then
    pass cli-three-parallel-json
  else
    fail cli-three-parallel-json "$(cat /tmp/cli-three-parallel.out)"
  fi

  # emu-e arrives while the watch runs, leaves after 40 of 188 reports, comes back and is
  # loaded again, all seen by the one process; Ctrl-C ends it.
  orvane-cli load --watch --json /tmp/work/sine.wav >/tmp/cli-watch.out 2>/tmp/cli-watch.err &
  watch_pid=$!
  wait_until 300 exists /tmp/rx-d/received-2.adpcm
  if ! start_emulator emu-e /tmp/rx-e --leave-after 40 --return-after 1500; then
    fail cli-watch "the emulator did not start: $(cat /tmp/emu-e.log)"
  fi
  wait_until 600 exists /tmp/rx-e/received-1.adpcm
  wait_until 100 json_has cli-watch emu-e completed
  kill -INT "$watch_pid"
  rc=0
  wait "$watch_pid" || rc=$?
  if [ "$rc" = 1 ] && json_has cli-watch emu-e terminated && json_has cli-watch emu-e completed &&
    received_matches /tmp/rx-e/received-1.adpcm &&
    grep -q "Interrupted stream: 2556 of 12000 bytes in 40 reports" /tmp/emu-e.log &&
    grep -q '"terminated":1,.*"type":"summary"' /tmp/cli-watch.out; then
    pass cli-watch
  else
    fail cli-watch "status $rc: $(cat /tmp/cli-watch.out) $(tail -n 5 /tmp/cli-watch.err)"
  fi
}

# Two more emulated devices that differ only in their serial numbers: `load --serial` reaches
# the one named and no other, its saved stream being what `orvane-cli encode` writes, and the
# JSON record names it by serial and node.
check_serial() {
  if ! start_emulator emu-s1 /tmp/rx-s1; then
    fail cli-serial "emu-s1 did not start: $(cat /tmp/emu-s1.log)"
    return
  fi
  s1=$emulator_pid
  if ! start_emulator emu-s2 /tmp/rx-s2; then
    fail cli-serial "emu-s2 did not start: $(cat /tmp/emu-s2.log)"
    stop_emulator "$s1"
    return
  fi
  s2=$emulator_pid
  node_s1=$(hidraw_of emu-s1)
  node_s2=$(hidraw_of emu-s2)
  run_cli cli-serial-devices 30 devices --json
  run_cli cli-serial-encode 30 encode /tmp/work/sine.wav -o /tmp/work/expected.adpcm
  run_cli cli-serial 60 load --serial emu-s2 --json /tmp/work/sine.wav
  if ! grep -q "\"path\":\"$node_s1\".*\"serial\":\"emu-s1\"" /tmp/cli-serial-devices.out ||
    ! grep -q "\"path\":\"$node_s2\".*\"serial\":\"emu-s2\"" /tmp/cli-serial-devices.out; then
    fail cli-serial "devices --json lacks $node_s1 or $node_s2: $(cat /tmp/cli-serial-devices.out)"
  elif [ "$rc" != 0 ]; then
    fail cli-serial "load --serial emu-s2: $(cli_said cli-serial)"
  elif ! wait_until 100 exists /tmp/rx-s2/received-1.adpcm; then
    fail cli-serial "emu-s2 saved no stream: $(ls /tmp/rx-s2)"
  elif ! cmp -s /tmp/work/expected.adpcm /tmp/rx-s2/received-1.adpcm; then
    fail cli-serial "emu-s2's stream differs from orvane-cli encode's"
  elif [ -n "$(ls /tmp/rx-s1 2>/dev/null)" ]; then
    fail cli-serial "emu-s1 was not named but saved $(ls /tmp/rx-s1)"
  elif ! grep -q "\"device\":\"$node_s2\".*\"serial\":\"emu-s2\".*\"type\":\"transfer\"" \
    /tmp/cli-serial.out || ! grep -q "^orvane-cli: emu-s2: transfer completed" /tmp/cli-serial.err; then
    fail cli-serial "not named by serial: $(cat /tmp/cli-serial.out) $(tail -n 3 /tmp/cli-serial.err)"
  else
    pass cli-serial
  fi
  stop_emulator "$s1"
  stop_emulator "$s2"
}

# One `load --watch` serves 200 emulated devices, one after another: each arrives, takes the
# whole stream and leaves (--leave-after its last report), which ends its emulator. What the
# process keeps of a device that left is released once its result is reported, so its resident
# memory after the 200th is within 2 MiB of what it was after the 10th.
check_watch_soak() {
  rss_of() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
  # The devices of the earlier checks still attached are loaded too, and not counted.
  soak_loads() { grep -c '"result":"completed".*"serial":"soak-' /tmp/cli-watch-soak.out; }
  loaded_all() { [ "$(soak_loads)" = 200 ]; }
  soak_start=$(cut -d . -f 1 /proc/uptime)
  # A short clip, so that the arrivals and departures take the time rather than the transfers.
  cp /data/short.wav /tmp/work/short.wav
  orvane-cli load --watch --json /tmp/work/short.wav >/tmp/cli-watch-soak.out \
    2>/tmp/cli-watch-soak.err &
  soak_pid=$!
  if ! wait_until 100 exists /tmp/work/short.adpcm; then
    fail cli-watch-soak "the watch did not start: $(tail -n 3 /tmp/cli-watch-soak.err)"
    kill -INT "$soak_pid"
    return
  fi
  reports=$((($(stat -c %s /tmp/work/short.adpcm) + 4 + 63) / 64))
  rss_ten="" i=1
  while [ "$i" -le 200 ]; do
    rc=0
    timeout 30 orvane-emulator --serial "soak-$i" --leave-after "$reports" /tmp/rx-soak \
      >/tmp/soak.log 2>&1 || rc=$?
    if [ "$rc" != 0 ]; then
      fail cli-watch-soak "device $i: emulator status $rc: $(tail -n 3 /tmp/soak.log)" \
        "$(tail -n 3 /tmp/cli-watch-soak.err)"
      kill -INT "$soak_pid"
      return
    fi
    [ "$i" = 10 ] && rss_ten=$(rss_of "$soak_pid")
    i=$((i + 1))
  done
  wait_until 100 loaded_all
  usleep 200000 # the last removal reaches the watch
  rss_end=$(rss_of "$soak_pid")
  kill -INT "$soak_pid"
  rc=0
  wait "$soak_pid" || rc=$?
  echo "cli-watch-soak: resident memory $rss_ten KiB after 10 devices, $rss_end KiB after 200" \
    "($(($(cut -d . -f 1 /proc/uptime) - soak_start)) s)"
  saved=$(find /tmp/rx-soak -name 'received-*.adpcm' | wc -l)
  if [ "$rc" != 0 ] || [ "$saved" != 200 ] || ! loaded_all ||
    grep -q '"result":"\(terminated\|failed\)".*"serial":"soak-' /tmp/cli-watch-soak.out; then
    fail cli-watch-soak "status $rc, $saved streams saved, $(soak_loads) loads:" \
      "$(tail -n 3 /tmp/cli-watch-soak.err)"
  elif [ $((rss_end - rss_ten)) -gt 2048 ]; then
    fail cli-watch-soak "resident memory grew by $((rss_end - rss_ten)) KiB over 190 devices"
  else
    pass cli-watch-soak
  fi
}

node_a=$(hidraw_of emu-a)
if lists_voice_devices cli-devices "$node_a"; then
  pass cli-devices
else
  fail cli-devices "expected only $node_a: $(cat /tmp/cli-devices.out) $(cli_said cli-devices)"
fi

check_load cli-load /tmp/rx-a/received-2.adpcm
if [ -s "$adpcm" ] && received_matches /tmp/rx-a/received-2.adpcm; then
  pass cli-load-stream
else
  fail cli-load-stream "the stream saved differs from the first L bytes of $adpcm"
fi

# A clip longer than the cap: the device receives exactly the first 524284 bytes, in 8192
# reports through the real hidraw path.
cp /data/long.wav /tmp/work/long.wav
run_cli cli-load-capped 120 load /tmp/work/long.wav
capped=/tmp/rx-a/received-3.adpcm
if [ "$rc" != 0 ]; then
  fail cli-load-capped "load: $(cli_said cli-load-capped)"
elif ! wait_until 100 exists "$capped"; then
  fail cli-load-capped "load completed but $capped was not saved"
elif [ "$(stat -c %s "$capped")" = 524284 ] &&
  head -c 524284 /tmp/work/long.adpcm | cmp -s - "$capped"; then
  pass cli-load-capped
else
  fail cli-load-capped "$capped ($(stat -c %s "$capped") bytes) is not the first 524284 bytes"
fi
rm -f /tmp/work/long.wav /tmp/work/long.adpcm

stop_emulator "$emulator_a"
wait_until 100 lacks_hidraw emu-a

# The transfer takes 188 reports; the device leaves after 40 and comes back 1.5 s later.
if start_emulator emu-b /tmp/rx-b --leave-after 40 --return-after 1500; then
  run_cli cli-unplug 60 load /tmp/work/sine.wav
  if [ "$rc" = 1 ] && grep -q "transfer terminated" /tmp/cli-unplug.err; then
    pass cli-unplug
  else
    fail cli-unplug "expected status 1 and a terminated transfer: $(cli_said cli-unplug)"
  fi
  if grep -q "Interrupted stream: 2556 of 12000 bytes in 40 reports" /tmp/emu-b.log &&
    [ ! -e /tmp/rx-b/received-1.adpcm ]; then
    pass cli-unplug-received
  else
    fail cli-unplug-received "the emulator did not see exactly 40 reports: $(cat /tmp/emu-b.log)"
  fi

  if ! wait_until 100 has_hidraw emu-b; then
    fail cli-comeback "the emulated device did not come back"
  elif lists_voice_devices cli-comeback "$(hidraw_of emu-b)"; then
    pass cli-comeback
  else
    fail cli-comeback "not listed again: $(cat /tmp/cli-comeback.out) $(cli_said cli-comeback)"
  fi
  check_load cli-comeback-load /tmp/rx-b/received-1.adpcm

  if start_emulator emu-c /tmp/rx-c --decoded; then
    if lists_voice_devices cli-two-devices "$(hidraw_of emu-b)" "$(hidraw_of emu-c)"; then
      pass cli-two-devices
    else
      fail cli-two-devices "$(cat /tmp/cli-two-devices.out) $(cli_said cli-two-devices)"
    fi
    both="/tmp/rx-b/received-2.adpcm /tmp/rx-c/received-1.adpcm"
    check_load cli-two-devices-load "$both" --all
    # Two 16-bit samples for each byte, behind the 44-byte header.
    wav_size=$((44 + 4 * $(stat -c %s /tmp/rx-c/received-1.adpcm 2>/dev/null || echo 0)))
    if [ "$(stat -c %s /tmp/rx-c/received-1.wav 2>/dev/null)" = "$wav_size" ]; then
      pass emulator-decoded
    else
      fail emulator-decoded "no received-1.wav of $wav_size bytes: $(ls -l /tmp/rx-c)"
    fi
    check_parallel_and_watch
  else
    fail cli-two-devices "a second emulator did not start: $(cat /tmp/emu-c.log)"
  fi
else
  fail cli-unplug "the emulator did not start: $(cat /tmp/emu-b.log)"
fi
check_serial
check_watch_soak
if [ "$failed" != 0 ]; then
  for log in /tmp/emu-*.log /tmp/cli-*.err; do
    show_log "${log#/tmp/}" "$log"
  done
fi
