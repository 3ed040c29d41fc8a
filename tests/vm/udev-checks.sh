# shellcheck shell=sh disable=SC2154 # failed and the helpers come from init.sh and cli-checks.sh
# Sourced by the VM's init after the other checks: udev's own daemon applies the packaged rule
# to a voice device as it is plugged in, and then a member of plugdev loads it without root
# while a user outside that group is refused.

mkdir -p /run
mount -t tmpfs tmpfs /run
/usr/bin/systemd-udevd --daemon --debug >/tmp/udevd.log 2>&1

# The rule applied: the node's group, mode and the seat's tag, as udev recorded them.
udev_applied() {
  [ "$(stat -c '%G %a' "$1")" = "plugdev 660" ] &&
    udevadm info --query=property --name="$1" | grep -q '^CURRENT_TAGS=.*:uaccess:'
}

# run_as USER NAME SECONDS ARGS...: orvane-cli run as USER; status in $rc. The arguments hold
# no spaces or quotes.
run_as() {
  user=$1
  name=$2
  limit=$3
  shift 3
  rc=0
  su -s /bin/sh "$user" -c "exec timeout $limit orvane-cli $*" >"/tmp/$name.out" \
    2>"/tmp/$name.err" || rc=$?
}

check_udev() {
  if ! udevadm settle --timeout=30 2>>/tmp/udevd.log; then
    fail udev-rule "systemd-udevd did not start: $(tail -n 5 /tmp/udevd.log)"
    return
  fi
  if ! start_emulator emu-u /tmp/rx-u; then
    fail udev-rule "the emulator did not start: $(cat /tmp/emu-u.log)"
    return
  fi
  node=$(hidraw_of emu-u)
  udevadm settle --timeout=30
  if udev_applied "$node"; then
    pass udev-rule
  else
    fail udev-rule "$node is $(stat -c '%U:%G %a' "$node"); udev: $(udevadm info -q property \
      -n "$node" | tr '\n' ' ') $(grep -i 'orvane\|error' /tmp/udevd.log | tail -n 5)"
    return
  fi

  # Each user's files in a folder of their own, as in a home folder.
  for user in loader outsider; do
    mkdir -p "/tmp/home-$user"
    cp /data/sine.wav "/tmp/home-$user/sine.wav"
    chown -R "$user:$user" "/tmp/home-$user"
  done

  run_as outsider udev-outsider 30 load --device "$node" /tmp/home-outsider/sine.wav
  if [ "$rc" != 0 ] && grep -q "Permission denied" /tmp/udev-outsider.err &&
    [ ! -e /tmp/rx-u/received-1.adpcm ]; then
    pass udev-outsider-refused
  else
    fail udev-outsider-refused "status $rc: $(tail -n 3 /tmp/udev-outsider.err)"
  fi

  run_as loader udev-loader 60 load --device "$node" /tmp/home-loader/sine.wav
  adpcm=/tmp/home-loader/sine.adpcm
  if [ "$rc" != 0 ]; then
    fail udev-plugdev-load "status $rc: $(tail -n 3 /tmp/udev-loader.err)"
  elif ! wait_until 100 exists /tmp/rx-u/received-1.adpcm; then
    fail udev-plugdev-load "load completed but nothing was saved"
  elif received_matches /tmp/rx-u/received-1.adpcm; then
    pass udev-plugdev-load
  else
    fail udev-plugdev-load "the saved stream differs from the first bytes of $adpcm"
  fi
}

check_udev
if [ "$failed" != 0 ]; then
  for log in /tmp/udevd.log /tmp/emu-u.log /tmp/udev-*.err; do
    [ -e "$log" ] && show_log "${log#/tmp/}" "$log"
  done
fi
