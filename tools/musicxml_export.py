#!/usr/bin/env python3
"""MusicXML export: the song's score as partwise MusicXML 3.1.

    musicxml_export.py SONG.json OUT.musicxml
    musicxml_export.py SONG.json OUT.mxl

One part per staff of the score page, in its order (a pitched track each,
then every drum track on one "DRUMS" part with a percussion clef), written
from the score page's own notation (tools/score_model.py), but with every
note's played length (the page carries a short note on to the next beat
and marks it staccato; here a rest follows it): the pitch
spelling of the song's key, note values, ties across beats and bars, two
voices, rests, accidentals, beams, stems, staccato and accent marks, and
the drum pieces' staff positions and noteheads. Each drum sound is an
instrument of the drum part (its track's name and General MIDI key), so the
notes find their tracks again. Velocities ride on each note's "dynamics"
(percent of forte, MIDI velocity 90); tempos are metronome marks with
their sound. An .mxl target is the compressed form: a zip archive with
META-INF/container.xml and the score.

The file is written through a temporary file renamed into place. Exit
status 0 done, 1 failed (one line on stderr), 2 bad arguments.
"""

import io
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

import midi_bridge
import score_model as sm
import tool_common as common

DIVISIONS = 24  # per quarter note: 32nd notes (3) and triplet sixteenths (4)
TYPE_NAMES = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th", 32: "32nd"}
ALTER_NAMES = {-2: "flat-flat", -1: "flat", 0: "natural", 1: "sharp", 2: "double-sharp"}
NOTEHEADS = {1: "x", 2: "circle-x"}
CLEFS = {0: ("G", 2), 1: ("F", 4), 2: ("percussion", None)}
DOCTYPE = ('<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
           '"http://www.musicxml.org/dtds/partwise.dtd">')


def sub(parent, tag, text=None, **attributes):
    node = ET.SubElement(parent, tag, {k.replace("_", "-"): str(v) for k, v in attributes.items()})
    if text is not None:
        node.text = str(text)
    return node


def divisions(beats):
    return int(round(beats * DIVISIONS))


def dynamics_of(velocity):
    return "%.2f" % (velocity * 127.0 / 90.0 * 100.0)


class PartWriter:
    def __init__(self, score, staff, part_id, first):
        self.score, self.staff, self.part_id, self.first = score, staff, part_id, first
        self.instruments = {}  # (track, pitch) -> instrument id
        if staff["drums"]:
            for m in staff["measures"]:
                for voice in m["voices"]:
                    for el in voice:
                        for h in el["heads"]:
                            key = (h["track"], h["pitch"])
                            if key not in self.instruments:
                                self.instruments[key] = "%s-I%d" % (part_id, len(self.instruments) + 1)

    def part_list_entry(self, part_list, channel):
        entry = sub(part_list, "score-part", id=self.part_id)
        sub(entry, "part-name", self.staff["name"])
        tracks = self.score["tracks"]
        if self.staff["drums"]:
            for (t, pitch), iid in sorted(self.instruments.items(), key=lambda x: int(x[1].split("-I")[1])):
                instrument = sub(entry, "score-instrument", id=iid)
                sub(instrument, "instrument-name", common.track_name(tracks[t]))
            for (t, pitch), iid in sorted(self.instruments.items(), key=lambda x: int(x[1].split("-I")[1])):
                midi = sub(entry, "midi-instrument", id=iid)
                sub(midi, "midi-channel", 10)
                sub(midi, "midi-unpitched", pitch + 1)
        else:
            track = tracks[self.staff["tracks"][0]]
            iid = self.part_id + "-I1"
            instrument = sub(entry, "score-instrument", id=iid)
            sub(instrument, "instrument-name", common.track_name(track))
            midi = sub(entry, "midi-instrument", id=iid)
            sub(midi, "midi-channel", channel + 1)
            sub(midi, "midi-program", midi_bridge.program_of(track) + 1)

    def write(self, score_node):
        part = sub(score_node, "part", id=self.part_id)
        tempos = {}
        for bar, bpm in self.score["tempos"]:
            tempos[bar] = bpm
        for index, m in enumerate(self.staff["measures"]):
            measure = sub(part, "measure", number=index + 1)
            if index == 0 or m["show_meter"]:
                attributes = sub(measure, "attributes")
                if index == 0:
                    sub(attributes, "divisions", DIVISIONS)
                    key = sub(attributes, "key")
                    sub(key, "fifths", self.score["key"]["fifths"])
                    sub(key, "mode", "minor" if self.score["key"]["minor"] else "major")
                time = sub(attributes, "time")
                sub(time, "beats", m["num"])
                sub(time, "beat-type", m["den"])
                if index == 0:
                    sign, line = CLEFS[self.staff["clef"]]
                    clef = sub(attributes, "clef")
                    sub(clef, "sign", sign)
                    if line is not None:
                        sub(clef, "line", line)
            if self.first and index in tempos:
                self.tempo_mark(measure, tempos[index], m["den"])
            position = 0.0
            for v in (0, 1):
                voice = m["voices"][v]
                if v == 1 and voice:
                    if position > 0:
                        backup = sub(measure, "backup")
                        sub(backup, "duration", divisions(position))
                    position = 0.0
                previous_triplet_beat = None
                for i, el in enumerate(voice):
                    if el["start"] > position + sm.EPS:
                        forward = sub(measure, "forward")
                        sub(forward, "duration", divisions(el["start"] - position))
                        sub(forward, "voice", v + 1)
                    beat = int(el["start"] + sm.EPS) if el["triplet"] else None
                    next_el = voice[i + 1] if i + 1 < len(voice) else None
                    tuplet = []
                    if el["triplet"]:
                        if beat != previous_triplet_beat:
                            tuplet.append("start")
                        if not (next_el and next_el["triplet"] and int(next_el["start"] + sm.EPS) == beat):
                            tuplet.append("stop")
                    previous_triplet_beat = beat if el["triplet"] else None
                    self.note(measure, m, el, v, tuplet)
                    position = el["start"] + el["dur"]

    def tempo_mark(self, measure, bpm, den):
        direction = sub(measure, "direction", placement="above")
        direction_type = sub(direction, "direction-type")
        metronome = sub(direction_type, "metronome")
        unit = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th"}.get(den, "quarter")
        sub(metronome, "beat-unit", unit)
        sub(metronome, "per-minute", "%g" % round(bpm, 3))
        # <sound tempo> counts quarter notes; the song's tempo counts beats
        # of the metre (eighths in 6/8).
        sub(direction, "sound", tempo="%g" % round(bpm * 4.0 / den, 4))

    def note(self, measure, m, el, voice, tuplet):
        beam_role = None
        if el["beam"] >= 0:
            members = m["beams"][el["beam"]]["elements"]
            index = m["voices"][voice].index(el)
            beam_role = "begin" if index == members[0] else "end" if index == members[-1] else "continue"
        heads = el["heads"] if not el["rest"] else [None]
        for k, head in enumerate(heads):
            attributes = {}
            if head is not None:
                attributes["dynamics"] = dynamics_of(head["velocity"])
            note = sub(measure, "note", **attributes)
            if k > 0:
                sub(note, "chord")
            if head is None:
                if el["whole_bar"]:
                    sub(note, "rest", measure="yes")
                else:
                    sub(note, "rest")
            elif self.staff["drums"]:
                unpitched = sub(note, "unpitched")
                diatonic = head["step"] + 30
                sub(unpitched, "display-step", sm.LETTERS[diatonic % 7])
                sub(unpitched, "display-octave", diatonic // 7)
            else:
                pitch = sub(note, "pitch")
                diatonic = head["step"] + (18 if self.staff["clef"] == 1 else 30)
                sub(pitch, "step", sm.LETTERS[diatonic % 7])
                if head["alter"]:
                    sub(pitch, "alter", head["alter"])
                sub(pitch, "octave", diatonic // 7)
            sub(note, "duration", divisions(el["dur"]))
            if head is not None:
                if el["tied_from"]:
                    sub(note, "tie", type="stop")
                if el["tie_next"]:
                    sub(note, "tie", type="start")
                if self.staff["drums"]:
                    sub(note, "instrument", id=self.instruments[(head["track"], head["pitch"])])
            sub(note, "voice", voice + 1)
            if el["type"] in TYPE_NAMES:
                sub(note, "type", TYPE_NAMES[el["type"]])
            for _ in range(el["dots"]):
                sub(note, "dot")
            if head is not None and head.get("accidental") is not None:
                sub(note, "accidental", ALTER_NAMES[head["accidental"]])
            if el["triplet"]:
                modification = sub(note, "time-modification")
                sub(modification, "actual-notes", 3)
                sub(modification, "normal-notes", 2)
            if head is not None:
                sub(note, "stem", "up" if el["stem_up"] else "down")
                if self.staff["drums"] and head["notehead"] in NOTEHEADS:
                    sub(note, "notehead", NOTEHEADS[head["notehead"]])
                if beam_role and k == 0:
                    sub(note, "beam", beam_role, number=1)
            notations = []
            if head is not None:
                if el["tied_from"]:
                    notations.append(("tied", {"type": "stop"}))
                if el["tie_next"]:
                    notations.append(("tied", {"type": "start"}))
            if k == 0:
                for kind in tuplet:
                    notations.append(("tuplet", {"type": kind}))
            articulations = []
            if head is not None and k == 0:
                if el["artics"] & 1:
                    articulations.append("staccato")
                if el["artics"] & 2:
                    articulations.append("accent")
            if notations or articulations:
                node = sub(note, "notations")
                for tag, attrs in notations:
                    sub(node, tag, **attrs)
                if articulations:
                    marks = sub(node, "articulations")
                    for a in articulations:
                        sub(marks, a)


def score_document(song, title, played=True):
    """The MusicXML document of a song. A score for other programs keeps
    the notes' played lengths (`played`); the page's engraving, which
    carries a short note on to the next beat, would lengthen them there."""
    score = sm.build_score(song, gap_rule=not played)
    if not score["staves"]:
        raise common.ToolError("the song has no notes to write as a score")
    root = ET.Element("score-partwise", version="3.1")
    work = sub(root, "work")
    sub(work, "work-title", title)
    identification = sub(root, "identification")
    encoding = sub(identification, "encoding")
    sub(encoding, "software", "vexadaw")
    part_list = sub(root, "part-list")
    writers = []
    channel = 0
    for i, staff in enumerate(score["staves"]):
        writer = PartWriter(score, staff, "P%d" % (i + 1), i == 0)
        writer.part_list_entry(part_list, channel)
        if not staff["drums"]:
            channel = (channel + 1) % 16
            if channel == 9:
                channel = 10
        writers.append(writer)
    for writer in writers:
        writer.write(root)
    ET.indent(root, space="  ")
    body = ET.tostring(root, encoding="unicode")
    return ('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n' + DOCTYPE + "\n" + body + "\n").encode("utf-8")


CONTAINER = b"""<?xml version="1.0" encoding="UTF-8"?>
<container>
  <rootfiles>
    <rootfile full-path="score.musicxml" media-type="application/vnd.recordare.musicxml+xml"/>
  </rootfiles>
</container>
"""


def compressed(document):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        # The media type goes first and uncompressed, as in an EPUB.
        archive.writestr(zipfile.ZipInfo("mimetype"), b"application/vnd.recordare.musicxml", zipfile.ZIP_STORED)
        archive.writestr("META-INF/container.xml", CONTAINER)
        archive.writestr("score.musicxml", document)
    return buffer.getvalue()


def export(song_path, out):
    song = common.read_song(song_path)
    common.check_output_path(out)
    title = os.path.splitext(os.path.basename(song_path))[0]
    document = score_document(song, title)
    common.write_atomically(out, compressed(document) if out.lower().endswith(".mxl") else document)


def main(argv):
    if len(argv) != 3:
        print("usage: musicxml_export.py SONG.json OUT.musicxml|OUT.mxl", file=sys.stderr)
        return 2
    try:
        export(argv[1], argv[2])
    except common.ToolError as error:
        print("[musicxml_export] ERROR: " + str(error), file=sys.stderr)
        return 1
    print("[musicxml_export] score -> " + argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
