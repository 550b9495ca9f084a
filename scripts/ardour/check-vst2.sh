#!/usr/bin/env bash
# Korlin4's VST2 module in Ardour 7, the way a user meets it: Ardour's own VST2 scanner indexes Korlin4.so (name,
# vendor, 2 in / 2 out, in-place processing, editor); a headless session (ardour7-lua, "None (Dummy)" backend) with
# Korlin4 on a stereo track and a few parameters set renders a test signal, which must equal `korlin4-host process`
# with the same settings; that render reloads the session, so the chunk Ardour saved is what the plug-in gets back,
# and korlin4-host reads the same chunk with the settings made in Ardour; and, with --editor, Ardour under Xvfb
# opens the session with Korlin4's editor embedded in its plug-in window (a screenshot goes to OUT-DIR).
#
# check-vst2.sh [--editor] [--display :N] MODULE HOST OUT-DIR
#   MODULE  Korlin4.so;  HOST  korlin4-host;  OUT-DIR  where logs, WAVs and the screenshot go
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
[ $# -eq 3 ] || { echo "usage: check-vst2.sh [--editor] [--display :N] MODULE HOST OUT-DIR" >&2; exit 2; }
module=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") host=$2 out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A private home: Ardour's configuration, its scan cache and its export presets, nothing of the user's. Only our
# module on the VST2 path (LXVST_PATH replaces Ardour's default folders).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOX_OPTS=-V1 HOME=$work/home LV2_PATH=$work/empty LADSPA_PATH=$work/empty VST3_PATH=$work/empty
export LXVST_PATH=$work/lxvst
mkdir -p "$HOME/.config/ardour7/export" "$work/empty" "$LXVST_PATH"
cp "$here/export-float.format" "$HOME/.config/ardour7/export/ci-float.format"
cp "$here/export-float.preset" "$HOME/.config/ardour7/export/ci-float.preset"
so=$LXVST_PATH/Korlin4.so
cp "$module" "$so"
# Ardour trusts a scan cache only if it is newer than the module, in whole seconds.
touch -d '-10 seconds' "$so"

# 1. Ardour's scanner. Its exit status says nothing (0 for a module that gives no effect); the cache is the result.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$so" > "$out/scan.log" 2>&1
cache=$HOME/.cache/ardour7/vst/$(printf '%s' "$so" | sha1sum | cut -d' ' -f1)-x64.v2i
id=
if [ ! -f "$cache" ]; then
  fail "Ardour's VST2 scanner wrote no cache for Korlin4.so (scan.log:)"; sed 's/^/  /' "$out/scan.log"
else
  cp "$cache" "$out/scan.v2i"
  id=$(sed -n 's/.*<VST2Info id="\([0-9]*\)".*/\1/p' "$cache")
  missing=
  # 'QZ52' is 1364866354 as Ardour writes VST2 ids.
  for want in 'id="1364866354"' 'name="Korlin4"' 'creator="Quarvelund"' 'category="Effect"' 'n_inputs="2"' \
    'n_outputs="2"' 'n_midi_inputs="0"' 'is_instrument="0"' 'can_process_replace="1"' 'has_editor="1"'; do
    grep -qF "$want" "$cache" || missing="$missing $want"
  done
  if [ -n "$missing" ]; then fail "the scan cache lacks:$missing"; sed 's/^/  /' "$cache"
  else pass "Ardour's VST2 scanner indexes Korlin4 ($id): name, vendor, 2 in / 2 out, in-place processing, editor"; fi
fi

# 2. Headless render in Ardour against korlin4-host with the same settings. A silent pre-roll covers Ardour's
# fade-in at transport start; korlin4-host gets the same pre-roll so that both start from the same state. Ardour
# sets VST2 parameters normalised (0...1): gains map -48...48 dB, frequencies are left at their defaults.
params=(12=-3 13=1 14=0 17=9 21=1 22=4 25=-6)
ardour_params=("Output Gain=0.46875" "Active 1=1" "Type 1=0" "Gain 1=0.59375" "Active 2=1" "Type 2=0.266667"
  "Gain 2=0.4375")
pre=8192
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 1 sine 500 sine 3000 vol 0.125
n=$(( $(soxi -V1 -s "$work/in.wav") + pre ))
sess=$work/session
if [ -n "$id" ]; then
  if ! timeout 120 ardour7-lua "$here/lua/make_session.lua" "$sess" "$n" "LXVST:$id" "${ardour_params[@]}" \
    > "$out/make.log" 2>&1; then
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
    # Ardour 7.3 now and then crashes in its own code while a session loads or closes: one more try.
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
      if ! "$host" --format vst2 --module "$so" process --block 1024 "${args[@]}" "$work/in-pre.wav" "$work/host.wav" \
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
      # The chunk Ardour saved in its session, read back by korlin4-host: the parameters set in Ardour come back.
      cp "$sess/t.ardour" "$out/session.ardour"
      if ! python3 "$here/session_state.py" "$sess/t.ardour" "$out/ardour.state" > "$out/state.log" 2>&1 ||
        ! "$host" --format vst2 --module "$so" state load "$out/ardour.state" >> "$out/state.log" 2>&1; then
        fail "the chunk in Ardour's session does not load (state.log:)"; sed 's/^/  /' "$out/state.log"
      else
        lost=
        for p in "${params[@]}"; do
          grep -q "^ *${p%%=*} \"" "$out/state.log" || lost="$lost ${p%%=*}"
        done
        if [ -n "$lost" ]; then fail "the chunk Ardour saved lacks parameters:$lost"; sed 's/^/  /' "$out/state.log"
        else pass "the chunk Ardour saved loads back in korlin4-host with every parameter set in Ardour"; fi
      fi
    fi
  fi
else
  fail "no render: Korlin4 is not in Ardour's scan cache"
fi

# 3. The editor embedded in Ardour's plug-in window, under Xvfb. Ardour opens it from its own X thread and idles
# it from there every 40 ms.
if [ $editor -eq 1 ]; then
  if [ -z "$id" ] || [ ! -f "$sess/t.ardour" ]; then
    fail "no editor check: no session with Korlin4"
  else
    gui_session "$sess"
    start_xvfb 1600x1000x24 "$out/xvfb.log"
    DISPLAY=$display ardour -n "$sess/t.ardour" > "$out/ardour-gui.log" 2>&1 &
    apid=$!
    win=
    for _ in $(seq 1 90); do
      win=$(DISPLAY=$display xdotool search --onlyvisible --name 'Korlin4.*\[VST\]' 2>/dev/null | head -1)
      [ -n "$win" ] && break
      sleep 0.5
    done
    embedded=
    if [ -n "$win" ]; then
      sleep 3
      # The editor is a window of another X client inside Ardour's window: a descendant named "Korlin4" of the
      # size the plug-in gave for it.
      DISPLAY=$display xwininfo -id "$win" -tree > "$out/editor-tree.txt" 2>&1
      grep -q '"Korlin4": ()  872x632' "$out/editor-tree.txt" && embedded=1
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
