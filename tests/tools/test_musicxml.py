#!/usr/bin/env python3
"""The MusicXML export and import: the export parses as partwise MusicXML
3.1 whose measures add up, carries the score page's own notation (counted
against k4's probe of the program's score model), spells pitches as the key
asks and writes drums as the page does; a re-import gives the same notes and
measures, the .mxl form included; and hostile files are refused."""

import io
import json
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

import toolrig
from toolrig import FolderCase, run_tool

DIV = 24


def n(start, length, pitch, vel=0.8):
    return {"start": start, "len": length, "pitch": pitch, "vel": vel}


def clean_song():
    """Notes the score writes as they are: on the grid, lengths that fill
    their beats or halves, a tie over a bar line, triplets, chords, two
    voices, drums, a metre and a tempo change."""
    piano = [n(0, 1, 60), n(0, 1, 64), n(0, 1, 67), n(1, 1, 62), n(2, 2, 64),     # bar 1 (4/4)
             n(4, 1 / 3, 72), n(4 + 1 / 3, 1 / 3, 74), n(4 + 2 / 3, 1 / 3, 76), n(5, 1, 77), n(6, 2, 79),
             n(8, 1, 65), n(10, 2, 67),                                           # bar 3 (3/4), tied over
             n(12, 1, 65), n(13, 1, 64),                                          # into bar 4 (3/4)
             n(14, 1.5, 64), n(15.5, 1.5, 62)]                                    # bar 5 (6/8)
    low = [n(0, 4, 36), n(4, 4, 43), n(8, 3, 41), n(11, 3, 36), n(14, 3, 43)]
    return {
        "bpm": 96, "key": "G", "lengthBars": 5,
        "meterMap": [{"bar": 0, "num": 4, "den": 4}, {"bar": 2, "num": 3, "den": 4}, {"bar": 4, "num": 6, "den": 8}],
        "tempoMap": [{"bar": 2, "bpm": 120}],
        "tracks": [
            {"name": "Piano", "source": {"kind": "faust", "id": "jazz_piano"}, "notes": piano},
            {"name": "Cello", "source": {"kind": "faust", "id": "strings_disco"}, "notes": low},
            {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
             "notes": [n(b, 0.25, 36) for b in (0, 2, 4, 6, 8, 10)]},
            {"name": "Hats", "source": {"kind": "faust", "id": "hat"},
             "notes": [n(b / 2, 0.25, 42, 0.6) for b in range(16)]},
        ],
    }


def probe(song_path):
    done = subprocess.run([toolrig.find_k4(), "score-probe", song_path], capture_output=True, text=True, timeout=120)
    line = [l for l in done.stdout.splitlines() if l.startswith("SCORE_JSON ")]
    return json.loads(line[0][len("SCORE_JSON "):])


def xml_counts(root):
    """What k4's probe counts, counted in the MusicXML document."""
    c = {"elements": 0, "rests": 0, "ties": 0, "beams": 0, "accidentals": 0, "triplets": 0, "artics": 0}
    for note in root.iter("note"):
        c["accidentals"] += note.find("accidental") is not None
        if note.find("chord") is not None:
            continue
        c["elements"] += 1
        c["rests"] += note.find("rest") is not None
        c["ties"] += any(t.get("type") == "start" for t in note.findall("tie"))
        c["beams"] += any(b.text == "begin" for b in note.findall("beam"))
        c["triplets"] += note.find("time-modification") is not None
        c["artics"] += note.find("notations/articulations") is not None
    c["notes"] = c["elements"] - c["rests"]
    return c


class MusicXmlExport(FolderCase):
    def export(self, song, name="s", ext=".musicxml"):
        path = self.write_song(name + ".json", song)
        out = self.path(name + ext)
        code, _, err = run_tool("musicxml_export.py", path, out)
        self.assertEqual(code, 0, err)
        return out

    def test_the_document_is_partwise_and_every_measure_adds_up(self):
        song = clean_song()
        root = ET.parse(self.export(song)).getroot()
        self.assertEqual(root.tag, "score-partwise")
        self.assertEqual(root.get("version"), "3.1")
        names = [p.findtext("part-name") for p in root.findall("part-list/score-part")]
        self.assertEqual(names, ["Piano", "Cello", "DRUMS"])
        lengths = [4, 4, 3, 3, 3]  # quarter notes per bar: 4/4, 4/4, 3/4, 3/4, 6/8
        for part in root.findall("part"):
            measures = part.findall("measure")
            self.assertEqual([m.get("number") for m in measures], ["1", "2", "3", "4", "5"])
            for m, length in zip(measures, lengths):
                # Each voice fills its share of the bar: voice 1 all of it.
                totals = {}
                for note in m.findall("note"):
                    if note.find("chord") is None:
                        v = note.findtext("voice")
                        totals[v] = totals.get(v, 0) + int(note.findtext("duration"))
                self.assertEqual(totals.get("1"), length * DIV, (part.get("id"), m.get("number")))
        first = root.find("part/measure")
        self.assertEqual(first.findtext("attributes/key/fifths"), "1")
        self.assertEqual(first.findtext("direction/sound/../direction-type/metronome/per-minute"), "96")
        self.assertEqual(root.find("part/measure[3]/direction/sound").get("tempo"), "120")
        self.assertEqual([t.findtext("beats") + "/" + t.findtext("beat-type") for t in root.iter("time")][:3],
                         ["4/4", "3/4", "6/8"])

    def test_the_notation_is_the_score_pages_own(self):
        demo = toolrig.load_json(os.path.join(toolrig.SOURCE, "songs", "demo_track.json"))
        swung = clean_song()
        swung["tracks"][0]["notes"] += [n(8.1, 0.3, 61), n(8.4, 0.3, 63), n(8.75, 0.2, 66)]  # off the grid
        fixtures = {"demo": demo, "clean": swung}
        for name in ("full_band", "legacy_odd_meter", "loop_crate"):
            fixtures[name] = toolrig.load_json(os.path.join(toolrig.SOURCE, "tests", "data", "songs", name + ".json"))
        sys.path.insert(0, toolrig.TOOLS)
        import musicxml_export
        for name, song in fixtures.items():
            with self.subTest(name):
                out = self.export(song, name)
                expected = probe(self.path(name + ".json"))
                # The page's engraving (the export itself keeps played
                # lengths, see MusicXmlRoundTrip).
                root = ET.fromstring(musicxml_export.score_document(song, name, played=False))
                got = xml_counts(root)
                self.assertEqual(got, {k: expected[k] for k in got}, name)
                parts = root.findall("part")
                self.assertEqual([p.findtext("part-name") for p in root.findall("part-list/score-part")],
                                 [s["name"] for s in expected["staves"]])
                self.assertEqual([len(p.findall("measure")) for p in parts],
                                 [s["measures"] for s in expected["staves"]])
                clefs = [p.findtext("measure/attributes/clef/sign") for p in parts]
                self.assertEqual(clefs, [{"treble": "G", "bass": "F", "perc": "percussion"}[s["clef"]]
                                         for s in expected["staves"]])
                self.assertEqual(int(root.findtext("part/measure/attributes/key/fifths")), expected["fifths"])

    def test_pitches_are_spelled_in_the_key(self):
        # (key, MIDI pitch, written step, alter, octave, fifths of the key)
        rows = [("F", 70, "B", -1, 4, -1), ("E", 68, "G", 1, 4, 4), ("C minor", 63, "E", -1, 4, -3),
                ("Eb", 61, "D", -1, 4, -3), ("A", 61, "C", 1, 4, 3), ("C", 66, "F", 1, 4, 0),
                ("Bbm", 66, "G", -1, 4, -5), ("C", 59, "B", 0, 3, 0), ("F#", 65, "E", 1, 4, 6),
                ("F", 66, "G", -1, 4, -1)]  # a flat second in a flat major key
        for key, pitch, step, alter, octave, fifths in rows:
            with self.subTest(key=key, pitch=pitch):
                song = {"key": key, "lengthBars": 1, "tracks": [
                    {"name": "Flute", "source": {"kind": "faust", "id": "flute_lead"}, "notes": [n(0, 4, pitch)]}]}
                root = ET.parse(self.export(song)).getroot()
                note = root.find("part/measure/note")
                self.assertEqual(note.findtext("pitch/step"), step)
                self.assertEqual(int(note.findtext("pitch/alter") or 0), alter)
                self.assertEqual(int(note.findtext("pitch/octave")), octave)
                self.assertEqual(int(root.findtext("part/measure/attributes/key/fifths")), fifths)

    def test_accidentals_hold_for_the_bar(self):
        # C major: C#4 C#4 C4 in bar 1 (sharp, nothing, natural), C#4 in bar 2 (sharp again).
        song = {"key": "C", "lengthBars": 2, "tracks": [{"name": "Flute", "source": {"kind": "faust",
                "id": "flute_lead"}, "notes": [n(0, 1, 61), n(1, 1, 61), n(2, 2, 60), n(4, 4, 61)]}]}
        root = ET.parse(self.export(song)).getroot()
        marks = [note.findtext("accidental") for note in root.iter("note") if note.find("rest") is None]
        self.assertEqual(marks, ["sharp", None, "natural", "sharp"])

    def test_drums_are_one_percussion_part_of_named_instruments(self):
        root = ET.parse(self.export(clean_song())).getroot()
        entry = root.findall("part-list/score-part")[-1]
        instruments = {i.get("id"): i.findtext("instrument-name") for i in entry.findall("score-instrument")}
        keys = {m.get("id"): int(m.findtext("midi-unpitched")) for m in entry.findall("midi-instrument")}
        self.assertEqual(sorted((instruments[i], keys[i]) for i in instruments), [("Hats", 43), ("Kick", 37)])
        part = root.findall("part")[-1]
        self.assertEqual(part.findtext("measure/attributes/clef/sign"), "percussion")
        for note in part.iter("note"):
            if note.find("rest") is not None:
                continue
            name = instruments[note.find("instrument").get("id")]
            display = note.findtext("unpitched/display-step") + note.findtext("unpitched/display-octave")
            if name == "Kick":  # the kick sits low, in the lower voice
                self.assertEqual((display, note.findtext("voice"), note.findtext("notehead")), ("F4", "2", None))
            else:  # hats above the staff with a cross
                self.assertEqual((display, note.findtext("voice"), note.findtext("notehead")), ("G5", "1", "x"))


class MusicXmlRoundTrip(FolderCase):
    def round_trip(self, song, ext):
        source = self.write_song("a.json", song)
        score = self.path("a" + ext)
        self.assertEqual(run_tool("musicxml_export.py", source, score)[0], 0)
        back = self.path("back" + ext + ".json")
        code, _, err = run_tool("musicxml_import.py", score, back)
        self.assertEqual(code, 0, err)
        return toolrig.load_json(back), score

    def test_a_reimport_gives_the_same_notes_and_measures(self):
        song = clean_song()
        for ext in (".musicxml", ".mxl"):
            with self.subTest(ext):
                back, score = self.round_trip(song, ext)
                if ext == ".mxl":
                    with zipfile.ZipFile(score) as archive:
                        self.assertIn("META-INF/container.xml", archive.namelist())
                self.assertEqual(back["lengthBars"], 5)
                self.assertEqual(back["meterMap"], song["meterMap"])
                self.assertEqual(back["bpm"], 96)
                self.assertEqual([(p["bar"], p["bpm"]) for p in back["tempoMap"]], [(2, 120)])
                self.assertEqual(back["key"], "G")
                by_name = {t["name"]: t for t in back["tracks"]}
                self.assertEqual(sorted(by_name), ["Cello", "Hats", "Kick", "Piano"])
                for track in song["tracks"]:
                    got = sorted((round(x["start"], 4), round(x["len"], 4), x["pitch"])
                                 for x in by_name[track["name"]]["notes"])
                    want = sorted((round(x["start"], 4), round(x["len"], 4), x["pitch"]) for x in track["notes"])
                    self.assertEqual(got, want, track["name"])
                hats = by_name["Hats"]["notes"]
                self.assertAlmostEqual(hats[0]["vel"], 0.6, delta=0.01)
                self.assertEqual(by_name["Kick"]["source"]["id"], "kick_808")

    def test_short_notes_come_back_as_long_as_they_were_played(self):
        """Eighths in 6/8 and a short note in 4/4: the score for other
        programs writes them with rests after them, not engraved on to the
        next beat as staccato longer notes."""
        keys = [n(q * 0.5, 0.5, 60 + q % 5) for q in range(12)] + [n(6, 0.25, 67), n(7, 0.5, 69)]
        song = {"bpm": 100, "lengthBars": 3, "meterMap": [{"bar": 0, "num": 6, "den": 8},
                                                         {"bar": 2, "num": 4, "den": 4}],
                "tracks": [{"name": "Keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": keys}]}
        back, score = self.round_trip(song, ".musicxml")
        got = [(round(x["start"], 4), round(x["len"], 4), x["pitch"]) for x in back["tracks"][0]["notes"]]
        self.assertEqual(got, [(x["start"], x["len"], x["pitch"]) for x in keys])
        self.assertEqual(len(ET.parse(score).getroot().findall(".//staccato")), 0)

    def test_the_demo_song_comes_back_with_its_notes_where_the_score_put_them(self):
        demo = toolrig.load_json(os.path.join(toolrig.SOURCE, "songs", "demo_track.json"))
        back, _ = self.round_trip(demo, ".musicxml")
        self.assertEqual(back["lengthBars"], 16)
        originals = {t["name"]: t for t in demo["tracks"]}
        for track in back["tracks"]:
            want = sorted((x["start"], x["pitch"]) for x in originals[track["name"]]["notes"])
            self.assertEqual(sorted((x["start"], x["pitch"]) for x in track["notes"]), want, track["name"])


def note_xml(step, octave, duration, kind, alter=0, extra=""):
    alter_xml = "<alter>%d</alter>" % alter if alter else ""
    return ("<note><pitch><step>%s</step>%s<octave>%d</octave></pitch><duration>%d</duration>%s<type>%s</type></note>"
            % (step, alter_xml, octave, duration, extra, kind))


def rest_xml(duration):
    return "<note><rest/><duration>%d</duration></note>" % duration


TIE_START = '<tie type="start"/><notations><tied type="start"/></notations>'
TIE_STOP = '<tie type="stop"/><notations><tied type="stop"/></notations>'
TRIPLET = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>"


def transposing_score():
    """A B-flat clarinet (written a tone above what sounds) in G, a tenor
    sax (a ninth above) and a piano in F, in 4/4 after a one-beat pickup
    (implicit="yes"); the clarinet has eighth triplets and a half note tied
    over a bar line. Six divisions a quarter note."""
    attributes = ('<attributes><divisions>6</divisions><key><fifths>%d</fifths></key><time><beats>4</beats>'
                  '<beat-type>4</beat-type></time>%s</attributes>')
    clarinet = '<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>'
    tenor = '<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change></transpose>'
    parts = {
        "P1": [attributes % (1, clarinet) + '<sound tempo="90"/>' + note_xml("E", 5, 6, "quarter"),
               note_xml("G", 4, 2, "eighth", extra=TRIPLET) + note_xml("A", 4, 2, "eighth", extra=TRIPLET) +
               note_xml("B", 4, 2, "eighth", extra=TRIPLET) + note_xml("C", 5, 12, "half") +
               note_xml("D", 5, 6, "quarter", extra=TIE_START),
               note_xml("D", 5, 6, "quarter", extra=TIE_STOP) + rest_xml(18)],
        "P2": [attributes % (1, tenor) + note_xml("D", 5, 6, "quarter"),
               note_xml("F", 5, 24, "whole", alter=1), rest_xml(24)],
        "P3": [attributes % (-1, "") + rest_xml(6), note_xml("C", 4, 24, "whole"), note_xml("F", 4, 24, "whole")],
    }
    names = {"P1": "Clarinet in Bb", "P2": "Tenor Sax", "P3": "Piano"}
    text = ['<?xml version="1.0" encoding="UTF-8"?><score-partwise version="3.1"><part-list>']
    text += ['<score-part id="%s"><part-name>%s</part-name></score-part>' % (p, names[p]) for p in parts]
    text.append("</part-list>")
    for p, measures in parts.items():
        text.append('<part id="%s">' % p)
        for i, body in enumerate(measures):
            text.append('<measure number="%d"%s>%s</measure>' % (i, ' implicit="yes"' if i == 0 else "", body))
        text.append("</part>")
    text.append("</score-partwise>")
    return "".join(text).encode("utf-8")


class MusicXmlImport(FolderCase):
    def test_transposing_parts_sound_where_written_and_a_pickup_is_one_beat(self):
        path = self.path("winds.musicxml")
        with open(path, "wb") as f:
            f.write(transposing_score())
        code, _, err = run_tool("musicxml_import.py", path, self.path("winds.json"))
        self.assertEqual(code, 0, err)
        song = toolrig.load_json(self.path("winds.json"))
        notes = {t["name"]: [(round(x["start"], 4), round(x["len"], 4), x["pitch"]) for x in t["notes"]]
                 for t in song["tracks"]}
        third = round(1 / 3, 4)
        # Written E5, triplet G4 A4 B4, C5, D5 tied: a tone lower, the
        # measure after the pickup starting on the second quarter note.
        self.assertEqual(notes["Clarinet in Bb"], [(0, 1, 74), (1, third, 65), (round(4 / 3, 4), third, 67),
                                                   (round(5 / 3, 4), third, 69), (2, 2, 70), (4, 2, 72)])
        self.assertEqual(notes["Tenor Sax"], [(0, 1, 60), (1, 4, 64)])
        self.assertEqual(notes["Piano"], [(1, 4, 60), (5, 4, 65)])
        self.assertEqual(song["meterMap"], [{"bar": 0, "num": 1, "den": 4}, {"bar": 1, "num": 4, "den": 4}])
        self.assertEqual(song["lengthBars"], 3)
        self.assertEqual(song["key"], "F", "the key as it sounds")
        self.assertEqual(song["bpm"], 90)

    def test_the_key_of_a_score_of_transposing_parts_is_the_sounding_one(self):
        score = transposing_score()
        # Only the clarinet and the sax: written in G, sounding in F.
        score = re.sub(rb'<score-part id="P3">.*?</score-part>', b"", score)
        score = re.sub(rb'<part id="P3">.*?</part>', b"", score)
        path = self.path("winds.musicxml")
        with open(path, "wb") as f:
            f.write(score)
        code, _, err = run_tool("musicxml_import.py", path, self.path("winds.json"))
        self.assertEqual(code, 0, err)
        self.assertEqual(toolrig.load_json(self.path("winds.json"))["key"], "F")


BILLION_LAUGHS = b"""<?xml version="1.0"?>
<!DOCTYPE score-partwise [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>&b;</part-name></score-part></part-list>
<part id="P1"><measure number="1"><note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>
</measure></part></score-partwise>"""
OUTSIDE_ENTITY = b"""<?xml version="1.0"?>
<!DOCTYPE score-partwise [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>&x;</part-name></score-part></part-list>
<part id="P1"><measure number="1"/></part></score-partwise>"""
TIMEWISE = b"""<?xml version="1.0"?><score-timewise version="3.1"><part-list/></score-timewise>"""


class HostileScores(FolderCase):
    def refused(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        code, out, err = run_tool("musicxml_import.py", path, self.path("out.json"))
        self.assertEqual(code, 1, out)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertFalse(os.path.exists(self.path("out.json")))
        return err

    def zipped(self, entries):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for name, data in entries:
                archive.writestr(name, data)
        return buffer.getvalue()

    def test_entities_subsets_and_bad_archives_are_refused(self):
        self.assertIn("entities", self.refused("laughs.musicxml", BILLION_LAUGHS))
        self.assertIn("entities", self.refused("xxe.xml", OUTSIDE_ENTITY))
        self.assertIn("subset", self.refused("subset.xml", b'<?xml version="1.0"?><!DOCTYPE x [ ]><x/>'))
        self.refused("broken.musicxml", b"<score-partwise><part>")
        self.refused("timewise.musicxml", TIMEWISE)
        self.refused("notascore.xml", b"<DJ_PLAYLISTS/>")
        self.refused("slip.mxl", self.zipped([("../evil.musicxml", b"<score-partwise/>")]))
        self.refused("absolute.mxl", self.zipped([("/tmp/evil.musicxml", b"<score-partwise/>")]))
        container = b'<container><rootfiles><rootfile full-path="../../x.xml"/></rootfiles></container>'
        self.refused("pointer.mxl", self.zipped([("META-INF/container.xml", container), ("x.xml", b"<x/>")]))
        self.refused("empty.mxl", b"PK\x05\x06" + b"\0" * 18)
        # An archive whose score's packed bytes are damaged, and a score
        # in UTF-16 (which a byte search for declarations cannot read).
        damaged = bytearray(self.zipped([("score.musicxml", transposing_score())]))
        body = damaged.index(b"score.musicxml") + len("score.musicxml")
        damaged[body + 40:body + 80] = b"\xff" * 40
        self.assertIn("damaged", self.refused("damaged.mxl", bytes(damaged)))
        self.assertIn("UTF-8", self.refused("wide.musicxml", BILLION_LAUGHS.decode().encode("utf-16")))
        os.mkfifo(self.path("fifo.musicxml"))
        code, _, _ = run_tool("musicxml_import.py", self.path("fifo.musicxml"), self.path("out.json"))
        self.assertEqual(code, 1)

    def test_an_existing_song_is_never_written_over(self):
        song = self.write_song("s.json", clean_song())
        self.assertEqual(run_tool("musicxml_export.py", song, self.path("s.musicxml"))[0], 0)
        taken = self.write_song("taken.json", {"tracks": []})
        code, _, _ = run_tool("musicxml_import.py", self.path("s.musicxml"), taken)
        self.assertEqual(code, 1)
        self.assertEqual(toolrig.load_json(taken), {"tracks": []})
        empty = self.write_song("empty.json", {"tracks": []})
        code, _, err = run_tool("musicxml_export.py", empty, self.path("e.musicxml"))
        self.assertEqual(code, 1)
        self.assertFalse(os.path.exists(self.path("e.musicxml")))


if __name__ == "__main__":
    toolrig.main()
