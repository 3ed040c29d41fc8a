#!/bin/sh
# PID 1 of the test VM: loads the HID modules, runs each check against emulated voice devices
# and prints one line per check ("PASS name" or "FAIL name: reason"), then powers off.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin HOME=/tmp
mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp

echo "init: started $(cut -d ' ' -f 1 /proc/uptime) s after boot"

# shellcheck source=check-helpers.sh
. /check-helpers.sh

# The hidraw node of the emulated device with this serial number, if it is there.
hidraw_of() {
  for d in /sys/class/hidraw/hidraw*; do
    [ -e "$d/device/uevent" ] || continue
    if grep -qx "HID_UNIQ=$1" "$d/device/uevent"; then
      [ -c "/dev/${d##*/}" ] && echo "/dev/${d##*/}" && return 0
    fi
  done
  return 1
}
has_hidraw() { hidraw_of "$1" >/dev/null; }
lacks_hidraw() { ! hidraw_of "$1" >/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# start_emulator SERIAL FOLDER [OPTIONS...]: the emulator's pid in $emulator_pid.
start_emulator() {
  serial=$1
  folder=$2
  shift 2
  orvane-emulator --serial "$serial" "$@" "$folder" >"/tmp/$serial.log" 2>&1 &
  emulator_pid=$!
  wait_until 100 has_hidraw "$serial"
}
stop_emulator() {
  kill "$1" 2>/dev/null
  wait_until 100 gone "$1"
}
show_log() { sed "s/^/    $1: /" "$2"; }

check_modules() {
  while read -r m; do
    if ! out=$(insmod "/modules/$m.ko" 2>&1); then
      fail modules "insmod $m: $out"
      return
    fi
  done </modules/order
  if [ -c /dev/uhid ]; then pass modules; else fail modules "/dev/uhid did not appear"; fi
}

check_emulator_device() {
  if ! start_emulator emu-a /tmp/rx-a; then
    fail emulator-device "no hidraw node for the emulator"
    show_log emulator /tmp/emu-a.log
    return
  fi
  emulator_a=$emulator_pid
  node=$(hidraw_of emu-a)
  uevent=/sys/class/hidraw/${node#/dev/}/device/uevent
  if grep -qx 'HID_ID=0003:000004B4:0000F234' "$uevent"; then
    pass emulator-device
  else
    fail emulator-device "$node has $(grep HID_ID "$uevent")"
  fi
}

# Writes a prepared report stream straight to hidraw, 65 bytes a write, as a sender would.
check_emulator_receives() {
  node=$(hidraw_of emu-a) || { fail emulator-receives "no device"; return; }
  if ! out=$(dd if=/data/pattern.reports of="$node" bs=65 2>&1); then
    fail emulator-receives "dd: $out"
    return
  fi
  if ! wait_until 100 exists /tmp/rx-a/received-1.adpcm; then
    fail emulator-receives "no stream saved"
    show_log emulator /tmp/emu-a.log
  elif cmp /data/pattern.adpcm /tmp/rx-a/received-1.adpcm; then
    pass emulator-receives
  else
    fail emulator-receives "received-1.adpcm differs from what was written"
  fi
}

check_modules
if [ "$failed" = 0 ]; then
  check_emulator_device
  check_emulator_receives
  # shellcheck source=cli-checks.sh
  [ -x /usr/bin/orvane-cli ] && . /cli-checks.sh
  # shellcheck source=udev-checks.sh
  [ -e /udev-checks.sh ] && . /udev-checks.sh
fi
if [ "$failed" != 0 ]; then
  echo "Kernel messages about HID:"
  dmesg | grep -i hid | tail -n 30
fi
echo "init: done $(cut -d ' ' -f 1 /proc/uptime) s after boot"
echo "VM CHECKS DONE"
poweroff -f
