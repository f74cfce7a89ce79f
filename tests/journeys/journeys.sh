#!/usr/bin/env bash
# Journeys on the built program under a window manager, driven through X
# (XTest) as a user's keyboard and mouse drive it: what depends on focus, on
# the keysyms a US keyboard sends and on real clicks. One journey a run:
#   journeys.sh VEXADAW_BINARY ARTEFACTS_FOLDER JOURNEY
# Journeys: first_run, undo_after_keep, prompt_release, ui_scale, delete_track_undo, roll_escape,
# menu_clicks. Screenshots and the program's output go to the artefacts
# folder.
set -eu
program="$1"
artefacts="$2"
journey="$3"
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$artefacts"

for tool in openbox xdotool xprop xwd convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

# shellcheck source=rig.sh
. "$source/tests/journeys/rig.sh"

# Two tracks of four notes, 120 bpm, 4 bars.
twoTracks() {
    cat >"$(songFile "$1")" <<'JSON'
{"bpm": 120, "lengthBars": 4, "tracks": [
 {"name": "Keys", "source": {"kind": "faust", "id": "pad_warm"},
  "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 1, "len": 1, "pitch": 62, "vel": 0.8},
            {"start": 2, "len": 1, "pitch": 64, "vel": 0.8}, {"start": 3, "len": 1, "pitch": 65, "vel": 0.8}]},
 {"name": "Bass", "source": {"kind": "faust", "id": "pad_warm"},
  "notes": [{"start": 0, "len": 2, "pitch": 36, "vel": 0.8}, {"start": 2, "len": 2, "pitch": 38, "vel": 0.8},
            {"start": 4, "len": 2, "pitch": 36, "vel": 0.8}, {"start": 6, "len": 2, "pitch": 38, "vel": 0.8}]}]}
JSON
}

# A prompt typed and sent: the stand-in's mock answers it with a take.
sendPrompt() { # text
    xdotool type --delay 20 "$1"
    waitUntil 30 stateIs prompt "$1" || fail "the typed prompt did not reach the prompt box"
    keys Return
    waitUntil 60 stateIs takePending true || fail "the sent prompt brought no take"
}

case "$journey" in
first_run)
    # A fresh copy of the root as the README makes it and a fresh HOME: no
    # song remembered, none asked for, the demo opens. The status line
    # promises that Enter makes a track; the prompt holds the request.
    makeRoot
    cp "$source/songs/demo_track.json" "$(songFile demo_track)"
    startProgram
    waitUntil 30 stateHas status "press Enter" || fail "no first-run welcome"
    shot welcome
    keys Return
    waitUntil 60 stateIs takePending true || fail "Enter on the first run sent nothing, or no take came back"
    [ "$(state song)" = demo_track ] || fail "the first run opened '$(state song)', not the demo"
    clickPlace keep
    waitUntil 60 savedTracks demo_track 12 || fail "KEEP left $(tracksIn demo_track) tracks in the demo, not 8 + 4"
    shot kept
    ;;

undo_after_keep)
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    # KEEP a take, then Ctrl+Z at once: the kept note goes again.
    clickPlace prompt
    sendPrompt "one more note"
    clickPlace keep
    waitUntil 60 savedNotes tour 9 || fail "KEEP did not merge the take: $(notesIn tour) notes"
    keys ctrl+z
    waitUntil 30 savedNotes tour 8 || fail "Ctrl+Z right after KEEP did not undo it: $(notesIn tour) notes"
    shot undone
    ;;

prompt_release)
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    clickPlace prompt
    sendPrompt "make it brighter"
    # Escape gives the keys back to the window: Space plays and types nothing.
    keys Escape
    waitUntil 10 stateIs promptFocused false || fail "Escape left the keys in the prompt"
    keys space
    waitUntil 30 stateIs playing true || fail "Space after Escape did not play"
    case "$(state prompt)" in *" ") fail "Space typed into the prompt" ;; esac
    keys space
    waitUntil 30 stateIs playing false || fail "the second Space did not stop"
    ;;

ui_scale)
    # The UI-scale keys as a US keyboard sends them: Shift turns = - 0 into
    # + _ ), so ctrl+shift+equal arrives as ctrl+plus.
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    scaled() { python3 -c 'import json,sys; sys.exit(abs(json.load(open(sys.argv[1]))["uiScale"] - float(sys.argv[2])) > 1e-6)' "$probe" "$1"; }
    for step in "ctrl+shift+equal 1.1" "ctrl+shift+equal 1.2" "ctrl+shift+minus 1.1" "ctrl+shift+0 1.0"; do
        set -- $step
        keys "$1"
        waitUntil 10 scaled "$2" || fail "$1 did not set the UI scale to $2"
    done
    ;;

delete_track_undo)
    # Edit > Delete Selected Track with the mouse, then Ctrl+Z from the
    # keyboard: the status line says how to get the track back, and the keys
    # still reach the window once the deleted lane (which held the focus)
    # is gone.
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    header="$(state places.lane0 | python3 -c 'import json,sys; x,y,w,h = json.load(sys.stdin); print(x + 60, y + h // 2)')" ||
        fail "the probe names no lane"
    # shellcheck disable=SC2086
    clickAt $header
    clickPlace menuEdit
    item="Delete Selected Track (Keys)"
    waitUntil 10 state "menuItems.$item" >/dev/null || fail "the Edit menu shows no '$item' after a click on Keys' header"
    point="$(state "menuItems.$item" | python3 -c 'import json,sys; x,y,w,h = json.load(sys.stdin); print(x + w // 2, y + h // 2)')"
    # shellcheck disable=SC2086
    xdotool mousemove --sync $point click 1
    waitUntil 30 savedTracks tour 1 || fail "Delete Selected Track left $(tracksIn tour) tracks"
    waitUntil 10 stateIs status "deleted track Keys - Ctrl+Z brings it back" || fail "no status line for the delete"
    shot deleted
    keys ctrl+z
    waitUntil 30 stateIs tracks 2 || fail "Ctrl+Z after Delete Selected Track did not bring the track back"
    waitUntil 30 savedNotes tour 8 || fail "the song file holds $(notesIn tour) notes after the undo, not 8"
    case "$(state focus)" in *"(hidden)"*) fail "the focus was left on a hidden control: $(state focus)" ;; esac
    shot undone
    ;;

roll_escape)
    # A double click on a lane's notes opens the piano roll, which takes the
    # keys; Escape, pressed as a keyboard presses it, goes back to the lanes
    # and leaves the keys with the window (Space plays).
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    body="$(state places.lane0 | python3 -c 'import json,sys; x,y,w,h = json.load(sys.stdin); print(x + w * 2 // 3, y + h // 2)')" ||
        fail "the probe names no lane"
    # shellcheck disable=SC2086
    xdotool mousemove --sync --window "$wid" $body click --repeat 2 --delay 80 1
    waitUntil 30 stateIs view roll || fail "a double click on the lane did not open the roll (view: $(state view))"
    shot roll
    keys Escape
    waitUntil 10 stateIs view arrange || fail "Escape left the window on the roll (view: $(state view), focus: $(state focus))"
    case "$(state focus)" in *"(hidden)"*) fail "Escape left the keys on a hidden control: $(state focus)" ;; esac
    keys space
    waitUntil 30 stateIs playing true || fail "Space after Escape did not play: the keys went nowhere"
    keys space
    shot lanes
    ;;

menu_clicks)
    # Twenty clicks on the menu bar's titles, each on a closed bar: every
    # click opens its menu, and the menu stays open until Escape closes it.
    # (The probe is read with grep here: twenty rounds of an interpreter
    # start would cost more than the program.)
    makeRoot
    twoTracks tour
    export VEXADAW_SONG=tour
    startProgram
    modalIs() { running; grep -q "\"modal\": $1[,}]" "$probe"; }
    titles=(File Edit View Agent Connectors Settings)
    points=()
    for title in "${titles[@]}"; do
        p="$(placeOf "menu$title")" || fail "the probe names no menu title '$title'"
        points+=("$p")
    done
    missed=""
    for i in $(seq 0 19); do
        k=$((i % ${#titles[@]}))
        # shellcheck disable=SC2086
        clickAt ${points[$k]}
        # Open, and still open a moment later (not built and dismissed).
        if waitUntil 5 modalIs 1 && sleep 0.3 && modalIs 1; then
            [ "$i" -ne 0 ] || shot "menu-${titles[$k]}"
        else
            missed="$missed $i:${titles[$k]}"
        fi
        # Closed before the next click, whatever happened.
        keys Escape
        waitUntil 10 modalIs 0 || fail "Escape did not close the ${titles[$k]} menu"
    done
    [ -z "$missed" ] || fail "clicks that opened no menu (click:title):$missed"
    ;;

*)
    echo "no journey named '$journey'"
    exit 2
    ;;
esac
echo "PASS ($journey)"
