# The journey rig, sourced by journeys.sh: the built vexadaw started as a user
# starts it, on the current X display under openbox, in a fixture project
# root with its own HOME, the stand-in sidecar in mock mode and the JACK
# server run_with_jack.sh started; driven with xdotool (XTest) as a keyboard
# and a mouse drive it, keysyms included. What the journeys read back: the
# song file, the program's state probe (VEXADAW_STATE_PROBE: status text,
# transport, focus, open menus, where the controls are) and screenshots.
# Every wait is on a condition, with a deadline generous enough for a loaded
# machine.

base="$(mktemp -d)"
pid=""
wm=""
log="$artefacts/$journey.log"
probe="$base/state.json"

cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
    # The program's sidecar runs in the fixture root, which names it.
    for p in $(pgrep -f "$base/.*agent/sidecar.py" || true); do kill "$p" 2>/dev/null || true; done
    rm -rf "$base"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($journey): $*"
    echo "--- state probe:"
    cat "$probe" 2>/dev/null || true
    shot "failed" 2>/dev/null || true
    exit 1
}

waitUntil() { # seconds, command...: true once the command succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

running() { kill -0 "$pid" 2>/dev/null || { echo "FAIL ($journey): the program ended:"; tail -40 "$log"; exit 1; }; }

# The probe's value at a JSON path, printed as JSON ("true", 3, "text").
state() {
    python3 -c 'import json,sys
d = json.load(open(sys.argv[1]))
for k in sys.argv[2].split("."):
    d = d[int(k)] if isinstance(d, list) else d[k]
print(json.dumps(d) if not isinstance(d, str) else d)' "$probe" "$1" 2>/dev/null
}
stateIs() { running; [ "$(state "$1")" = "$2" ]; }
stateHas() { running; state "$1" | grep -q -- "$2"; }

songFile() { echo "$VEXADAW_ROOT/songs/$1.json"; }
# How many tracks or notes the saved song holds.
tracksIn() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1])).get("tracks", [])))' "$(songFile "$1")" 2>/dev/null; }
notesIn() {
    python3 -c 'import json,sys; print(sum(len(t.get("notes", [])) for t in json.load(open(sys.argv[1])).get("tracks", [])))' \
        "$(songFile "$1")" 2>/dev/null
}
savedTracks() { [ "$(tracksIn "$1")" = "$2" ]; }
savedNotes() { [ "$(notesIn "$1")" = "$2" ]; }

shot() { xwd -root -silent | convert xwd:- "$artefacts/$journey-$1.png"; }

# A fixture root: the stand-in sidecar, the songs given as NAME=JSON.
makeRoot() {
    mkdir -p "$base/root/agent" "$base/root/songs" "$base/home"
    cp "$source/agent/sidecar.py" "$base/root/agent/sidecar.py"
    export HOME="$base/home" VEXADAW_ROOT="$base/root" VEXADAW_IPC="$base/root/agent/ipc" \
        VEXADAW_STATE_PROBE="$probe" VEXADAW_MOCK=1
}

wid=""
# Starts openbox and the program, and waits until its window is mapped,
# focused by the window manager and ticking.
startProgram() {
    openbox --sm-disable >"$base/openbox.log" 2>&1 &
    wm=$!
    waitUntil 30 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"
    (cd "$base" && exec "$program") >"$log" 2>&1 &
    pid=$!
    waitUntil 120 test -s "$probe" || fail "the main timer never wrote its state"
    mapped() {
        running
        wid="$(state window)"
        [ -n "$wid" ] && [ "$wid" != 0 ] && xwininfo -id "$wid" 2>/dev/null | grep -q IsViewable
    }
    waitUntil 120 mapped || fail "the window did not open"
    # Openbox may map a new window without focusing it (its focus-stealing
    # guard): asked as a user's click on the window asks, until the
    # program's own controls hold the keys.
    focused() {
        stateIs focus none || return 0
        xdotool windowactivate "$wid" 2>/dev/null || true
        return 1
    }
    waitUntil 60 focused || fail "the window never got the keyboard"
    # Once the song's edit is built the transport answers Space.
    waitUntil 120 stateIs opening false || fail "the song's edit was never built"
    # A track whose voice this build does not have plays silence: a journey
    # on such a song would check nothing it hears, so the fixture is wrong.
    [ "$(state silentVoices)" = "[]" ] ||
        fail "the fixture's song has tracks that play silence, their voice is missing: $(state silentVoices)"
}

# A point of the window: the centre of a control the probe names, or x y.
placeOf() { # name: "x y" in the window's coordinates
    local b
    b="$(state "places.$1")" || return 1
    python3 -c 'import json,sys; x,y,w,h = json.loads(sys.argv[1]); print(x + w // 2, y + h // 2)' "$b"
}
clickAt() { xdotool mousemove --sync --window "$wid" "$1" "$2" click 1; }
clickPlace() { # name
    local p
    p="$(placeOf "$1")" || fail "the probe names no place '$1'"
    # shellcheck disable=SC2086
    clickAt $p
}
keys() { xdotool key --clearmodifiers --delay 30 "$@"; }
