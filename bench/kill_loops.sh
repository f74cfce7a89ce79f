#!/usr/bin/env bash
# Kill loops: the built vexadaw SIGKILLed, round after round, while it saves
# and while it takes a KEEP, with the stand-in sidecar in mock mode answering
# every prompt with a take of one more note. Not a test of the default run
# (it takes minutes); run it after a change to saving, the journal or KEEP:
#
#   cd app/build
#   xvfb-run -a -s "-screen 0 1400x900x24" ../../tests/engine/run_with_jack.sh \
#       ../../bench/kill_loops.sh vexadaw_artefacts/Release/vexadaw /tmp/kill_loops [ROUNDS] [NOTES]
#
# ROUNDS (default 40) alternate between a KEEP killed at a random moment
# after its click (0 to 2 s) and a save killed at a random moment after it
# began (a KEEP taken whole, then Ctrl+Z, killed 0 to 1.5 s later). The song
# has NOTES notes (default 22000: more than the window saves on its writer
# thread). After each kill the song file must parse and hold the notes of
# before or after the step (else it counts as torn: unparsable or gone, or
# lost: whole but neither), the journal must hold a copy that parses, and
# the program started again must open the song (recovering it from the
# journal when torn) with no temporary file of a save left beside it.
# Prints one line a round and "rounds=.. keep=.. save=.. torn=.. lost=..
# unrecovered=.. leftovers=..", and exits 1 when any of the last four is
# not 0.
set -eu
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
artefacts="$2"
rounds="${3:-40}"
notes="${4:-22000}"
journey=kill_loops
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$artefacts"
for tool in openbox xdotool xprop xwd convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

# shellcheck source=../tests/journeys/rig.sh
. "$source/tests/journeys/rig.sh"

makeRoot
export VEXADAW_SONG=kill
python3 - "$(songFile kill)" "$notes" <<'PY'
import json, sys
n = int(sys.argv[2])
notes = [{"start": i * 0.125, "len": 0.1, "pitch": 36 + i % 48, "vel": 0.5 + (i % 50) / 100} for i in range(n)]
song = {"bpm": 120, "lengthBars": max(4, n // 32 + 1),
        "tracks": [{"name": "Keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": notes},
                   {"name": "Bass", "source": {"kind": "faust", "id": "pad_warm"},
                    "notes": [{"start": 0, "len": 2, "pitch": 36, "vel": 0.8}]}]}
json.dump(song, open(sys.argv[1], "w"), indent=1)
PY

# The state of the song file: the note count, "torn" (it does not parse) or
# "gone".
fileState() {
    python3 - "$(songFile kill)" <<'PY'
import json, os, sys
path = sys.argv[1]
if not os.path.isfile(path) or os.path.getsize(path) == 0:
    print("gone")
else:
    try:
        print(sum(len(t.get("notes", [])) for t in json.load(open(path)).get("tracks", [])))
    except ValueError:
        print("torn")
PY
}
# "ok" when the newest journal entry that parses exists (a patch counts when
# its base parses).
journalState() {
    python3 - "$VEXADAW_ROOT/songs/.journal" <<'PY'
import json, os, re, sys
folder = sys.argv[1]
names = sorted(n for n in os.listdir(folder) if re.fullmatch(r"kill-[0-9]+\.(json|patch)", n)) if os.path.isdir(folder) else []
for name in reversed(names):
    try:
        if name.endswith(".json"):
            json.load(open(os.path.join(folder, name)))
        print("ok")
        break
    except ValueError:
        continue
else:
    print("none")
PY
}
leftovers() { find "$VEXADAW_ROOT/songs" -maxdepth 2 -name '.*_temp*' | wc -l; }

restart() {
    if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; wm=""; fi
    rm -f "$probe"
    startProgram
}

killNow() {
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
}

randomSleep() { sleep "$(python3 -c "import random; print(round(random.uniform(0, $1), 3))")"; }

# A take to KEEP: the one a killed round left, else a prompt's. The stand-in
# can miss its heartbeat on a loaded machine while it writes a big take; the
# window then restarts it and the prompt is sent again.
takeArrives() {
    local try
    for try in 1 2 3; do
        stateIs takePending true && return 0
        clickPlace prompt
        xdotool type --delay 10 "one more note"
        waitUntil 30 stateIs prompt "one more note" || fail "the typed prompt did not reach the prompt box"
        keys Return
        waitUntil 60 stateIs takePending true && return 0
        keys ctrl+a BackSpace Escape
        echo "round $round: no take after 60 s (try $try): $(state status)"
    done
    fail "three prompts brought no take"
}

torn=0 lost=0 unrecovered=0 left=0 keeps=0 saves=0
startProgram
for round in $(seq 1 "$rounds"); do
    takeArrives
    before="$(fileState)"
    case "$before" in gone | torn) fail "the song file is $before before round $round" ;; esac
    if [ $((round % 2)) -eq 1 ]; then
        mode=keep
        keeps=$((keeps + 1))
        valid="$before $((before + 1))"
        clickPlace keep
        randomSleep 2
    else
        mode=save
        saves=$((saves + 1))
        clickPlace keep
        waitUntil 90 savedNotes kill $((before + 1)) || fail "KEEP did not merge the take"
        waitUntil 30 stateIs takePending false || fail "the take stayed open after KEEP"
        sleep 0.5
        valid="$before $((before + 1))"
        keys ctrl+z
        randomSleep 1.5
    fi
    killNow
    after="$(fileState)"
    journal="$(journalState)"
    verdict=ok
    case "$after" in
    gone | torn) torn=$((torn + 1)); verdict="$after" ;;
    *) case " $valid " in *" $after "*) ;; *) lost=$((lost + 1)); verdict="lost ($after notes, expected $valid)" ;; esac ;;
    esac
    [ "$journal" = ok ] || { unrecovered=$((unrecovered + 1)); verdict="$verdict, no journal copy"; }
    restart
    reopened="$(fileState)"
    case " $valid " in *" $reopened "*) ;; *) unrecovered=$((unrecovered + 1)); verdict="$verdict, reopened with $reopened" ;; esac
    [ "$(state song)" = kill ] || { unrecovered=$((unrecovered + 1)); verdict="$verdict, opened $(state song)"; }
    n="$(leftovers)"
    [ "$n" = 0 ] || { left=$((left + 1)); verdict="$verdict, $n temporary files left"; }
    echo "round $round $mode: before=$before killed=$after reopened=$reopened journal=$journal: $verdict"
done
echo "rounds=$rounds keep=$keeps save=$saves torn=$torn lost=$lost unrecovered=$unrecovered leftovers=$left"
[ $((torn + lost + unrecovered + left)) -eq 0 ]
