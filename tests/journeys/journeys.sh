#!/usr/bin/env bash
# Journeys on the built program under a window manager, driven through X
# (XTest) as a user's keyboard and mouse drive it: what depends on focus, on
# the keysyms a US keyboard sends and on real clicks. One journey a run:
#   journeys.sh VEXADAW_BINARY ARTEFACTS_FOLDER JOURNEY
# Journeys: first_run, undo_after_keep, prompt_release, ui_scale, delete_track_undo, roll_escape,
# menu_clicks, first_ten_minutes. Screenshots and the program's output go to the artefacts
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

# Two tracks of four notes (a pad and a bass, voices the program has), 120
# bpm, 4 bars.
twoTracks() {
    cat >"$(songFile "$1")" <<'JSON'
{"bpm": 120, "lengthBars": 4, "tracks": [
 {"name": "Keys", "source": {"kind": "faust", "id": "pad_evolve"},
  "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 1, "len": 1, "pitch": 62, "vel": 0.8},
            {"start": 2, "len": 1, "pitch": 64, "vel": 0.8}, {"start": 3, "len": 1, "pitch": 65, "vel": 0.8}]},
 {"name": "Bass", "source": {"kind": "faust", "id": "bass_warm"},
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

first_ten_minutes)
    # The README's "First ten minutes", followed as written, on a copy of the
    # root made the way its set-up says (in a fresh HOME). Each step checks
    # what the README says the user gets.
    mkdir -p "$base/home"
    export HOME="$base/home" VEXADAW_STATE_PROBE="$probe"
    unset VEXADAW_SONG VEXADAW_IPC
    (
        cd "$source"
        mkdir -p ~/vexa/app
        cp -r agent songs tools library.json ~/vexa/ && cp -r app/keymaps ~/vexa/app/
        git -C ~/vexa init -q && git -C ~/vexa add songs && git -C ~/vexa -c user.name=me -c user.email=me@localhost commit -qm "my songs"
    ) || fail "the README's set-up commands failed"
    export VEXADAW_ROOT=~/vexa VEXADAW_MOCK=1
    # The tools run on the system's python3 (Debian's, with numpy), as on the
    # set-up's machine, ahead of any other interpreter on the PATH.
    export PATH="/usr/bin:$PATH"
    notes0="$(notesIn demo_track)"
    startProgram
    box() { state "places.$1" | python3 -c 'import json,sys; print(*json.load(sys.stdin))'; }
    # Step 1: the window opens 1220 x 720 on the demo; the picker and the
    # title name it, the title its tempo and key.
    size="$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    [ "$size" = 1220x720 ] || fail "the window opened at $size, not 1220x720"
    stateIs song demo_track || fail "the window opened '$(state song)', not the demo"
    stateIs songPicker demo_track || fail "the song picker reads '$(state songPicker)'"
    title="$(state title)"
    case "$title" in *demo_track*100*"A minor"*) ;; *) fail "the title '$title' does not give the song, its tempo and key" ;; esac
    # ... and each lane's header shows its instrument and effects chips,
    # inside the lane, clear of the name and the M and S buttons.
    waitUntil 30 state places.lane0Fx >/dev/null || fail "the first lane shows no chips at 1220x720"
    python3 - "$probe" <<'PY' || fail "the lanes' chips do not fit their headers"
import json, sys
places = json.load(open(sys.argv[1]))["places"]
def inside(a, b): return a[0] >= b[0] and a[1] >= b[1] and a[0] + a[2] <= b[0] + b[2] and a[1] + a[3] <= b[1] + b[3]
def meets(a, b): return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]
lanes = [k for k in places if k[4:].isdigit()]
bad = []
for lane in lanes:
    for chip in ("Source", "Fx"):
        c = places.get(lane + chip)
        if c is None:
            bad.append(lane + " has no " + chip + " chip")
            continue
        if not inside(c, places[lane]):
            bad.append(lane + chip + " outside its lane")
        bad += [lane + chip + " over " + part for part in ("Name", "Mute", "Solo") if meets(c, places[lane + part])]
print("\n".join(bad))
sys.exit(1 if bad or len(lanes) < 8 else 0)
PY
    shot opened
    # Step 2: Play counts bars and beats; a typed 5.3 is bar 5, beat 3; the
    # square stops.
    clickPlace play
    waitUntil 30 stateIs playing true || fail "the triangle did not play"
    waitUntil 30 eval '! stateHas lcd "^1\.1\.1 "' || fail "the position display did not count: $(state lcd)"
    clickPlace play
    waitUntil 30 stateIs playing false || fail "the square did not stop"
    clickPlace lcd
    xdotool type --delay 20 "5.3"
    keys Return
    waitUntil 30 stateHas lcd "^5\.3\.1 " || fail "a typed 5.3 put the position at '$(state lcd)'"
    clickPlace play
    waitUntil 30 stateIs playing true || fail "the triangle did not play from 5.3"
    clickPlace play
    waitUntil 30 stateIs playing false || fail "the square did not stop"
    # Step 3: a drag along the ruler from bar 5 to bar 9 lights the loop:
    # the loop button turns on, Play starts at bar 5, the producer sees bars 5-8.
    read -r rx ry rw rh < <(box ruler)
    x5="$(state bars.4)" x9="$(state bars.8)"
    xdotool mousemove --sync --window "$wid" $((x5 + 2)) $((ry + 4)) mousedown 1 \
        mousemove --sync --window "$wid" $(((x5 + x9) / 2)) $((ry + 4)) \
        mousemove --sync --window "$wid" $((x9 + 2)) $((ry + 4)) mouseup 1
    waitUntil 30 stateIs looping true || fail "the loop button did not turn on after the ruler drag"
    waitUntil 30 stateHas sees "bars 5-8" || fail "PRODUCER SEES reads '$(state sees)', not bars 5-8"
    clickPlace play
    waitUntil 30 stateIs playing true || fail "Play did not play the loop"
    waitUntil 30 stateHas lcd "^[5-8]\." || fail "Play with the loop on is at '$(state lcd)', not in bars 5-8"
    sleep 1
    stateHas lcd "^[5-8]\." || fail "the loop went past bars 5-8: '$(state lcd)'"
    clickPlace play
    waitUntil 30 stateIs playing false || fail "the square did not stop the loop"
    shot looped
    # Step 4: a double click on the Bass lane's notes opens the roll on Bass;
    # "< Bass" goes back to the lanes.
    read -r bx by bw bh < <(box lane4)
    xdotool mousemove --sync --window "$wid" $((bx + bw * 2 / 3)) $((by + bh / 2)) click --repeat 2 --delay 80 1
    waitUntil 30 stateIs view roll || fail "a double click on the Bass lane did not open the roll (view: $(state view))"
    stateIs back "< Bass" || fail "the roll's way back reads '$(state back)', not '< Bass'"
    shot roll
    clickPlace back
    waitUntil 30 stateIs view arrange || fail "'< Bass' did not go back to the lanes (view: $(state view))"
    # Step 5: a request typed into "ask the producer..." and Return: the mock
    # answers and proposes a take with its deck.
    clickPlace prompt
    waitUntil 30 stateIs promptFocused true || fail "a click on the prompt did not give it the keys"
    sendPrompt "make the bass punchier"
    waitUntil 30 stateHas chat "mock producer at work" || fail "the chat never read 'mock producer at work'"
    for part in keep pass explain badge; do
        state "places.$part" >/dev/null || fail "the take's deck shows no $part"
    done
    shot take
    # Step 6: KEEP merges the take: the chat, the status line and the journal say so.
    clickPlace keep
    waitUntil 60 savedNotes demo_track $((notes0 + 1)) || fail "KEEP left $(notesIn demo_track) notes, not $notes0 + 1"
    waitUntil 30 stateHas chat "MERGED: " || fail "the chat never read 'MERGED: ...'"
    waitUntil 30 stateIs status "take merged into demo_track" || fail "the status line reads '$(state status)'"
    grep -qx "KEEP: make the bass punchier" ~/vexa/songs/.journal/*.label 2>/dev/null ||
        fail "the journal holds no 'KEEP: make the bass punchier'"
    # Step 7: Ctrl+Z undoes the merge in one step, Ctrl+Shift+Z redoes it.
    keys ctrl+z
    waitUntil 30 savedNotes demo_track "$notes0" || fail "Ctrl+Z left $(notesIn demo_track) notes, not $notes0"
    keys ctrl+shift+z
    waitUntil 30 savedNotes demo_track $((notes0 + 1)) || fail "Ctrl+Shift+Z left $(notesIn demo_track) notes"
    # ... or PASS: a note for the reason, Enter sends it, the song stays.
    clickPlace prompt
    sendPrompt "add a fill"
    clickPlace pass
    keys Return
    waitUntil 30 stateIs takePending false || fail "PASS and Enter left the take pending"
    savedNotes demo_track $((notes0 + 1)) || fail "PASS changed the song: $(notesIn demo_track) notes"
    waitUntil 30 grep -qx "PASS: add a fill" ~/vexa/songs/.journal/*.label || fail "the journal holds no 'PASS: add a fill'"
    # Step 8: Export reads CANCEL while it renders, then the chat names the
    # mastered file, written with its loudness figures beside it.
    clickPlace export
    waitUntil 30 eval 'stateIs exportLabel CANCEL || stateHas chat "export done"' || fail "Export never read CANCEL"
    waitUntil 240 stateHas chat "export done -> songs/demo_track_master.wav" ||
        fail "the chat never read 'export done -> songs/demo_track_master.wav'"
    [ -s ~/vexa/songs/demo_track_master.wav ] || fail "no songs/demo_track_master.wav"
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' ~/vexa/songs/demo_track_master.wav.json ||
        fail "no loudness figures in songs/demo_track_master.wav.json"
    stateIs exportLabel Export || fail "Export still reads '$(state exportLabel)'"
    shot exported
    ;;

*)
    echo "no journey named '$journey'"
    exit 2
    ;;
esac
echo "PASS ($journey)"
