# Shared by the Ardour checks; sourced by them, never run on its own.

# scan_module MODULE OUT-DIR
# Puts MODULE (a .vst3 bundle, else a VST2 .so) on $VST3_PATH or $LXVST_PATH and runs Ardour's scanner for it (its
# log in OUT-DIR/scan.log). Sets so (the shared library as Ardour loads it) and cache (the scan result Ardour wrote,
# if any: the scanner's exit status says nothing).
scan_module() {
  local module=$1 out=$2
  case $module in
    *.vst3)
      cp -r "$module" "$VST3_PATH/Korlin4.vst3"
      so=$VST3_PATH/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so
      touch -d '-10 seconds' "$so" # Ardour trusts a scan cache only if it is newer than the module, in whole seconds
      LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$VST3_PATH/Korlin4.vst3" \
        > "$out/scan.log" 2>&1
      cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1).v3i ;;
    *)
      so=$LXVST_PATH/Korlin4.so
      cp "$module" "$so"
      touch -d '-10 seconds' "$so"
      LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$so" > "$out/scan.log" 2>&1
      cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1)-x64.v2i ;;
  esac
}

# start_ardour_gui SESSION-DIR SCREEN OUT-DIR WORK-DIR
# Ardour's configuration in a fresh $HOME (no first-run wizard, the Dummy backend), the session's plug-in windows
# marked open, an Xvfb server of SCREEN (WxHxD) on $display (a free number chosen by Xvfb itself when empty), and
# Ardour on it with the session. Sets display, xpid and apid; logs go to OUT-DIR.
start_ardour_gui() {
  local sess=$1 screen=$2 out=$3 work=$4
  touch "$HOME/.config/ardour7/.a7"
  cp "$here/ardour-config.xml" "$HOME/.config/ardour7/config"
  python3 "$here/open_editor.py" "$sess/t.ardour"
  if [ -n "$display" ]; then
    Xvfb "$display" -screen 0 "$screen" -nolisten tcp > "$out/xvfb.log" 2>&1 &
    xpid=$!
    sleep 1
  else
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$work/display" > "$out/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    display=:$(cat "$work/display")
  fi
  DISPLAY=$display ardour -n "$sess/t.ardour" > "$out/ardour-gui.log" 2>&1 &
  apid=$!
}
