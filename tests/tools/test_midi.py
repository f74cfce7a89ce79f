#!/usr/bin/env python3
"""The MIDI bridge: an exported song read back by mido (notes, channels,
programs, tempo and metre maps at the ticks the song format puts them), a
round trip through import that keeps notes, tempo changes and metre
changes, files of other programs, and bad files."""

import json
import math
import os
import struct
import unittest

import mido

import toolrig
from toolrig import FolderCase, run_tool

TPQ = 480


def fixture_song():
    # Bars: 4/4 (4 quarters), 4/4, 3/4, 3/4, 6/8 (3), 6/8, 4/4, 4/4.
    return {
        "bpm": 120, "lengthBars": 8, "key": "D minor",
        "meterMap": [{"bar": 0, "num": 4, "den": 4}, {"bar": 2, "num": 3, "den": 4},
                     {"bar": 4, "num": 6, "den": 8}, {"bar": 6, "num": 4, "den": 4}],
        # 90 quarter notes a minute from bar 1; 150 eighths (75 quarters) in
        # 6/8 from bar 4; 100 quarters from bar 6.
        "tempoMap": [{"bar": 1, "bpm": 90}, {"bar": 4, "bpm": 150}, {"bar": 6, "bpm": 100}],
        "sections": [{"name": "A", "startBar": 0}, {"name": "B", "startBar": 4}],
        "tracks": [
            {"name": "Piano", "source": {"kind": "faust", "id": "jazz_piano"}, "gainDb": -3, "pan": 0.25,
             "notes": [{"start": 0, "len": 2, "pitch": 62, "vel": 0.7}, {"start": 0, "len": 2, "pitch": 65, "vel": 0.7},
                       {"start": 11.5, "len": 0.5, "pitch": 69, "vel": 0.5}, {"start": 27, "len": 1, "pitch": 74}]},
            {"name": "Bass", "source": {"kind": "faust", "id": "bass_warm"},
             "notes": [{"start": b, "len": 0.75, "pitch": 38, "vel": 0.9} for b in range(0, 28, 2)]},
            {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
             "notes": [{"start": b, "len": 0.25, "pitch": 36, "vel": 1.0} for b in range(28)]},
            {"name": "Snare", "source": {"kind": "faust", "id": "snare"},
             "notes": [{"start": 1.0, "pitch": 38}, {"start": 1.0, "pitch": 38, "len": 0.5}]},
            {"name": "Vocal take", "source": {"kind": "audio"},
             "audioClips": [{"file": "songs/media/v.wav", "startBeat": 0, "lengthBeats": 8}]},
        ],
    }


def midi_notes(track):
    """(channel, pitch, on tick, off tick, velocity) of a mido track."""
    now, open_, out = 0, {}, []
    for m in track:
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            open_.setdefault((m.channel, m.note), []).append((now, m.velocity))
        elif m.type in ("note_off", "note_on"):
            on, vel = open_[(m.channel, m.note)].pop(0)
            out.append((m.channel, m.note, on, now, vel))
    return sorted(out)


def metas(track, kind):
    now, out = 0, []
    for m in track:
        now += m.time
        if m.type == kind:
            out.append((now, m))
    return out


def track_named(midi, name):
    for t in midi.tracks:
        if any(m.type == "track_name" and m.name == name for m in t):
            return t
    raise AssertionError("no track " + name)


class MidiExport(FolderCase):
    def export(self, song, name="song"):
        path = self.write_song(name + ".json", song)
        out = self.path(name + ".mid")
        code, _, err = run_tool("midi_bridge.py", "export", path, out)
        self.assertEqual(code, 0, err)
        return mido.MidiFile(out)

    def test_mido_reads_the_songs_notes_on_their_channels(self):
        song = fixture_song()
        midi = self.export(song)
        self.assertEqual(midi.type, 1)
        self.assertEqual(midi.ticks_per_beat, TPQ)
        self.assertEqual(len(midi.tracks), 1 + 4, "a conductor and one track per song track with a voice")
        channels = {}
        for track in song["tracks"][:4]:
            t = track_named(midi, track["name"])
            got = midi_notes(t)
            expected = sorted((got[0][0], n["pitch"], round(n["start"] * TPQ),
                               round((n["start"] + n.get("len", 0.25)) * TPQ), round(n.get("vel", 0.8) * 127))
                              for n in track["notes"])
            self.assertEqual(got, expected, track["name"])
            channels[track["name"]] = got[0][0]
            programs = [m.program for m in t if m.type == "program_change"]
            if track["name"] in ("Kick", "Snare"):
                self.assertEqual(got[0][0], 9, "drums play on channel 10")
                self.assertEqual(programs, [])
            else:
                self.assertEqual(len(programs), 1)
        self.assertNotEqual(channels["Piano"], channels["Bass"])
        self.assertNotIn(9, (channels["Piano"], channels["Bass"]))
        # General MIDI: pianos are programs 1-8, basses 33-40.
        self.assertIn([m.program for m in track_named(midi, "Piano") if m.type == "program_change"][0], range(0, 8))
        self.assertIn([m.program for m in track_named(midi, "Bass") if m.type == "program_change"][0], range(32, 40))

    def test_tempo_and_metre_maps_land_on_their_ticks(self):
        midi = self.export(fixture_song())
        conductor = midi.tracks[0]
        signatures = [(t, m.numerator, m.denominator) for t, m in metas(conductor, "time_signature")]
        # Bar lines: 0, 4, 8, 11, 14, 17, 20, 24 quarter notes.
        self.assertEqual(signatures, [(0, 4, 4), (8 * TPQ, 3, 4), (14 * TPQ, 6, 8), (20 * TPQ, 4, 4)])
        tempos = [(t, m.tempo) for t, m in metas(conductor, "set_tempo")]
        self.assertEqual(tempos, [(0, 500000), (4 * TPQ, 666667), (14 * TPQ, 800000), (20 * TPQ, 600000)])
        self.assertEqual([(t, m.text) for t, m in metas(conductor, "marker")], [(0, "A"), (14 * TPQ, "B")])
        self.assertEqual([m.key for _, m in metas(conductor, "key_signature")], ["Dm"])

    def test_a_tempo_ramp_plays_as_long_as_the_song(self):
        # A straight ramp in beats from 100 to 140 over bars 1-2 lasts
        # 60 / k * ln(140 / 100) seconds, k = 40 / 8 bpm per beat.
        song = {"bpm": 100, "lengthBars": 4, "tempoMap": [{"bar": 1, "bpm": 100, "curve": 0},
                                                          {"bar": 3, "bpm": 140}],
                "tracks": [{"name": "Keys", "source": {"kind": "faust", "id": "rhodes"},
                            "notes": [{"start": b, "len": 1, "pitch": 60} for b in range(16)]}]}
        midi = self.export(song)
        ramp = 60.0 / 5.0 * math.log(1.4)
        expected = 4 * 0.6 + ramp + 4 * 60.0 / 140
        tempo, seconds, now = 500000, 0.0, 0
        events = metas(midi.tracks[0], "set_tempo")
        for tick, m in events + [(16 * TPQ, None)]:
            seconds += mido.tick2second(tick - now, TPQ, tempo)
            now = tick
            tempo = m.tempo if m else tempo
        self.assertAlmostEqual(seconds, expected, delta=0.002)
        self.assertGreater(len(events), 3, "the ramp is stepped")


class MidiRoundTrip(FolderCase):
    def round_trip(self, song):
        source = self.write_song("a.json", song)
        os.mkdir(self.path("b"))
        mid, back = self.path("a.mid"), self.path("b/a.json")
        self.assertEqual(run_tool("midi_bridge.py", "export", source, mid)[0], 0)
        code, _, err = run_tool("midi_bridge.py", "import", mid, back)
        self.assertEqual(code, 0, err)
        return toolrig.load_json(back), mid, back

    def test_notes_tempo_and_metre_changes_survive(self):
        song = fixture_song()
        back, mid, path = self.round_trip(song)
        self.assertEqual(back["bpm"], 120)
        self.assertEqual(back["meterMap"], song["meterMap"])
        self.assertEqual([(p["bar"], p["bpm"]) for p in back["tempoMap"]],
                         [(p["bar"], p["bpm"]) for p in song["tempoMap"]])
        self.assertEqual(back["lengthBars"], 8)
        self.assertEqual(back["key"], "D minor")
        self.assertEqual([(s["name"], s["startBar"]) for s in back["sections"]], [("A", 0), ("B", 4)])
        self.assertEqual([t["name"] for t in back["tracks"]], ["Piano", "Bass", "Kick", "Snare"])
        for a, b in zip(song["tracks"], back["tracks"]):
            self.assertEqual(b["source"], a["source"])  # restored, not guessed
            key = lambda n: (n["start"], n.get("len", 0.25), n["pitch"])
            self.assertEqual(sorted(map(key, b["notes"])), sorted(map(key, a["notes"])), a["name"])
            for x, y in zip(sorted(a["notes"], key=key), sorted(b["notes"], key=key)):
                self.assertAlmostEqual(x.get("vel", 0.8), y["vel"], delta=0.5 / 127)
        self.assertEqual(back["tracks"][0]["gainDb"], -3)
        self.assertEqual(back["tracks"][0]["pan"], 0.25)
        # Exported again, the file is the same, byte for byte.
        again = self.path("b/a.mid")
        self.assertEqual(run_tool("midi_bridge.py", "export", path, again)[0], 0)
        self.assertEqual(toolrig.read_bytes(mid), toolrig.read_bytes(again))

    def test_another_programs_file_becomes_playable_tracks(self):
        midi = mido.MidiFile(type=0, ticks_per_beat=96)
        t = mido.MidiTrack()
        midi.tracks.append(t)
        t += [mido.MetaMessage("set_tempo", tempo=600000), mido.MetaMessage("time_signature", numerator=3,
                                                                              denominator=4),
              mido.Message("program_change", channel=0, program=33)]
        events = []
        for beat in range(6):
            events += [(beat * 96, mido.Message("note_on", channel=9, note=[36, 38, 42][beat % 3], velocity=100)),
                       (beat * 96 + 24, mido.Message("note_off", channel=9, note=[36, 38, 42][beat % 3]))]
        events += [(0, mido.Message("note_on", channel=0, note=40, velocity=127)),
                   (192, mido.Message("note_on", channel=0, note=40, velocity=0)),
                   (288, mido.Message("note_on", channel=0, note=43, velocity=64))]  # never released
        now = 0
        for tick, m in sorted(events, key=lambda e: e[0]):
            t.append(m.copy(time=tick - now))
            now = tick
        path = self.path("band.mid")
        midi.save(path)
        out = self.path("band.json")
        code, _, err = run_tool("midi_bridge.py", "import", path, out)
        self.assertEqual(code, 0, err)
        song = toolrig.load_json(out)
        self.assertEqual(song["bpm"], 100)
        self.assertEqual(song["meterMap"], [{"bar": 0, "num": 3, "den": 4}])
        self.assertEqual(song["lengthBars"], 2)
        names = {t["name"]: t for t in song["tracks"]}
        self.assertEqual(sorted(names), ["Bass", "Hat", "Kick", "Snare"])
        self.assertEqual([n["start"] for n in names["Kick"]["notes"]], [0, 3])
        self.assertIn("bass", names["Bass"]["source"]["id"])
        bass = names["Bass"]["notes"]
        self.assertEqual([(n["start"], n["len"], n["pitch"]) for n in bass], [(0, 2, 40), (3, 1, 43)])
        self.assertEqual(bass[0]["vel"], 1.0)

    def test_a_file_past_the_notes_limit_is_refused_in_one_line(self):
        """100,001 notes (800 kB): more than the import takes, refused with
        the limit named before the whole file is held as messages."""
        note = bytes((0x90, 60, 90)) + b"\x3c" + bytes((0x80, 60, 0)) + b"\x3c"
        body = b"\x00" + note * 100001 + b"\x00\xff\x2f\x00"
        with open(self.path("dense.mid"), "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)
        code, _, err = run_tool("midi_bridge.py", "import", self.path("dense.mid"), self.path("out.json"))
        self.assertEqual(code, 1)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertIn("holds more than 100000 notes", err)
        self.assertFalse(os.path.exists(self.path("out.json")))

    def test_bad_files_are_refused_in_one_line_and_nothing_is_written(self):
        with open(self.path("text.mid"), "w") as f:
            f.write("not a midi file at all")
        with open(self.path("type2.mid"), "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 2, 1, 96) + b"MTrk" + struct.pack(">I", 4) + b"\x00\xff\x2f\x00")
        with open(self.path("smpte.mid"), "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 0xE728) + b"MTrk" + struct.pack(">I", 4) +
                    b"\x00\xff\x2f\x00")
        os.mkfifo(self.path("fifo.mid"))
        for name in ("text.mid", "type2.mid", "smpte.mid", "fifo.mid", "missing.mid"):
            with self.subTest(name):
                code, _, err = run_tool("midi_bridge.py", "import", self.path(name), self.path("out.json"))
                self.assertEqual(code, 1)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertFalse(os.path.exists(self.path("out.json")))
        # An existing song is never written over.
        good = self.write_song("g.json", fixture_song())
        self.assertEqual(run_tool("midi_bridge.py", "export", good, self.path("g.mid"))[0], 0)
        taken = self.write_song("taken.json", {"tracks": []})
        code, _, err = run_tool("midi_bridge.py", "import", self.path("g.mid"), taken)
        self.assertEqual(code, 1)
        self.assertEqual(toolrig.load_json(taken), {"tracks": []})
        code, _, err = run_tool("midi_bridge.py", "export", self.path("nope.json"), self.path("n.mid"))
        self.assertEqual(code, 1)
        self.assertFalse(os.path.exists(self.path("n.mid")))
        self.assertEqual(run_tool("midi_bridge.py", "frobnicate", "a", "b")[0], 2)


if __name__ == "__main__":
    toolrig.main()
