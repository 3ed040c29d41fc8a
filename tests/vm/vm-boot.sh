# shellcheck shell=bash
# Sourced by the VM tests' runners: qemu's presence, the initramfs and the boot they share.

# Exits 77 (skipped) when qemu is not installed.
require_qemu() {
  if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "SKIP: qemu-system-x86_64 is not installed, so the VM test cannot run" \
      "(scripts/setup installs qemu-system-x86)"
    exit 77
  fi
}

# stage_init STAGE INIT KERNEL: the static busybox as /bin/sh, INIT as /init and the kernel's
# modules, in the initramfs folder STAGE (made with its /bin and /modules).
stage_init() {
  local stage="$1" init="$2" kernel="$3"
  cp /bin/busybox "$stage/bin/busybox"
  if ldd "$stage/bin/busybox" >/dev/null 2>&1; then
    echo "FAIL: /bin/busybox is not static; install busybox-static" >&2
    exit 1
  fi
  ln -s busybox "$stage/bin/sh"
  cp "$init" "$stage/init"
  cp "$kernel"/modules/* "$stage/modules/"
}

# pack_initramfs STAGE OUT: the folder as a gzipped newc archive owned by root.
pack_initramfs() {
  (cd "$1" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet) |
    gzip -1 >"$2"
}

# boot_vm LOG LIMIT KERNEL INITRD QEMU_OPTION...: boots the kernel on the initramfs under TCG
# with the console on LOG, for at most LIMIT seconds; qemu's status in $vm_status.
boot_vm() {
  local log="$1" limit="$2" kernel="$3" initrd="$4" start=$SECONDS
  shift 4
  vm_status=0
  timeout --kill-after=5 "$limit" qemu-system-x86_64 -accel tcg "$@" -nographic -no-reboot \
    -nic none -kernel "$kernel/vmlinuz" -initrd "$initrd" \
    -append "console=ttyS0 panic=-1 quiet" </dev/null >"$log" 2>&1 || vm_status=$?
  echo "qemu finished after $((SECONDS - start)) s with status $vm_status"
}
