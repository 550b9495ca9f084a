# Shared by the Ardour checks; sourced by them (with $here set to this folder), never run on its own.

# Each check says "ok: ..." or "FAIL: ..."; the script's status is $failed.
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

# private_home: a scratch folder ($work) that goes when the script ends, with Ardour, the X server and the window
# manager that start_ardour_gui started. In it a private home (Ardour's configuration, its scan cache and its export
# presets, nothing of the user's) and plug-in folders that hold only our module (LXVST_PATH replaces Ardour's default
# VST2 folders).
private_home() {
  work=$(mktemp -d)
  apid='' xpid='' wmpid=''
  trap 'stop_ardour_gui; rm -rf "$work"' EXIT
  export HOME=$work/home LV2_PATH=$work/empty LADSPA_PATH=$work/empty VST3_PATH=$work/vst3 LXVST_PATH=$work/lxvst
  mkdir -p "$HOME/.config/ardour7" "$work/empty" "$VST3_PATH" "$LXVST_PATH"
}

# scan_module MODULE OUT-DIR
# Puts MODULE (a .vst3 bundle, else a VST2 .so) on $VST3_PATH or $LXVST_PATH and runs Ardour's scanner for it (its
# log in OUT-DIR/scan.log). Sets so (the shared library as Ardour loads it), cache (the scan result Ardour wrote,
# if any: the scanner's exit status says nothing) and plugin (what ardour7-lua finds the plug-in by, from the cache:
# the VST3 class id or LXVST:<id>; empty when the cache lacks it).
scan_module() {
  local module=$1 out=$2
  case $module in
    *.vst3)
      cp -r "$module" "$VST3_PATH/Korlin4.vst3"
      so=$VST3_PATH/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so
      touch -d '-10 seconds' "$so" # Ardour trusts a scan cache only if it is newer than the module, in whole seconds
      LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$VST3_PATH/Korlin4.vst3" \
        > "$out/scan.log" 2>&1
      cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1).v3i
      plugin=$(sed -n 's/.*<VST3Info uid="\([0-9A-F]*\)".*/\1/p' "$cache" 2>/dev/null) ;;
    *)
      so=$LXVST_PATH/Korlin4.so
      cp "$module" "$so"
      touch -d '-10 seconds' "$so"
      LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$so" > "$out/scan.log" 2>&1
      cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1)-x64.v2i
      plugin=$(sed -n 's/.*<VST2Info id="\([0-9]*\)".*/LXVST:\1/p' "$cache" 2>/dev/null) ;;
  esac
}

# make_session LOG SESSION-DIR N-SAMPLES PLUGIN [SETTING ...]
# A new session with the plug-in on a stereo track and a take of N-SAMPLES (lua/make_session.lua). Ardour 7.3 now
# and then crashes while it makes a session: one more try before that counts as a failure (the status).
make_session() {
  local log=$1 sess=$2 try
  shift
  for try in 1 2; do
    rm -rf "$sess"
    timeout 120 ardour7-lua "$here/lua/make_session.lua" "$@" > "$log" 2>&1 && return 0
    echo "note: making the session (try $try) failed"
  done
  return 1
}

# gui_session SESSION-DIR: Ardour opens the session without its first-run dialogs and with its plug-in windows open.
gui_session() {
  touch "$HOME/.config/ardour7/.a7"
  cp "$here/ardour-config.xml" "$HOME/.config/ardour7/config"
  python3 "$here/open_editor.py" "$1/t.ardour"
}

# start_xvfb SCREEN LOG: an X server without a window manager on $display when that is set, else on a free display
# number that Xvfb chooses itself; sets display and xpid.
start_xvfb() {
  if [ -n "$display" ]; then
    Xvfb "$display" -screen 0 "$1" -nolisten tcp > "$2" 2>&1 &
    xpid=$!
    sleep 1
  else
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3> "$number" > "$2" 2>&1 &
    xpid=$!
    for _ in $(seq 1 50); do [ -s "$number" ] && break; sleep 0.1; done
    display=:$(cat "$number")
    rm -f "$number"
  fi
  # Clients may still be refused for a moment after that.
  for _ in $(seq 1 50); do
    xprop -display "$display" -root > /dev/null 2>&1 && break
    sleep 0.1
  done
}

# start_wm LOG: openbox on $display, as a desktop has a window manager: it frames, places and focuses top-level
# windows, and a toolkit then keeps the keyboard focus on a window of its own. Returns once openbox manages the
# screen (it names itself on the root window); sets wmpid. An openbox that ends at once is started again.
start_wm() {
  local try
  : > "$1"
  for try in 1 2 3; do
    DISPLAY=$display openbox >> "$1" 2>&1 &
    wmpid=$!
    for _ in $(seq 1 50); do
      DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$wmpid" 2>/dev/null || break
      sleep 0.1
    done
    echo "note: openbox did not come up on $display (try $try; log in $1)"
  done
}

# editor_options USAGE N ARG...: the options of the editor checks (--display :N, --wm none|openbox|both) set
# display, rounds and wm; the N arguments after them are left in args. Says USAGE and exits with 2 otherwise.
editor_options() {
  local usage=$1 n=$2
  shift 2
  display=
  wm_option both
  while [ $# -gt 0 ]; do
    case $1 in
      --display) display=${2:-}; shift 2 || break ;;
      --wm) wm_option "${2:-}" || { echo "$usage" >&2; exit 2; }; shift 2 ;;
      *) break ;;
    esac
  done
  [ $# -eq "$n" ] || { echo "$usage" >&2; exit 2; }
  args=("$@")
}

# open_editor_in_ardour MODULE OUT-DIR [SETTING ...]: in a private home (private_home), a new session with Korlin4
# from MODULE (the .vst3 bundle, else a VST2 .so) and its SETTINGs (as make_session takes them) on a track, and Ardour
# showing it under Xvfb (start_ardour_gui) with Korlin4's editor open, on a screen large enough for Ardour's window,
# the plug-in window and a chooser side by side.
# Sets sess, so, plugwin (the plug-in window), main (Ardour's main window) and editor (Korlin4's own window) and
# exports DISPLAY; a step that fails ends the script with a failure.
open_editor_in_ardour() {
  local module=$1 out=$2 title
  shift 2
  private_home
  scan_module "$module" "$out"
  [ -n "$plugin" ] || { fail "Ardour's scanner did not list Korlin4 (scan.log in $out)"; exit 1; }
  sess=$work/session
  if ! make_session "$out/make.log" "$sess" 4800 "$plugin" "$@"; then
    fail "ardour7-lua could not make the session (make.log in $out)"; exit 1
  fi
  start_ardour_gui "$sess" 2400x1600x24 "$out"
  export DISPLAY=$display
  case $module in
    *.vst3) title='Korlin4.*\[VST3\]' ;;
    *) title='Korlin4.*\[VST\]' ;;
  esac
  plugwin=$(wait_window "$title" 45)
  main=$(wait_window ' - Ardour$' 10)
  editor=$(xdotool search --name '^Korlin4$' 2>/dev/null | head -1)
  if [ -z "$plugwin" ] || [ -z "$main" ] || [ -z "$editor" ]; then
    fail "Ardour opened no Korlin4 plug-in window with the editor in it (ardour-gui.log in $out)"; exit 1
  fi
  sleep 2
}

# shot WINDOW NAME: a screenshot of WINDOW (or root) as $out/NAME.png.
shot() { import -window "$1" "$out/$2.png" 2>/dev/null; }
# changed NAME NAME: pixels that differ between two screenshots (a little colour noise ignored).
changed() { compare -fuzz 2% -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 | awk '{ printf "%d\n", $1 }'; }

# The editor checks run in rounds: without a window manager, then under openbox (--wm none|openbox|both, both by
# default). Both rounds share one Ardour: openbox, started on its screen, takes over the windows already open, as a
# desktop's window manager manages them. wm_option VALUE sets rounds (and wm, for an openbox from the start) or fails.
wm_option() {
  case $1 in
    none) rounds=none wm=0 ;;
    openbox) rounds=openbox wm=1 ;;
    both) rounds="none openbox" wm=0 ;;
    *) return 1 ;;
  esac
}
# begin_round ROUND OUT-DIR: openbox comes up for the openbox round if it is not there yet; sets under (what the
# checks say they ran under) and the suffix of the round's screenshots.
begin_round() {
  if [ "$1" = openbox ]; then
    [ -n "$wmpid" ] || { start_wm "$2/openbox.log"; sleep 2; }
    under="under openbox" suffix=-openbox
  else
    under="without a window manager" suffix=
  fi
}

# start_ardour_gui SESSION-DIR SCREEN OUT-DIR
# Ardour's configuration in a fresh $HOME (no first-run wizard, the Dummy backend), the session's plug-in windows
# marked open, an Xvfb server of SCREEN (WxHxD) as start_xvfb makes it, with openbox on it when $wm is 1, and Ardour
# on it with the session. Sets display, xpid, wmpid and apid; logs go to OUT-DIR.
start_ardour_gui() {
  local sess=$1 screen=$2 out=$3
  gui_session "$sess"
  start_xvfb "$screen" "$out/xvfb.log"
  [ "${wm:-0}" = 1 ] && start_wm "$out/openbox.log"
  DISPLAY=$display ardour -n "$sess/t.ardour" > "$out/ardour-gui.log" 2>&1 &
  apid=$!
}

# stop_ardour_gui: ends Ardour (for good a second after asking), the window manager and the X server that
# start_ardour_gui started.
stop_ardour_gui() {
  if [ -n "$apid" ]; then
    kill "$apid" 2>/dev/null; sleep 1; kill -9 "$apid" 2>/dev/null
    wait "$apid" 2>/dev/null
  fi
  if [ -n "$wmpid" ]; then
    kill "$wmpid" 2>/dev/null
    wait "$wmpid" 2>/dev/null
  fi
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
  fi
  apid='' xpid='' wmpid=''
}

# find_window NAME-PATTERN: the first visible window on $display whose name matches, if any.
find_window() { DISPLAY=$display xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# wait_window NAME-PATTERN SECONDS: find_window, asked again until such a window shows or SECONDS have gone.
wait_window() {
  local w=''
  for _ in $(seq 1 $(($2 * 4))); do
    w=$(find_window "$1")
    [ -n "$w" ] && break
    sleep 0.25
  done
  echo "$w"
}
