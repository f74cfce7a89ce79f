#!/usr/bin/env python3
"""Stand-in for the jam band tool (the real band is an outside program that
is not shipped with vexadaw).

It speaks the band's side of jam mode: renders phrases to WAV files in the
jam folder and announces them in live.jsonl, answers with punch-ins, reports
its decisions and vibe changes, honours the "stop" and "vibe.txt" files, reads
the human notes in human.jsonl and finally writes its result song
songs/<name>.json and says "done".

Command line (as vexadaw starts it):
  jam_live.py GENRE VIBE --phrases N --name NAME --human HUMAN.jsonl
              --follow F [--bpm BPM] [--key KEY]

--phrases 0 plays until the stop file appears. The jam folder is the folder
of HUMAN.jsonl; the songs folder is its parent.

A scenario file (JSON, named by VEXADAW_JAM_SCENARIO) scripts a run for
tests; every key is optional:
  bpm, phrases, phrase_dur   the session (defaults: --bpm or 120, 2, 1.0)
  file_dur                   seconds of each phrase file (default phrase_dur)
  punch                      {"phrase": i, "at_frac": f, "dur": s}
  decide                     true: a "decide" after each phrase, following
                             the human when human.jsonl has lines
  vibe                       a vibe the band bends to after the first phrase
  done                       false: exit without "done"
  result                     false: write no result song
  result_time_ms             the result's file time (ms since 1970), as if
                             written then
  die_before_live            true: exit at once with an error, before live.jsonl
  exit_code                  the exit status (default 0)
  pause                      seconds between phrases (default 0.05)
  linger                     seconds to keep running after "done" (default 0)
Only the Python standard library is used.
"""

import argparse
import json
import math
import os
import struct
import sys
import time
import wave

RATE = 44100


def write_phrase(path, seconds, pitch, level=0.2):
    """A stereo 16-bit WAV of a plain tone at a MIDI pitch."""
    frames = max(1, int(round(seconds * RATE)))
    hz = 440.0 * 2 ** ((pitch - 69) / 12.0)
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        data = bytearray()
        for i in range(frames):
            fade = min(1.0, i / 441.0, (frames - i) / 441.0)
            v = int(32767 * level * fade * math.sin(2 * math.pi * hz * i / RATE))
            data += struct.pack("<hh", v, v)
        w.writeframes(bytes(data))
    os.replace(tmp, path)


def human_lines(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return [l for l in f.read().splitlines() if l.strip()]
    except OSError:
        return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("genre")
    ap.add_argument("vibe")
    ap.add_argument("--phrases", type=int, default=0)
    ap.add_argument("--name", default="_jamlive")
    ap.add_argument("--human", required=True)
    ap.add_argument("--follow", type=float, default=0.6)
    ap.add_argument("--bpm", type=float, default=0.0)
    ap.add_argument("--key", default="")
    a = ap.parse_args()

    scenario = {}
    if os.environ.get("VEXADAW_JAM_SCENARIO"):
        with open(os.environ["VEXADAW_JAM_SCENARIO"], "r", encoding="utf-8") as f:
            scenario = json.load(f)

    folder = os.path.dirname(os.path.abspath(a.human))
    songs = os.path.dirname(folder)
    os.makedirs(folder, exist_ok=True)
    if scenario.get("die_before_live"):
        print("band: no sound device for the sound check", flush=True)
        sys.exit(scenario.get("exit_code", 3))

    bpm = float(scenario.get("bpm", a.bpm if a.bpm > 0 else 120.0))
    phrases = int(scenario.get("phrases", a.phrases if a.phrases > 0 else 2))
    endless = a.phrases == 0 and "phrases" not in scenario and not os.environ.get("VEXADAW_JAM_SCENARIO")
    phrase_dur = float(scenario.get("phrase_dur", 1.0))
    file_dur = float(scenario.get("file_dur", phrase_dur))
    live = os.path.join(folder, "live.jsonl")

    def emit(event):
        with open(live, "a", encoding="utf-8") as f:
            f.write(json.dumps(event) + "\n")

    emit({"ev": "session", "bpm": bpm, "phrases": phrases, "phrase_dur": phrase_dur, "genre": a.genre})
    print("band: %s on %s at %.2f bpm" % (a.genre, a.vibe, bpm), flush=True)

    vibe = a.vibe
    bars = phrase_dur * bpm / 240.0
    notes = []
    n = 0
    while endless or n < phrases:
        if os.path.exists(os.path.join(folder, "stop")):
            break
        wav = os.path.join(folder, "phrase_%03d.wav" % n)
        pitch = 57 + (n * 5) % 12
        write_phrase(wav, file_dur, pitch)
        notes.append({"start": n * bars * 4, "len": bars * 4, "pitch": pitch, "vel": 0.7})
        emit({"ev": "phrase_ready", "phrase": n, "wav": wav, "dur_s": phrase_dur, "bars": bars,
              "start_beat": n * bars * 4, "repeat": n > 0 and n % 4 == 0})
        punch = scenario.get("punch")
        if punch and punch.get("phrase") == n:
            pwav = os.path.join(folder, "punch_%03d.wav" % n)
            write_phrase(pwav, float(punch.get("dur", phrase_dur / 2)), pitch + 7, 0.3)
            emit({"ev": "punch_ready", "phrase": n, "wav": pwav,
                  "at_beat": n * bars * 4 + float(punch.get("at_frac", 0.5)) * bars * 4,
                  "dur_s": float(punch.get("dur", phrase_dur / 2))})
        if scenario.get("decide"):
            heard = len(human_lines(a.human))
            emit({"ev": "decide", "phrase": n, "human": {"notes": heard} if heard else {},
                  "heard": heard, "target": 4, "move": "follow" if heard else "hold"})
        if scenario.get("vibe") and n == 0:
            vibe = scenario["vibe"]
            emit({"ev": "vibe_change", "vibe": vibe})
        try:
            with open(os.path.join(folder, "vibe.txt"), "r", encoding="utf-8") as f:
                wanted = f.read().strip()
            if wanted and wanted != vibe:
                vibe = wanted
                emit({"ev": "vibe_change", "vibe": vibe})
        except OSError:
            pass
        n += 1
        time.sleep(float(scenario.get("pause", 0.05)) if scenario else phrase_dur * 0.8)

    if scenario.get("result", True):
        result = os.path.join(songs, a.name + ".json")
        song = {"bpm": bpm, "lengthBars": max(1, int(math.ceil(n * bars))), "key": a.key,
                "tracks": [{"name": "band", "source": {"kind": "faust", "id": "keys_epiano"}, "notes": notes}]}
        with open(result + ".part", "w", encoding="utf-8") as f:
            json.dump(song, f)
        os.replace(result + ".part", result)
        if "result_time_ms" in scenario:
            stamp = int(scenario["result_time_ms"]) * 1000000
            os.utime(result, ns=(stamp, stamp))
        if scenario.get("done", True):
            emit({"ev": "done", "song": result})
    time.sleep(float(scenario.get("linger", 0)))
    sys.exit(int(scenario.get("exit_code", 0)))


if __name__ == "__main__":
    main()
