"""What the tool tests share: the tools folder, running a tool as the window
does (its own process, arguments only), fixture songs and WAV files written
into a temporary folder."""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(SOURCE, "tools")


def run_tool(script, *args, timeout=600):
    """(exit status, standard output, standard error) of tools/<script>."""
    done = subprocess.run([sys.executable, os.path.join(TOOLS, script)] + [str(a) for a in args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def last_json(text):
    """The JSON object of the last line of a tool's output that holds one."""
    for line in reversed(text.strip().splitlines()):
        line = line.strip()
        if line.startswith("{"):
            return json.loads(line)
    raise AssertionError("no JSON object in: " + text[-400:])


def prefixed_json(text, prefix):
    lines = [l for l in text.splitlines() if l.startswith(prefix)]
    if not lines:
        raise AssertionError("no %r line in: %s" % (prefix, text[-400:]))
    return json.loads(lines[-1][len(prefix):])


def write_sine_wav(path, seconds, amplitude, frequency=1000.0, rate=48000, channels=2):
    """A sine of the given peak amplitude in 24-bit PCM."""
    import numpy as np
    t = np.arange(int(seconds * rate)) / rate
    wave = amplitude * np.sin(2 * math.pi * frequency * t)
    ints = np.clip(np.round(wave * 8388607.0), -8388608, 8388607).astype("<i4")
    frames = np.repeat(ints[:, None], channels, axis=1).reshape(-1)
    raw = frames.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + (36 + len(raw)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little"))
        f.write((1).to_bytes(2, "little") + channels.to_bytes(2, "little") + rate.to_bytes(4, "little"))
        f.write((rate * channels * 3).to_bytes(4, "little") + (channels * 3).to_bytes(2, "little"))
        f.write((24).to_bytes(2, "little") + b"data" + len(raw).to_bytes(4, "little") + raw)
    return path


class FolderCase(unittest.TestCase):
    """A test with a temporary folder of its own."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="vexa_tooltest_")
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_song(self, name, song):
        path = self.path(name)
        with open(path, "w") as f:
            json.dump(song, f)
        return path


def main():
    unittest.main(verbosity=2)


def find_k4():
    named = os.environ.get("VEXADAW_K4")
    if named:
        return named
    return os.path.join(SOURCE, "app", "build", "k4_artefacts", "Release", "k4")


def k4_render(song_path, wav):
    done = subprocess.run([find_k4(), "render", song_path, wav], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=600)
    if done.returncode != 0:
        raise AssertionError("k4 render failed: " + done.stderr.decode("utf-8", "replace")[-400:])
    return wav


def ffmpeg_r128(wav):
    """Integrated loudness, loudness range and true peak from ffmpeg's own
    summary, read here without the tools' code: {"lufs", "lra",
    "true_peak"} with one decimal."""
    import re
    done = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-nostdin", "-i", wav, "-af", "ebur128=peak=true",
                           "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    text = done.stderr.decode("utf-8", "replace")
    summary = text[text.rfind("Summary:"):]
    lufs = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = re.search(r"True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1)
    lra = float(re.search(r"LRA:\s+(-?[\d.]+) LU", summary).group(1))
    return {"lufs": lufs, "lra": lra, "true_peak": float(peak) if peak != "-inf" else -120.0}


def sine_song(gain_db=0.0, bars=4, **extra):
    """A song whose one track is the built-in 440 Hz test tone at 0.2."""
    song = {"bpm": 120, "lengthBars": bars,
            "tracks": [{"name": "Tone", "source": {"kind": "faust", "id": "test_sine"}, "gainDb": gain_db,
                        "notes": [{"start": 0, "len": 4 * bars, "pitch": 69, "vel": 0.8}]}]}
    song.update(extra)
    return song


def sections_song(quiet_db=-15.0, loud_db=-8.5, bars=12, bpm=150):
    """Pads with a loud middle third (a second pad and a bass) between two
    quiet ones, over soft hats: a loudness range of about 13 LU."""
    soft, pad, bass, hat = [], [], [], []
    chords = [(57, 60, 64), (53, 57, 60), (55, 59, 62), (52, 55, 59)]
    for bar in range(bars):
        loud = bars // 3 <= bar < 2 * bars // 3
        for p in chords[bar % 4]:
            (pad if loud else soft).append({"start": bar * 4, "len": 4, "pitch": p, "vel": 0.8})
        if loud:
            bass.append({"start": bar * 4, "len": 4, "pitch": 33 + (bar % 4) * 2, "vel": 0.9})
        for e in range(8):
            hat.append({"start": bar * 4 + e * 0.5, "len": 0.1, "pitch": 42, "vel": 0.6})

    def track(name, voice, notes, gain):
        return {"name": name, "source": {"kind": "faust", "id": voice}, "gainDb": gain, "notes": notes}
    return {"bpm": bpm, "lengthBars": bars,
            "tracks": [track("Soft pad", "pad_evolve", soft, quiet_db), track("Pad", "pad_evolve", pad, loud_db),
                       track("Bass", "bass_warm", bass, loud_db), track("Hat", "hat", hat, quiet_db - 12)]}


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
