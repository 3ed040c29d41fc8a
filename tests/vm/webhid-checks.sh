#!/usr/bin/env bash
# Runs inside the web test's VM, on the host's root: udevd, the site's server and Chromium's
# managed policy for it, then the page checks (webhid-page.mjs), which drive a real Chromium and
# orvane-emulator. Each check prints "PASS name" or "FAIL name: reason".
set -uo pipefail
# shellcheck source=/dev/null # written by run-webhid-test.sh: emulator, site, tree and work
. "$1"
: "${emulator:?}" "${site:?}" "${tree:?}" "${work:?}"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
port=8080
origin="http://127.0.0.1:$port"

echo "checks: started $(cut -d ' ' -f 1 /proc/uptime) s after boot"
busybox ip link set lo up

# udev's own daemon: Chromium learns of hidraw devices through it, as on a desktop.
/usr/lib/systemd/systemd-udevd --daemon >/tmp/udevd.log 2>&1
udevadm trigger --action=add >/dev/null 2>&1
if udevadm settle --timeout=60; then
  echo "PASS webhid-udev"
else
  echo "FAIL webhid-udev: udevd did not settle: $(tail -n 3 /tmp/udevd.log)"
fi

# A production station's policy: this origin, and pages opened from disk, may open voice
# devices with no chooser; no other site may ask for HID devices at all.
mkdir -p /etc/chromium/policies/managed
cat >/etc/chromium/policies/managed/orvane-webhid.json <<POLICY
{
  "WebHidAllowDevicesForUrls": [
    { "devices": [{ "vendor_id": 1204, "product_id": 62004 }], "urls": ["$origin", "file:///"] }
  ],
  "DefaultWebHidGuardSetting": 2
}
POLICY

node "$tree/web/tools/serve.mjs" "$site" "$port" >/tmp/serve.log 2>&1 &
server=$!
# uhid drops output reports once 32 wait unread. A device on USB makes each write wait; the
# emulator instead reads at real-time priority, which outruns the writer only on the writer's
# own CPU: Chromium and the emulator share CPU 0.
taskset -c 0 node "$tree/tests/vm/webhid-page.mjs" --origin "$origin" --emulator "$emulator" \
  --prompt "$work/prompt.wav" --expected "$work/prompt.adpcm" \
  --single-file "$tree/build/web-release/orvane-web.html" 2>/tmp/page.err
status=$?
if dmesg | grep -qi 'uhid.*overflow'; then
  echo "checks: uhid dropped reports: $(dmesg | grep -i uhid | tail -n 3 | tr '\n' ' ')"
fi
if [ "$status" -ne 0 ]; then
  echo "checks: the page checks ended with status $status"
  sed 's/^/    page: /' /tmp/page.err | tail -n 30
fi
kill "$server" 2>/dev/null
echo "checks: done $(cut -d ' ' -f 1 /proc/uptime) s after boot"
