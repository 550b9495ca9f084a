#!/usr/bin/env bash
# Resizing Korlin4's VST3 editor in Ardour 7 under Xvfb WITHOUT a window manager, as a person does it with the
# editor's corner grip: a drag, then a Ctrl+drag (the scale). Each must settle in one round trip: the editor and
# Ardour's socket end at the size the pointer gave and keep it, no window of the plug-in's changes any more (no
# resize traffic), the editor draws to its edges (no black window), and after the drag Ardour's GUI thread costs what
# drawing the editor costs at that size. Screenshots and logs go to OUT-DIR.
#
# resize-check.sh [--display :N] BUNDLE OUT-DIR
#   BUNDLE   Korlin4.vst3 folder;  OUT-DIR  where logs and screenshots go
# Exit status 0 only when every check passed; each failure says what failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
display=
while [ $# -gt 0 ]; do
  case $1 in
    --display) display=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: resize-check.sh [--display :N] BUNDLE OUT-DIR" >&2; exit 2; }
bundle=$(cd "$1" && pwd) out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)

private_home
scan_module "$bundle" "$out"
[ -n "$plugin" ] || { fail "Ardour's VST3 scanner wrote no cache for Korlin4 (scan.log in $out)"; exit 1; }
sess=$work/session
if ! make_session "$out/make.log" "$sess" 4800 "$plugin"; then
  fail "ardour7-lua could not make the session (make.log:)"; tail -n 20 "$out/make.log" | sed 's/^/  /'
  exit 1
fi
start_ardour_gui "$sess" 2000x1400x24 "$out"
export DISPLAY=$display
win=$(wait_window 'Korlin4.*VST3' 45)
[ -n "$win" ] || { fail "Ardour opened no Korlin4 plug-in window (ardour-gui.log in $out)"; exit 1; }
sleep 3
# The editor: the window named "Korlin4" inside Ardour's; its socket is its parent.
editor=$(xwininfo -id "$win" -tree | awk '/"Korlin4"/ {print $1; exit}')
[ -n "$editor" ] || { fail "Korlin4's editor is not embedded in Ardour's window"; exit 1; }
socket=$(xwininfo -id "$editor" -tree | awk '/Parent window id:/ {print $4}')

geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
# Ardour's GUI thread is its main thread: its CPU time in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$apid/task/$apid/stat"; }
hz=$(getconf CLK_TCK)
# Percent of a core the GUI thread uses over 4 s.
gui_cpu() { local a b; a=$(ticks); sleep 4; b=$(ticks); echo $(( (b - a) * 100 / (4 * hz) )); }
drag() { # drag X Y DX DY STEPS PAUSE HOLD: the left button from (X, Y), DX, DY per step, PAUSE s between steps,
  # held HOLD s at the end
  xdotool mousemove "$1" "$2"; sleep 0.3; xdotool mousedown 1
  for i in $(seq 1 "$5"); do xdotool mousemove $(($1 + i * $3)) $(($2 + i * $4)); sleep "$6"; done
  sleep "$7"
  xdotool mouseup 1
}
# settled NAME W H [cpu|note]: the editor and its socket keep W x H over 3 s with no window of the plug-in's changing,
# the editor draws to its edges; with cpu the GUI thread is as busy as drawing costs, with note its share is shown.
settled() {
  local name=$1 w=$2 h=$3 sizes=
  sleep 1
  # Every change of the plug-in window's, its socket's or Ardour's window's geometry is a structure event.
  stdbuf -oL xev -id "$editor" -event structure > "$out/$name-editor-events.txt" 2>&1 &
  local xe1=$!
  stdbuf -oL xev -id "$socket" -event structure > "$out/$name-socket-events.txt" 2>&1 &
  local xe2=$!
  stdbuf -oL xev -id "$win" -event structure > "$out/$name-window-events.txt" 2>&1 &
  local xe3=$!
  for _ in $(seq 1 15); do
    sizes="$sizes $(geometry "$editor" | awk '{print $3 "x" $4}')/$(geometry "$socket" | awk '{print $3 "x" $4}')"
    sleep 0.2
  done
  kill $xe1 $xe2 $xe3 2>/dev/null
  wait $xe1 $xe2 $xe3 2>/dev/null
  local events
  events=$(cat "$out/$name"-*-events.txt | grep -c 'ConfigureNotify')
  if [ "$(echo $sizes | tr ' ' '\n' | sort -u)" != "${w}x${h}/${w}x${h}" ]; then
    fail "$name: the editor did not settle at ${w}x${h} (editor/socket every 0.2 s:$sizes)"
  elif [ "$events" -ne 0 ]; then
    fail "$name: the plug-in's windows go on changing after the drag ($events configure events in 3 s)"
  else
    pass "$name: the editor and Ardour's socket settled at ${w}x${h} and keep it (no configure event in 3 s)"
  fi
  read -r x y ew eh <<< "$(geometry "$editor")"
  import -window root "$out/$name.png" 2>/dev/null
  # Share of the editor's pixels that are drawn: the window's background is black, the editor's darkest panel is not.
  drawn=$(convert "$out/$name.png" -crop "${ew}x${eh}+${x}+${y}" +repage -colorspace gray -threshold 3% \
    -format '%[fx:mean]' info: 2>/dev/null)
  if awk -v d="${drawn:-0}" 'BEGIN { exit !(d > 0.99) }'; then
    pass "$name: the editor draws to its edges (drawn share $drawn, $out/$name.png)"
  else
    fail "$name: the editor does not draw its window (drawn share ${drawn:-none}, $out/$name.png)"
  fi
  [ -n "${4:-}" ] || return 0
  local cpu
  cpu=$(gui_cpu)
  if [ "$4" != cpu ]; then
    echo "note: $name: Ardour's GUI thread uses ${cpu} % of a core (${base_cpu} % at ${w0}x${h0}, scale 1)"
  # At one scale drawing costs in proportion to the pixels: a settled editor costs what it did at first, by its area.
  elif awk -v c="$cpu" -v b="$base_cpu" -v a=$((w * h)) -v a0=$((w0 * h0)) 'BEGIN { exit !(c <= b * a / a0 * 1.3 + 5) }'; then
    pass "$name: Ardour's GUI thread is quiet (${cpu} % of a core; ${base_cpu} % at ${w0}x${h0} before resizing)"
  else
    fail "$name: Ardour's GUI thread stays busy after the resize (${cpu} % of a core; ${base_cpu} % at ${w0}x${h0})"
  fi
}

read -r x0 y0 w0 h0 <<< "$(geometry "$editor")"
base_cpu=$(gui_cpu)
echo "editor at ${w0}x${h0}+${x0}+${y0} on $display; Ardour's GUI thread uses ${base_cpu} % of a core"

# Drags of the corner grip (the editor's bottom-right 16 pixels), fast, slow and held before the release: each ends
# where the pointer let go.
# After the last, the GUI thread costs what drawing costs at that size.
n=0
for style in "20 0.005 0" "20 0.05 0" "10 0.2 0" "10 0.05 1 cpu"; do
  read -r steps pause hold cpu <<< "$style"
  read -r x y w h <<< "$(geometry "$editor")"
  n=$((n + 1))
  drag $((x + w - 5)) $((y + h - 5)) 5 3 "$steps" "$pause" "$hold"
  settled corner-drag-$n $((w - 5 + 5 * steps)) $((h - 5 + 3 * steps)) "$cpu"
done

# Ctrl+drag: the scale changes, the editor keeps its proportions. Drawing at a scale other than 1 costs more than
# the area tells, so the GUI thread's share is only reported.
read -r x1 y1 w1 h1 <<< "$(geometry "$editor")"
xdotool keydown ctrl
drag $((x1 + w1 - 5)) $((y1 + h1 - 5)) 10 6 10 0.05 0
xdotool keyup ctrl
sleep 1
read -r x2 y2 w2 h2 <<< "$(geometry "$editor")"
if [ "$w2" -gt "$w1" ] && awk -v a="$w1" -v b="$h1" -v c="$w2" -v d="$h2" 'BEGIN { r = (a / b) / (c / d); exit !(r > 0.99 && r < 1.01) }'; then
  pass "ctrl-drag: the editor scaled from ${w1}x${h1} to ${w2}x${h2}"
else
  fail "ctrl-drag: the editor went from ${w1}x${h1} to ${w2}x${h2}, not to a larger scale of itself"
fi
# The corner ends where the pointer let go, within 2 pixels, on the axis that asked for the larger scale; on the
# other the editor, keeping its shape, reaches to the pointer or past it.
px=$((w1 + 95)) py=$((h1 + 55))
if awk -v w="$w1" -v h="$h1" -v px="$px" -v py="$py" -v w2="$w2" -v h2="$h2" 'BEGIN {
     if (px / w >= py / h) ok = w2 - px <= 2 && px - w2 <= 2 && h2 >= py - 2
     else ok = h2 - py <= 2 && py - h2 <= 2 && w2 >= px - 2
     exit !ok }'; then
  pass "ctrl-drag: the corner ended where the pointer let go (${w2}x${h2}, pointer at ${px}, ${py} in the editor)"
else
  fail "ctrl-drag: the corner ended at ${w2}x${h2}, the pointer let go at ${px}, ${py} in the editor"
fi
settled ctrl-drag "$w2" "$h2" note

exit $failed
