#!/usr/bin/env bash
# Two running programs under one X display share THE BLOCK through the X
# clipboard: ctrl+A and ctrl+C in the first window, ctrl+V in the second; the
# second one's song, saved by itself, holds the copied notes. Each program
# has its own song, HOME and IPC folder in one fixture root, and no sidecar.
# Screenshots land in the artefacts folder.
#   clipboard_two_windows.sh VEXADAW_BINARY ARTEFACTS_FOLDER
set -eu
program="$1"
artefacts="$2"
mkdir -p "$artefacts"

base="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$base"
}
trap cleanup EXIT

mkdir -p "$base/root/agent" "$base/root/songs"
: > "$base/root/agent/sidecar.py"
cat > "$base/root/songs/source.json" <<'JSON'
{"bpm": 120, "lengthBars": 4, "tracks": [
  {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 1, "len": 1, "pitch": 67},
                             {"start": 2.5, "len": 0.5, "pitch": 71}]}]}
JSON
cat > "$base/root/songs/target.json" <<'JSON'
{"bpm": 120, "lengthBars": 4, "tracks": [{"name": "pad", "notes": []}, {"name": "bass", "notes": []}]}
JSON

# Waits up to $1 seconds for the command after it to succeed.
waitUntil() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
wid=""
start() { # song name; sets wid to its window once it is mapped
    mkdir -p "$base/home-$1" "$base/ipc-$1"
    HOME="$base/home-$1" VEXADAW_ROOT="$base/root" VEXADAW_IPC="$base/ipc-$1" VEXADAW_NO_SIDECAR=1 \
        VEXADAW_SONG="$1" "$program" > "$artefacts/$1.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    wid=""
    found() {
        kill -0 "$pid" 2>/dev/null || { echo "FAIL: the $1 program ended:" >&2; cat "$artefacts/$1.log" >&2; exit 1; }
        wid="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
        [ -n "$wid" ]
    }
    waitUntil 120 found "$1" || { echo "FAIL: the $1 window did not open" >&2; exit 1; }
}
focused() { [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ]; }
keys() { # window, keys...: a click on the first lane's header (it takes
    # the keyboard and makes that track the current one), then the keys
    # once the window has the keyboard. X delivers them in order.
    local wid="$1"
    shift
    xdotool windowraise "$wid" 2>/dev/null || true
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove $((X + 150)) $((Y + 200)) click 1
    waitUntil 60 focused "$wid" || { echo "FAIL: the window $wid did not take the keyboard" >&2; exit 1; }
    for k in "$@"; do xdotool key "$k"; done
}
shot() { xwd -root -silent | convert xwd:- "$artefacts/$1.png"; }
# What the X clipboard holds; its owner (the first program) has 10 seconds
# to answer.
clipboardHoldsTheBlock() {
    timeout 10 xclip -o -selection clipboard 2>/dev/null | grep -q '^{"vexadaw_notes"'
}
pitchesIn() { # song file: its first track's note pitches, sorted
    python3 -c 'import json, sys
song = json.load(open(sys.argv[1]))
print(sorted(n["pitch"] for n in song["tracks"][0].get("notes", [])))' "$1" 2>/dev/null
}
pasted() { [ "$(pitchesIn "$base/root/songs/target.json")" = "[60, 67, 71]" ]; }

start source
keys "$wid" ctrl+a ctrl+c
waitUntil 60 clipboardHoldsTheBlock || { echo "FAIL: the copied block never reached the X clipboard" >&2; exit 1; }
shot copied

start target
keys "$wid" ctrl+v
# The song saves itself a second after the edit.
waitUntil 60 pasted || true
shot pasted

python3 - "$base/root/songs/target.json" <<'PY'
import json, sys
song = json.load(open(sys.argv[1]))
notes = song["tracks"][0].get("notes", [])
pitches = sorted(n["pitch"] for n in notes)
if pitches != [60, 67, 71]:
    print("FAIL: the pasted notes are not in the target song:", json.dumps(song["tracks"]))
    sys.exit(1)
lengths = sorted(n["len"] for n in notes)
if lengths != [0.5, 1, 1]:
    print("FAIL: the pasted notes changed their lengths:", lengths)
    sys.exit(1)
PY
echo "PASS"
