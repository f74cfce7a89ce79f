#!/usr/bin/env bash
# Prints, in one run and side by side, each performance figure of k4 against
# its goal, then a table of figure, goal, met or not:
#
#   k4 against LMMS 1.2.2 on one core, fair song (chords.json)   >= 6x
#   k4 against LMMS 1.2.2 with all cores, fair song               >= 20x
#   parallel speed-up of the reference song, 64 and 512 frames    >= 0.7 x cores
#   start-up of `k4 instruments`, minimum and median of 60 runs   <= 20 ms
#   engine share of the reference song at 64-frame blocks         <= 5 %
#
#   bench/peer_bench.sh [runs = 5] [old k4]
#
# The LMMS times are derived, not measured: LMMS is not run here. It was
# measured once, on the same notes (the songs bench/bench_songs.py writes),
# against an older k4 built from commit 3957fda. That k4 was 3.2x faster than
# LMMS pinned to one core and 3.75x faster with all cores on the plain song
# (generated.json: drums and voices on 8 tracks), and 2.24x faster on one core
# on the fair song (chords.json: the same length with its chords one note per
# track). Given that old k4, both k4s are timed here run by run in turn, so
# both see the same load, and
#
#   LMMS's time on a song  = the old k4's median time now x the recorded ratio
#   this k4's ratio        = LMMS's derived time / this k4's median time
#
# LMMS's all-core times are anchored on the old k4's one-core times. When
# the ratios were recorded, the old k4's 8 threads rendered no faster than
# one (a speed-up of 1.03), so LMMS with all cores took 3.75 / (3.2 x 1.03)
# = 1.14 x its one-core time on the plain song; that is taken for the fair
# song too, for which no all-core ratio was recorded:
#
#   LMMS's all-core time on a song = its derived one-core time there x 1.14
#
# The old k4's all-core time now is no steady yardstick: its parallel path
# (block by block, a hand-off per block) took from 0.6 to 1.2 x its one-core
# time from one run to another on a shared host, so LMMS times derived from
# it swing by as much. They are printed beside, as "from the old k4's
# all-core time". Without an old k4 the LMMS figures are left unmeasured.
#
# One core is `taskset -c <the last CPU this process may run on>` with
# VEXADAW_AUDIO_THREADS=1, for both k4s; all cores is unpinned with
# VEXADAW_AUDIO_THREADS unset, so k4 takes its default of one audio thread per
# logical CPU. A time is the wall time of the whole process, the median of
# [runs], the two k4s' runs interleaved with their order alternating. The two
# k4s' renders of each song are compared too (SHA-256 and the largest sample
# difference). They differ, which is reported and not an error: since the old
# k4 the compressor's gain formula changed (rounding, a few LSB) and the
# sawtooth oscillator of the bass, lead and pad voices was replaced (up to
# about -55 dBFS on those tracks).
#
# The parallel speed-up and the engine share are read from the output of
# reference_song_bench run without arguments, with the machine's own ceiling
# for a speed-up: how much of one thread's work all cores do when each runs
# the same Faust voices and effects alone (shared physical cores, a clock
# that drops as more cores run and virtual CPUs that other guests slow down
# keep it under the core count). Beside each speed-up, what it is made of:
# the share of the threads' time spent inside chunk tasks, and how long the
# tasks took together against the one-thread render (the speed-up is about
# the first over the second); and the same speed-up on 2, 4, ... threads
# below the core count, with the machine's ceiling there.
#
# The binaries come from $VEXADAW_BUILD (default <repo>/app/build):
# k4_artefacts/Release/k4 and bench/reference_song_bench.
#
# Exit codes: 0 it ran (whether the goals are met or not), 1 a render or a
# benchmark failed, 2 a bad argument or a missing binary or tool.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXADAW_BUILD:-$root/app/build}"
k4="$build/k4_artefacts/Release/k4"
reference="$build/bench/reference_song_bench"
runs="${1:-5}"
old="${2:-}"
startup_runs=60

fail() {
    echo "peer_bench: $*" >&2
    exit 2
}

[ $# -le 2 ] || fail "too many arguments; usage: bench/peer_bench.sh [runs = 5] [old k4]"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "runs must be a whole number of at least 1, not '$runs'"
for tool in python3 taskset; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$k4" ] || fail "no k4 at $k4 (build it, or set VEXADAW_BUILD to a build folder that has it)"
[ -x "$reference" ] || fail "no reference_song_bench at $reference (build it, or set VEXADAW_BUILD to a build folder that has it)"
if [ -n "$old" ] && ! { [ -f "$old" ] && [ -x "$old" ]; }; then
    fail "no old k4 at $old (give the k4 built from commit 3957fda)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/bench_songs.py" "$work" || exit 1

echo "peer benchmark: median of $runs runs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  this k4: $k4"
if [ -n "$old" ]; then
    echo "  old k4:  $old (the recorded LMMS ratios were measured against the k4 of commit 3957fda)"
else
    echo "  old k4:  none given, so the LMMS figures are not measured (bench/peer_bench.sh RUNS OLD_K4)"
fi

# Start-up first, while nothing of this script has warmed or loaded the machine.
startup=$(python3 "$root/bench/startup_times.py" "$startup_runs" "$k4") || exit 1

python3 - "$runs" "$k4" "$old" "$reference" "$work" "$startup_runs" "$startup" <<'PY'
import array
import math
import operator
import os
import re
import statistics
import subprocess
import sys
import time
import wave

runs, k4, old, reference, work, startup_runs, startup = sys.argv[1:]
runs, startup_runs = int(runs), int(startup_runs)
plain_one_ratio, plain_all_ratio, fair_one_ratio = 3.2, 3.75, 2.24
old_recorded_speedup = 1.03  # the old k4, all cores against one core, when the ratios were recorded
lmms_all_over_one = plain_all_ratio / (plain_one_ratio * old_recorded_speedup)

cpu = max(os.sched_getaffinity(0))
one_core_env = dict(os.environ, VEXADAW_AUDIO_THREADS="1")
all_cores_env = {k: v for k, v in os.environ.items() if k != "VEXADAW_AUDIO_THREADS"}
modes = {"one core": (["taskset", "-c", str(cpu)], one_core_env), "all cores": ([], all_cores_env)}
songs = {"plain": os.path.join(work, "generated.json"), "fair": os.path.join(work, "chords.json")}


def run(command, env, output=subprocess.DEVNULL):
    """Runs a command; stops the benchmark with its error output when it fails."""
    done = subprocess.run(command, env=env, stdout=output, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        print("peer_bench: failed (exit %d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.strip()),
              file=sys.stderr)
        sys.exit(1)
    return done


def render_sha(program, song, out):
    text = run([program, "render", song, out], all_cores_env, subprocess.PIPE).stdout
    found = re.search(r"render_sha256=([0-9a-f]+)", text)
    return found.group(1) if found else "(none printed)"


def samples(path):
    """The render's samples as 32-bit integers, the 24-bit value in the top bytes."""
    with wave.open(path) as w:
        width, data = w.getsampwidth(), w.readframes(w.getnframes())
    if width != 3:
        return None
    wide = bytearray(len(data) // 3 * 4)
    wide[1::4], wide[2::4], wide[3::4] = data[0::3], data[1::3], data[2::3]
    values = array.array("i")
    values.frombytes(bytes(wide))
    return values


def difference(new_wav, old_wav):
    try:
        a, b = samples(new_wav), samples(old_wav)
    except (OSError, EOFError, wave.Error) as e:
        return "cannot be compared sample by sample (%s)" % e
    if a is None or b is None:
        return "cannot be compared sample by sample (not 24-bit)"
    if len(a) != len(b):
        return "of different lengths (%d and %d samples)" % (len(a), len(b))
    diffs = list(map(operator.sub, a, b))
    largest = max(max(diffs), -min(diffs)) >> 8
    differing = len(diffs) - diffs.count(0)
    level = "%.1f dBFS" % (20 * math.log10(largest / 2**23)) if largest else "-inf dBFS"
    return "largest sample difference %d LSB of 24 bits (%s), %.1f%% of samples differ" % (
        largest, level, 100.0 * differing / len(diffs))


def timed(prefix, program, song, env):
    start = time.monotonic()
    run(prefix + [program, "render", song, os.path.join(work, "timed.wav")], env)
    return time.monotonic() - start


# Renders: both k4s on both songs, one core and all cores, interleaved.
programs = {"this": k4}
if old:
    programs["old"] = old
times = {}
print("renders, wall time, median of %d (one core = CPU %d with VEXADAW_AUDIO_THREADS=1; "
      "all cores = unpinned, default thread count):" % (runs, cpu))
for song, path in songs.items():
    name = os.path.basename(path)
    new_sha = render_sha(k4, path, os.path.join(work, "new.wav"))
    if old:
        old_sha = render_sha(old, path, os.path.join(work, "old.wav"))
        if new_sha == old_sha:
            print("  %s: same render as the old k4 (SHA-256 %s)" % (name, new_sha))
        else:
            print("  %s: render differs from the old k4 (SHA-256 %s... and %s...): %s" % (
                name, new_sha[:12], old_sha[:12],
                difference(os.path.join(work, "new.wav"), os.path.join(work, "old.wav"))))
    for mode, (prefix, env) in modes.items():
        walls = {p: [] for p in programs}
        for r in range(runs):
            order = list(programs) if r % 2 == 0 else list(reversed(programs))
            for p in order:
                walls[p].append(timed(prefix, programs[p], path, env))
        for p in programs:
            times[(p, song, mode)] = statistics.median(walls[p])
        line = "  %-16s %-9s  this k4 %7.3f s" % (name, mode, times[("this", song, mode)])
        if old:
            line += "  old k4 %7.3f s  (old / this x%.2f)" % (
                times[("old", song, mode)], times[("old", song, mode)] / times[("this", song, mode)])
        print(line)

# LMMS's times, derived from the old k4's.
lmms, lmms_from_old_all = {}, {}
if old:
    lmms["plain", "one core"] = plain_one_ratio * times["old", "plain", "one core"]
    lmms["fair", "one core"] = fair_one_ratio * times["old", "fair", "one core"]
    lmms["plain", "all cores"] = lmms["plain", "one core"] * lmms_all_over_one
    lmms["fair", "all cores"] = lmms["fair", "one core"] * lmms_all_over_one
    lmms_from_old_all["plain"] = plain_all_ratio * times["old", "plain", "all cores"]
    lmms_from_old_all["fair"] = lmms["fair", "one core"] * lmms_from_old_all["plain"] / lmms["plain", "one core"]
    print("LMMS 1.2.2 times are DERIVED, not measured (LMMS is not run here): the ratios recorded once against "
          "the old k4 (commit 3957fda) on these songs, plain %.2fx one core and %.2fx all cores, fair %.2fx one "
          "core, times the old k4's one-core times in this run; with all cores, LMMS's one-core time x %.2f / "
          "(%.2f x %.2f) = x%.3f (the old k4's speed-up on all cores was %.2f then):" % (
              plain_one_ratio, plain_all_ratio, fair_one_ratio, plain_all_ratio, plain_one_ratio,
              old_recorded_speedup, lmms_all_over_one, old_recorded_speedup))
    print("  plain, one core:  %.2f x %.3f s = %.3f s" % (
        plain_one_ratio, times["old", "plain", "one core"], lmms["plain", "one core"]))
    print("  fair, one core:   %.2f x %.3f s = %.3f s" % (
        fair_one_ratio, times["old", "fair", "one core"], lmms["fair", "one core"]))
    print("  plain, all cores: %.3f s x %.3f = %.3f s" % (
        lmms["plain", "one core"], lmms_all_over_one, lmms["plain", "all cores"]))
    print("  fair, all cores:  %.3f s x %.3f = %.3f s" % (
        lmms["fair", "one core"], lmms_all_over_one, lmms["fair", "all cores"]))
    for song in songs:
        for mode in modes:
            print("  k4 against LMMS, %s song, %s: %.3f s / %.3f s = x%.2f" % (
                song, mode, lmms[song, mode], times["this", song, mode],
                lmms[song, mode] / times["this", song, mode]))
    print("  from the old k4's all-core time in this run instead (its all-core / one-core time now %.2f and %.2f, "
          "plain and fair; %.2f when the ratios were recorded):" % (
              times["old", "plain", "all cores"] / times["old", "plain", "one core"],
              times["old", "fair", "all cores"] / times["old", "fair", "one core"], 1 / old_recorded_speedup))
    for song in songs:
        print("    %s, all cores: LMMS %.3f s, k4 against LMMS x%.2f" % (
            song, lmms_from_old_all[song], lmms_from_old_all[song] / times["this", song, "all cores"]))

# Start-up.
fields = startup.split(" ", 6)
startup_min, startup_median = float(fields[3]), float(fields[5])
print("start-up, %s instruments, %d runs: min %.1f ms wall, median %.1f ms wall (cpu min %.1f ms, median %.1f ms)" % (
    k4, startup_runs, startup_min, startup_median, float(fields[0]), float(fields[2])))

# The reference song.
print("reference_song_bench:")
sys.stdout.flush()
bench = run([reference], all_cores_env, subprocess.PIPE).stdout
for text in bench.splitlines():
    print("  " + text)
speedups, shares, loads, fewer = {}, {}, {}, []
ceiling = None
current = None
for text in bench.splitlines():
    found = re.match(r"machine: (\d+) threads .* do ([0-9.]+) x the work of one \(([0-9.]+) x cores\)", text)
    if found:
        ceiling = (float(found.group(2)), int(found.group(1)), float(found.group(3)))
        continue
    found = re.match(r"on (\d+) threads, block\s+(\d+): speed-up ([0-9.]+) = ([0-9.]+) x threads; "
                     r"the machine's own ceiling ([0-9.]+) x threads", text)
    if found:
        fewer.append((int(found.group(1)), int(found.group(2)), float(found.group(3)), float(found.group(4)),
                      float(found.group(5))))
        continue
    found = re.match(r"block\s+(\d+): .*; (\d+) threads .*speed-up ([0-9.]+) = ([0-9.]+) x cores", text)
    if found:
        current = int(found.group(1))
        speedups[current] = (float(found.group(3)), int(found.group(2)), float(found.group(4)))
        continue
    found = re.search(r"spent ([0-9.]+)% of the span inside tasks; .* ([0-9.]+) x the one-thread render", text)
    if found and current is not None:
        loads[current] = (float(found.group(1)), float(found.group(2)))
        continue
    found = re.search(r"engine share ([0-9.]+)%", text)
    if found and current is not None:
        shares[current] = float(found.group(1))

# The table.
rows = []


def row(figure, value, goal, met):
    status = met if isinstance(met, str) else "not measured" if met is None else ("met" if met else "NOT MET")
    rows.append((figure, value, goal, status))


for mode, goal in (("one core", 6.0), ("all cores", 20.0)):
    figure = "k4 against LMMS 1.2.2, fair song, %s (derived)" % mode
    if lmms:
        ratio = lmms["fair", mode] / times["this", "fair", mode]
        row(figure, "x%.2f" % ratio, ">= x%.0f" % goal, ratio >= goal)
        if mode == "all cores":
            swinging = lmms_from_old_all["fair"] / times["this", "fair", mode]
            row("  the same from the old k4's all-core time now", "x%.2f" % swinging, "-", "for comparison")
    else:
        row(figure, "-", ">= x%.0f" % goal, None)
for block in (64, 512):
    figure = "parallel speed-up, reference song, %d-frame blocks" % block
    if block in speedups:
        speedup, threads, per_core = speedups[block]
        row(figure, "%.2f = %.2f x %d cores" % (speedup, per_core, threads), ">= 0.7 x cores", per_core >= 0.7)
        if block in loads:
            row("  threads inside tasks / tasks' time against one thread", "%.0f %% / x%.2f" % loads[block], "-",
                "for reading it")
    else:
        row(figure, "-", ">= 0.7 x cores", None)
if ceiling:
    row("the machine's own ceiling: the same DSP on all cores", "%.2f = %.2f x %d cores" % (ceiling[0], ceiling[2],
        ceiling[1]), "-", "for reading the speed-ups")
for threads, block, speedup, per_thread, threads_ceiling in fewer:
    row("  the same on %d threads, %d-frame blocks (ceiling there)" % (threads, block),
        "%.2f = %.2f x %d (%.2f)" % (speedup, per_thread, threads, threads_ceiling), "-", "for reading them")
row("start-up, k4 instruments, min of %d" % startup_runs, "%.1f ms" % startup_min, "<= 20 ms", startup_min <= 20)
row("start-up, k4 instruments, median of %d" % startup_runs, "%.1f ms" % startup_median, "<= 20 ms",
    startup_median <= 20)
if 64 in shares:
    row("engine share, reference song, 64-frame blocks", "%.1f %%" % shares[64], "<= 5 %", shares[64] <= 5)
else:
    row("engine share, reference song, 64-frame blocks", "-", "<= 5 %", None)

widths = [max(len(r[i]) for r in rows + [("figure", "value", "goal", "")]) for i in range(4)]
print()
print("  ".join(h.ljust(w) for h, w in zip(("figure", "value", "goal", ""), widths)).rstrip())
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
if not speedups or 64 not in shares:
    print("peer_bench: reference_song_bench printed no figures that could be read", file=sys.stderr)
    sys.exit(1)
PY
