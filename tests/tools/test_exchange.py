#!/usr/bin/env python3
"""Songs that leave for other programs keep their timing. One song with a
tempo ramp into a 6/8 -> 4/4 change, a ramp across a 4/4 -> 7/8 change, a
metre change mid-song and a tempo jump is exported to MIDI, DAWproject and
REAPER's .rpp, and each file is read back by a reader that knows only its
format (mido for MIDI; for DAWproject and .rpp the small readers below,
written from the formats' descriptions): every note's onset in seconds must
be within 1 ms of where k4's render of the song plays it. A triplet and
swing song exported to MIDI lands on the nearest tick and, imported again,
swings as before."""

import math
import os
import unittest
import xml.etree.ElementTree as ET
import zipfile

import mido

import toolrig
from toolrig import FolderCase, run_tool

# ---- the song ----------------------------------------------------------------------------

# Bars: 0-2 6/8 (3 quarters each), 3-4 4/4, 5-6 3/4, 7 4/4, 8-10 7/8.
# Tempo (the song counts the metre's denominator): 120 eighths (60 quarters)
# held to bar 1, a ramp 160 -> 100 eighths (80 -> 50 quarters) to bar 3 where
# 4/4 starts and 100 quarters play; a jump to 70 at bar 6; a ramp from 70 at
# bar 7 to 140 at bar 9 across the 7/8 change at bar 8.
RAMP_SONG_METRE = [{"bar": 0, "num": 6, "den": 8}, {"bar": 3, "num": 4, "den": 4},
                   {"bar": 5, "num": 3, "den": 4}, {"bar": 7, "num": 4, "den": 4},
                   {"bar": 8, "num": 7, "den": 8}]
RAMP_SONG_TEMPO = [{"bar": 1, "bpm": 160, "curve": 0}, {"bar": 3, "bpm": 100},
                   {"bar": 6, "bpm": 70, "curve": 1}, {"bar": 7, "bpm": 70, "curve": 0},
                   {"bar": 9, "bpm": 140}]
# Quarter notes where each bar starts.
BAR_QUARTERS = [0, 3, 6, 9, 13, 17, 20, 23, 27, 30.5, 34, 37.5]


def ramp_song():
    """The song, its notes each a short click of the clave, on every
    quarter note and some off the beat, one track per note so that each
    onset is heard alone."""
    starts = [q * 0.5 for q in range(0, 74)]  # every eighth to bar 11
    starts = [s for s in starts if s == int(s) or int(s) % 3 == 1]
    return {"bpm": 120, "lengthBars": 11, "meterMap": RAMP_SONG_METRE, "tempoMap": RAMP_SONG_TEMPO,
            "tracks": [{"name": "Tick", "source": {"kind": "faust", "id": "clave"},
                        "notes": [{"start": s, "len": 0.1, "pitch": 81, "vel": 0.8} for s in starts]}]}


def heard_onsets(wav, count):
    """The first sample of each sounding stretch of a render, in seconds."""
    import numpy as np
    import wave
    with wave.open(wav, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width == 3:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3)
        x = (b[:, 0].astype(np.int32) | (b[:, 1].astype(np.int32) << 8) | (b[:, 2].astype(np.int32) << 16))
        x = np.where(x >= 1 << 23, x - (1 << 24), x) / float(1 << 23)
    elif width == 2:
        x = np.frombuffer(raw, dtype="<i2") / 32768.0
    else:
        x = np.frombuffer(raw, dtype="<i4") / 2147483648.0
    x = np.abs(x.reshape(-1, channels)).max(axis=1)
    loud = np.flatnonzero(x > 1e-3)
    starts = loud[np.concatenate(([True], np.diff(loud) > rate * 0.02))]
    if len(starts) != count:
        raise AssertionError("heard %d onsets, the song has %d notes" % (len(starts), count))
    return [s / float(rate) for s in starts]


# ---- tempo maps as the formats describe them ---------------------------------------

class TempoLine:
    """A tempo map of points (beat in quarter notes, quarter notes per
    minute, linear to the next point or held). Two points at one beat make a
    step: the first ends what leads there, the second goes on."""

    def __init__(self, points):
        self.points = sorted(points, key=lambda p: p[0])  # stable: a step keeps its order

    def seconds(self, beat):
        total, pts = 0.0, self.points
        for i, (b0, t0, linear) in enumerate(pts):
            if beat <= b0:
                break
            b1, t1 = (pts[i + 1][0], pts[i + 1][1]) if i + 1 < len(pts) else (math.inf, t0)
            end = min(beat, b1)
            if end <= b0:
                continue
            if linear and b1 < math.inf and t1 != t0:
                k = (t1 - t0) / (b1 - b0)  # quarter notes per minute per quarter note
                total += 60.0 / k * math.log((t0 + k * (end - b0)) / t0)
            else:
                total += 60.0 * (end - b0) / t0
        return total


def dawproject_onsets(path):
    """Note onsets in seconds of a DAWproject file: the arrangement's clips
    (time in the arrangement's unit, content in beats from playStart), the
    tempo from the transport and the arrangement's tempo automation (points
    in beats, "linear" interpolates to the next point, "hold" keeps)."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("project.xml"))
    start_bpm = float(root.find("Transport/Tempo").get("value"))
    arrangement = root.find("Arrangement")
    points = [(0.0, start_bpm, False)]
    automation = arrangement.find("TempoAutomation")
    if automation is not None:
        for p in automation.findall("RealPoint"):
            points.append((float(p.get("time")), float(p.get("value")), p.get("interpolation") == "linear"))
        if points[1][0] == 0.0:
            points.pop(0)
    tempo = TempoLine(points)
    assert arrangement.find("Lanes").get("timeUnit") == "beats"
    onsets = []
    for clip in arrangement.iter("Clip"):
        notes = clip.find("Notes")
        if notes is None:
            continue
        at, play_start = float(clip.get("time")), float(clip.get("playStart", 0))
        play_stop = float(clip.get("playStop", clip.get("duration")))
        for n in notes.findall("Note"):
            t = float(n.get("time"))
            if play_start <= t < play_stop:
                onsets.append(tempo.seconds(at + t - play_start))
    return sorted(onsets)


def rpp_onsets(path):
    """Note onsets in seconds of a REAPER project: TEMPO (bpm in quarter
    notes, numerator, denominator), the tempo envelope's PT lines (time in
    seconds, bpm, shape 0 linear and 1 square), and each MIDI item placed at
    POSITION seconds whose source counts HASDATA's ticks per quarter note in
    E lines (delta ticks, status, data)."""
    with open(path, encoding="utf-8") as f:
        lines = [l.strip().split() for l in f]
    bpm = next(float(l[1]) for l in lines if l and l[0] == "TEMPO")
    envelope = []
    stack = []
    items = []
    for l in lines:
        if not l:
            continue
        if l[0].startswith("<"):
            stack.append(l[0][1:])
            if l[0] == "<ITEM":
                items.append({"position": 0.0, "events": [], "ppq": 960})
            continue
        if l[0] == ">":
            stack.pop()
            continue
        if stack and stack[-1] == "TEMPOENVEX" and l[0] == "PT":
            envelope.append((float(l[1]), float(l[2]), int(l[3]) == 0 if len(l) > 3 else False))
        elif stack and stack[-1] == "ITEM" and l[0] == "POSITION":
            items[-1]["position"] = float(l[1])
        elif stack and stack[-1] == "SOURCE" and l[0] == "HASDATA":
            items[-1]["ppq"] = int(l[2])
        elif stack and stack[-1] == "SOURCE" and l[0] in ("E", "e"):
            items[-1]["events"].append((int(l[1]), int(l[2], 16), int(l[4], 16) if len(l) > 4 else 0))
    # The envelope places its points in seconds; a linear stretch changes the
    # tempo in a straight line over the beats it covers, which makes its
    # length in beats span * (t1 - t0) / (60 ln(t1 / t0)).
    if not envelope or envelope[0][0] > 0:
        envelope.insert(0, (0.0, bpm, False))
    points, beat = [], 0.0
    for i, (s, t, linear) in enumerate(envelope):
        if i > 0:
            s0, t0, lin0 = envelope[i - 1]
            span = s - s0
            beat += span * (t - t0) / (60.0 * math.log(t / t0)) if lin0 and t != t0 else span * t0 / 60.0
        points.append((beat, t, linear))
    tempo = TempoLine(points)

    def beat_at(seconds):
        lo, hi = 0.0, 1000.0
        for _ in range(100):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if tempo.seconds(mid) < seconds else (lo, mid)
        return lo

    onsets = []
    for item in items:
        first, tick = beat_at(item["position"]), 0
        for delta, status, vel in item["events"]:
            tick += delta
            if status & 0xF0 == 0x90 and vel > 0:
                onsets.append(tempo.seconds(first + tick / float(item["ppq"])))
    return sorted(onsets)


def midi_onsets(path):
    """Note onsets in seconds of a MIDI file, as mido plays it."""
    now, out = 0.0, []
    for m in mido.MidiFile(path):
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            out.append(now)
    return sorted(out)


class TempoAcrossFormats(FolderCase):
    def test_every_format_plays_the_notes_when_the_song_does(self):
        song = ramp_song()
        path = self.write_song("ramp.json", song)
        count = len(song["tracks"][0]["notes"])
        heard = heard_onsets(toolrig.k4_render(path, self.path("ramp.wav")), count)
        # The fixture itself: the ramp into 4/4 ends at 50 quarters a minute
        # and bar 3 starts where the song's own arithmetic puts it.
        ramp = 60.0 / ((50 - 80) / 6.0) * math.log(50 / 80.0)
        self.assertAlmostEqual(heard[song["tracks"][0]["notes"].index(
            next(n for n in song["tracks"][0]["notes"] if n["start"] == 9))], 3.0 + ramp, delta=0.001)

        outputs = {}
        code, _, err = run_tool("midi_bridge.py", "export", path, self.path("ramp.mid"))
        self.assertEqual(code, 0, err)
        outputs["MIDI"] = midi_onsets(self.path("ramp.mid"))
        code, out, _ = run_tool("dawproject_export.py", path, self.path("ramp.dawproject"))
        self.assertEqual(code, 0, out)
        outputs["DAWproject"] = dawproject_onsets(self.path("ramp.dawproject"))
        code, out, _ = run_tool("reaper_bridge.py", "export", path, self.path("ramp.rpp"))
        self.assertEqual(code, 0, out)
        outputs["REAPER"] = rpp_onsets(self.path("ramp.rpp"))
        for name, onsets in outputs.items():
            self.assertEqual(len(onsets), count, name)
            worst = max(abs(a - b) for a, b in zip(onsets, heard))
            self.assertLess(worst, 0.001, "%s: a note moves by %.4f s" % (name, worst))

    def test_imports_play_the_exported_tempo_again(self):
        """Each export imported again keeps every bar line and note where
        the song had them, in seconds."""
        import sys
        sys.path.insert(0, toolrig.TOOLS)
        import project_files as pf
        song = ramp_song()
        path = self.write_song("ramp.json", song)
        clock = pf.SongClock(song)
        for tool, ext, args in (("dawproject_export.py", "dawproject", ()), ("reaper_bridge.py", "rpp", ("export",))):
            out = self.path("ramp." + ext)
            code, text, _ = run_tool(tool, *(args + (path, out)))
            self.assertEqual(code, 0, text)
            back = self.path("back_%s.json" % ext)
            importer = ("dawproject_import.py",) if ext == "dawproject" else ("reaper_bridge.py", "import")
            code, text, _ = run_tool(*(importer + (out, back)))
            self.assertEqual(code, 0, text)
            again = pf.SongClock(toolrig.load_json(back))
            for bar, q in enumerate(BAR_QUARTERS):
                self.assertAlmostEqual(again.bars_to_quarters(bar), q, delta=1e-6, msg="%s bar %d" % (ext, bar))
                self.assertAlmostEqual(again.quarters_to_seconds(q), clock.quarters_to_seconds(q), delta=0.001,
                                       msg="%s bar %d" % (ext, bar))
            notes = toolrig.load_json(back)["tracks"][0]["notes"]
            self.assertEqual([round(n["start"], 6) for n in notes],
                             [n["start"] for n in song["tracks"][0]["notes"]], ext)


def plain_song(folder):
    """Eight bars with notes to bar 5 only, a tempo change in the last bar,
    a 3/4 stretch, and an audio clip with fades in and out."""
    import wave
    wav = os.path.join(folder, "pad.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8000 * 4)
    notes = [{"start": s, "len": l, "pitch": p, "vel": v} for s, l, p, v in
             ((0, 1, 60, 0.8), (1.5, 0.5, 64, 0.5), (2, 2, 67, 1.0), (8, 1 / 3.0, 72, 0.7), (15, 1, 48, 0.4))]
    return {"bpm": 110, "lengthBars": 8, "meterMap": [{"bar": 0, "num": 4, "den": 4}, {"bar": 2, "num": 3, "den": 4},
                                                      {"bar": 4, "num": 4, "den": 4}],
            "tempoMap": [{"bar": 7, "bpm": 90}],
            "tracks": [{"name": "Keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": notes},
                       {"name": "Pad", "source": {"kind": "audio"},
                        "audioClips": [{"file": wav, "startBeat": 4, "lengthBeats": 6, "fadeInBeats": 1.5,
                                        "fadeOutBeats": 0.75}]}]}


def clock(song):
    import sys
    sys.path.insert(0, toolrig.TOOLS)
    import tool_common
    return tool_common.SongTime(song)


class RoundTrips(FolderCase):
    def test_each_format_keeps_every_note_fade_and_bar(self):
        song = plain_song(self.folder)
        path = self.write_song("plain.json", song)
        want_notes = [(n["start"], round(n["len"], 6), n["pitch"]) for n in song["tracks"][0]["notes"]]
        for ext, export, imp in (("dawproject", ("dawproject_export.py",), ("dawproject_import.py",)),
                                 ("rpp", ("reaper_bridge.py", "export"), ("reaper_bridge.py", "import")),
                                 ("mid", ("midi_bridge.py", "export"), ("midi_bridge.py", "import"))):
            with self.subTest(ext):
                out, back = self.path("plain." + ext), self.path("back_%s.json" % ext)
                code, text, err = run_tool(*(export + (path, out)))
                self.assertEqual(code, 0, text + err)
                code, text, err = run_tool(*(imp + (out, back)))
                self.assertEqual(code, 0, text + err)
                got = toolrig.load_json(back)
                self.assertEqual(got["lengthBars"], 8, "the empty bars at the end stay")
                # Every bar line where it was, in seconds (points that repeat
                # the tempo in force change nothing).
                for b in range(9):
                    self.assertAlmostEqual(clock(got).bars_to_seconds(b), clock(song).bars_to_seconds(b),
                                           delta=1e-4, msg="bar %d" % b)
                self.assertEqual([(p["bar"], round(p["bpm"], 2)) for p in got["tempoMap"]
                                  if abs(p["bpm"] - song["bpm"]) > 0.01], [(7, 90)])
                self.assertEqual([(m["bar"], m["num"], m["den"]) for m in got["meterMap"]],
                                 [(0, 4, 4), (2, 3, 4), (4, 4, 4)])
                keys = next(t for t in got["tracks"] if t["name"] == "Keys")
                self.assertEqual([(n["start"], round(n["len"], 6), n["pitch"]) for n in keys["notes"]], want_notes)
                if ext == "dawproject":
                    pad = next(t for t in got["tracks"] if t["name"] == "Pad")
                    clip = pad["audioClips"][0]
                    self.assertEqual((clip["startBeat"], clip["lengthBeats"], clip.get("fadeInBeats"),
                                      clip.get("fadeOutBeats")), (4, 6, 1.5, 0.75))
                    self.assertTrue(os.path.isfile(clip["file"]))


class TickPrecision(FolderCase):
    def test_triplets_and_swing_land_on_the_nearest_tick(self):
        """Eighth and sixteenth triplets and swung sixteenths (starts that
        are not whole ticks in binary) at 480 ticks a quarter note, read
        back by mido: each on and off is the nearest tick, never the one
        below; imported again, the song keeps its swing."""
        starts = [b + k / 3.0 for b in range(4) for k in range(3)] + \
                 [4 + k / 6.0 for k in range(12)] + [6 + k * 0.25 + (0.08 if k % 2 else 0) for k in range(8)] + \
                 [0.1, 0.7, 2.3, 5.9]
        notes = [{"start": s, "len": 1 / 3.0, "pitch": 60 + i % 12, "vel": 0.7} for i, s in enumerate(starts)]
        song = {"bpm": 96, "lengthBars": 2, "swing": {"grid": "16th", "amount": 0.62},
                "tracks": [{"name": "Keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": notes}]}
        path = self.write_song("triplets.json", song)
        code, _, err = run_tool("midi_bridge.py", "export", path, self.path("triplets.mid"))
        self.assertEqual(code, 0, err)
        midi = mido.MidiFile(self.path("triplets.mid"))
        tpq = midi.ticks_per_beat
        got = []
        for track in midi.tracks:
            now, open_ = 0, {}
            for m in track:
                now += m.time
                if m.type == "note_on" and m.velocity > 0:
                    open_.setdefault(m.note, []).append(now)
                elif m.type in ("note_on", "note_off"):
                    got.append((open_[m.note].pop(0), now, m.note))
        expected = sorted((round(n["start"] * tpq), round((n["start"] + n["len"]) * tpq), n["pitch"]) for n in notes)
        truncated = sorted((int(n["start"] * tpq), int((n["start"] + n["len"]) * tpq), n["pitch"]) for n in notes)
        self.assertNotEqual(expected, truncated, "the fixture has starts that truncation moves")
        self.assertEqual(sorted(got), expected)

        # Imported again, the song swings as it did and every note is where
        # it was, within half a tick.
        os.mkdir(self.path("back"))
        code, _, err = run_tool("midi_bridge.py", "import", self.path("triplets.mid"), self.path("back/triplets.json"))
        self.assertEqual(code, 0, err)
        back = toolrig.load_json(self.path("back/triplets.json"))
        self.assertEqual(back.get("swing"), song["swing"])
        back_notes = sorted((n["start"], n["pitch"]) for t in back["tracks"] for n in t["notes"])
        want = sorted((n["start"], n["pitch"]) for n in notes)
        self.assertEqual([p for _, p in back_notes], [p for _, p in want])
        for (a, _), (b, _) in zip(back_notes, want):
            self.assertLessEqual(abs(a - b), 0.5 / tpq + 1e-9)


if __name__ == "__main__":
    toolrig.main()
