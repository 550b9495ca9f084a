#!/usr/bin/env bash
# Korlin4's VST3 bundle in Ardour 7, the way a user meets it: Ardour's own VST3 scanner lists it; a headless
# session (ardour7-lua, "None (Dummy)" backend) with Korlin4 on a stereo track and a few parameters set renders a
# test signal, which must equal `korlin4-host process` with the same settings; that render reloads the session,
# so it also proves that the state Ardour saved loads back; and, with --editor, Ardour under Xvfb opens the
# session with Korlin4's editor embedded in its plug-in window (a screenshot goes to OUT-DIR).
#
# check.sh [--editor] [--display :N] BUNDLE HOST OUT-DIR
#   BUNDLE   Korlin4.vst3 folder;  HOST  korlin4-host;  OUT-DIR  where logs, WAVs and the screenshot go
# Exit status 0 only when every check passed; each failure says what failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check-common.sh"
editor=0
display=
while [ $# -gt 0 ]; do
  case $1 in
    --editor) editor=1; shift ;;
    --display) display=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || { echo "usage: check.sh [--editor] [--display :N] BUNDLE HOST OUT-DIR" >&2; exit 2; }
bundle=$(cd "$1" && pwd) host=$2 out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A private home: Ardour's configuration, its scan cache and its export presets, nothing of the user's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOX_OPTS=-V1 HOME=$work/home LV2_PATH=$work/empty LADSPA_PATH=$work/empty VST3_PATH=$work/vst3
mkdir -p "$HOME/.config/ardour7/export" "$work/empty" "$VST3_PATH"
cp "$here/export-float.format" "$HOME/.config/ardour7/export/ci-float.format"
cp "$here/export-float.preset" "$HOME/.config/ardour7/export/ci-float.preset"
cp -r "$bundle" "$VST3_PATH/Korlin4.vst3"
so=$VST3_PATH/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so
# Ardour trusts a scan cache only if it is newer than the module, in whole seconds.
touch -d '-10 seconds' "$so"

# 1. Ardour's scanner. Its exit status says nothing; the cache it writes is the result.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$VST3_PATH/Korlin4.vst3" \
  > "$out/scan.log" 2>&1
cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1).v3i
uid=
if [ ! -f "$cache" ]; then
  fail "Ardour's VST3 scanner wrote no cache for Korlin4 (scan.log:)"; sed 's/^/  /' "$out/scan.log"
else
  cp "$cache" "$out/scan.v3i"
  uid=$(sed -n 's/.*<VST3Info uid="\([0-9A-F]*\)".*/\1/p' "$cache")
  missing=
  for want in 'name="Korlin4"' 'vendor="Quarvelund"' 'category="Fx|EQ"' 'version="4.4.12"' 'n_inputs="2"' \
    'n_outputs="2"' 'n_aux_inputs="0"' 'n_midi_inputs="0"'; do
    grep -qF "$want" "$cache" || missing="$missing $want"
  done
  case $uid in *515A564C515A3532) ;; *) missing="$missing uid-ending-in-QZVLQZ52" ;; esac
  if [ -n "$missing" ]; then fail "the scan cache lacks:$missing"; sed 's/^/  /' "$cache"
  else pass "Ardour's scanner lists Korlin4 ($uid): name, vendor, category Fx|EQ, 2 in / 2 out"; fi
fi

# 2. Headless render in Ardour against korlin4-host with the same settings. A silent pre-roll covers Ardour's
# fade-in at transport start; korlin4-host gets the same pre-roll so that both start from the same state.
params=(12=-3 13=1 14=0 17=9 18=500 21=1 22=4 25=-6 26=3000)
pre=8192
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 1 sine 500 sine 3000 vol 0.125
n=$(( $(soxi -V1 -s "$work/in.wav") + pre ))
# Ardour names parameters by their titles, which korlin4-host's description gives.
"$host" --format vst3 --module "$so" info > "$out/info.log" 2>&1
named=()
for p in "${params[@]}"; do
  title=$(sed -n "s/^ *${p%%=*} id [0-9]* *\"\([^\"]*\)\".*/\1/p" "$out/info.log")
  named+=("$title=${p#*=}")
done
sess=$work/session
if [ -n "$uid" ]; then
  if ! timeout 120 ardour7-lua "$here/lua/make_session.lua" "$sess" "$n" "$uid" "${named[@]}" > "$out/make.log" 2>&1; then
    fail "ardour7-lua could not make the session (make.log:)"; tail -n 20 "$out/make.log" | sed 's/^/  /'
  else
    ok=1
    for ch in L R; do
      f=$(find "$sess/interchange" -name "*%$ch.wav" | head -1)
      if [ -z "$f" ] || [ "$(soxi -V1 -s "$f")" -lt "$n" ]; then ok=0; break; fi
      c=1; [ $ch = R ] && c=2
      sox -V1 "$work/in.wav" -e floating-point -b 32 "$work/$ch.wav" remix $c pad ${pre}s $(( $(soxi -V1 -s "$f") - n ))s
      mv "$work/$ch.wav" "$f"
    done
    rm -rf "$sess/peaks"
    # Ardour 7.3 itself now and then crashes while a session loads or closes (in its VST3 host's tempo lookup,
    # TempoMap::metric_at inside VST3Plugin::connect_and_run, on its process thread): one more try before the render
    # counts as failed; the status of a failed try is printed.
    export_ok=0
    if [ $ok -eq 1 ]; then
      for try in 1 2; do
        rm -rf "$work/export"
        timeout 120 ardour7-lua "$here/lua/export.lua" "$sess" "$work/export" "$n" > "$out/export.log" 2>&1
        rc=$?
        [ -f "$work/export/DONE" ] && { export_ok=1; break; }
        echo "note: Ardour's export (try $try) ended with status $rc and no result"
      done
    fi
    if [ $ok -eq 0 ]; then fail "Ardour recorded no take long enough"
    elif [ $export_ok -eq 0 ]; then
      fail "Ardour could not reload the session and export it (export.log:)"; tail -n 20 "$out/export.log" | sed 's/^/  /'
    else
      sox "$work/export/out.wav" -e floating-point -b 32 "$out/ardour.wav" trim ${pre}s
      sox "$work/in.wav" "$work/in-pre.wav" pad ${pre}s
      args=(); for p in "${params[@]}"; do args+=(--param "$p"); done
      if ! "$host" --format vst3 --module "$so" process --block 1024 "${args[@]}" "$work/in-pre.wav" "$work/host.wav" \
        > "$out/host.log" 2>&1; then
        fail "korlin4-host process failed (host.log:)"; sed 's/^/  /' "$out/host.log"
      else
        sox "$work/host.wav" -e floating-point -b 32 "$out/korlin4-host.wav" trim ${pre}s
        diff=$(sox -m -v 1 "$out/ardour.wav" -v -1 "$out/korlin4-host.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
        gain=$(sox "$out/ardour.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
        ingain=$(sox "$work/in.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
        if awk -v d="$diff" -v a="$gain" -v b="$ingain" 'BEGIN { exit !(d != "" && d < 1e-6 && (a > b * 1.2 || a < b / 1.2)) }'; then
          pass "Ardour's render after reloading its saved session equals korlin4-host's (max difference $diff; RMS $ingain -> $gain)"
        else
          fail "Ardour's render differs from korlin4-host's: max difference '$diff', RMS in $ingain, Ardour $gain"
        fi
      fi
      # The state Ardour saved in its session, read back by korlin4-host: the parameters set in Ardour come back.
      cp "$sess/t.ardour" "$out/session.ardour"
      if ! python3 "$here/session_state.py" "$sess/t.ardour" "$out/ardour.state" > "$out/state.log" 2>&1 ||
        ! "$host" --format vst3 --module "$so" state load "$out/ardour.state" >> "$out/state.log" 2>&1; then
        fail "the state in Ardour's session does not load (state.log:)"; sed 's/^/  /' "$out/state.log"
      else
        lost=
        for p in "${params[@]}"; do
          grep -q "^ *${p%%=*} \"" "$out/state.log" || lost="$lost ${p%%=*}"
        done
        if [ -n "$lost" ]; then fail "the state Ardour saved lacks parameters:$lost"; sed 's/^/  /' "$out/state.log"
        else pass "the state Ardour saved loads back in korlin4-host with every parameter set in Ardour"; fi
      fi
    fi
  fi
else
  fail "no render: Korlin4 is not in Ardour's scan cache"
fi

# 3. The editor embedded in Ardour's plug-in window, under Xvfb.
if [ $editor -eq 1 ]; then
  if [ -z "$uid" ] || [ ! -f "$sess/t.ardour" ]; then
    fail "no editor check: no session with Korlin4"
  else
    gui_session "$sess"
    start_xvfb 1600x1000x24 "$out/xvfb.log"
    DISPLAY=$display ardour -n "$sess/t.ardour" > "$out/ardour-gui.log" 2>&1 &
    apid=$!
    win=
    for _ in $(seq 1 90); do
      win=$(DISPLAY=$display xdotool search --onlyvisible --name 'Korlin4.*VST3' 2>/dev/null | head -1)
      [ -n "$win" ] && break
      sleep 0.5
    done
    embedded=
    if [ -n "$win" ]; then
      sleep 3
      # The editor is a window of another X client inside Ardour's window: a descendant named "Korlin4".
      DISPLAY=$display xwininfo -id "$win" -tree > "$out/editor-tree.txt" 2>&1
      grep -q '"Korlin4"' "$out/editor-tree.txt" && embedded=1
      DISPLAY=$display import -window root "$out/ardour-editor.png" 2>/dev/null
    fi
    kill $apid 2>/dev/null; sleep 1; kill -9 $apid 2>/dev/null
    kill $xpid 2>/dev/null
    wait $apid $xpid 2>/dev/null
    if [ -z "$win" ]; then fail "Ardour opened no Korlin4 plug-in window (ardour-gui.log:)"; tail -n 20 "$out/ardour-gui.log" | sed 's/^/  /'
    elif [ -z "$embedded" ]; then fail "Korlin4's editor is not embedded in Ardour's window (editor-tree.txt:)"; sed 's/^/  /' "$out/editor-tree.txt"
    else pass "Korlin4's editor is embedded in Ardour's plug-in window (screenshot $out/ardour-editor.png)"; fi
  fi
fi

exit $failed
