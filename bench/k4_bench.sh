#!/usr/bin/env bash
# Times k4 as a caller sees it (whole processes, median of several runs):
# start-up (the boot test and `instruments`), a render of the demo song and
# of a generated 8-track, 64-bar song, with the real-time factor of each.
#
#   bench/k4_bench.sh [runs = 7]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
k4="$root/app/build/k4_artefacts/Release/k4"
runs="${1:-7}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/generated.json" <<'PY'
import json, sys
voices = ["kick_808", "snare", "hat", "clap_909", "bass_warm", "rhodes", "supersaw", "pad_evolve"]
tracks = []
for t, voice in enumerate(voices):
    notes = []
    for bar in range(64):
        for step in range(16):
            if (step + t) % (2 if t < 4 else 4) == 0:
                notes.append({"start": bar * 4 + step * 0.25, "len": 0.25 if t < 4 else 0.9,
                              "pitch": 36 + t * 5 + (step % 3), "vel": 0.8})
    tracks.append({"name": voice, "source": {"kind": "faust", "id": voice}, "fx": [{"id": "fx_comp"}], "notes": notes})
json.dump({"bpm": 128, "lengthBars": 64, "master": [{"id": "master_limiter"}], "tracks": tracks}, open(sys.argv[1], "w"))
PY

# Median wall time of a command in seconds, over $runs runs.
median() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo "k4 benchmark: median of $runs runs, $(nproc) cores"
printf '  start-up, boot test:    %.3f s\n' "$(median "$k4")"
printf '  start-up, instruments:  %.3f s\n' "$(median "$k4" instruments)"
for song in "$root/songs/demo_track.json" "$work/generated.json"; do
    length=$("$k4" render "$song" "$work/out.wav" | sed -n 's/.* len=\([0-9.e+]*\)s$/\1/p')
    for threads in 1 "$(nproc)"; do
        t=$(VEXADAW_AUDIO_THREADS=$threads median "$k4" render "$song" "$work/out.wav")
        printf '  render %-22s %2s thread(s): %.3f s for %.1f s of song, %.0fx real time\n' \
            "$(basename "$song")" "$threads" "$t" "$length" "$(echo "$length / $t" | bc -l)"
    done
done
