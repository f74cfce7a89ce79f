#!/usr/bin/env python3
"""The chord vote on voiced progressions: each row is written as a musician
would voice it (close and open voicings, inversions, broken chords, passing
notes in a melody, a drum track on top) and must give the chords written."""

import unittest

import toolrig
from toolrig import FolderCase, run_tool, prefixed_json

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    """"C4" is 60, "Eb3" is 51."""
    letter, rest = name[0], name[1:]
    alter = rest.count("#") - rest.count("b")
    return 12 * (int(rest.strip("#b")) + 1) + NOTE[letter] + alter


def block(names, start, length, vel=0.7):
    return [{"start": start, "len": length, "pitch": pitch(n), "vel": vel} for n in names]


def broken(names, start, step, vel=0.7):
    return [{"start": start + i * step, "len": step, "pitch": pitch(n), "vel": vel} for i, n in enumerate(names)]


def song_of(bars, key="C", beats=4, meter=None, drums=True):
    """bars: one (bass note or None, upper voicing, melody notes) per bar."""
    bass, keys, lead = [], [], []
    for i, (low, upper, melody) in enumerate(bars):
        at = i * beats
        if low:
            bass += block([low], at, beats, 0.8)
        keys += upper(at) if callable(upper) else block(upper, at, beats)
        for k, n in enumerate(melody):
            lead += block([n], at + k * 0.5, 0.5, 0.6)
    tracks = [{"name": "Bass", "source": {"kind": "faust", "id": "bass_warm"}, "notes": bass},
              {"name": "Keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": keys},
              {"name": "Lead", "source": {"kind": "faust", "id": "supersaw"}, "notes": lead}]
    if drums:
        # A loud snare (D2) on every beat: drums never vote.
        hits = [{"start": float(b), "len": 0.5, "pitch": 38, "vel": 1.0} for b in range(len(bars) * beats)]
        tracks.append({"name": "Snare", "source": {"kind": "faust", "id": "snare"}, "notes": hits})
    song = {"bpm": 110, "key": key, "lengthBars": len(bars), "tracks": tracks}
    if meter:
        song["meterMap"] = meter
    return song


PROGRESSIONS = [
    ("pop in close voicing", "C", [
        ("C2", ["E4", "G4", "C5"], []), ("A1", ["E4", "A4", "C5"], []),
        ("F2", ["F4", "A4", "C5"], []), ("G2", ["D4", "G4", "B4"], [])],
     ["C", "Am", "F", "G"]),
    ("inversions over a walking bass", "C", [
        ("E2", ["G3", "C4", "E4"], []), ("A2", ["F3", "A3", "C4"], []),
        ("B1", ["G3", "B3", "D4"], []), ("C2", ["G3", "C4", "E4"], [])],
     ["C/E", "F/A", "G/B", "C"]),
    ("sevenths", "C", [
        ("D2", ["F3", "A3", "C4"], []), ("G2", ["F3", "B3", "D4"], []),
        ("C2", ["E3", "G3", "B3"], []), ("A1", ["C#4", "E4", "G4"], [])],
     ["Dm7", "G7", "Cmaj7", "A7"]),
    ("suspensions and a diminished chord", "C", [
        ("C2", ["F3", "G3", "C4"], []), ("G2", ["A3", "D4", "G4"], []),
        ("B1", ["D4", "F4", "B4"], []), ("B1", ["D4", "F4", "A4"], [])],
     ["Csus4", "Gsus2", "Bdim", "Bm7b5"]),
    ("a flat key names flats", "Eb", [
        ("Eb2", ["G3", "Bb3", "Eb4"], []), ("C2", ["G3", "C4", "Eb4"], []),
        ("Ab1", ["Ab3", "C4", "Eb4"], []), ("Bb1", ["F3", "Bb3", "D4"], [])],
     ["Eb", "Cm", "Ab", "Bb"]),
    ("a melody with passing notes", "A minor", [
        ("A1", ["A3", "C4", "E4"], ["A4", "B4", "C5", "D5", "E5", "D5", "C5", "B4"]),
        ("D2", ["A3", "D4", "F4"], ["F4", "G4", "A4", "B4", "A4", "G4", "F4", "E4"]),
        ("E2", ["G#3", "B3", "E4"], ["E4", "F#4", "G#4", "A4", "B4", "A4", "G#4", "F#4"]),
        ("A1", ["A3", "C4", "E4"], ["A4", "G4", "F4", "E4", "D4", "C4", "B3", "A3"])],
     ["Am", "Dm", "E", "Am"]),
    ("a lone note and intervals are no chord", "C", [
        ("C3", [], []), ("C3", ["E3"], []), ("D3", ["A3", "D4"], []), ("C2", ["E3", "G3"], [])],
     ["N.C.", "N.C.", "N.C.", "C"]),
    ("broken chords without a bass", "C", [
        (None, lambda at: broken(["C3", "G3", "E4", "G3"] * 2, at, 0.5), []),
        (None, lambda at: broken(["F3", "C4", "A4", "C4"] * 2, at, 0.5), []),
        (None, lambda at: broken(["A2", "E3", "C4", "E3"] * 2, at, 0.5), []),
        (None, lambda at: broken(["G2", "D3", "B3", "D3"] * 2, at, 0.5), [])],
     ["C", "F", "Am", "G"]),
]


class ChordVote(FolderCase):
    def vote(self, song, *flags):
        code, out, err = run_tool("chordvote.py", self.write_song("s.json", song), *flags)
        self.assertEqual(code, 0, err)
        return prefixed_json(out, "CHORDS_JSON ")["chords"]

    def test_voiced_progressions_give_the_written_chords(self):
        for title, key, bars, written in PROGRESSIONS:
            with self.subTest(title):
                chords = self.vote(song_of(bars, key), "--all")
                self.assertEqual([c["chord"] for c in chords], written)
                self.assertEqual([c["bar"] for c in chords], list(range(1, len(written) + 1)))

    def test_bars_follow_the_metre_map(self):
        # Two bars of 3/4, then 6/8 (three quarter notes a bar as well), then
        # 2/4: each chord fills exactly its bar.
        bars = [("C2", ["E4", "G4", "C5"], []), ("F2", ["F4", "A4", "C5"], []),
                ("G2", ["D4", "G4", "B4"], []), ("C2", ["E4", "G4", "C5"], [])]
        song = song_of(bars, beats=3, meter=[{"bar": 0, "num": 3, "den": 4}, {"bar": 2, "num": 6, "den": 8}],
                       drums=False)
        self.assertEqual([(c["bar"], c["chord"]) for c in self.vote(song, "--all")],
                         [(1, "C"), (2, "F"), (3, "G"), (4, "C")])
        two_four = song_of([("A1", ["E4", "A4", "C5"], []), ("D2", ["D4", "F4", "A4"], [])], beats=2,
                           meter=[{"bar": 0, "num": 2, "den": 4}], drums=False)
        self.assertEqual([c["chord"] for c in self.vote(two_four, "--all")], ["Am", "Dm"])

    def test_without_all_only_changes_are_listed_and_empty_bars_have_none(self):
        bars = [("C2", ["E4", "G4", "C5"], []), ("C2", ["E4", "G4", "C5"], []), ("G2", ["D4", "G4", "B4"], [])]
        song = song_of(bars, drums=False)
        song["lengthBars"] = 5
        self.assertEqual([(c["bar"], c["chord"]) for c in self.vote(song)], [(1, "C"), (3, "G")])
        self.assertEqual(len(self.vote(song, "--all")), 3)
        muted = song_of(bars, drums=False)
        for t in muted["tracks"]:
            t["muted"] = True
        self.assertEqual(self.vote(muted, "--all"), [])

    def test_a_song_that_cannot_be_read_is_an_error_line(self):
        with open(self.path("bad.json"), "w") as f:
            f.write("[1, 2")
        for song in (self.path("bad.json"), self.path("none.json")):
            code, out, err = run_tool("chordvote.py", song, "--all")
            self.assertEqual(code, 1)
            self.assertNotIn("CHORDS_JSON", out)
            self.assertEqual(len(err.strip().splitlines()), 1, err)


if __name__ == "__main__":
    toolrig.main()
