#!/usr/bin/env python3
"""Opening big songs in the windowed program, as a user sees it:

  xvfb-run -a tests/engine/run_with_jack.sh python3 bench/open_bench.py [RUNS] [PROGRAM]

generates songs of 16, 64 and 200 tracks over 200 bars (an eighth note on
every other sixteenth of each bar, the built-in drum and synth voices) in a
private project root, starts PROGRAM (default: the vexadaw of app/build) on
each RUNS times (default 3) and prints the medians beside the goals:

  visible   from the start until the window shows the song (its title names
            the song: the lanes are laid out from the song by then);
  playable  from the start until the song's engine edit is in place (the
            program's "PERF opened" line; a Play press before then plays at
            that moment);
  RSS       the resident memory one second after that.

Each program is stopped with SIGTERM (which saves and quits like a window
close) before the next starts.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PROGRAM = os.path.join(HERE, "..", "app", "build", "vexadaw_artefacts", "Release", "vexadaw")
SIZES = (16, 64, 200)
BARS = 200
GOALS = {200: (1000.0, 2000.0, 250.0)}  # visible ms, playable ms, RSS MB
VOICES = ["kick_808", "snare", "hat", "clap_909", "bass_warm", "rhodes", "supersaw", "pad_evolve"]


def song(tracks):
    out = []
    for t in range(tracks):
        notes = [{"start": bar * 4 + step * 0.25, "len": 0.25, "pitch": 36 + (t * 5 + step) % 48, "vel": 0.8}
                 for bar in range(BARS) for step in range(t % 2, 16, 2)]
        out.append({"name": "t%d" % (t + 1), "source": {"kind": "faust", "id": VOICES[t % len(VOICES)]},
                    "notes": notes})
    return {"bpm": 128, "lengthBars": BARS, "tracks": out}


def window_titles():
    found = subprocess.run(["xdotool", "search", "--name", "VEXA DAW"], capture_output=True, text=True)
    titles = []
    for wid in found.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True)
        titles.append(name.stdout.strip())
    return titles


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def open_once(program, root, home, name, timeout=60.0):
    env = dict(os.environ, VEXADAW_ROOT=root, VEXADAW_SONG=name, VEXADAW_PERF="1", HOME=home)
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    opened = []

    def read():
        for line in proc.stdout:
            if line.startswith("PERF opened") and not opened:
                opened.append(time.monotonic())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    visible = None
    try:
        while time.monotonic() - start < timeout and (visible is None or not opened):
            if visible is None and any(t.startswith(name + " ") or (" " + name + " ") in t for t in window_titles()):
                visible = time.monotonic()
            time.sleep(0.01)
        if visible is None or not opened:
            return None
        playable = max(opened[0], visible)
        time.sleep(1.0)
        return ((visible - start) * 1000.0, (playable - start) * 1000.0, rss_mb(proc.pid))
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main(argv):
    runs = int(argv[1]) if len(argv) > 1 else 3
    program = os.path.abspath(argv[2] if len(argv) > 2 else DEFAULT_PROGRAM)
    if runs < 1 or not os.access(program, os.X_OK):
        print("usage: open_bench.py [RUNS >= 1] [PROGRAM]", file=sys.stderr)
        return 2
    if shutil.which("xdotool") is None or not os.environ.get("DISPLAY"):
        print("open_bench.py needs xdotool and a display (run it under xvfb-run -a)", file=sys.stderr)
        return 2

    base = tempfile.mkdtemp(prefix="open-bench-")
    try:
        root, home = os.path.join(base, "root"), os.path.join(base, "home")
        for folder in ("agent", "songs", "agent/ipc"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        os.makedirs(home)
        open(os.path.join(root, "agent", "sidecar.py"), "w").close()
        print("%-8s %12s %12s %10s   %s" % ("tracks", "visible ms", "playable ms", "RSS MB", "goal at 200 tracks"))
        for tracks in SIZES:
            name = "open%d" % tracks
            with open(os.path.join(root, "songs", name + ".json"), "w") as f:
                json.dump(song(tracks), f)
            results = [r for r in (open_once(program, root, home, name) for _ in range(runs)) if r is not None]
            if not results:
                print("%-8d never opened" % tracks)
                continue
            visible, playable, rss = (statistics.median(r[i] for r in results) for i in range(3))
            goal = GOALS.get(tracks)
            note = ("visible < %.0f ms, playable < %.0f ms, RSS < %.0f MB" % goal) if goal else ""
            print("%-8d %12.0f %12.0f %10.0f   %s" % (tracks, visible, playable, rss, note))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
