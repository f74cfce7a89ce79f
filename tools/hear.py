#!/usr/bin/env python3
"""Listens to an audio file and prints how it sounds, for the hearing strip.

    hear.py FILE [--json] [--bpm BPM]

Reads a WAV file (8, 16, 24 or 32-bit PCM or 32/64-bit float, any channel
count, WAVE_FORMAT_EXTENSIBLE included), mixes it to mono and prints one
JSON object:

    grid    rows of band strengths 0..9, the lowest band first; each row has
            one value per time column (at most 128 columns)
    onsets  one onset strength 0..9 per column (a rise in energy)
    dur_s   the length in seconds
    bpm     the tempo given with --bpm, else an estimate from the onsets
            (0 when none is clear)

Without --json a short text summary is printed instead. Exit status: 0, 1
when the file cannot be read. Python standard library only; the bands are
measured with Goertzel filters on frames of the signal.
"""

import array
import json
import math
import operator
import struct
import sys

BANDS_HZ = [60, 120, 250, 500, 1000, 2000, 4000, 8000]
MAX_COLUMNS = 128
FRAME = 1024


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            if len(body) < 16:
                raise ValueError("short fmt chunk")
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body, 0)
            if tag == 0xFFFE and len(body) >= 26:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if channels < 1 or rate < 1:
        raise ValueError("bad format")
    width = bits // 8
    usable = len(samples) - len(samples) % (width * channels) if width else 0
    samples = samples[:usable]
    if tag == 1 and bits == 16:
        values, scale = array.array("h", samples), 32768.0
    elif tag == 1 and bits == 24:
        wide = bytearray(len(samples) // 3 * 4)
        wide[1::4], wide[2::4], wide[3::4] = samples[0::3], samples[1::3], samples[2::3]
        values, scale = array.array("i", bytes(wide)), 2147483648.0
    elif tag == 1 and bits == 32:
        values, scale = array.array("i", samples), 2147483648.0
    elif tag == 1 and bits == 8:
        values, scale = array.array("b", bytes((b - 128) & 0xFF for b in samples)), 128.0
    elif tag == 3 and bits == 32:
        values, scale = array.array("f", samples), 1.0
    elif tag == 3 and bits == 64:
        values, scale = array.array("d", samples), 1.0
    else:
        raise ValueError("unsupported sample format %d/%d bits" % (tag, bits))
    if sys.byteorder != "little":
        values.byteswap()
    return Signal(values, channels, scale, rate)


class Signal:
    """Interleaved samples, mixed to mono only where a frame is read."""

    def __init__(self, values, channels, scale, rate):
        self.values, self.channels, self.scale, self.rate = values, channels, scale, rate
        self.frames = len(values) // channels

    def block_energies(self, block):
        """Mean square of the first channel in consecutive blocks of frames."""
        first = self.values[0::self.channels]
        out = []
        for start in range(0, len(first) - block + 1, block):
            chunk = first[start:start + block]
            out.append(sum(map(operator.mul, chunk, chunk)) / (block * self.scale * self.scale))
        return out

    def mono(self, start, count):
        ch = self.channels
        end = min(self.frames, start + count)
        if end <= start:
            return []
        parts = [self.values[start * ch + c:end * ch:ch] for c in range(ch)]
        k = 1.0 / (self.scale * ch)
        return [sum(v) * k for v in zip(*parts)] if ch > 1 else [v * k for v in parts[0]]


def goertzel_power(frame, coeff):
    s1 = s2 = 0.0
    for x in frame:
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def analyse(signal, bpm):
    rate = signal.rate
    duration = signal.frames / float(rate)
    columns = max(1, min(MAX_COLUMNS, int(duration * 8) or 1))
    hop = signal.frames / float(columns)
    bands = [hz for hz in BANDS_HZ if hz < rate / 2]
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / (FRAME - 1)) for i in range(FRAME)]
    coeffs = [2 * math.cos(2 * math.pi * hz / rate) for hz in bands]

    energy_db = [[-120.0] * columns for _ in bands]
    loudness = []
    for c in range(columns):
        start = int(c * hop + hop / 2 - FRAME / 2)
        start = max(0, min(start, max(0, signal.frames - FRAME)))
        chunk = signal.mono(start, FRAME)
        frame = [x * w for x, w in zip(chunk, window)]
        total = 0.0
        for b, coeff in enumerate(coeffs):
            power = max(goertzel_power(frame, coeff), 0.0) / (FRAME * FRAME)
            energy_db[b][c] = 10 * math.log10(power + 1e-12)
            total += power
        loudness.append(10 * math.log10(total + 1e-12))

    top = max((max(row) for row in energy_db), default=-120.0)
    floor = top - 60.0
    grid = [[max(0, min(9, int(round(9 * (v - floor) / 60.0)))) if top > -100 else 0 for v in row]
            for row in energy_db]

    flux = [0.0] + [max(0.0, loudness[i] - loudness[i - 1]) for i in range(1, columns)]
    peak = max(flux) if flux else 0.0
    onsets = [int(round(9 * f / peak)) if peak > 0 else 0 for f in flux]

    if not bpm:
        # The columns are too coarse for a beat: the tempo comes from an
        # envelope of 1024-frame blocks (about 43 a second at 44.1 kHz).
        envelope = [10 * math.log10(e + 1e-12) for e in signal.block_energies(1024)]
        fine = [0.0] + [max(0.0, envelope[i] - envelope[i - 1]) for i in range(1, len(envelope))]
        bpm = estimate_bpm(fine, rate / 1024.0)
    return {"grid": grid, "onsets": onsets, "dur_s": round(duration, 3), "bpm": round(bpm, 2)}


def estimate_bpm(flux, columns_per_second):
    """The tempo (70..180 BPM) whose beat period best lines the onsets up;
    0 when the onsets show none clearly or the columns are too coarse."""
    if columns_per_second < 4 or len(flux) < 16 or max(flux) <= 0:
        return 0.0
    mean = sum(flux) / len(flux)
    centred = [f - mean for f in flux]
    norm = sum(x * x for x in centred)
    if norm <= 0:
        return 0.0
    def score(lag):
        return sum(centred[i] * centred[i + lag] for i in range(len(centred) - lag)) / norm

    best, best_lag = 0.0, 0
    for lag in range(2, len(flux) // 2):
        bpm = 60.0 * columns_per_second / lag
        if bpm < 70 or bpm > 180:
            continue
        value = score(lag)
        if value > best:
            best, best_lag = value, lag
    if best <= 0.3 or not best_lag:
        return 0.0
    # A parabola through the peak and its neighbours places it between lags.
    before, after = score(best_lag - 1), score(best_lag + 1)
    bend = before - 2 * best + after
    shift = 0.5 * (before - after) / bend if bend < 0 else 0.0
    return 60.0 * columns_per_second / (best_lag + max(-0.5, min(0.5, shift)))


def main(argv):
    args = argv[1:]
    as_json = "--json" in args
    bpm = 0.0
    if "--bpm" in args:
        i = args.index("--bpm")
        try:
            bpm = float(args[i + 1])
        except (IndexError, ValueError):
            print("hear.py: --bpm needs a number", file=sys.stderr)
            return 1
        del args[i:i + 2]
    files = [a for a in args if not a.startswith("--")]
    if len(files) != 1:
        print("usage: hear.py FILE [--json] [--bpm BPM]", file=sys.stderr)
        return 1
    try:
        signal = read_wav(files[0])
    except (OSError, ValueError, struct.error) as error:
        print("hear.py: cannot read %s: %s" % (files[0], error), file=sys.stderr)
        return 1
    result = analyse(signal, bpm if bpm > 0 and math.isfinite(bpm) else 0.0)
    if as_json:
        print(json.dumps(result, separators=(",", ":")))
    else:
        print("%.2f s, %d bands x %d columns, bpm %s" % (result["dur_s"], len(result["grid"]),
                                                        len(result["onsets"]), result["bpm"] or "?"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
