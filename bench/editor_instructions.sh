#!/bin/sh
# Instructions the editor's frame takes while audio plays (bench_editor's "frame, audio playing"), at the base size
# and the largest, with the analyser curves and with the spectrogram, counted by valgrind's callgrind: the same on every run and every machine for the same build, so
# that a change to the drawing can be judged where timings wander (a shared or virtual machine). Only the frames
# count: opening the editor, the audio and the idle tick before each frame are left out.
#
#   bench/editor_instructions.sh [BUILD_DIR]      (default: build/release)
#
# Needs valgrind (package valgrind). Takes about a minute.
set -eu

build=${1:-build/release}
bench="$build/bench/bench_editor"
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (package valgrind)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"

printf '%-22s  %s\n' view "instructions per frame"
# Arguments: the size (0 the base, 1 the largest), then the spectrogram (1 shown).
for arg in 0/0 1/0 0/1 1/1; do
  size=872x632
  case $arg in 1/*) size=2616x1896 ;; esac
  case $arg in */1) size="$size spectrogram" ;; esac
  # Each repetition opens a new editor and draws one frame: collection is on inside the benchmark and off again
  # in the editor's opening, the audio before the frame and the closing.
  HOME="$work/home" XDG_DATA_HOME="$work/home" valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    --toggle-collect='(anonymous namespace)::BM_FramePlaying(benchmark::State&)' \
    --toggle-collect='(anonymous namespace)::OpenEditor::OpenEditor(benchmark::State&)' \
    --toggle-collect='(anonymous namespace)::OpenEditor::PlayFrame()' \
    --toggle-collect='(anonymous namespace)::OpenEditor::~OpenEditor()' \
    "$bench" --benchmark_filter="FramePlaying/$arg\$" --benchmark_min_time=0.0000001 --benchmark_repetitions=2 \
    >/dev/null 2>&1
  frames=$(callgrind_annotate --tree=caller "$work/out" 2>/dev/null |
    awk '/< .*BM_FramePlaying/ { n = $0; sub(/x\).*/, "", n); sub(/.*\(/, "", n) } /\* .*IGraphics::Draw\(\)/ { print n; exit }')
  total=$(callgrind_annotate --inclusive=yes "$work/out" 2>/dev/null |
    awk '/IGraphics::Draw\(\)/ { gsub(",", "", $1); print $1; exit }')
  [ -n "$frames" ] && [ -n "$total" ] || { echo "could not read callgrind's counts" >&2; exit 1; }
  awk -v t="$total" -v n="$frames" -v s="$size" 'BEGIN { printf "%-22s  %.1f million\n", s, t / n / 1e6 }'
done
