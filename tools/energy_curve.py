#!/usr/bin/env python3
"""Energy curve: one number per bar of a song, 0..1, for the ruler's energy
row.

    energy_curve.py SONG [--wav FILE]

SONG is the name of a song in songs/ under the project root, or a path to a
song file. The song is rendered with k4, or, with --wav, FILE is taken as its
render (the window passes the render its hearing strip already made, so that
opening a song renders it once); each bar of the song (its bar lines
placed in seconds through the song's metre and tempo maps) gets

    energy = 0.7 * loudness + 0.3 * onsets

where loudness maps the bar's RMS level from -50 dBFS (0) to -6 dBFS (1) and
onsets is the number of onsets in the bar per quarter note over four (a
sixteenth-note pulse reads 1), both limited to 0..1. Onsets are the peaks of
the positive spectral flux over a median threshold. Prints one line
"ENERGY_JSON " + {"curve": [...], "bars": N}; on failure an error line on
stderr and exit status 1.
"""

import json
import os
import shutil
import sys
import tempfile

import tool_common as common

FRAME = 1024
HOP = 512
QUIET_DB, LOUD_DB = -50.0, -6.0


def onset_times(mono, rate):
    """Seconds of the onsets of a mono signal."""
    import numpy as np
    if mono.shape[0] < FRAME:
        return np.zeros(0)
    count = 1 + (mono.shape[0] - FRAME) // HOP
    index = np.arange(FRAME)[None, :] + HOP * np.arange(count)[:, None]
    frames = mono[index] * np.hanning(FRAME)[None, :]
    spectrum = np.log1p(100.0 * np.abs(np.fft.rfft(frames, axis=1)))
    flux = np.maximum(spectrum[1:] - spectrum[:-1], 0.0).sum(axis=1)
    flux = np.concatenate([[0.0], flux])
    if flux.max() <= 1e-9:
        return np.zeros(0)
    # A peak over the local median by a share of the song's strongest flux,
    # and at least 50 ms after the previous onset.
    window = 8
    padded = np.pad(flux, window, mode="edge")
    local = np.array([np.median(padded[i:i + 2 * window + 1]) for i in range(flux.shape[0])])
    threshold = local + 0.1 * flux.max()
    times, last = [], -1.0
    for i in range(1, flux.shape[0] - 1):
        if flux[i] > threshold[i] and flux[i] >= flux[i - 1] and flux[i] > flux[i + 1]:
            t = (i * HOP + FRAME / 2) / rate
            if t - last >= 0.05:
                times.append(t)
                last = t
    return np.array(times)


def curve_of(song, wav):
    import numpy as np
    rate, frames = common.read_wav(wav)
    mono = frames.mean(axis=1)
    onsets = onset_times(mono, rate)
    time = common.SongTime(song)
    bars = common.song_length_bars(song, time)
    curve = []
    for bar in range(bars):
        t0, t1 = time.bars_to_seconds(bar), time.bars_to_seconds(bar + 1)
        a, b = int(round(t0 * rate)), int(round(t1 * rate))
        piece = mono[a:b]
        rms = float(np.sqrt(np.mean(piece * piece))) if piece.size else 0.0
        level = 20.0 * np.log10(rms) if rms > 1e-9 else -120.0
        loudness = min(1.0, max(0.0, (level - QUIET_DB) / (LOUD_DB - QUIET_DB)))
        quarters = time.bars_to_quarters(bar + 1) - time.bars_to_quarters(bar)
        hits = int(np.count_nonzero((onsets >= t0) & (onsets < t1)))
        density = min(1.0, hits / max(quarters, 1e-9) / 4.0)
        curve.append(round(0.7 * loudness + 0.3 * density, 4))
    return curve


def main(argv):
    if len(argv) == 4 and argv[2] == "--wav":
        rendered = argv[3]
    elif len(argv) == 2:
        rendered = None
    else:
        print("usage: energy_curve.py SONG [--wav FILE]", file=sys.stderr)
        return 2
    folder = None
    try:
        common.need_modules("numpy")
        path = common.song_file(argv[1])
        song = common.read_song(path)
        if rendered is not None:
            if not os.path.isfile(rendered):
                raise common.ToolError("no such render: " + rendered)
            wav = rendered
        else:
            folder = tempfile.mkdtemp(prefix="vexa_energy_")
            wav = os.path.join(folder, "energy.wav")
            common.render(path, wav)
        curve = curve_of(song, wav)
    except common.ToolError as error:
        print("[energy_curve] ERROR: " + str(error), file=sys.stderr)
        return 1
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    print("ENERGY_JSON " + json.dumps({"curve": curve, "bars": len(curve)}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
