#!/usr/bin/env bash
# The real-host stage of the tests: Korlin4's VST3 bundle and its VST2 module in Ardour 7 (scanner, headless renders
# against korlin4-host in Zero Latency and the FIR modes, state reload, the editor embedded under Xvfb; its message
# box and file dialog beside Ardour's drawing window, and keys typed into it, each without a window manager and under
# openbox, and its undo steps; the VST3 editor resized by its corner), then the same checks on a VST3 module that
# gives no factory and a VST2 module whose entry point returns no effect, which must fail them.
# stage.sh BUILD-DIR   (e.g. build/release)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
host=$build/host/korlin4-host
out=$build/ardour-check
rm -rf "$out"
mkdir -p "$out"

# check FORMAT MODULE BROKEN-MODULE BROKEN-SO BROKEN-SOURCE WHAT-IS-BROKEN
#   BROKEN-MODULE is what the check is given (the bundle, for VST3), BROKEN-SO the library built from BROKEN-SOURCE.
check() {
  local format=$1 module=$2 broken=$3 so=$4 source=$5 what=$6
  "$here/check.sh" --editor "$module" "$host" "$out/korlin4-$format" || {
    echo "ardour stage: Korlin4's $format module failed the checks above (logs in $out/korlin4-$format)"
    return 1
  }
  "$here/dialogs.sh" "$module" "$out/dialogs-$format" || {
    echo "ardour stage: Korlin4's $format dialogs failed the checks above (logs in $out/dialogs-$format)"
    return 1
  }
  "$here/keys.sh" "$module" "$host" "$out/keys-$format" || {
    echo "ardour stage: keys in Korlin4's $format editor failed the checks above (logs in $out/keys-$format)"
    return 1
  }
  if [ "$format" = vst3 ]; then
    "$here/resize-check.sh" "$module" "$out/resize" || {
      echo "ardour stage: resizing Korlin4's VST3 editor failed the checks above (logs in $out/resize)"
      return 1
    }
  fi
  mkdir -p "$(dirname "$so")"
  cc -shared -fPIC -o "$so" "$here/$source"
  if "$here/check.sh" "$broken" "$host" "$out/broken-$format-log" > "$out/broken-$format.log" 2>&1
  then
    cat "$out/broken-$format.log"
    echo "ardour stage: the $format checks passed a module $what"
    return 1
  fi
  echo "ok: a $format module $what fails the checks:"
  grep '^FAIL' "$out/broken-$format.log" | sed 's/^/  /'
}

# Both formats run even when the first fails, so that one run shows everything.
status=0
check vst3 "$build/modules/Korlin4.vst3" "$out/broken/Korlin4.vst3" \
  "$out/broken/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so" broken_module.c "without a factory" || status=1
check vst2 "$build/modules/Korlin4.so" "$out/broken-vst2/Korlin4.so" "$out/broken-vst2/Korlin4.so" \
  broken_vst2_module.c "whose entry point returns no effect" || status=1
exit $status
