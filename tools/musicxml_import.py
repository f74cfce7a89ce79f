#!/usr/bin/env python3
"""MusicXML import: a score (partwise MusicXML, plain or the compressed
.mxl form) as a song.

    musicxml_import.py FILE OUT.json

Every part with notes becomes a track named after the part; a part whose
notes are unpitched (a drum part) becomes one track per instrument name, its
notes at their instruments' MIDI keys. Notes keep their measure positions
(backup, forward, chords, voices), tied notes join into one, grace and cue
notes are left out; a note's "dynamics" gives its velocity (percent of forte,
MIDI velocity 90), else 0.8. The first time signature, key and tempo are the
song's; later ones its metre and tempo maps (the song's tempo counts beats
of the metre, so a <sound tempo> in quarter notes is converted). The song
has as many bars as the longest part has measures. Voices: the MIDI program
of a part, else its name, picks a built-in voice; drums by their keys.

Read safely: a regular file of at most 32 MB (an .mxl's entries at most
64 MB unpacked, no absolute or ".." names), no document type with an
internal subset and no entity declarations (no entity expansion), only the
score-partwise form. The song is written through a temporary file renamed
into place and never over an existing file. Exit status 0 done, 1 failed
(one line on stderr), 2 bad arguments.
"""

import io
import math
import os
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

import midi_bridge
import tool_common as common

FILE_LIMIT = 32 * 1024 * 1024
UNPACKED_LIMIT = 64 * 1024 * 1024
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
MAJOR = ["Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#"]
MINOR = ["Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#"]
# Staff positions of the score page's drum pieces (display step and octave)
# -> a General MIDI key, for drum parts that name no instrument keys.
DISPLAY_KEYS = {("F", 4): 36, ("C", 5): 38, ("F", 5): 51, ("A", 5): 49, ("D", 5): 45, ("A", 4): 41,
                ("G", 5): 42}


def fail(message):
    raise common.ToolError(message)


def safe_name(name):
    return bool(name) and not name.startswith("/") and "\\" not in name and \
        ".." not in posixpath.normpath(name).split("/") and not re.match(r"^[A-Za-z]:", name)


def unpack(data, label):
    """The score document inside an .mxl archive."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile:
        fail(label + " is not a readable .mxl archive")
    with archive:
        entries = {info.filename: info for info in archive.infolist()}
        for name in entries:
            if not safe_name(name):
                fail("%s holds an entry with an unsafe name: %s" % (label, name))
        target = None
        if "META-INF/container.xml" in entries:
            container = parse_xml(read_entry(archive, entries["META-INF/container.xml"], label), label)
            rootfile = container.find(".//rootfile")
            if rootfile is not None:
                target = rootfile.get("full-path")
        if target is None:
            scores = [n for n in entries if n.lower().endswith((".musicxml", ".xml")) and not n.startswith("META-INF/")]
            target = scores[0] if scores else None
        if target is None or target not in entries or not safe_name(target):
            fail(label + " holds no score")
        return read_entry(archive, entries[target], label)


def read_entry(archive, info, label):
    if info.file_size > UNPACKED_LIMIT:
        fail("%s: %s unpacks to more than %d bytes" % (label, info.filename, UNPACKED_LIMIT))
    try:
        with archive.open(info) as stream:
            data = stream.read(UNPACKED_LIMIT + 1)
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError, NotImplementedError, RuntimeError,
            ValueError) as error:
        fail("%s is a damaged .mxl archive (%s cannot be unpacked: %s)" % (label, info.filename, error))
    if len(data) > UNPACKED_LIMIT:
        fail("%s: %s unpacks to more than %d bytes" % (label, info.filename, UNPACKED_LIMIT))
    return data


def parse_xml(data, label):
    """An element tree of a UTF-8 document without entity declarations or an
    internal DTD subset (expat never fetches an outside DTD). The text is
    decoded before it is checked, so no other encoding hides a declaration
    from the check; the parser reads that same text."""
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        fail(label + " is not UTF-8 text (save it as UTF-8 MusicXML)")
    if "<!ENTITY" in text.upper():
        fail(label + " declares entities - refused")
    doctype = re.search(r"<!DOCTYPE[^>\[]*(\[)?", text, re.IGNORECASE)
    if doctype and doctype.group(1):
        fail(label + " has an internal document type subset - refused")
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text, count=1)
    try:
        return ET.fromstring(text)
    except ET.ParseError as error:
        fail("%s is not well-formed XML: %s" % (label, error))


def text_of(node, path, default=None):
    found = node.find(path)
    return found.text.strip() if found is not None and found.text else default


def number_of(node, path, default):
    try:
        value = float(text_of(node, path, ""))
        return value if math.isfinite(value) else default
    except ValueError:
        return default


class PartReader:
    """One part's notes in quarter notes and its measures' metres."""

    def __init__(self, part, instruments):
        self.instruments = instruments  # id -> (name, key)
        self.notes = []  # dicts: start, len, pitch, vel, instrument, tie_next
        self.measures = []  # (start quarter, num, den)
        self.tempos = []  # (quarter, quarters per minute)
        self.key = None
        self.unpitched = False
        # Semitones from written to sounding pitch (<transpose>: chromatic
        # steps and octaves), in force from where a part sets it.
        self.transpose = 0
        divisions, num, den = 1.0, 4, 4
        start = 0.0
        for measure in part.findall("measure"):
            position, last_start, furthest = 0.0, 0.0, 0.0
            for node in measure:
                tag = node.tag
                if tag == "attributes":
                    divisions = max(1e-9, number_of(node, "divisions", divisions))
                    if node.find("transpose") is not None:
                        self.transpose = int(round(number_of(node, "transpose/chromatic", 0.0))) + \
                            12 * int(round(number_of(node, "transpose/octave-change", 0.0)))
                    if node.find("time") is not None:
                        beats = text_of(node, "time/beats", "4")
                        try:
                            num = sum(int(x) for x in beats.split("+"))
                        except ValueError:
                            num = 4
                        den = int(number_of(node, "time/beat-type", 4))
                        num = max(1, min(32, num))
                        den = den if den in (1, 2, 4, 8, 16) else 4
                    if node.find("key/fifths") is not None and self.key is None:
                        # The key as it sounds: each semitone up is seven
                        # fifths (a transposing part is written in another key).
                        fifths = int(number_of(node, "key/fifths", 0)) + 7 * self.transpose
                        self.key = ((fifths + 6) % 12 - 6 if self.transpose else fifths,
                                    text_of(node, "key/mode", "major"), self.transpose != 0)
                elif tag == "backup":
                    position = max(0.0, position - number_of(node, "duration", 0.0) / divisions)
                elif tag == "forward":
                    position += number_of(node, "duration", 0.0) / divisions
                    furthest = max(furthest, position)
                elif tag in ("direction", "sound"):
                    sound = node if tag == "sound" else node.find("sound")
                    if sound is not None and sound.get("tempo"):
                        try:
                            qpm = float(sound.get("tempo"))
                        except ValueError:
                            qpm = 0.0
                        if math.isfinite(qpm) and qpm > 0:
                            self.tempos.append((start + position, qpm))
                elif tag == "note":
                    if node.find("grace") is not None or node.find("cue") is not None:
                        continue
                    duration = number_of(node, "duration", 0.0) / divisions
                    chord = node.find("chord") is not None
                    at = last_start if chord else position
                    if not chord:
                        last_start = position
                        position += duration
                        furthest = max(furthest, position)
                    self.read_note(node, start + at, duration)
            # A measure lasts what its time signature says, whatever it holds,
            # but for one outside the count (a pickup, implicit="yes"), which
            # lasts as long as what it holds: a bar of its own metre.
            length = 4.0 * num / den
            if measure.get("implicit") == "yes" and 0 < furthest < length - 1e-9:
                short = short_metre(furthest, den)
                if short:
                    self.measures.append((start, short[0], short[1]))
                    start += furthest
                    continue
            self.measures.append((start, num, den))
            start += length

    def read_note(self, node, start, duration):
        if node.find("rest") is not None or duration <= 0:
            return
        ties = [t.get("type") for t in node.findall("tie")] + [t.get("type") for t in node.findall("notations/tied")]
        instrument = node.find("instrument")
        iid = instrument.get("id") if instrument is not None else None
        pitch = None
        if node.find("pitch") is not None:
            step = text_of(node, "pitch/step", "C").upper()
            alter = number_of(node, "pitch/alter", 0.0)
            octave = int(number_of(node, "pitch/octave", 4))
            pitch = 12 * (octave + 1) + STEPS.get(step, 0) + int(round(alter)) + self.transpose
        elif node.find("unpitched") is not None:
            self.unpitched = True
            if iid in self.instruments and self.instruments[iid][1] is not None:
                pitch = self.instruments[iid][1]
            else:
                display = (text_of(node, "unpitched/display-step", "C").upper(),
                           int(number_of(node, "unpitched/display-octave", 4)))
                pitch = DISPLAY_KEYS.get(display, 38)
        if pitch is None or not 0 <= pitch <= 127:
            return
        vel = 0.8
        if node.get("dynamics"):
            try:
                vel = max(0.05, min(1.0, float(node.get("dynamics")) * 0.9 / 127.0))
            except ValueError:
                pass
        # A note that ends a tie extends the note it continues.
        if "stop" in ties:
            for earlier in reversed(self.notes):
                if earlier["pitch"] == pitch and earlier["tie_next"] and \
                        abs(earlier["start"] + earlier["len"] - start) < 1e-6:
                    earlier["len"] += duration
                    earlier["tie_next"] = "start" in ties
                    return
        self.notes.append({"start": start, "len": duration, "pitch": pitch, "vel": vel, "instrument": iid,
                           "tie_next": "start" in ties})


def short_metre(quarters, den):
    """(num, den) of a bar `quarters` quarter notes long, counted in the
    metre's denominator where it can be, else in finer notes; None when no
    time signature the song keeps fits."""
    for d in sorted({den, 4, 8, 16}, key=lambda d: (d < den, d)):
        count = quarters * d / 4.0
        if abs(count - round(count)) < 1e-6 and 1 <= round(count) <= 32:
            return int(round(count)), d
    return None


def key_text(fifths, mode):
    fifths = max(-7, min(7, fifths))
    if (mode or "").lower() == "minor":
        return MINOR[fifths + 7] + " minor"
    return MAJOR[fifths + 7]


def import_score(path, out):
    label = os.path.basename(path)
    data = common.read_file_bytes(path, FILE_LIMIT)
    if data[:2] == b"PK":
        data = unpack(data, label)
    if os.path.lexists(out):
        fail("will not write over " + out)
    common.check_output_path(out)
    root = parse_xml(data, label)
    if root.tag == "score-timewise":
        fail(label + " is a timewise score (only partwise scores are read)")
    if root.tag != "score-partwise":
        fail(label + " is not a MusicXML score")

    parts_info = {}
    for entry in root.findall("part-list/score-part"):
        instruments = {}
        names = {i.get("id"): text_of(i, "instrument-name", "") for i in entry.findall("score-instrument")}
        program = None
        for midi in entry.findall("midi-instrument"):
            key = number_of(midi, "midi-unpitched", 0.0)
            instruments[midi.get("id")] = (names.get(midi.get("id"), ""), int(key) - 1 if key >= 1 else None)
            if midi.find("midi-program") is not None and program is None:
                program = int(number_of(midi, "midi-program", 1)) - 1
        for iid, name in names.items():
            instruments.setdefault(iid, (name, None))
        parts_info[entry.get("id")] = (text_of(entry, "part-name", "") or entry.get("id") or "Part", instruments,
                                       program)

    tracks, measures, tempos, key, longest = [], None, [], None, 0
    for part in root.findall("part"):
        name, instruments, program = parts_info.get(part.get("id"), (part.get("id") or "Part", {}, None))
        reader = PartReader(part, instruments)
        if len(reader.measures) > longest:
            longest, measures = len(reader.measures), reader.measures
        if not tempos:
            tempos = reader.tempos
        # The key of a part written at concert pitch, else the sounding key
        # of a transposing one.
        if reader.key and (key is None or (key[2] and not reader.key[2])):
            key = reader.key
        if not reader.notes:
            continue
        if reader.unpitched:
            groups = {}
            for n in reader.notes:
                track_name = instruments.get(n["instrument"], ("", None))[0] or name
                groups.setdefault(track_name, []).append(n)
            for track_name, notes in groups.items():
                voice = midi_bridge.drum_piece_of_key(notes[0]["pitch"])[1]
                tracks.append(track_of(track_name, voice, notes))
        else:
            voice = midi_bridge.voice_of_program(program) if program is not None else None
            if voice is None:
                piece = midi_bridge.program_of({"name": name, "source": {}})
                voice = midi_bridge.voice_of_program(piece)
            tracks.append(track_of(name, voice, reader.notes))
    if not tracks:
        fail(label + " holds no notes")

    song = {"version": 2, "bpm": 120.0, "lengthBars": max(1, longest)}
    if key:
        song["key"] = key_text(key[0], key[1])
    meter_map, previous = [], None
    for bar, (start, num, den) in enumerate(measures):
        if (num, den) != previous:
            meter_map.append({"bar": bar, "num": num, "den": den})
            previous = (num, den)
    if meter_map != [{"bar": 0, "num": 4, "den": 4}]:
        song["meterMap"] = meter_map

    def bar_and_den(q):
        for bar in range(len(measures) - 1, -1, -1):
            start, num, den = measures[bar]
            if start <= q + 1e-9:
                return bar + (q - start) / (4.0 * num / den), den
        return 0.0, 4

    tempo_map = []
    for q, qpm in sorted(tempos):
        bar, den = bar_and_den(q)
        bpm = round(max(20.0, min(400.0, qpm * den / 4.0)), 4)
        if bar <= 1e-9:
            song["bpm"] = bpm
        elif not tempo_map or abs(tempo_map[-1]["bpm"] - bpm) > 1e-9:
            tempo_map.append({"bar": round(bar, 6), "bpm": bpm, "curve": 1})
    if tempo_map:
        song["tempoMap"] = tempo_map
    song["tracks"] = tracks
    common.write_json_atomically(out, song)
    return len(tracks)


def track_of(name, voice, notes):
    return {"name": name, "source": {"kind": "faust", "id": voice},
            "notes": [{"start": round(n["start"], 6), "len": round(n["len"], 6), "pitch": n["pitch"],
                       "vel": round(n["vel"], 4)} for n in sorted(notes, key=lambda n: (n["start"], n["pitch"]))]}


def main(argv):
    if len(argv) != 3:
        print("usage: musicxml_import.py FILE.musicxml|FILE.mxl OUT.json", file=sys.stderr)
        return 2
    try:
        count = import_score(argv[1], argv[2])
    except common.ToolError as error:
        print("[musicxml_import] ERROR: " + str(error), file=sys.stderr)
        return 1
    except Exception as error:  # anything else still ends in one line, not a trace
        print("[musicxml_import] ERROR: cannot import %s: %s" % (argv[1], error or type(error).__name__),
              file=sys.stderr)
        return 1
    print("[musicxml_import] %d tracks -> %s" % (count, argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
