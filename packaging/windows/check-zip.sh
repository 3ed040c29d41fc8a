#!/usr/bin/env bash
# Checks the Windows zip as it ships: one folder named as the zip holding orvane-cli.exe, its
# README and LICENSE, and nothing else; a 64-bit console program that asks for no DLL but
# Windows' own, with its manifest compiled in.
set -euo pipefail
zip="$1"
name="$(basename "$zip" .zip)"
fail() {
  echo "check-zip: $zip: $*" >&2
  exit 1
}
listing="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
expected="$(printf '%s\n' "$name/LICENSE.txt" "$name/README.txt" "$name/orvane-cli.exe")"
[ "$listing" = "$expected" ] || fail "holds $(echo "$listing" | tr '\n' ' ')"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
exe="$work/$name/orvane-cli.exe"
headers="$(x86_64-w64-mingw32-objdump -p "$exe")"
grep -q '^Magic[[:space:]]*020b' <<<"$headers" || fail "orvane-cli.exe is not a 64-bit program"
grep -q '^Subsystem[[:space:]]*00000003' <<<"$headers" || fail "orvane-cli.exe is no console program"
# The DLLs every Windows has (the C runtime mingw-w64 links, the system's own libraries).
system_dlls='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|msvcrt|ws2_32|bcrypt|setupapi|hid|cfgmgr32|shlwapi|api-ms-win-[a-z0-9-]+)\.dll$'
dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)"
[ -n "$dlls" ] || fail "no DLL imports found in orvane-cli.exe"
foreign="$(grep -Ev "$system_dlls" <<<"$dlls" || true)"
[ -z "$foreign" ] || fail "orvane-cli.exe needs DLLs that Windows lacks: $(echo "$foreign" | tr '\n' ' ')"
# The manifest, as a resource of type 24 (RT_MANIFEST).
grep -aq '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' "$exe" ||
  fail "orvane-cli.exe carries no manifest with the UTF-8 code page"
grep -aq 'longPathAware' "$exe" || fail "orvane-cli.exe's manifest is not long-path aware"
grep -aq 'level="asInvoker"' "$exe" || fail "orvane-cli.exe's manifest does not run it as its caller"
echo "check-zip: $(basename "$zip") ($(stat -c %s "$zip") bytes): orvane-cli.exe imports $(echo "$dlls" | tr '\n' ' ')"
