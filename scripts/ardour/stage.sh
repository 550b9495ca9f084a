#!/usr/bin/env bash
# The real-host stage of the tests: Korlin4's VST3 bundle in Ardour 7 (scanner, headless render against
# korlin4-host, state reload, the editor embedded under Xvfb), then the same checks on a module that gives no
# factory, which must fail them.
# stage.sh BUILD-DIR   (e.g. build/release)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
out=$build/ardour-check
rm -rf "$out"
mkdir -p "$out"

"$here/check.sh" --editor "$build/modules/Korlin4.vst3" "$build/host/korlin4-host" "$out/korlin4" || {
  echo "ardour stage: Korlin4 failed the checks above (logs in $out/korlin4)"
  exit 1
}

broken=$out/broken/Korlin4.vst3/Contents/x86_64-linux
mkdir -p "$broken"
cc -shared -fPIC -o "$broken/Korlin4.so" "$here/broken_module.c"
if "$here/check.sh" "$out/broken/Korlin4.vst3" "$build/host/korlin4-host" "$out/broken-log" > "$out/broken.log" 2>&1; then
  cat "$out/broken.log"
  echo "ardour stage: the checks passed a module without a factory"
  exit 1
fi
echo "ok: a module without a factory fails the checks:"
grep '^FAIL' "$out/broken.log" | sed 's/^/  /'
