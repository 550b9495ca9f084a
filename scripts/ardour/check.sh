#!/usr/bin/env bash
# Korlin4 in Ardour 7, the way a user meets it, as a VST3 or a VST2 plug-in:
# 1. Ardour's own scanner lists it (name, maker, category, 2 in / 2 out ...);
# 2. a headless session (ardour7-lua, "None (Dummy)" backend) with Korlin4 on a stereo track and a few parameters
#    set renders a test signal, and each render must equal `korlin4-host process` with the same settings:
#    - the session as saved (zero latency), which also proves that the state Ardour saved loads back;
#    - LinearPhase Eco at 2x oversampling, set while the session runs: Ardour must learn the plug-in's latency
#      without the editor ever opened, and compensate it;
#    - Filter Mode automated across the render (Zero Latency, then LinearPhase Eco from 1 s, MinimumPhase High from
#      5 s, at 2x), read in windows of what they equal (compare.py segments): once Ardour has learnt a new latency
#      the render stays aligned with korlin4-host's render of that setting, it is aligned at its end, nothing but
#      short transitions comes between, and no 10 ms of it drops out;
#    - Ardour bypassing Korlin4 gives the plug-in's own host-bypass output (the dry path, delayed by the latency it
#      keeps reporting): Ardour switches the plug-in's bypass (VST3 its bypass parameter, VST2 effSetBypass) and
#      goes on running it;
#    - the same bypass saved with the session: reopened, Ardour shows Korlin4 bypassed and it plays its host-bypass
#      output;
# 3. korlin4-host reads the state Ardour saved in its session, with every parameter set in Ardour;
# 4. with --editor, Ardour under Xvfb opens the session with Korlin4's editor embedded in its plug-in window (a
#    screenshot goes to OUT-DIR).
#
# check.sh [--editor] [--display :N] MODULE HOST OUT-DIR
#   MODULE   the Korlin4.vst3 bundle (checked as VST3) or the VST2 module Korlin4.so;  HOST  korlin4-host;
#   OUT-DIR  where logs, WAVs and the screenshot go
# Exit status 0 only when every check passed; each failure says what failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
usage="usage: check.sh [--editor] [--display :N] MODULE HOST OUT-DIR"
editor=0 display=
while [ $# -gt 0 ]; do
  case $1 in
    --editor) editor=1; shift ;;
    --display) display=${2:-}; shift 2 || break ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
module=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") host=$2 out=$3
case $module in *.vst3) format=vst3 ;; *) format=vst2 ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)

indent() { sed 's/^/  /' "$@"; }

private_home
export SOX_OPTS=-V1
mkdir -p "$HOME/.config/ardour7/export"
cp "$here/export-float.format" "$HOME/.config/ardour7/export/ci-float.format"
cp "$here/export-float.preset" "$HOME/.config/ardour7/export/ci-float.preset"

# What differs between the formats: what Ardour's scan cache must say, the id Ardour finds the plug-in by, whether
# Ardour sets parameters as plain or normalised values, and the title of Ardour's plug-in window.
case $format in
  vst3)
    # The class id ends in "QZVLQZ52".
    id_check='*515A564C515A3532'
    cache_wants=('name="Korlin4"' 'vendor="Quarvelund"' 'category="Fx|EQ"' 'version="4.4.12"' 'n_inputs="2"'
      'n_outputs="2"' 'n_aux_inputs="0"' 'n_midi_inputs="0"')
    listing="name, vendor, category Fx|EQ, 2 in / 2 out"
    value_column=1
    window_title='Korlin4.*VST3'
    ;;
  vst2)
    # 'QZ52' as Ardour writes VST2 ids.
    id_check=1364866354
    cache_wants=('id="1364866354"' 'name="Korlin4"' 'creator="Quarvelund"' 'category="Effect"' 'n_inputs="2"'
      'n_outputs="2"' 'n_midi_inputs="0"' 'is_instrument="0"' 'can_process_replace="1"' 'has_editor="1"')
    listing="name, vendor, 2 in / 2 out, in-place processing, editor"
    value_column=2
    window_title='Korlin4.*\[VST\]'
    ;;
esac

# 1. Ardour's scanner. Its exit status says nothing (0 for a module that gives no plug-in); the cache is the result.
scan_module "$module" "$out"
id=
if [ ! -f "$cache" ]; then
  fail "Ardour's $format scanner wrote no cache for Korlin4 (scan.log:)"; indent "$out/scan.log"
else
  cp "$cache" "$out/scan.${cache##*.}"
  id=${plugin#LXVST:}
  missing=
  for want in "${cache_wants[@]}"; do
    grep -qF "$want" "$cache" || missing="$missing $want"
  done
  # shellcheck disable=SC2254 # the pattern is meant to match
  case $id in $id_check) ;; *) missing="$missing id-$id_check" ;; esac
  if [ -n "$missing" ]; then fail "the scan cache lacks:$missing"; indent "$cache"
  else pass "Ardour's $format scanner lists Korlin4 ($id): $listing"; fi
fi

# 2. Settings, one per line: the plug-in's parameter index, its plain value (korlin4-host, Ardour's VST3 host)
# and its normalised value (Ardour's VST2 host; frequencies map exponentially from 10 to 48000 Hz).
eq=("12 -3 0.46875" "13 1 1" "14 0 0" "17 9 0.59375" "18 500 0.4615210" "21 1 1" "22 4 0.2666667"
  "25 -6 0.4375" "26 3000 0.6729038")
fir=("4 1 0.5" "5 4 0.6666667")     # 2x oversampling, LinearPhase Eco
zl2x=("4 1 0.5" "5 0 0")            # 2x oversampling, Zero Latency
minhigh2x=("4 1 0.5" "5 2 0.3333333") # 2x oversampling, MinimumPhase High
filter_bypass=("6 1 1")

# Ardour names parameters by their titles, which korlin4-host's description gives.
"$host" --format "$format" --module "$so" info > "$out/info.log" 2>&1
title_of() { sed -n "s/^ *$1 id [0-9]* *\"\([^\"]*\)\".*/\1/p" "$out/info.log"; }
# ardour_words [@SAMPLE] SETTING...: the settings as Ardour's words (Title=VALUE, or Title@SAMPLE=VALUE).
ardour_words() {
  local at=
  case ${1:-} in @*) at=$1; shift ;; esac
  local s fields
  for s in "$@"; do
    read -ra fields <<< "$s"
    printf '%s\n' "$(title_of "${fields[0]}")$at=${fields[$value_column]}"
  done
}
host_params() {
  local s fields
  for s in "$@"; do
    read -ra fields <<< "$s"
    printf -- '--param\n%s=%s\n' "${fields[0]}" "${fields[1]}"
  done
}

# The test signal: 13 s of white noise, different in each channel, after a silent pre-roll that covers Ardour's
# fade-in at transport start and the plug-in's own bypass fade. Both hosts get the same pre-roll, so both start
# from the same state; it is trimmed off before the comparison.
rate=48000 pre=16384 seconds=13
sox -n -r $rate -c 2 -b 32 -e floating-point "$work/in.wav" synth $seconds whitenoise vol 0.25
sox "$work/in.wav" "$work/in-pre.wav" pad ${pre}s
n=$(( $(soxi -V1 -s "$work/in.wav") + pre ))

# reference NAME SETTING...: korlin4-host's render of the signal with these settings, as $out/NAME.host.wav; the
# latency it compensated goes to latency[NAME].
declare -A latency=()
reference() {
  local name=$1; shift
  local -a params
  mapfile -t params < <(host_params "$@")
  if ! "$host" --format "$format" --module "$so" process --block 1024 "${params[@]}" "$work/in-pre.wav" \
    "$work/$name.host.wav" > "$out/$name.host.log" 2>&1; then
    fail "korlin4-host process failed ($name.host.log:)"; indent "$out/$name.host.log"
    return 1
  fi
  sox "$work/$name.host.wav" -e floating-point -b 32 "$out/$name.host.wav" trim ${pre}s
  latency[$name]=$(sed -n 's/.*latency \([0-9]*\) samples.*/\1/p' "$out/$name.host.log" | head -1)
}

# render NAME LATENCY|- WORD...: Ardour's export of the session with these settings applied as it runs, once it
# compensates LATENCY, as $out/NAME.wav. The session is $sess, or $from when that is set.
render() {
  local name=$1 wait_for=$2; shift 2
  local try rc source=${from:-$sess}
  # Ardour 7.3 itself now and then crashes while a session loads or closes (in its VST3 host's tempo lookup,
  # TempoMap::metric_at inside VST3Plugin::connect_and_run, on its process thread): one more try before the render
  # counts as failed; the status of a failed try is printed.
  for try in 1 2; do
    # Each render starts from the session as saved, whatever Ardour wrote into its folder during another.
    rm -rf "$work/export" "$work/render-session"
    cp -r "$source" "$work/render-session"
    timeout 120 ardour7-lua "$here/lua/export.lua" "$work/render-session" "$work/export" "$n" "$wait_for" "$@" \
      > "$out/$name.export.log" 2>&1
    rc=$?
    if [ -f "$work/export/DONE" ]; then
      sox "$work/export/out.wav" -e floating-point -b 32 "$out/$name.wav" trim ${pre}s
      return 0
    fi
    echo "note: Ardour's export '$name' (try $try) ended with status $rc and no result"
  done
  fail "Ardour could not load the session and export '$name' ($name.export.log:)"
  tail -n 20 "$out/$name.export.log" | indent
  return 1
}

# save_session LOG SESSION-DIR WORD...: the session loaded, these settings applied as it runs, and saved in place
# (lua/save.lua). One more try when Ardour 7.3 crashes as it loads the session.
save_session() {
  local log=$1 session=$2 try
  shift 2
  for try in 1 2; do
    timeout 120 ardour7-lua "$here/lua/save.lua" "$session" "$@" > "$log" 2>&1
    grep -q '^OK saved' "$log" && return 0
    echo "note: saving the session (try $try) failed"
  done
  return 1
}

compensated() { grep -h '^Ardour compensates' "$out/$1.export.log" || echo "Ardour said nothing of the latency"; }
# compare NAME WHAT [REFERENCE]: Ardour's render NAME against korlin4-host's REFERENCE (NAME when not given), with the
# same settings.
compare() {
  local name=$1 what=$2 ref=${3:-$1} verdict
  if verdict=$(python3 "$here/compare.py" same "$out/$name.wav" "$out/$ref.host.wav" "${latency[$ref]}"); then
    pass "$what: Ardour's render equals korlin4-host's ($verdict; $(compensated "$name"))"
  else
    fail "$what: Ardour's render $verdict; $(compensated "$name")"
  fi
}

sess=$work/session
made=0
if [ -z "$id" ]; then
  fail "no render: Korlin4 is not in Ardour's scan cache"
else
  mapfile -t words < <(ardour_words "${eq[@]}")
  if ! make_session "$out/make.log" "$sess" "$n" "$plugin" "${words[@]}"; then
    fail "ardour7-lua could not make the session (make.log:)"; tail -n 20 "$out/make.log" | indent
  else
    made=1
    for ch in L R; do
      f=$(find "$sess/interchange" -name "*%$ch.wav" | head -1)
      if [ -z "$f" ] || [ "$(soxi -V1 -s "$f")" -lt "$n" ]; then made=0; break; fi
      c=1; [ $ch = R ] && c=2
      sox "$work/in-pre.wav" -e floating-point -b 32 "$work/$ch.wav" remix $c pad 0s $(( $(soxi -V1 -s "$f") - n ))s
      mv "$work/$ch.wav" "$f"
    done
    rm -rf "$sess/peaks"
    [ $made -eq 1 ] || fail "Ardour recorded no take long enough"
  fi
fi

if [ $made -eq 1 ]; then
  references=1
  reference saved "${eq[@]}" || references=0
  reference fir "${eq[@]}" "${fir[@]}" || references=0
  reference zl2x "${eq[@]}" "${zl2x[@]}" || references=0
  reference minhigh2x "${eq[@]}" "${minhigh2x[@]}" || references=0
  reference bypass "${eq[@]}" "${fir[@]}" "${filter_bypass[@]}" || references=0
fi
if [ $made -eq 1 ] && [ $references -eq 1 ]; then
  # The session as saved, in Zero Latency: the settings act, and the state Ardour saved is what the plug-in got.
  if render saved -; then
    compare saved "the session as saved"
    if verdict=$(python3 "$here/compare.py" level "$work/in.wav" "$out/saved.wav"); then
      pass "the settings act: $verdict"
    else
      fail "the settings do not act: $verdict"
    fi
  fi

  # LinearPhase Eco at 2x, set while the session runs: the latency has to reach Ardour from the plug-in alone.
  mapfile -t words < <(ardour_words "${fir[@]}")
  render fir "${latency[fir]}" "${words[@]}" &&
    compare fir "LinearPhase Eco at 2x (latency ${latency[fir]}), set in the running session"

  # Filter Mode automated: Zero Latency, LinearPhase Eco from 1 s, MinimumPhase High from 5 s (all at 2x). Each
  # new latency reaches Ardour some time after the change, which in an export some forty times faster than real
  # time is about a second of the render per 25 ms: the last setting lasts 8 s, so that the render ends aligned.
  t1=$rate t2=$((rate * 5))
  mapfile -t words < <(ardour_words "${zl2x[0]}"; ardour_words @$pre "${zl2x[1]}"
    ardour_words @$((pre + t1)) "${fir[1]}"; ardour_words @$((pre + t2)) "${minhigh2x[1]}")
  what="Filter Mode automated across the render (Zero Latency, LinearPhase Eco, MinimumPhase High at 2x)"
  if render automated "${latency[zl2x]}" "${words[@]}"; then
    if python3 "$here/compare.py" segments "$out/automated.wav" "0:$out/zl2x.host.wav:${latency[zl2x]}" \
      "$t1:$out/fir.host.wav:${latency[fir]}" "$t2:$out/minhigh2x.host.wav:${latency[minhigh2x]}" \
      > "$out/automated.log"; then
      pass "$what:"
    else
      fail "$what:"
    fi
    indent "$out/automated.log"
  fi

  # Ardour's bypass goes through the plug-in's own (the VST3 bypass parameter, VST2 effSetBypass), so the plug-in
  # plays its host-bypass output, which is what its Filter Bypass gives.
  mapfile -t words < <(ardour_words "${fir[@]}")
  render bypass "${latency[bypass]}" "${words[@]}" bypass &&
    compare bypass "Ardour bypassing Korlin4 (LinearPhase Eco at 2x) gives the plug-in's host-bypass output"

  # The same bypass, saved with the session and reopened: Ardour shows Korlin4 bypassed as the session loads (it
  # reads the VST3 switch back from the plug-in right after handing it the state), and it plays the same output.
  rm -rf "$work/bypassed-session"
  cp -r "$sess" "$work/bypassed-session"
  if ! save_session "$out/bypass-save.log" "$work/bypassed-session" "${words[@]}" bypass; then
    fail "Ardour could not save the session with Korlin4 bypassed (bypass-save.log:)"
    tail -n 20 "$out/bypass-save.log" | indent
  elif from=$work/bypassed-session render bypass-reopened "${latency[bypass]}"; then
    what="Korlin4 bypassed in Ardour (LinearPhase Eco at 2x), the session saved and reopened"
    shown=$(sed -n 's/^Ardour shows the plug-in \([a-z]*\) as the session loads$/\1/p' "$out/bypass-reopened.export.log")
    if [ "$shown" != bypassed ]; then
      fail "$what: Ardour shows it ${shown:-in no state it said} as the session loads"
    else
      compare bypass-reopened "$what, shown bypassed" bypass
    fi
  fi
fi

if [ $made -eq 1 ]; then
  # 3. The state Ardour saved in its session, read back by korlin4-host: the parameters set in Ardour come back.
  cp "$sess/t.ardour" "$out/session.ardour"
  if ! python3 "$here/session_state.py" "$sess/t.ardour" "$out/ardour.state" > "$out/state.log" 2>&1 ||
    ! "$host" --format "$format" --module "$so" state load "$out/ardour.state" >> "$out/state.log" 2>&1; then
    fail "the state in Ardour's session does not load (state.log:)"; indent "$out/state.log"
  else
    lost=
    for s in "${eq[@]}"; do
      grep -q "^ *${s%% *} \"" "$out/state.log" || lost="$lost ${s%% *}"
    done
    if [ -n "$lost" ]; then fail "the state Ardour saved lacks parameters:$lost"; indent "$out/state.log"
    else pass "the state Ardour saved loads back in korlin4-host with every parameter set in Ardour"; fi
  fi
fi

# 4. The editor embedded in Ardour's plug-in window, under Xvfb. Ardour opens it on its own GUI thread (VST3) or
# X thread (VST2, idled from there every 40 ms).
if [ $editor -eq 1 ]; then
  if [ $made -eq 0 ] || [ ! -f "$sess/t.ardour" ]; then
    fail "no editor check: no session with Korlin4"
  else
    start_ardour_gui "$sess" 1600x1000x24 "$out"
    win=$(wait_window "$window_title" 45)
    embedded=
    if [ -n "$win" ]; then
      sleep 3
      # The editor is a window of another X client inside Ardour's window: a descendant named "Korlin4" of the
      # size the plug-in gave for it.
      DISPLAY=$display xwininfo -id "$win" -tree > "$out/editor-tree.txt" 2>&1
      grep -q '"Korlin4": ()  872x632' "$out/editor-tree.txt" && embedded=1
      DISPLAY=$display import -window root "$out/ardour-editor.png" 2>/dev/null
    fi
    stop_ardour_gui
    if [ -z "$win" ]; then fail "Ardour opened no Korlin4 plug-in window (ardour-gui.log:)"; tail -n 20 "$out/ardour-gui.log" | indent
    elif [ -z "$embedded" ]; then fail "Korlin4's editor is not embedded in Ardour's window (editor-tree.txt:)"; indent "$out/editor-tree.txt"
    else pass "Korlin4's editor is embedded in Ardour's plug-in window (screenshot $out/ardour-editor.png)"; fi
  fi
fi

exit $failed
