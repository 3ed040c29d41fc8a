#!/bin/sh
# PID 1 of the VM tests that run on the host's root (the web edition's, Wine's): loads the
# modules, mounts the host's root over 9p read-only under a writable overlay, and runs the checks
# there with the host's own programs and libraries. The initramfs names the checks' settings
# (/env-path) and the check that the root came up (/root-check, webhid-root by default).
/bin/busybox --install -s /bin
export PATH=/bin
root_check=$(cat /root-check 2>/dev/null || echo webhid-root)
mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
# The firmware leaves its last line open: results start on a line of their own.
echo

finish() {
  echo "VM CHECKS DONE"
  poweroff -f
}

while read -r m; do
  if ! out=$(insmod "/modules/$m.ko" 2>&1); then
    echo "FAIL $root_check: insmod $m: $out"
    finish
  fi
done </modules/order

# The root: this machine's files, with a tmpfs on top for whatever the checks write.
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host ||
  ! mount -t tmpfs -o size=512m tmpfs /rw; then
  echo "FAIL $root_check: the host's root did not mount over 9p"
  finish
fi
mkdir -p /rw/upper /rw/work
if ! mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /newroot; then
  echo "FAIL $root_check: the overlay did not mount: $(dmesg | tail -n 3)"
  finish
fi
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/shm /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
# A fresh /tmp, but what the checks use may lie under the host's (a clone there): those folders
# are set aside and moved onto the new /tmp.
env_path=$(cat /env-path)
kept=""
for path in "$env_path" $(sed -n 's/^[a-z]*=//p' "/newroot$env_path" 2>/dev/null); do
  case "$path" in
  /tmp/?*)
    top=${path#/tmp/}
    top=${top%%/*}
    case " $kept " in *" $top "*) continue ;; esac
    mkdir -p "/kept/$top"
    mount -o bind "/newroot/tmp/$top" "/kept/$top" && kept="$kept $top"
    ;;
  esac
done
mount -t tmpfs tmpfs /newroot/tmp
for top in $kept; do
  mkdir -p "/newroot/tmp/$top"
  mount -o move "/kept/$top" "/newroot/tmp/$top"
done
mount -t tmpfs tmpfs /newroot/run

checks=$(sed -n 's/^checks=//p' "/newroot$env_path")
[ -n "$checks" ] || checks=$(sed -n 's/^tree=//p' "/newroot$env_path")/tests/vm/webhid-checks.sh
if [ -x /newroot/usr/bin/bash ] && [ -f "/newroot$checks" ]; then
  echo "PASS $root_check"
  chroot /newroot /usr/bin/bash "$checks" "$env_path"
else
  echo "FAIL $root_check: no bash or no $checks in the host's root"
fi
finish
