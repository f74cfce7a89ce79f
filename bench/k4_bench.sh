#!/usr/bin/env bash
# Times k4 as a caller sees it (whole processes, median of several runs):
# start-up (the boot test and `instruments`, also as the minimum of
# $startup_runs runs, the figure that load on a shared machine disturbs
# least), renders of the demo song, of a
# generated 8-track, 64-bar song and of the same length with its chords made
# one note at a time (each chord tone on a track of its own), on one thread
# and on all cores, with the real-time factor and the CPU time of each.
#
#   bench/k4_bench.sh [runs = 7] [baseline k4] [startup_runs = 60]
#
# With a baseline k4 (for example one built from an older commit), every
# line is measured for both programs, run by run in turn, and the ratio
# baseline/this is printed; the renders' SHA-256 lines are compared too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
k4="$root/app/build/k4_artefacts/Release/k4"
runs="${1:-7}"
baseline="${2:-}"
startup_runs="${3:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/bench_songs.py" "$work"

# "median-wall median-cpu" in seconds of a command over $runs runs (CPU time
# is user + system of the process and its threads).
measure() {
    python3 - "$runs" "$@" <<'PY'
import os, resource, subprocess, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
walls, cpus = [], []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    walls.append(time.monotonic() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
median = lambda v: sorted(v)[len(v) // 2]
print("%.4f %.4f" % (median(walls), median(cpus)))
PY
}

# Start-up of each program given (k4 and the baseline), run in turn so that
# both see the same load: "program: minimum and first quartile of the CPU
# time and the wall time" in milliseconds over $startup_runs runs. The
# programs are started with posix_spawn, so no copy of the measuring process
# is charged to them.
startup() {
    local figures cpu_min cpu_q1 wall_min wall_q1 program
    figures=$(python3 "$root/bench/startup_times.py" "$startup_runs" "$@")
    while read -r cpu_min cpu_q1 _ wall_min wall_q1 _ program; do
        printf '  start-up, instruments, min of %d: %6.1f ms cpu (q1 %5.1f) %6.1f ms wall (q1 %5.1f)  %s\n' \
            "$startup_runs" "$cpu_min" "$cpu_q1" "$wall_min" "$wall_q1" "$program"
    done <<< "$figures"
}

# One line: this k4's figures and, with a baseline, the baseline's and the ratio.
report() {
    local label="$1" length="$2"
    shift 2
    read -r wall cpu < <(measure "$k4" "$@")
    local line
    line=$(printf '  %-44s %7.3f s wall %7.3f s cpu' "$label" "$wall" "$cpu")
    [ "$length" != "-" ] && line+=$(printf ' %5.0fx real time' "$(echo "$length / $wall" | bc -l)")
    if [ -n "$baseline" ]; then
        read -r bwall bcpu < <(measure "$baseline" "$@")
        line+=$(printf ' | baseline %7.3f s wall %7.3f s cpu | x%.2f wall x%.2f cpu' "$bwall" "$bcpu" \
            "$(echo "$bwall / $wall" | bc -l)" "$(echo "$bcpu / $cpu" | bc -l)")
    fi
    echo "$line"
}

echo "k4 benchmark: median of $runs runs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "$baseline" ] && echo "  baseline: $baseline"
report "start-up, boot test" - 
report "start-up, instruments" - instruments
startup "$k4" ${baseline:+"$baseline"}
for song in "$root/songs/demo_track.json" "$work/generated.json" "$work/chords.json"; do
    length=$("$k4" render "$song" "$work/out.wav" | sed -n 's/.* len=\([0-9.e+]*\)s$/\1/p')
    if [ -n "$baseline" ]; then
        new=$("$k4" render "$song" "$work/out.wav" | sed -n 's/.*render_sha256=\([0-9a-f]*\).*/\1/p')
        old=$("$baseline" render "$song" "$work/out.wav" | sed -n 's/.*render_sha256=\([0-9a-f]*\).*/\1/p')
        [ "$new" = "$old" ] && same="same render" || same="RENDER DIFFERS from the baseline"
        echo "  $(basename "$song"): $same"
    fi
    for threads in 1 "$(nproc)"; do
        export VEXADAW_AUDIO_THREADS=$threads
        report "render $(basename "$song"), $threads thread(s)" "$length" render "$song" "$work/out.wav"
        unset VEXADAW_AUDIO_THREADS
    done
done
