#!/usr/bin/env bash
# The real-host stage of the tests: Korlin4's VST3 bundle and its VST2 module in Ardour 7 (scanner, headless render
# against korlin4-host, state reload, the editor embedded under Xvfb), then the same checks on a VST3 module that
# gives no factory and a VST2 module whose entry point returns no effect, which must fail them.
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

"$here/check-vst2.sh" --editor "$build/modules/Korlin4.so" "$build/host/korlin4-host" "$out/korlin4-vst2" || {
  echo "ardour stage: Korlin4's VST2 module failed the checks above (logs in $out/korlin4-vst2)"
  exit 1
}

mkdir -p "$out/broken-vst2"
cc -shared -fPIC -o "$out/broken-vst2/Korlin4.so" "$here/broken_vst2_module.c"
if "$here/check-vst2.sh" "$out/broken-vst2/Korlin4.so" "$build/host/korlin4-host" "$out/broken-vst2-log" \
  > "$out/broken-vst2.log" 2>&1; then
  cat "$out/broken-vst2.log"
  echo "ardour stage: the checks passed a VST2 module whose entry point returns no effect"
  exit 1
fi
echo "ok: a VST2 module whose entry point returns no effect fails the checks:"
grep '^FAIL' "$out/broken-vst2.log" | sed 's/^/  /'
