#!/usr/bin/env bash
# Builds Korlin4 and runs every test: the suites in a release build, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread tests under ThreadSanitizer, and each fuzz target for a short while; the
# VST3 module also goes through Ardour 7, a real host (scripts/ardour/).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${KORLIN_FUZZ_SECONDS:-20}
declare -a report=()

stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  report+=("$(printf '%-28s %5d s' "$name" $((SECONDS - start)))")
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The dictionaries of the formats each target reads (fuzz/dict/NAME.dict), and the largest input it is given:
# above the 64 KiB the XML readers take, so that inputs on both sides of that limit are within reach. Such a target
# also gets seeds of about that size, made at run time from its small ones (tools/gen_fuzz_large_seeds.py), and
# -len_control=0: without it libFuzzer grows inputs slowly from the seeds' size and stays far below the limit.
declare -A fuzz_dicts=([fuzz_audiofile]="audio" [fuzz_preset]="xml" [fuzz_state]="xml state" [fuzz_xmllimits]="xml")
declare -A fuzz_max_len=([fuzz_preset]=70000 [fuzz_state]=70000)

run_fuzzers() {
  local found=0
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    local name corpus dict
    local -a options=()
    name=$(basename "$target")
    corpus=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    if [ -n "${fuzz_dicts[$name]:-}" ]; then
      dict="$corpus.dict"
      for d in ${fuzz_dicts[$name]}; do cat "fuzz/dict/$d.dict"; done >"$dict"
      options+=("-dict=$dict")
    fi
    if [ -n "${fuzz_max_len[$name]:-}" ]; then
      options+=("-max_len=${fuzz_max_len[$name]}" "-len_control=0")
      python3 tools/gen_fuzz_large_seeds.py "$name" "$corpus"
    fi
    echo "--- $name for ${fuzz_seconds} s ${options[*]}"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "${options[@]}" "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus" "$corpus.dict"
  done
  [ "$found" -eq 1 ] || echo "no fuzz targets"
}

stage "set-up" scripts/setup-debian.sh
stage "build release" build release
stage "tests release" ctest --preset release -j "$jobs"
stage "ardour (real host)" scripts/ardour/stage.sh build/release
stage "build asan+ubsan" build asan
# The asan test preset sets LSAN_OPTIONS=use_tls=0: GCC 12's leak checker misreads the dynamic TLS of the plug-in
# modules the tests load with dlopen (a bogus range there makes its tracer crash at exit). No thread_local of ours
# holds the only pointer to an allocation.
stage "tests asan+ubsan" ctest --preset asan -j "$jobs"
stage "build tsan" build tsan
stage "thread tests tsan" ctest --preset tsan -j "$jobs" --no-tests=ignore
stage "build fuzz" build fuzz
stage "fuzz smoke" run_fuzzers

echo "=== stage times"
printf '%s\n' "${report[@]}"
