#!/usr/bin/env bash
# The main job: builds Korlin4, runs its host program on a built-in signal through the VST3 module and draws the
# editor to a PNG with the settings the demo ran with and the analyser and meters after the signal it played.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p out
build/release/host/korlin4-host demo --out out "$@"
# The picture comes from the module the demo used.
module=()
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    --format | --module) module+=("${args[i]}" "${args[i + 1]}"); i=$((i + 1)) ;;
  esac
done
build/release/host/korlin4-host "${module[@]}" editor --png out/editor.png --state out/demo.state --audio out/input.wav
