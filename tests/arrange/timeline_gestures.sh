#!/usr/bin/env bash
# Drives the real window with xdotool under the current X display: a loop
# drag on the ruler, a double-click on the ruler and a typed section name, a
# range dragged on the navigator, and Ctrl + wheel over a lane group bar. The
# program runs on a song of 13 tracks in a fixture root with its own HOME and
# IPC folder and no sidecar. Checks what each gesture leaves behind (the
# saved song, the view state, what the screen shows) and keeps screenshots in
# the artefacts folder.
#   timeline_gestures.sh VEXADAW_BINARY ARTEFACTS_FOLDER
set -eu
program="$1"
artefacts="$2"
mkdir -p "$artefacts"

base="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$base"
}
trap cleanup EXIT

mkdir -p "$base/root/agent" "$base/root/songs" "$base/home" "$base/ipc"
: > "$base/root/agent/sidecar.py"
python3 - "$base/root/songs/gestures.json" <<'PY'
import json, sys
names = ["Kick", "Snare", "Lead", "Hat 2", "Keys", "Pad", "Vocal 1", "Vox 2", "Bass", "Arp", "Pluck", "Strings", "Brass"]
tracks = [{"name": n, "notes": [{"start": float(b * 2 + i % 3), "len": 1.0, "pitch": 48 + i, "vel": 0.8}
                                for b in range(16)]} for i, n in enumerate(names)]
song = {"bpm": 120, "lengthBars": 16, "tracks": tracks,
        "sections": [{"name": "intro", "startBar": 0}, {"name": "verse", "startBar": 4}, {"name": "chorus", "startBar": 8}]}
json.dump(song, open(sys.argv[1], "w"), indent=1)
PY

export HOME="$base/home" VEXADAW_ROOT="$base/root" VEXADAW_IPC="$base/ipc" VEXADAW_NO_SIDECAR=1 VEXADAW_SONG=gestures
"$program" > "$artefacts/program.log" 2>&1 &
pid=$!

# Every wait below is for the condition the next step needs, with a deadline
# generous enough for a loaded machine; none guesses a time.
waitUntil() { # seconds, command...: true once the command succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
fail() {
    echo "FAIL: $*"
    exit 1
}
running() { kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended:"; cat "$artefacts/program.log"; exit 1; }; }

wid=""
mapped() {
    running
    wid="$(xdotool search --onlyvisible --name "gestures" 2>/dev/null | head -1 || true)"
    [ -n "$wid" ]
}
waitUntil 120 mapped || fail "the window did not open"
# The main timer writes its heartbeat once the window runs its ticks.
ticking() { running && [ -e "$VEXADAW_IPC/ui_alive" ]; }
waitUntil 120 ticking || fail "the main timer never ran"
eval "$(xdotool getwindowgeometry --shell "$wid")"

shot() { xwd -root -silent | convert xwd:- "$artefacts/$1.png"; }
scratchShot() { xwd -root -silent | convert xwd:- "$base/$1.png"; }
# Points in the 1220 x 720 window: the ruler's time axis starts at x 226 with
# 40 pixels a bar (16 bars); its bar-number row is at y 139; the navigator's
# bands at y 178; the kit group's bar at y 201.
at() { echo $((X + $1)) $((Y + $2)); }
differing() { # shot, shot, region: how many pixels of the region differ
    local n
    n="$(compare -metric AE -crop "$3" "$artefacts/$1.png" "$artefacts/$2.png" null: 2>&1 || true)"
    n="${n%% *}"
    echo "${n%.*}"
}
changed() { [ "$(differing "$@")" -gt "$4" ]; }
# Takes shot $2 until its region $3 differs from shot $1 in more than $4 pixels.
shotUntilChanged() {
    again() { shot "$2" && changed "$1" "$2" "$3" "$4"; }
    waitUntil 60 again "$@"
}
# The window has settled once two shots in a row show the same ruler,
# navigator and lanes: the lane bodies render over several ticks.
lanesAndRuler="1000x560+$((X + 216))+$((Y + 128))"
settled() {
    running
    scratchShot settle-a
    scratchShot settle-b
    local n
    n="$(compare -metric AE -crop "$lanesAndRuler" "$base/settle-a.png" "$base/settle-b.png" null: 2>&1 || true)"
    n="${n%% *}"
    [ "${n%.*}" = 0 ]
}
focused() { [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$wid" ]; }
saved() { grep -q "$1" "$VEXADAW_ROOT/songs/gestures.json"; }

waitUntil 120 settled || fail "the window never stopped repainting"
shot before

# The loop drag (X delivers the pointer events in order).
xdotool mousemove $(at 306 139) mousedown 1 mousemove $(at 380 140) mousemove $(at 466 139) mouseup 1
shotUntilChanged before loop "640x12+$((X + 216))+$((Y + 128))" 200 || fail "the loop drag drew no loop region"

# A double click on an empty stretch of the ruler adds a section ("part 4",
# saved a second later) and opens its name for typing; the typed name
# replaces it once the window has the keyboard.
xdotool mousemove $(at 626 139) click --repeat 2 --delay 40 1
waitUntil 60 saved '"part 4"' || fail "the double click added no section: $(cat "$VEXADAW_ROOT/songs/gestures.json")"
waitUntil 60 focused || fail "the window did not take the keyboard"
xdotool type --delay 40 "bridge"
xdotool key Return
waitUntil 60 saved '"bridge"' || fail "the typed section was not saved"
waitUntil 60 settled || fail "the window never stopped repainting"
shot section

# A range dragged on the navigator zooms the lanes to it.
xdotool mousemove $(at 383 178) mousedown 1 mousemove $(at 460 178) mousemove $(at 546 178) mouseup 1
shotUntilChanged section range "620x400+$((X + 216))+$((Y + 220))" 2000 || fail "the navigator range did not zoom the lanes"

# Three Ctrl + wheel steps over the kit group's bar scale the lanes; the view
# state keeps the scale at once.
xdotool mousemove $(at 310 201) keydown ctrl click 4 click 4 click 4 keyup ctrl
state="$HOME/.config/vexadaw/view_state.json"
scaled() { grep -q '"gestures|scale": 1.40' "$state" 2>/dev/null; }
waitUntil 60 scaled || fail "the lane scale was not stored: $(cat "$state" 2>/dev/null)"
waitUntil 60 settled || true
shot groupzoom
echo "PASS"
