#!/usr/bin/env bash
# The Windows device backend on the real device path: boots Debian's kernel under qemu with this
# machine's root over 9p (read-only, under a writable overlay), runs udevd and orvane-emulator
# there, and has the backend's program (built for Windows) list and load voice devices under
# Debian's Wine, in the prefix the Windows build made. Fails unless every check prints its PASS
# line.
set -euo pipefail

usage() {
  echo "usage: run-wine-test.sh --emulator BIN --cli BIN --windows DIR --tree DIR --work DIR" \
    "--cache DIR" >&2
  exit 2
}
emulator="" cli="" windows="" tree="" work="" cache=""
while [ $# -gt 0 ]; do
  case "$1" in
  --emulator) emulator="$2" ;;
  --cli) cli="$2" ;;
  --windows) windows="$2" ;;
  --tree) tree="$2" ;;
  --work) work="$2" ;;
  --cache) cache="$2" ;;
  *) usage ;;
  esac
  shift 2 || usage
done
for value in "$emulator" "$cli" "$windows" "$tree" "$work" "$cache"; do
  [ -n "$value" ] || usage
done
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=vm-results.sh
. "$here/vm-results.sh"
# shellcheck source=vm-boot.sh
. "$here/vm-boot.sh"
boot_limit=900 # seconds: Wine under TCG; the whole run takes about three minutes

require_qemu
for need in /usr/bin/wine /usr/bin/espeak-ng /usr/bin/sox /usr/bin/setpriv /bin/busybox \
  /usr/lib/systemd/systemd-udevd; do
  if [ ! -x "$need" ]; then
    echo "FAIL: $need is missing; run scripts/setup" >&2
    exit 1
  fi
done
program="$windows/tests/hid/windows/orvane_wine_hid.exe"
prefix="$windows/wine"
if [ ! -f "$program" ] || [ ! -f "$prefix/.orvane-hidraw" ]; then
  echo "FAIL: the Windows build is not in $windows; run scripts/windows first" >&2
  exit 1
fi
emulator="$(readlink -f "$emulator")"
cli="$(readlink -f "$cli")"
program="$(readlink -f "$program")"
prefix="$(readlink -f "$prefix")"
tree="$(readlink -f "$tree")"

expected=(wine-root wine-list wine-read wine-load wine-capped wine-unplug wine-arrival)
# orvane-cli.exe's own checks, where the Windows build has the command line among its parts.
cli_exe="$windows/cli/orvane-cli.exe"
if grep -q '^ORVANE_COMPONENTS:STRING=\(.*;\)\?cli\(;\|$\)' "$windows/CMakeCache.txt"; then
  if [ ! -f "$cli_exe" ]; then
    echo "FAIL: the Windows build has no $cli_exe; run scripts/windows first" >&2
    exit 1
  fi
  cli_exe="$(readlink -f "$cli_exe")"
  expected+=(wine-cli-devices wine-cli-load wine-cli-capped wine-cli-unplug wine-cli-watch)
else
  echo "wine: the Windows build has no command line: only the backend's program is checked"
  cli_exe=""
fi

kernel="$("$here/fetch-kernel.sh" "$cache" virtio_pci 9pnet_virtio 9p overlay)"
rm -rf "$work"
mkdir -p "$work"
work="$(readlink -f "$work")"

# A spoken prompt, made here; the VM encodes it with orvane-cli.
espeak-ng -w "$work/raw.wav" "Your call is important to us."
sox "$work/raw.wav" -r 8000 -c 1 -b 16 -t wavpcm "$work/prompt.wav"
# Longer than one transfer carries: the device must receive its first 524284 bytes.
head -c 530000 /dev/urandom >"$work/long.adpcm"
# For orvane-cli.exe: a prompt spoken by this machine's orvane-cli, with the ADPCM its encode
# writes, and 140 s of sound, of whose encoding the device must receive the first 524284 bytes.
if [ -n "$cli_exe" ]; then
  "$cli" say "Thank you for waiting. An agent will be with you shortly." -o "$work/said.wav" \
    >/dev/null
  "$cli" encode "$work/said.wav" -o "$work/said.adpcm" >/dev/null
  sox -V1 -n -r 8000 -b 16 -c 1 -e signed "$work/long.wav" synth 140 whitenoise gain -12
  "$cli" encode "$work/long.wav" -o "$work/long-full.adpcm" >/dev/null
  head -c 524284 "$work/long-full.adpcm" >"$work/long-capped.adpcm"
fi

cat >"$work/wine.env" <<EOF
emulator=$emulator
cli=$cli
program=$program
cli_exe=$cli_exe
prefix=$prefix
tree=$tree
work=$work
checks=$here/wine-checks.sh
EOF

stage="$work/initramfs"
mkdir -p "$stage"/{bin,dev,proc,sys,host,rw,newroot,modules}
stage_init "$stage" "$here/webhid-init.sh" "$kernel"
printf '%s\n' "$work/wine.env" >"$stage/env-path"
echo wine-root >"$stage/root-check"
pack_initramfs "$stage" "$work/initramfs.gz"

log="$work/console.log"
echo "Booting $(basename "$kernel") under qemu with this machine's root over 9p (log: $log)"
# Wine's processes are killed at start on a CPU with SMAP (qemu's max has it): it is left out.
boot_vm "$log" "$boot_limit" "$kernel" "$work/initramfs.gz" -cpu max,-smap -m 1024 -smp 1 \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap
# The figures the checks measured.
grep -a '^wine:' "$log" | tr -d '\r' || true

check_vm_results "$log" "$vm_status" "$boot_limit" "${expected[@]}"
