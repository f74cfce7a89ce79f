#!/usr/bin/env python3
"""Stand-in for the jam's microphone ear (the real ear is an outside program
that is not shipped with vexadaw).

  audio_follow.py EAR.wav --record DEVICE --bpm BPM --offset-beat BEAT
                  --out HUMAN.jsonl --max-sec SECONDS

The real ear records the room into EAR.wav and appends what it hears to
HUMAN.jsonl as note lines for the band. This stand-in starts a recorder
child of its own (a sleeping Python process that stands for arecord) so that
stopping the ear must end its whole process group, writes a silent EAR.wav,
appends one note line a second (from BEAT on, at the tempo) and ends after
SECONDS. Only the Python standard library is used.
"""

import argparse
import json
import os
import subprocess
import sys
import time
import wave


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ear")
    ap.add_argument("--record", default="default")
    ap.add_argument("--bpm", type=float, default=120.0)
    ap.add_argument("--offset-beat", type=float, default=0.0)
    ap.add_argument("--out", required=True)
    ap.add_argument("--max-sec", type=float, default=3600.0)
    a = ap.parse_args()

    # The recorder: killed with the ear's process group.
    recorder = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(1)", a.ear])
    with open(os.path.join(os.path.dirname(os.path.abspath(a.ear)), "ear_recorder.pid"), "w") as f:
        f.write(str(recorder.pid))
    with wave.open(a.ear, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(b"\0\0" * 1600)
    print("ear: listening on %s" % a.record, flush=True)

    start = time.time()
    beat = a.offset_beat
    while time.time() - start < a.max_sec:
        with open(a.out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"start": round(beat, 3), "len": 0.25, "pitch": 60, "vel": 0.5}) + "\n")
        time.sleep(1.0)
        beat += a.bpm / 60.0
    recorder.kill()


if __name__ == "__main__":
    main()
