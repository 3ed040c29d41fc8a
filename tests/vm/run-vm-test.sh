#!/usr/bin/env bash
# Boots Debian's own kernel under qemu with an initramfs holding busybox, orvane-emulator and
# orvane-cli, and fails unless every check inside the VM prints its PASS line.
set -euo pipefail

usage() {
  echo "usage: run-vm-test.sh --emulator BIN --sine-wav BIN --work DIR --cache DIR" \
    "[--cli BIN [--udev-rule FILE]]" >&2
  exit 2
}
emulator="" cli="" sine_wav="" work="" cache="" udev_rule=""
while [ $# -gt 0 ]; do
  case "$1" in
  --emulator) emulator="$2" ;;
  --cli) cli="$2" ;;
  --sine-wav) sine_wav="$2" ;;
  --work) work="$2" ;;
  --cache) cache="$2" ;;
  --udev-rule) udev_rule="$2" ;;
  *) usage ;;
  esac
  shift 2 || usage
done
if [ -z "$emulator" ] || [ -z "$sine_wav" ] || [ -z "$work" ] || [ -z "$cache" ]; then
  usage
fi
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=vm-results.sh
. "$here/vm-results.sh"
# shellcheck source=vm-boot.sh
. "$here/vm-boot.sh"
# Seconds for the whole run: a boot takes 10 to 20, the soak a minute, more on a busy machine.
boot_limit=240

require_qemu

expected=(modules emulator-device emulator-receives)
if [ -n "$cli" ]; then
  expected+=(cli-devices cli-load cli-load-stream cli-load-capped cli-unplug cli-unplug-received cli-comeback
    cli-comeback-load cli-two-devices cli-two-devices-load emulator-decoded
    cli-three-parallel cli-three-parallel-json cli-watch cli-serial cli-watch-soak)
  if [ -n "$udev_rule" ]; then
    expected+=(udev-rule udev-outsider-refused udev-plugdev-load)
  fi
else
  echo "NOTE: no orvane-cli given: only the emulator's own checks run"
fi

kernel="$("$here/fetch-kernel.sh" "$cache")"
rm -rf "$work"
stage="$work/root"
mkdir -p "$stage"/{bin,usr/bin,dev,proc,sys,tmp,data,modules}

stage_init "$stage" "$here/init.sh" "$kernel"
cp "$here/check-helpers.sh" "$stage/check-helpers.sh"

# Each binary with the shared libraries and the loader that it needs, at the same paths.
add_binary() {
  cp "$1" "$stage/usr/bin/$2"
  strip --strip-debug "$stage/usr/bin/$2" # a smaller initramfs boots faster
  local lib
  for lib in $(ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
    mkdir -p "$stage$(dirname "$lib")"
    cp -L "$lib" "$stage$lib"
  done
}
add_binary "$emulator" orvane-emulator
if [ -n "$cli" ]; then
  add_binary "$cli" orvane-cli
  cp "$here/cli-checks.sh" "$stage/cli-checks.sh"
  if [ -n "$udev_rule" ]; then
    # udev's own daemon with the rule as the package installs it, and two users: one in plugdev
    # and one outside it.
    if [ ! -x /usr/bin/udevadm ]; then
      echo "FAIL: /usr/bin/udevadm is missing; install udev (scripts/setup does)" >&2
      exit 1
    fi
    add_binary /usr/bin/udevadm udevadm
    ln -s udevadm "$stage/usr/bin/systemd-udevd"
    mkdir -p "$stage/usr/lib/udev/rules.d" "$stage/etc"
    cp "$udev_rule" "$stage/usr/lib/udev/rules.d/"
    printf '%s\n' root:x:0:0::/tmp:/bin/sh loader:x:1000:1000::/tmp:/bin/sh \
      outsider:x:1001:1001::/tmp:/bin/sh >"$stage/etc/passwd"
    printf '%s\n' root:x:0: plugdev:x:46:loader loader:x:1000: outsider:x:1001: \
      >"$stage/etc/group"
    cp "$here/udev-checks.sh" "$stage/udev-checks.sh"
  fi
fi

# A report stream made here, independently of orvane-cli: 65-byte reports of ID 0, the first
# with the little-endian length, zero-filled behind the data.
"$sine_wav" "$stage/data/sine.wav" 3000
# A tenth of a second, 7 reports: for the many loads of the soak.
"$sine_wav" "$stage/data/short.wav" 100
# Longer than one transfer carries (524284 ADPCM bytes, about 131 s).
"$sine_wav" "$stage/data/long.wav" 140000
head -c 5044 "$stage/data/sine.wav" | tail -c 5000 >"$stage/data/pattern.adpcm"
make_reports() {
  local length payload count i
  length=$(stat -c %s "$1")
  payload="$work/payload"
  {
    printf '%b' "$(printf '\\0%03o' $((length & 255)) $((length >> 8 & 255)) \
      $((length >> 16 & 255)) $((length >> 24 & 255)))"
    cat "$1"
  } >"$payload"
  count=$(((length + 4 + 63) / 64))
  truncate -s $((count * 64)) "$payload"
  for ((i = 0; i < count; i++)); do
    printf '\0'
    dd if="$payload" bs=64 skip="$i" count=1 status=none
  done >"$2"
}
make_reports "$stage/data/pattern.adpcm" "$stage/data/pattern.reports"

pack_initramfs "$stage" "$work/initramfs.gz"

log="$work/console.log"
echo "Booting $(basename "$kernel") under qemu (log: $log)"
boot_vm "$log" "$boot_limit" "$kernel" "$work/initramfs.gz" -cpu max -m 512 -smp 1

check_vm_results "$log" "$vm_status" "$boot_limit" "${expected[@]}"
