#!/bin/sh
# CPU share of one core that `korlin4-host run` takes with its editor open in a window on a private X server
# (Xvfb), at the base size (872x632) and the largest (2616x1896), while the built-in signal plays and while
# silence plays (nothing in the editor changes). Read from /proc/PID/stat (user + system time of every thread of
# the process): over a stretch of seconds after the window has settled ("settled"), and over the whole process
# from its start to the end of that stretch, opening and resizing included ("whole").
#
#   bench/editor_cpu.sh [--spectrogram] [--runs N] [--size WxH] [BUILD_DIR] [SECONDS]
#
# Defaults: build/release, 10 seconds, one run of each size. --spectrogram switches "Show Spectrogram" on;
# --runs N measures N times and prints the lowest, the median and the highest; --size measures one size only.
#
# Needs Xvfb and xdotool: the large size is reached by dragging the editor's corner, as a person would. The X
# server's own time is not counted: it is the desktop's, not the plug-in's.
set -eu

params=""
runs=1
sizes="872x632 2616x1896"
while [ $# -gt 0 ]; do
  case $1 in
  --spectrogram)
    params="--param 142=1" # Show Spectrogram
    shift
    ;;
  --runs)
    runs=$2
    shift 2
    ;;
  --size)
    sizes=$2
    shift 2
    ;;
  *) break ;;
  esac
done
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
# Ticks since the system started, and since the process started.
uptime_ticks() { awk -v hz="$ticks" '{ printf "%d", $1 * hz }' /proc/uptime; }
start_ticks() { awk '{ print $22 }' "/proc/$1/stat"; }

measure() { # large(0|1) AUDIO-ARGS...; prints "SETTLED WHOLE" in per cent of a core
  large=$1; shift
  # shellcheck disable=SC2086 # params holds separate words
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$host" run --seconds $((seconds + 30)) $params "$@" >"$work/run.log" 2>&1 &
  pid=$!
  sleep 2
  want=872x632
  [ "$large" = 1 ] && want=2616x1896
  geometry() { xdotool search --name "^Korlin4$" getwindowgeometry 2>/dev/null | awk '/Geometry/ { print $2; exit }'; }
  if [ "$large" = 1 ]; then
    # The corner grip, from wherever it is, to beyond the largest size: the editor stops at 2616x1896. A busy
    # machine may miss a drag; it is tried again.
    tries=0
    while [ "$(geometry)" != "$want" ] && [ $tries -lt 4 ]; do
      got=$(geometry)
      w=${got%x*} h=${got#*x}
      xdotool mousemove $((w - 6)) $((h - 6)) mousedown 1 sleep 0.3 mousemove 1700 1250 sleep 0.3 \
        mousemove 2680 1980 sleep 0.3 mouseup 1
      sleep 1
      tries=$((tries + 1))
    done
  fi
  xdotool mousemove 2699 1999 # the pointer rests outside the editor
  sleep 3                     # window settled, analyser and meters running
  got=$(geometry)
  [ "$got" = "$want" ] || echo "note: the editor is $got, not $want" >&2
  t0=$(cpu_ticks $pid)
  sleep "$seconds"
  t1=$(cpu_ticks $pid)
  age=$(($(uptime_ticks) - $(start_ticks $pid)))
  kill "$pid" 2>/dev/null || true # it runs long enough for a slow start and a drag tried again
  { wait $pid || true; } 2>/dev/null
  awk -v a="$t0" -v b="$t1" -v s="$seconds" -v hz="$ticks" -v age="$age" \
    'BEGIN { printf "%.1f %.1f", 100 * (b - a) / hz / s, 100 * b / age }'
}

# The lowest, median and highest of numbers, one a line.
spread() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 1) printf "%.1f", v[1]; else printf "%.1f / %.1f / %.1f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'; }

mkdir -p "$work/home/data"
[ -n "$params" ] && echo "Show Spectrogram on"
[ "$runs" -gt 1 ] && echo "per cent of a core, lowest / median / highest of $runs runs"
printf '%-10s  %-24s  %-24s  %-24s\n' size "playing, settled" "playing, whole process" "silence, settled"
for size in $sizes; do
  large=0
  [ "$size" = 872x632 ] || large=1
  : >"$work/playing" && : >"$work/whole" && : >"$work/idle"
  i=0
  while [ $i -lt "$runs" ]; do
    measure $large | awk -v p="$work/playing" -v w="$work/whole" '{ print $1 >> p; print $2 >> w }'
    measure $large --audio "$work/silence.wav" | awk -v p="$work/idle" '{ print $1 >> p }'
    i=$((i + 1))
  done
  printf '%-10s  %-24s  %-24s  %-24s\n' "$size" "$(spread <"$work/playing") %" "$(spread <"$work/whole") %" \
    "$(spread <"$work/idle") %"
done
