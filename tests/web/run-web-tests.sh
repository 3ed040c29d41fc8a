#!/usr/bin/env bash
# Runs one group of the web edition's tests from the tree's web/ folder: check (types, lint,
# format), unit (the TypeScript parts), core (the WebAssembly core against orvane-cli) or page
# (the built site in headless Chromium). scripts/web must have built the site first.
set -euo pipefail
usage() {
  echo "usage: run-web-tests.sh check|unit|core|page [--cli ORVANE-CLI]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
group="$1"
shift
cli=""
while [ $# -gt 0 ]; do
  case "$1" in
  --cli) cli="$2" ;;
  *) usage ;;
  esac
  shift 2 || usage
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root/web"

need() {
  if [ ! -e "$1" ]; then
    echo "FAIL: $1 is missing: $2" >&2
    exit 1
  fi
}
need node_modules/.bin/vitest "run scripts/web, which installs the page's packages"
if [ -n "$cli" ]; then
  export ORVANE_CLI="$cli"
fi
# Plain output for ctest's log.
export NO_COLOR=1
case "$group" in
check)
  exec npm run --silent check
  ;;
unit)
  exec node_modules/.bin/vitest run --project unit
  ;;
core)
  need "$root/build/web-core/orvane-core.wasm" "run scripts/web to build the core"
  exec node_modules/.bin/vitest run --project core
  ;;
page)
  need "$root/build/web/index.html" "run scripts/web to build the site"
  need "$root/build/web-release/orvane-web.html" "run scripts/web --release for the release files"
  need /usr/bin/unzip "run scripts/setup"
  need /usr/bin/chromium "run scripts/setup"
  exec node_modules/.bin/vitest run --project page
  ;;
*)
  usage
  ;;
esac
