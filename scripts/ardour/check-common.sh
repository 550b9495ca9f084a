# What the Ardour checks share; sourced (with $here set to this folder), not run.

# Each check says "ok: ..." or "FAIL: ..."; the script's status is $failed.
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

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
}
