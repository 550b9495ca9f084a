#!/bin/sh
# CPU share of one core that `korlin4-host run` takes with its editor open in a window on a private X server
# (Xvfb), at the base size (872x632) and the largest (2616x1896), while the built-in signal plays and while
# silence plays (nothing in the editor changes). Read from /proc/PID/stat (user + system time of every thread of
# the process) over a stretch of seconds after the window has settled.
#
#   bench/editor_cpu.sh [BUILD_DIR] [SECONDS]      (defaults: build/release, 10)
#
# Needs Xvfb and xdotool: the large size is reached by dragging the editor's corner, as a person would. The X
# server's own time is not counted: it is the desktop's, not the plug-in's.
set -eu

build=${1:-build/release}
seconds=${2:-10}
host="$build/host/korlin4-host"
[ -x "$host" ] || { echo "no $host: build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (package xvfb)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is not installed (package xdotool)" >&2; exit 1; }

work=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A private X server big enough for the largest editor; it writes its display number when ready.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2700x2000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
exec 3>&-
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# One second of stereo silence, looped by `run` in place of the built-in signal.
python3 - "$work/silence.wav" <<'EOF'
import sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"\0" * 4 * 48000)
w.close()
EOF

ticks=$(getconf CLK_TCK)
# CPU ticks (user + system) of a process so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() { # large(0|1) AUDIO-ARGS...
  large=$1; shift
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$host" run --seconds $((seconds + 8)) "$@" >"$work/run.log" 2>&1 &
  pid=$!
  sleep 2
  if [ "$large" = 1 ]; then
    # The corner grip from the base size to beyond the largest: the editor stops at 2616x1896.
    xdotool mousemove 866 626 mousedown 1 sleep 0.2 mousemove 1700 1250 sleep 0.2 mousemove 2680 1980 sleep 0.2 \
      mouseup 1
  fi
  xdotool mousemove 2699 1999 # the pointer rests outside the editor
  sleep 3                     # window settled, analyser and meters running
  want=872x632
  [ "$large" = 1 ] && want=2616x1896
  got=$(xdotool search --name "^Korlin4$" getwindowgeometry 2>/dev/null | awk '/Geometry/ { print $2; exit }')
  [ "$got" = "$want" ] || echo "note: the editor is $got, not $want" >&2
  t0=$(cpu_ticks $pid)
  sleep "$seconds"
  t1=$(cpu_ticks $pid)
  wait $pid || true
  awk -v a="$t0" -v b="$t1" -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%5.1f %%", 100 * (b - a) / hz / s }'
}

mkdir -p "$work/home/data"
printf '%-10s  %-14s  %-14s\n' size "audio playing" "silence"
for size in 872x632 2616x1896; do
  large=0
  [ "$size" = 872x632 ] || large=1
  playing=$(measure $large)
  idle=$(measure $large --audio "$work/silence.wav")
  printf '%-10s  %-14s  %-14s\n' "$size" "$playing" "$idle"
done
