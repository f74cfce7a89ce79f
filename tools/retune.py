#!/usr/bin/env python3
"""Offline pitch correction for the tune lab (our own simple corrector).

    retune.py SOURCE OUT.wav --song SONG --track NAME --style STYLE
              --strength S --report REPORT.json [--f0 fcpe]
              [--guide-track NAME] [--region START END]

Reads a PCM WAV file, measures the pitch of its voiced frames (plain
autocorrelation, deterministic), finds how far the take sits from the
nearest equal-tempered notes, and shifts the whole take by that median
offset times the strength with Debian's `rubberband` command. Writes the
corrected WAV and a JSON report {"stats": {...}, "notes": [...]}.

Exit 0 when both files were written; any other code with a message on
standard error otherwise. The report is written last, through a temporary
file, so a report never exists without its WAV.
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FRAME_SECONDS = 0.25
MAX_FRAMES = 64


def fail(message):
    print("retune: " + message, file=sys.stderr)
    sys.exit(1)


def read_mono(path):
    """The samples of channel 0 as floats in -1..1 and the sample rate."""
    try:
        with wave.open(path, "rb") as w:
            width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
            raw = w.readframes(w.getnframes())
    except (wave.Error, OSError, EOFError) as e:
        fail("cannot read %s: %s" % (path, e))
    if width not in (2, 3):
        fail("only 16- and 24-bit PCM is read")
    step = width * channels
    samples = []
    for i in range(0, len(raw) - step + 1, step):
        if width == 2:
            v = struct.unpack_from("<h", raw, i)[0] / 32768.0
        else:
            b = raw[i:i + 3]
            v = int.from_bytes(b + (b"\xff" if b[2] & 0x80 else b"\x00"), "little", signed=True) / 8388608.0
        samples.append(v)
    return samples, rate


def frame_pitch(frame, rate):
    """Fundamental in Hz by autocorrelation (decimated by 4), or None when unvoiced."""
    x = frame[::4]
    sr = rate / 4.0
    energy = sum(v * v for v in x)
    if energy / max(1, len(x)) < 1e-5:
        return None
    lo, hi = int(sr / 1000.0), int(sr / 70.0)
    n = len(x)
    corr = {}
    for lag in range(max(2, lo) - 1, min(hi, n // 2) + 1):
        corr[lag] = sum(x[i] * x[i + lag] for i in range(n - lag))
    lags = range(max(2, lo), min(hi, n // 2))
    best_lag = max(lags, key=lambda lag: corr[lag], default=0)
    if best_lag == 0 or corr[best_lag] / energy < 0.3:
        return None
    # A parabola through the peak and its neighbours refines the lag.
    a, b, c = corr[best_lag - 1], corr[best_lag], corr[best_lag + 1]
    denominator = a - 2.0 * b + c
    shift = 0.5 * (a - c) / denominator if denominator != 0.0 else 0.0
    return sr / (best_lag + max(-0.5, min(0.5, shift)))


def note_of(freq):
    midi = 69.0 + 12.0 * math.log2(freq / 440.0)
    nearest = int(round(midi))
    return midi, nearest


def name_of(midi):
    return NAMES[midi % 12] + str(midi // 12 - 1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("source")
    p.add_argument("out")
    p.add_argument("--song", required=True)
    p.add_argument("--track", required=True)
    p.add_argument("--style", default="natural")
    p.add_argument("--strength", type=float, default=0.85)
    p.add_argument("--report", required=True)
    p.add_argument("--f0", default="")
    p.add_argument("--guide-track", default="")
    p.add_argument("--region", nargs=2, type=float, default=None)
    a = p.parse_args()

    bpm = 120.0
    try:
        with open(a.song, encoding="utf-8") as f:
            bpm = float(json.load(f).get("bpm", 120.0)) or 120.0
    except (OSError, ValueError, AttributeError):
        pass

    samples, rate = read_mono(a.source)
    frame = int(rate * FRAME_SECONDS)
    beats_per_second = bpm / 60.0
    notes = []
    for k in range(min(MAX_FRAMES, len(samples) // max(1, frame))):
        beat0 = k * FRAME_SECONDS * beats_per_second
        if a.region and not (a.region[0] <= beat0 < a.region[1]):
            continue
        f0 = frame_pitch(samples[k * frame:(k + 1) * frame], rate)
        if f0 is None:
            continue
        midi, nearest = note_of(f0)
        notes.append({"beat0": round(beat0, 3), "midi": midi, "nearest": nearest})

    strength = max(0.0, min(1.0, a.strength))
    offsets = sorted((n["midi"] - n["nearest"]) * 100.0 for n in notes)
    median = offsets[len(offsets) // 2] if offsets else 0.0
    shift_cents = -median * strength
    reason = "guide" if a.guide_track else "nearest"
    report_notes = []
    for n in notes:
        report_notes.append({
            "beat0": n["beat0"],
            "sung": name_of(int(round(n["midi"]))),
            "target_name": name_of(n["nearest"]),
            "cents_moved": round(shift_cents, 1),
            "reason": reason,
        })

    out_dir = os.path.dirname(os.path.abspath(a.out))
    with tempfile.NamedTemporaryFile(suffix=".wav", dir=out_dir, delete=False) as tmp:
        tmp_wav = tmp.name
    try:
        cmd = ["rubberband", "-q", "-p", "%.6f" % (shift_cents / 100.0), a.source, tmp_wav]
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            fail("rubberband failed: " + done.stdout.decode(errors="replace")[-300:])
        os.replace(tmp_wav, a.out)
    finally:
        if os.path.exists(tmp_wav):
            os.remove(tmp_wav)

    corrected = sum(1 for n in notes if abs(shift_cents) >= 1.0)
    report = {
        "stats": {
            "resynth_pct": 100 if corrected else 0,
            "median_abs_cents_off": round(abs(median), 1),
            "events": len(notes),
            "corrected": corrected,
        },
        "notes": report_notes,
    }
    tmp_report = a.report + ".tmp"
    with open(tmp_report, "w", encoding="utf-8") as f:
        json.dump(report, f)
    os.replace(tmp_report, a.report)
    print("retune: %s %s %+.1fc over %d notes -> %s" % (a.track, a.style, shift_cents, len(notes), a.out))


if __name__ == "__main__":
    main()
