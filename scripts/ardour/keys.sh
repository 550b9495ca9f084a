#!/usr/bin/env bash
# Keys in Korlin4's editor in Ardour 7 under Xvfb, without a window manager and then under openbox, typed as a person
# types them, with the pointer left where the last click put it. In each round:
# 1. a double-click on band 1's frequency opens its entry, which holds the keyboard focus; a frequency typed with
#    its unit ("1.5k", under openbox "2k"), then Tab and Return, each held until it repeats, set the band to it,
#    neither Return nor Tab (their repeats or releases) reaches Ardour (its playhead stays where it was, no marker is
#    added), and the focus goes back to Ardour's window;
# 2. a gain typed with the minus sign U+2212 ("−3 dB", under openbox "−4.5"; the sign on a key of its own, as layouts
#    that have it give it) sets band 2's gain;
# 3. in the first round, undo as in the editor alone, though Ardour sets every value the editor reports back to the
#    plug-in: two wheel notches on band 3's gain (on, at 3.96 dB), Undo, "1" typed, Undo give 5.88, 3.96, 1.00, 3.96;
# 4. Ctrl+V pastes the clipboard's first line into band 3's frequency, a middle click the primary selection into
#    its gain;
# 5. with the pointer over the editor, Space starts Ardour's transport: keys are Ardour's again.
# (dialogs.sh checks that Escape closes Korlin4's About box.)
# Values are read from the session Ardour saves (Ctrl+S), through korlin4-host. Screenshots go to OUT-DIR.
#
# keys.sh [--display :N] [--wm none|openbox|both] MODULE HOST OUT-DIR
#   MODULE  the Korlin4.vst3 folder, or the VST2 module Korlin4.so;  HOST  korlin4-host;
#   OUT-DIR  where logs and screenshots go;  --wm  the rounds: without a window manager, under openbox, or both in
#   one Ardour (the default)
# Exit status 0 only when every check passed; each failure says what failed. Needs ardour, xvfb, xdotool, x11-utils,
# imagemagick, openbox and xclip (scripts/setup-debian.sh installs them).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
editor_options "usage: keys.sh [--display :N] [--wm none|openbox|both] MODULE HOST OUT-DIR" 3 "$@"
module=$(cd "$(dirname "${args[0]}")" && pwd)/$(basename "${args[0]}") host=${args[1]} out=${args[2]}
case $module in *.vst3) format=vst3 ;; *) format=vst2 ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
indent() { sed 's/^/  /' "$@"; }

# Band 3 on at 3.96 dB (VST2 takes the normalised value of the range -48 to +48 dB).
if [ "$format" = vst3 ]; then gain3=3.96; else gain3=0.54125; fi
open_editor_in_ardour "$module" "$out" "Active 3=1" "Gain 3=$gain3"

# The minus sign on a key of its own.
python3 "$here/map_key.py" 1002212

# A top-level window of Ardour's gets the keys: the window manager activates it, or without one it takes the focus.
focus_window() {
  if [ -n "$wmpid" ]; then xdotool windowactivate --sync "$1" 2>/dev/null; else xdotool windowfocus --sync "$1"; fi
  sleep 0.3
}
# Ctrl+S in Ardour's main window; returns once the session file was written anew.
save() {
  local before
  before=$(stat -c %.9Y "$sess/t.ardour")
  focus_window "$main"
  xdotool key ctrl+s
  for _ in $(seq 1 40); do
    [ "$(stat -c %.9Y "$sess/t.ardour")" != "$before" ] && break
    sleep 0.25
  done
  sleep 0.5
}
# Band 3's gain as Ardour keeps it (saved, then read through korlin4-host): "5.88" for 5.88 dB; "?" when unread.
band3_gain() {
  local db
  save
  python3 "$here/session_state.py" "$sess/t.ardour" "$out/undo.state" > /dev/null 2>&1 &&
    db=$("$host" --format "$format" --module "$so" state load "$out/undo.state" 2>/dev/null |
      sed -n 's/^ *33 "Gain 3" = \(.*\) dB$/\1/p')
  echo "${db:-?}"
}
playhead() { grep -o ' playhead="[0-9]*"' "$sess/instant.xml" | head -1 | tr -dc 0-9; }
markers() { grep -c 'flags="IsMark"' "$sess/t.ardour"; }
# The window that has the keyboard focus, and the top-level one that holds it.
focus() { xdotool getwindowfocus -f 2>/dev/null; }
focus_top() { xdotool getwindowfocus 2>/dev/null; }
# until_focus is|not WINDOW: waits up to 3 s for the focus to be on WINDOW, or elsewhere.
until_focus() {
  for _ in $(seq 1 30); do
    if [ "$1" = is ]; then [ "$(focus)" = "$2" ] && return 0; else [ "$(focus)" != "$2" ] && return 0; fi
    sleep 0.1
  done
  return 1
}

for round in $rounds; do
  begin_round "$round" "$out"
  if [ "$round" = openbox ]; then
    freq=2k hz=2000.000 gain='−4.5' db=-4.50 pasted=1.5k pastedhz=1500.000 primary=2.5 primarydb=2.50
  else
    freq=1.5k hz=1500.000 gain='−3 dB' db=-3.00 pasted=3.5k pastedhz=3500.000 primary=1.5 primarydb=1.50
  fi
  # Side by side: Ardour's clock shows beside the plug-in window.
  xdotool windowmove "$plugwin" 1400 0
  # The playhead away from the start (End: the session's end), so that Return, which moves it to the start in
  # Ardour's windows, shows if it reaches Ardour.
  focus_window "$main"
  xdotool key End
  save
  playhead0=$(playhead) markers0=$(markers)
  if [ "${playhead0:-0}" -eq 0 ]; then
    fail "$under, Ardour's playhead did not move to the session's end (End in its main window): Return could not show"
  fi

  # 1. Band 1's frequency.
  xdotool mousemove --window "$editor" 82 563 click --repeat 2 --delay 80 1
  if until_focus is "$editor"; then pass "$under, the open entry holds the keyboard focus"
  else fail "$under, the open entry does not hold the keyboard focus (it is on window $(focus))"; fi
  xdotool type -- "$freq"
  sleep 0.3
  shot "$editor" "frequency-typed$suffix"
  # Held as a person holds them: the X server repeats them.
  xdotool keydown Tab; sleep 1; xdotool keyup Tab
  xdotool keydown Return; sleep 1; xdotool keyup Return
  if ! until_focus not "$editor"; then fail "$under, the editor keeps the focus after the entry closed"
  elif [ -n "$wmpid" ] && [ "$(focus_top)" != "$plugwin" ]; then
    fail "$under, the focus went to window $(focus_top), not back to Ardour's plug-in window"
  else pass "$under, the focus is back in Ardour's window once the entry closed"; fi

  # 2. Band 2's gain, with the minus sign.
  xdotool mousemove --window "$editor" 137 587 click --repeat 2 --delay 80 1
  until_focus is "$editor"
  xdotool type -- "$gain"
  sleep 0.3
  shot "$editor" "gain-typed$suffix"
  xdotool key Return
  until_focus not "$editor"

  # 3. Undo, in the first round only (the window manager plays no part in it), before band 3 takes the pastes.
  if [ "$round" = "${rounds%% *}" ]; then
    xdotool mousemove --window "$editor" 221 588 click --repeat 2 --delay 150 4
    seen=$(band3_gain)
    xdotool mousemove --window "$editor" 303 18 click 1
    seen="$seen $(band3_gain)"
    xdotool mousemove --window "$editor" 221 588 click --repeat 2 --delay 80 1
    until_focus is "$editor"
    xdotool type 1
    xdotool key Return
    until_focus not "$editor"
    seen="$seen $(band3_gain)"
    xdotool mousemove --window "$editor" 303 18 click 1
    seen="$seen $(band3_gain)"
    shot "$editor" "undo$suffix"
    if [ "$seen" = "5.88 3.96 1.00 3.96" ]; then
      pass "$under, two wheel notches on band 3's gain, Undo, \"1\", Undo: 3.96 -> ${seen// / -> } dB"
    else fail "$under, two wheel notches on band 3's gain, Undo, \"1\", Undo gave 3.96 -> ${seen// / -> } dB, not 3.96 -> 5.88 -> 3.96 -> 1.00 -> 3.96 ($out/undo$suffix.png)"; fi
  fi

  # 4. Band 3's frequency from the clipboard, its gain from the primary selection.
  # xclip keeps the selection from the background until the X server ends.
  printf '%s\nsecond line' "$pasted" | xclip -selection clipboard 2>/dev/null
  xdotool mousemove --window "$editor" 219 563 click --repeat 2 --delay 80 1
  until_focus is "$editor"
  xdotool key ctrl+v
  sleep 0.3
  shot "$editor" "frequency-pasted$suffix"
  xdotool key Return
  until_focus not "$editor"
  printf '%s' "$primary" | xclip -selection primary 2>/dev/null
  xdotool mousemove --window "$editor" 219 587 click --repeat 2 --delay 80 1
  until_focus is "$editor"
  xdotool click 2
  sleep 0.3
  xdotool key Return
  until_focus not "$editor"

  # What Ardour kept: the values the editor set, and its playhead and markers as they were.
  save
  cp "$sess/t.ardour" "$out/session$suffix.ardour"
  if ! python3 "$here/session_state.py" "$sess/t.ardour" "$out/ardour$suffix.state" > "$out/state$suffix.log" 2>&1 ||
    ! "$host" --format "$format" --module "$so" state load "$out/ardour$suffix.state" >> "$out/state$suffix.log" 2>&1
  then
    fail "$under, the state in Ardour's session does not load (state$suffix.log:)"; indent "$out/state$suffix.log"
  else
    if grep -q "^ *18 \"Freq 1\" = $hz Hz\$" "$out/state$suffix.log"; then
      pass "$under, \"$freq\", Tab and Return set band 1 to $hz Hz"
    else
      fail "$under, band 1 is not at $hz Hz after \"$freq\" ($out/frequency-typed$suffix.png; state$suffix.log:)"
      indent "$out/state$suffix.log"
    fi
    if grep -q "^ *25 \"Gain 2\" = $db dB\$" "$out/state$suffix.log"; then pass "$under, \"$gain\" set band 2 to $db dB"
    else
      fail "$under, band 2 is not at $db dB after \"$gain\" ($out/gain-typed$suffix.png; state$suffix.log:)"
      indent "$out/state$suffix.log"
    fi
    if grep -q "^ *34 \"Freq 3\" = $pastedhz Hz\$" "$out/state$suffix.log" &&
      grep -q "^ *33 \"Gain 3\" = $primarydb dB\$" "$out/state$suffix.log"; then
      pass "$under, Ctrl+V pasted \"$pasted\" into band 3's frequency, a middle click \"$primary\" into its gain"
    else
      fail "$under, band 3 is not at $pastedhz Hz and $primarydb dB after the pastes ($out/frequency-pasted$suffix.png)"
    fi
  fi
  playhead1=$(playhead)
  if [ "$playhead1" = "$playhead0" ]; then
    pass "$under, Return in the entries did not reach Ardour (its playhead stayed at $playhead0)"
  else fail "$under, Return in an entry reached Ardour: its playhead moved from $playhead0 to $playhead1"; fi
  if [ "$(markers)" = "$markers0" ]; then pass "$under, Tab in the entries did not reach Ardour (no marker added)"
  else fail "$under, Tab in an entry reached Ardour: it added a marker"; fi

  # 5. Space over the editor: Ardour's transport rolls, and its clock with it; Space again stops it.
  focus_window "$plugwin"
  xdotool mousemove --window "$editor" 400 300 key space
  sleep 1
  shot "$main" "roll-a$suffix"
  sleep 1
  shot "$main" "roll-b$suffix"
  xdotool key space
  if [ "$(changed "roll-a$suffix" "roll-b$suffix")" -gt 0 ]; then pass "$under, Space over the editor starts Ardour's transport"
  else fail "$under, Space over the editor did not start Ardour's transport ($out/roll-a$suffix.png, roll-b$suffix.png)"; fi
  sleep 0.5
done

exit $failed
