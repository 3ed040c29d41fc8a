#!/usr/bin/env bash
# Fetches Debian's current amd64 kernel package (once; later runs use the cache) and unpacks
# vmlinuz and the modules that a uhid device needs, with their dependencies, into
# CACHE/<package>_<version>/. Further modules named after the cache (the web test's 9p root)
# come along, into a folder of their own, CACHE/<package>_<version>+<module>+.... Prints that
# folder's path.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

cache="${1:?usage: fetch-kernel.sh CACHE-FOLDER [MODULE...]}"
shift
extra=("$@")
modules=(hid hid-generic uhid "${extra[@]}")
suffix=""
for m in "${extra[@]}"; do
  suffix+="+$m"
done
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# Several build trees share the cache: one fetch at a time.
exec 9>"$cache/.lock"
flock 9

# Sets package, version, out and deb; false when apt does not know the package or its file.
resolve() {
  package="$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')"
  [ -n "$package" ] || return 1
  version="$(apt-cache show --no-all-versions "$package" |
    awk '$1 == "Version:" { print $2; exit }')"
  out="$cache/${package}_${version}$suffix"
  deb="$cache/${package}_${version//:/%3a}_amd64.deb"
}
download() {
  [ -f "$deb" ] && return 0
  echo "fetch-kernel: downloading $package $version" >&2
  # The sandbox user could not write into a build folder owned by the caller.
  (cd "$cache" && apt-get download -q -o APT::Sandbox::User=root "$package=$version" >&2) &&
    [ -f "$deb" ]
}
if ! resolve || { [ ! -f "$out/complete" ] && ! download; }; then
  # No package lists yet, or lists older than the archive.
  echo "fetch-kernel: updating the package lists" >&2
  apt-get update -qq >&2
  resolve || { echo "fetch-kernel: cannot resolve linux-image-amd64" >&2; exit 1; }
fi
if [ -f "$out/complete" ]; then
  echo "$out"
  exit 0
fi
download || { echo "fetch-kernel: $package $version could not be downloaded" >&2; exit 1; }

unpacked="$(mktemp -d "$cache/unpack.XXXXXX")"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
rm -rf "$out"
mkdir -p "$out/modules"
cp "$unpacked"/boot/vmlinuz-* "$out/vmlinuz"
kroot="$(echo "$unpacked"/lib/modules/*)"

# modinfo names modules with '_' where their files may have '-'.
module_file() {
  local pattern="${1//[-_]/[-_]}"
  find "$kroot" -name "$pattern.ko" -o -name "$pattern.ko.*" | head -n 1
}

# Depth-first, so that every module comes after the modules it depends on.
declare -A seen=()
order=()
add_module() {
  local name="${1//-/_}" file dep
  [ -n "${seen[$name]:-}" ] && return 0
  seen[$name]=1
  file="$(module_file "$name")"
  [ -n "$file" ] || { echo "fetch-kernel: module $name is not in $package" >&2; exit 1; }
  for dep in $(modinfo -F depends "$file" | tr ',' ' '); do
    add_module "$dep"
  done
  case "$file" in
  *.ko) cp "$file" "$out/modules/$name.ko" ;;
  *.ko.xz) xz -dc "$file" >"$out/modules/$name.ko" ;;
  *.ko.zst) zstd -qdc "$file" >"$out/modules/$name.ko" ;;
  *.ko.gz) gzip -dc "$file" >"$out/modules/$name.ko" ;;
  *) echo "fetch-kernel: cannot unpack $file" >&2; exit 1 ;;
  esac
  order+=("$name")
}
for m in "${modules[@]}"; do
  add_module "$m"
done
printf '%s\n' "${order[@]}" >"$out/modules/order"
touch "$out/complete"
echo "$out"
