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

wid=""
for _ in $(seq 1 120); do
    wid="$(xdotool search --onlyvisible --name "gestures" 2>/dev/null | head -1 || true)"
    [ -n "$wid" ] && break
    sleep 0.5
done
if [ -z "$wid" ]; then echo "FAIL: the window did not open"; exit 1; fi
sleep 3
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool windowactivate "$wid" 2>/dev/null || true

shot() { xwd -root -silent | convert xwd:- "$artefacts/$1.png"; }
# Points in the 1220 x 720 window: the ruler's time axis starts at x 226 with
# 40 pixels a bar (16 bars); its bar-number row is at y 139; the navigator's
# bands at y 178; the kit group's bar at y 201.
at() { echo $((X + $1)) $((Y + $2)); }
changed() { # region of two shots differs in more than N pixels
    local n
    n="$(compare -metric AE -crop "$3" "$artefacts/$1.png" "$artefacts/$2.png" null: 2>&1 || true)"
    n="${n%% *}"
    [ "${n%.*}" -gt "$4" ]
}

shot before
xdotool mousemove $(at 306 139) mousedown 1; sleep 0.2
xdotool mousemove $(at 380 140); sleep 0.2
xdotool mousemove $(at 466 139); sleep 0.2
xdotool mouseup 1; sleep 0.6
shot loop
changed before loop "640x12+$((X + 216))+$((Y + 128))" 200 || { echo "FAIL: the loop drag drew no loop region"; exit 1; }

xdotool mousemove $(at 626 139) click --repeat 2 --delay 80 1; sleep 0.8
xdotool type --delay 40 "bridge"; xdotool key Return; sleep 1
shot section
grep -q '"bridge"' "$base/root/songs/gestures.json" || { echo "FAIL: the typed section was not saved"; exit 1; }

xdotool mousemove $(at 383 178) mousedown 1; sleep 0.2
xdotool mousemove $(at 460 178); sleep 0.2
xdotool mousemove $(at 546 178); sleep 0.2
xdotool mouseup 1; sleep 0.8
shot range
changed section range "620x400+$((X + 216))+$((Y + 220))" 2000 || { echo "FAIL: the navigator range did not zoom the lanes"; exit 1; }

xdotool mousemove $(at 310 201) keydown ctrl click 4 click 4 click 4 keyup ctrl; sleep 0.8
shot groupzoom
state="$HOME/.config/vexadaw/view_state.json"
grep -q '"gestures|scale": 1.40' "$state" || { echo "FAIL: the lane scale was not stored: $(cat "$state" 2>/dev/null)"; exit 1; }
echo "PASS"
