#!/usr/bin/env bash
# The main job: builds Korlin4, runs its host program on a built-in signal through the VST3 module and draws the
# editor to a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p out
build/release/host/korlin4-host demo --out out "$@"
build/release/host/korlin4-host editor --png out/editor.png
