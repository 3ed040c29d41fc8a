#!/usr/bin/env bash
# The web edition on the real device path: boots Debian's kernel under qemu with this machine's
# root over 9p (read-only, under a writable overlay), runs udevd and orvane-emulator there,
# serves the built site, lets it reach voice devices by Chromium's managed policy, and has a
# real headless Chromium load a spoken prompt through WebHID. Fails unless every check prints
# its PASS line.
set -euo pipefail

usage() {
  echo "usage: run-webhid-test.sh --emulator BIN --cli BIN --site DIR --tree DIR --work DIR" \
    "--cache DIR" >&2
  exit 2
}
emulator="" cli="" site="" tree="" work="" cache=""
while [ $# -gt 0 ]; do
  case "$1" in
  --emulator) emulator="$2" ;;
  --cli) cli="$2" ;;
  --site) site="$2" ;;
  --tree) tree="$2" ;;
  --work) work="$2" ;;
  --cache) cache="$2" ;;
  *) usage ;;
  esac
  shift 2 || usage
done
for value in "$emulator" "$cli" "$site" "$tree" "$work" "$cache"; do
  [ -n "$value" ] || usage
done
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=vm-results.sh
. "$here/vm-results.sh"
# shellcheck source=vm-boot.sh
. "$here/vm-boot.sh"
# Chromium under TCG is slow: the whole run takes three to six minutes on a busy machine.
boot_limit=660

require_qemu
for need in /usr/bin/chromium /usr/bin/node /usr/bin/espeak-ng /usr/bin/sox /bin/busybox; do
  if [ ! -x "$need" ]; then
    echo "FAIL: $need is missing; run scripts/setup" >&2
    exit 1
  fi
done
if [ ! -f "$site/index.html" ] || [ ! -d "$tree/web/node_modules/playwright-core" ]; then
  echo "FAIL: the web edition is not built in $site; run scripts/web first" >&2
  exit 1
fi
if [ ! -f "$tree/build/web-release/orvane-web.html" ]; then
  echo "FAIL: the one-file page is not built; run scripts/web --release first" >&2
  exit 1
fi
emulator="$(readlink -f "$emulator")"
site="$(readlink -f "$site")"
tree="$(readlink -f "$tree")"

expected=(webhid-root webhid-udev webhid-listed webhid-load webhid-stream webhid-unplug
  webhid-unplug-stream webhid-file-policy webhid-file-load webhid-station-arrival
  webhid-station-second webhid-station-unplug webhid-station-log)

kernel="$("$here/fetch-kernel.sh" "$cache" virtio_pci 9pnet_virtio 9p overlay)"
rm -rf "$work"
mkdir -p "$work"
work="$(readlink -f "$work")"

# The prompt, made here, and what orvane-cli encodes of it: what the emulator must save.
espeak-ng -w "$work/raw.wav" "Your call is important to us."
sox "$work/raw.wav" -r 8000 -c 1 -b 16 -t wavpcm "$work/prompt.wav"
"$cli" encode "$work/prompt.wav" -o "$work/prompt.adpcm" >/dev/null

# What the VM needs to know, for the checks that run in it on this machine's files.
cat >"$work/webhid.env" <<EOF
emulator=$emulator
site=$site
tree=$tree
work=$work
EOF

stage="$work/initramfs"
mkdir -p "$stage"/{bin,dev,proc,sys,host,rw,newroot,modules}
stage_init "$stage" "$here/webhid-init.sh" "$kernel"
printf '%s\n' "$work/webhid.env" >"$stage/env-path"
pack_initramfs "$stage" "$work/initramfs.gz"

log="$work/console.log"
echo "Booting $(basename "$kernel") under qemu with this machine's root over 9p (log: $log)"
boot_vm "$log" "$boot_limit" "$kernel" "$work/initramfs.gz" -cpu max -m 1024 -smp 2 \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap

check_vm_results "$log" "$vm_status" "$boot_limit" "${expected[@]}"
