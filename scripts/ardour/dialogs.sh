#!/usr/bin/env bash
# Korlin4's message box and file dialog in Ardour 7 under Xvfb, without a window manager and then under openbox: while
# either is open, Ardour's own window keeps drawing (its clock runs on with the transport rolling), the box is modal
# for Korlin4's editor only (a click beside it does nothing) and closes on Escape (the box holds the keyboard focus),
# and the chooser (zenity) closes on Escape with the editor as it was. Screenshots go to OUT-DIR.
#
# dialogs.sh [--display :N] [--wm none|openbox|both] MODULE OUT-DIR
#   MODULE  the Korlin4.vst3 folder, or the VST2 module Korlin4.so;  OUT-DIR  where logs and screenshots go
#   --wm    the rounds: without a window manager, under openbox, or both in one Ardour (the default)
# Exit status 0 only when every check passed; each failure says what failed. Needs ardour, xvfb, xdotool,
# imagemagick, zenity and openbox (scripts/setup-debian.sh installs them).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
editor_options "usage: dialogs.sh [--display :N] [--wm none|openbox|both] MODULE OUT-DIR" 2 "$@"
module=$(cd "$(dirname "${args[0]}")" && pwd)/$(basename "${args[0]}") out=${args[1]}
mkdir -p "$out"
out=$(cd "$out" && pwd)

open_editor_in_ardour "$module" "$out"

# Ardour's main window drawn twice, a second apart: it must have changed (its clock and playhead move).
ardour_draws() { # NAME LABEL
  shot "$main" "$1-a"; sleep 1; shot "$main" "$1-b"
  local n; n=$(changed "$1-a" "$1-b")
  if [ "${n:-0}" -gt 0 ]; then pass "$under, Ardour's window keeps drawing while $2 ($n pixels changed in a second)"
  else fail "$under, Ardour's window did not change in a second while $2 ($out/$1-a.png, $1-b.png)"; fi
}

# Roll the transport: Ardour's clock then changes every frame it draws.
xdotool mousemove --window "$main" 600 300 click 1
xdotool windowfocus "$main" key space
sleep 1
shot "$main" roll-a; sleep 1; shot "$main" roll-b
[ "$(changed roll-a roll-b)" -gt 0 ] || fail "Ardour's transport did not start (its window did not change)"

for round in $rounds; do
  begin_round "$round" "$out"
  xdotool windowmove "$plugwin" 1400 0
  sleep 0.5
  shot "$editor" "editor-before$suffix"

  # 1. The message box: the plug-in menu (top left), "About ...".
  xdotool mousemove --window "$editor" 12 14 click 1
  sleep 0.7
  xdotool mousemove --window "$editor" 60 97 click 1
  sleep 1
  shot "$editor" "box$suffix"
  if [ "$(changed "editor-before$suffix" "box$suffix")" -lt 100000 ]; then
    fail "$under, no message box showed over Korlin4's editor ($out/box$suffix.png)"
  else
    pass "$under, Korlin4's message box shows over its editor ($out/box$suffix.png)"
    ardour_draws "ardour-box$suffix" "Korlin4's message box is open"
    # A click beside the box (on the preset name, which opens a menu otherwise) does nothing.
    xdotool mousemove --window "$editor" 440 18 click 1
    sleep 0.7
    shot "$editor" "box-click$suffix"
    n=$(changed "box$suffix" "box-click$suffix")
    if [ "$n" -lt 5000 ]; then pass "$under, a click beside the box does nothing ($n pixels changed)"
    else fail "$under, a click beside the box changed the editor ($out/box-click$suffix.png)"; fi
    # Escape as a person types it, wherever the focus was: the box holds it.
    xdotool key Escape
    sleep 1
    shot "$editor" "box-closed$suffix"
    n=$(changed "editor-before$suffix" "box-closed$suffix")
    if [ "$n" -lt 20000 ]; then pass "$under, Escape closes the box"
    else fail "$under, the box did not close on Escape ($out/box-closed$suffix.png)"; fi
  fi

  # 2. The file dialog: the preset bar's menu, "Load preset ...".
  xdotool mousemove --window "$editor" 440 18 click 1
  sleep 0.7
  xdotool mousemove --window "$editor" 440 96 click 1
  chooser=$(wait_window '^Open File$' 20)
  if [ -z "$chooser" ]; then
    fail "$under, no file dialog opened (is zenity installed?)"
  else
    xdotool windowmove "$chooser" 0 800
    sleep 1
    shot root "dialog$suffix"
    pass "$under, the file dialog is open beside Ardour ($out/dialog$suffix.png)"
    ardour_draws "ardour-dialog$suffix" "the file dialog is open"
    xdotool mousemove --window "$chooser" 300 200 click 1
    for _ in $(seq 1 10); do # a key that comes while GTK is still busy is dropped: pressed again
      xdotool windowfocus "$chooser" sleep 0.5 key Escape 2>/dev/null
      [ -z "$(find_window '^Open File$')" ] && break
    done
    sleep 1
    shot "$editor" "dialog-closed$suffix"
    n=$(changed "editor-before$suffix" "dialog-closed$suffix")
    if [ -n "$(find_window '^Open File$')" ]; then fail "$under, the file dialog did not close on Escape"
    elif [ "$n" -ge 20000 ]; then fail "$under, after the cancelled dialog the editor changed ($out/dialog-closed$suffix.png)"
    else pass "$under, Escape closes the file dialog and the editor is as it was"; fi
  fi
done

exit $failed
