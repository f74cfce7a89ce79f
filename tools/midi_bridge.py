#!/usr/bin/env python3
"""MIDI bridge: a song to a Standard MIDI File and back.

    midi_bridge.py export SONG.json OUT.mid
    midi_bridge.py import FILE.mid OUT.json

Export writes a type 1 file at 480 ticks per quarter note: a conductor track
with the metre map (time signatures), the tempo map (set_tempo events; a
tempo ramp becomes one step per piece of the program's own 32-step curve, so
every piece lasts as long as it plays here), the key, the sections as
markers and a text event with the master chain and buses; then one track per
song track that is not an audio track, named after it, on a channel of its
own (drum tracks on channel 10), with a program change chosen from its
voice, a text event holding what else the track carries (source, level,
pan, effects, sends, automation) and its notes (velocity round(vel * 127),
at least 1).

Import reads a type 0 or 1 file (ticks per quarter note, at most 16 MB) and
writes a song: the first tempo is the song's bpm, later tempos and time
signatures its tempo and metre maps (a tempo in the song counts beats of the
metre in force), markers its sections, and one track per MIDI track and
channel with notes (a
note-on without its note-off lasts a quarter note). A track that came from
here gets back what its text event holds; else drums on channel 10
are split into one track per kit piece and other tracks get a voice matched
to their General MIDI program. The song is written through a temporary file
renamed into place and never over an existing file.

Exit status 0 done, 1 failed (one line on stderr), 2 bad arguments.
"""

import io
import json
import math
import os
import sys

import tool_common as common

TICKS = 480
MIDI_SIZE_LIMIT = 16 * 1024 * 1024
# Notes of one import: far more than real songs hold (an orchestral score
# has some tens of thousands), few enough to read in seconds.
NOTES_LIMIT = 100000
TRACK_TEXT = "vexadaw track "
SONG_TEXT = "vexadaw song "
SONG_KEYS = ("swing", "masterGainDb", "master", "buses")
# Track keys a MIDI file cannot hold otherwise; notes, audio and slots stay out.
CARRIED_KEYS = ("source", "gainDb", "pan", "muted", "color", "fx", "sends", "automation", "groove")
DRUM_CHANNEL = 9
RAMP_STEPS = 8
FAMILIES = ["Piano", "Chromatic", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass", "Reed", "Pipe",
            "Synth Lead", "Synth Pad", "Synth FX", "Ethnic", "Percussive", "Sound FX"]

# Words of a voice id or track name -> General MIDI program (0-based).
PROGRAM_WORDS = [
    (("rhodes", "ep_", "fm4_keys", "keys"), 4), (("piano",), 0), (("harpsichord",), 6), (("clav",), 7),
    (("vibraphone",), 11), (("marimba",), 12), (("kalimba", "mbira"), 108), (("bell", "chime", "gamelan"), 14),
    (("organ",), 16), (("accordion", "bandoneon"), 21), (("harmonica",), 22),
    (("highgain", "fuzz", "grit"), 30), (("guitar",), 27), (("upright",), 32),
    (("sub", "808", "reese", "wobble", "acid", "bass"), 38),
    (("fiddle",), 110), (("erhu",), 110), (("pm_string", "pizz"), 45), (("harp",), 46), (("timpani",), 47),
    (("strings", "string"), 48), (("choir", "vox", "vocal", "voice", "formant"), 52),
    (("trumpet",), 56), (("tuba",), 58), (("brass",), 61), (("sax",), 65), (("duduk", "zurna", "ney"), 68),
    (("pan_flute",), 75), (("shakuhachi",), 77), (("flute",), 73),
    (("supersaw", "saw", "lead"), 81), (("chiptune", "pulse"), 80),
    (("pad", "drone", "tanpura"), 89), (("banjo",), 105), (("saz", "oud", "tumbi"), 104),
    (("bagpipes",), 109), (("steel_pan",), 114), (("pluck",), 45), (("riser", "siren"), 122),
]
# General MIDI program -> a built-in voice, by family of eight.
PROGRAM_VOICES = [
    (0, "jazz_piano"), (4, "rhodes"), (6, "harpsichord"), (7, "clav_funk"), (8, "vibraphone"),
    (12, "marimba"), (13, "fmbell"), (16, "hammond_organ"), (21, "accordion"), (22, "harmonica"),
    (24, "clean_chime_guitar"), (29, "highgain_guitar"), (32, "upright_bass"), (33, "bass_warm"),
    (40, "fiddle"), (45, "pm_string"), (46, "harp"), (47, "timpani"), (48, "strings_disco"), (52, "vox_pad"),
    (56, "trumpet_lead"), (58, "tuba"), (59, "brass_stab"), (64, "sax_reed"), (72, "flute_lead"),
    (75, "pan_flute"), (77, "shakuhachi"), (78, "flute_lead"), (80, "chiptune_pulse"), (81, "supersaw"),
    (82, "lead_legato"), (88, "pad_evolve"), (96, "pad_motion"), (104, "saz"), (105, "banjo"),
    (108, "kalimba"), (109, "bagpipes"), (110, "fiddle"), (111, "zurna"), (112, "cowbell"), (114, "steel_pan"),
    (115, "conga"), (120, "riser"),
]
# General MIDI drum keys -> (piece name, voice, the key it is written at).
DRUM_KEYS = [
    ((35, 36), ("Kick", "kick_808")), ((37, 38, 40), ("Snare", "snare")), ((39,), ("Clap", "clap_909")),
    ((42, 44), ("Hat", "hat")), ((46,), ("Open Hat", "hat_metal")), ((49, 52, 55, 57), ("Crash", "crash_noise")),
    ((51, 53, 59), ("Ride", "ride_cymbal")), ((41, 43, 45, 47, 48, 50), ("Tom", "conga")),
    ((54, 69, 70, 82), ("Shaker", "shaker")), ((56,), ("Cowbell", "cowbell")), ((75, 76, 77), ("Clave", "clave")),
    ((60, 61, 62, 63, 64, 65, 66, 78, 79), ("Perc", "conga")),
]


def fail(message):
    raise common.ToolError(message)


# ---- export -----------------------------------------------------------------

def program_of(track):
    source = common.source_of(track)
    text = " ".join(str(x) for x in (source.get("id", ""), common.track_name(track))).lower()
    for words, program in PROGRAM_WORDS:
        if any(w in text for w in words):
            return program
    return 0


MAJOR_KEYS = ["Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#"]
MINOR_KEYS = ["Abm", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m", "G#m", "D#m", "A#m"]


def key_signature_of(key_text):
    """mido's key name of a song key text ("A minor" -> "Am"), or None."""
    text = (key_text or "").strip()
    if not text or text[0].upper() not in "ABCDEFG":
        return None
    letter, rest, alteration = text[0].upper(), text[1:], 0
    while rest[:1] in ("#", "b"):
        alteration += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    low = rest.strip().lower()
    minor = low.startswith("min") or low.startswith("m ") or low == "m" or low.startswith("aeol") or \
        low.startswith("dor")
    fifths = {"C": 0, "D": 2, "E": 4, "F": -1, "G": 1, "A": 3, "B": 5}[letter] + 7 * alteration
    fifths -= 3 if minor else 0
    if not -7 <= fifths <= 7:
        return None
    return (MINOR_KEYS if minor else MAJOR_KEYS)[fifths + 7]


def tempo_events(time, end_quarters, onsets=()):
    """(quarter note, microseconds per quarter note) of every tempo step: at
    each piece of the tempo curve, each metre change and each of the
    `onsets` (quarter notes) that falls inside a ramp, the tempo that plays
    the stretch to the next one in its real length, so every note starts
    when it plays here."""
    marks = {0.0}
    ramps = []
    for b0, t0, b1, t1, _ in time.pieces:
        marks.add(time.engine_to_quarters(b0))
        if t0 != t1 and b1 != float("inf"):
            # A straight ramp in steps, so notes inside it keep their times.
            for k in range(1, RAMP_STEPS):
                marks.add(time.engine_to_quarters(b0 + (b1 - b0) * k / RAMP_STEPS))
            ramps.append((time.engine_to_quarters(b0), time.engine_to_quarters(b1)))
    for q in onsets:
        if any(a < q < b for a, b in ramps):
            marks.add(q)
    for bar, _, _ in time.metre_changes():
        marks.add(time.bars_to_quarters(bar))
    marks = sorted(q for q in marks if 0.0 <= q < end_quarters)
    events = []
    for i, q in enumerate(marks):
        if i + 1 < len(marks):
            nq = marks[i + 1]
            seconds = time.quarters_to_seconds(nq) - time.quarters_to_seconds(q)
            qpm = 60.0 * (nq - q) / seconds if seconds > 0 else 120.0
        else:
            # The last stretch holds: the tempo in force there.
            engine = time.quarters_to_engine(q)
            bpm = [p for p in time.pieces if p[0] <= engine + 1e-9][-1][1]
            _, den = time.metre_at_bar(time.quarters_to_bars(q))
            qpm = bpm * 4.0 / den
        micro = int(round(60000000.0 / qpm))
        micro = max(1, min(0xFFFFFF, micro))
        if not events or events[-1][1] != micro:
            events.append((q, micro))
    return events


def export_song(song_path, out):
    import mido
    song = common.read_song(song_path)
    common.check_output_path(out)
    time = common.SongTime(song)
    bars = common.song_length_bars(song, time)
    end_quarters = time.bars_to_quarters(bars)

    midi = mido.MidiFile(type=1, ticks_per_beat=TICKS)
    conductor = mido.MidiTrack()
    midi.tracks.append(conductor)
    events = []  # (tick, order, message)
    title = os.path.splitext(os.path.basename(song_path))[0]
    events.append((0, 0, mido.MetaMessage("track_name", name=title)))
    for bar, num, den in time.metre_changes():
        q = time.bars_to_quarters(bar)
        events.append((int(round(q * TICKS)), 1, mido.MetaMessage(
            "time_signature", numerator=num, denominator=den, clocks_per_click=24,
            notated_32nd_notes_per_beat=8)))
    key = key_signature_of(song.get("key") if isinstance(song.get("key"), str) else "")
    if key:
        events.append((0, 2, mido.MetaMessage("key_signature", key=key)))
    onsets = {int(round(max(0.0, start) * TICKS)) / float(TICKS)
              for track in common.tracks_of(song) for start, _, _, _ in common.notes_of(track)}
    for q, micro in tempo_events(time, end_quarters, onsets):
        events.append((int(round(q * TICKS)), 3, mido.MetaMessage("set_tempo", tempo=micro)))
    for section in song.get("sections", []) or []:
        if isinstance(section, dict) and isinstance(section.get("name"), str):
            q = time.bars_to_quarters(max(0.0, common.number(section.get("startBar"), 0.0)))
            events.append((int(round(q * TICKS)), 4, mido.MetaMessage("marker", text=section["name"])))
    carried = {k: song[k] for k in SONG_KEYS if k in song}
    if carried:
        events.append((0, 2, mido.MetaMessage("text", text=SONG_TEXT + json.dumps(carried, sort_keys=True))))
    # The conductor track lasts as long as the song, empty bars at its end
    # included, so the file keeps the song's length.
    append_events(conductor, events, int(round(end_quarters * TICKS)))

    channel = 0
    for track in common.tracks_of(song):
        source = common.source_of(track)
        if source.get("kind") == "audio":
            continue
        drums = common.drum_piece(track) != common.PITCHED
        if drums:
            ch = DRUM_CHANNEL
        else:
            ch = channel
            channel = (channel + 1) % 16
            if channel == DRUM_CHANNEL:
                channel += 1
        out_track = mido.MidiTrack()
        midi.tracks.append(out_track)
        events = [(0, 0, mido.MetaMessage("track_name", name=common.track_name(track)[:120])),
                  (0, 1, mido.MetaMessage("text", text=TRACK_TEXT + json.dumps(
                      {k: track[k] for k in CARRIED_KEYS if k in track}, sort_keys=True)))]
        if not drums:
            events.append((0, 2, mido.Message("program_change", channel=ch, program=program_of(track))))
        for start, length, pitch, vel in common.notes_of(track):
            if start < 0:
                length += start
                start = 0.0
            if length <= 0:
                continue
            on = int(round(start * TICKS))
            off = max(on + 1, int(round((start + length) * TICKS)))
            velocity = max(1, min(127, int(round(vel * 127))))
            # At one tick a note-off goes before a note-on, so a repeated
            # pitch is not cut by the end of the note before it.
            events.append((on, 4, mido.Message("note_on", channel=ch, note=pitch, velocity=velocity)))
            events.append((off, 3, mido.Message("note_off", channel=ch, note=pitch, velocity=0)))
        append_events(out_track, events)

    buffer = io.BytesIO()
    midi.save(file=buffer)
    common.write_atomically(out, buffer.getvalue())
    return len(midi.tracks) - 1


def append_events(track, events, end_tick=0):
    """The events in order, then the track's end at `end_tick` or at its
    last event, whichever is later."""
    import mido
    events.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, _, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=max(0, end_tick - now)))


# ---- import -----------------------------------------------------------------

def voice_of_program(program):
    voice = "pluck2"
    for first, name in PROGRAM_VOICES:
        if program >= first:
            voice = name
    return voice


def drum_piece_of_key(key):
    for keys, piece in DRUM_KEYS:
        if key in keys:
            return piece
    return ("Perc", "conga")


def carried_keys(text):
    """The track keys a text event of ours holds; None for any other text."""
    if not text.startswith(TRACK_TEXT):
        return None
    try:
        carried = json.loads(text[len(TRACK_TEXT):])
    except ValueError:
        return None
    if not isinstance(carried, dict) or not isinstance(carried.get("source", {}), dict):
        return None
    return {k: carried[k] for k in CARRIED_KEYS if k in carried}


class Event:
    """One event of a MIDI file, named as mido names them."""
    __slots__ = ("type", "channel", "note", "velocity", "program", "numerator", "denominator", "tempo", "key",
                 "text", "name")

    def __init__(self, kind, **fields):
        self.type = kind
        for key, value in fields.items():
            setattr(self, key, value)


class MidiData:
    """A Standard MIDI File as the import needs it: its type, ticks per
    quarter note and, per track, (absolute tick, Event) of the events the
    song can use."""

    def __init__(self, kind, ticks_per_beat, tracks):
        self.type, self.ticks_per_beat, self.tracks = kind, ticks_per_beat, tracks


def parse_smf(data, label, notes_limit):
    """Reads the file's bytes in one pass without building a message for
    every event (a big file costs seconds and megabytes, not minutes and
    gigabytes), and refuses one of more than `notes_limit` notes as soon as
    it gets there."""
    def broken(why):
        fail("can't read %s as a MIDI file: %s" % (label, why))

    def number(i, at):
        """The variable-length number at i (a delta time or a length) and
        where the event goes on, inside the track that ends at `at`."""
        value = 0
        while True:
            if i >= at:
                broken("a track ends inside an event")
            byte = data[i]
            i += 1
            value = (value << 7) | (byte & 0x7F)
            if byte < 0x80:
                return value, i

    if len(data) < 14 or data[:4] != b"MThd":
        broken("no MThd header")
    size = int.from_bytes(data[4:8], "big")
    kind, count, division = (int.from_bytes(data[8 + 2 * i:10 + 2 * i], "big") for i in range(3))
    if size < 6:
        broken("a header of %d bytes" % size)
    at = 8 + size
    tracks, notes = [], 0
    end = len(data)
    while at + 8 <= end and len(tracks) < count:
        chunk, length = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "big")
        body, at = at + 8, at + 8 + length
        if chunk != b"MTrk":
            continue
        if at > end:
            broken("a track is cut short")
        events, i, tick, status = [], body, 0, 0
        while i < at:
            delta, i = number(i, at)
            tick += delta
            if i >= at:
                broken("a track ends inside an event")
            byte = data[i]
            if byte == 0xFF:
                if i + 2 > at:
                    broken("a track ends inside an event")
                meta = data[i + 1]
                length, i = number(i + 2, at)
                value = data[i:i + length]
                i += length
                if meta == 0x2F:
                    break
                if meta == 0x51 and length == 3:
                    events.append((tick, Event("set_tempo", tempo=int.from_bytes(value, "big"))))
                elif meta == 0x58 and length >= 2:
                    events.append((tick, Event("time_signature", numerator=value[0], denominator=2 ** min(value[1], 16))))
                elif meta == 0x59 and length == 2:
                    fifths = value[0] - 256 if value[0] > 127 else value[0]
                    if -7 <= fifths <= 7:
                        events.append((tick, Event("key_signature",
                                                   key=(MINOR_KEYS if value[1] else MAJOR_KEYS)[fifths + 7])))
                elif meta in (0x01, 0x03, 0x06):
                    text = value.decode("latin-1")
                    events.append((tick, Event({1: "text", 3: "track_name", 6: "marker"}[meta], text=text,
                                               name=text)))
                continue
            if byte in (0xF0, 0xF7):
                length, i = number(i + 1, at)
                i += length
                continue
            if byte >= 0x80:
                status = byte
                i += 1
            elif not status:
                broken("a data byte without a status")
            high, channel = status & 0xF0, status & 0x0F
            width = 1 if high in (0xC0, 0xD0) else 2
            if i + width > at:
                broken("a track ends inside an event")
            a = min(data[i], 127)
            b = min(data[i + 1], 127) if width == 2 else 0
            i += width
            if high == 0x90 and b > 0:
                notes += 1
                if notes > notes_limit:
                    fail("%s holds more than %d notes, more than a song here plays (split it into parts)"
                         % (label, notes_limit))
                events.append((tick, Event("note_on", channel=channel, note=a, velocity=b)))
            elif high == 0x80 or high == 0x90:
                events.append((tick, Event("note_off", channel=channel, note=a, velocity=b)))
            elif high == 0xC0:
                events.append((tick, Event("program_change", channel=channel, program=a)))
        # The track's end: its last tick, end-of-track included.
        events.append((tick, Event("end_of_track")))
        tracks.append(events)
    return MidiData(kind, division, tracks)


def read_midi(path):
    data = common.read_file_bytes(path, MIDI_SIZE_LIMIT)
    label = os.path.basename(path)
    midi = parse_smf(data, label, NOTES_LIMIT)
    if midi.type not in (0, 1):
        fail("%s is a type %d MIDI file (only types 0 and 1 are read)" % (label, midi.type))
    if not 0 < midi.ticks_per_beat < 0x8000:
        fail("%s counts time in SMPTE frames, not ticks per quarter note" % label)
    return midi


class MetreWalk:
    """Bars of quarter-note positions while the time signatures are read."""

    def __init__(self):
        self.points = [(0.0, 0.0, 4, 4)]  # (quarter, bar, num, den)

    def add(self, q, num, den):
        bar = self.bar_at(q)
        if abs(q - self.points[-1][0]) < 1e-9:
            self.points[-1] = (self.points[-1][0], self.points[-1][1], num, den)
        else:
            self.points.append((q, bar, num, den))

    def _at(self, q):
        chosen = self.points[0]
        for p in self.points:
            if p[0] <= q + 1e-9:
                chosen = p
        return chosen

    def bar_at(self, q):
        pq, pbar, num, den = self._at(q)
        return pbar + (q - pq) / (4.0 * num / den)

    def den_at(self, q):
        return self._at(q)[3]


def import_midi(path, out):
    midi = read_midi(path)
    if os.path.lexists(out):
        fail("will not write over " + out)
    common.check_output_path(out)
    tpq = float(midi.ticks_per_beat)

    signatures, tempos, key, markers, song_keys = [], [], None, [], {}
    groups = {}  # (track index, channel) -> notes
    track_end = 0
    names, sources, programs = {}, {}, {}
    for index, track in enumerate(midi.tracks):
        tick = 0
        open_notes = {}
        for tick, message in track:
            kind = message.type
            if kind == "time_signature":
                signatures.append((tick, message.numerator, message.denominator))
            elif kind == "set_tempo":
                tempos.append((tick, message.tempo))
            elif kind == "key_signature" and key is None:
                key = message.key
            elif kind == "marker":
                markers.append((tick, message.text.strip()))
            elif kind == "track_name":
                names.setdefault(index, message.name.strip())
            elif kind == "text":
                found = carried_keys(message.text)
                if found is not None:
                    sources[index] = found
                elif message.text.startswith(SONG_TEXT):
                    try:
                        value = json.loads(message.text[len(SONG_TEXT):])
                    except ValueError:
                        value = None
                    if isinstance(value, dict):
                        song_keys = {k: value[k] for k in SONG_KEYS if k in value}
            elif kind == "program_change":
                programs.setdefault((index, message.channel), message.program)
            elif kind == "note_on" and message.velocity > 0:
                open_notes.setdefault((message.channel, message.note), []).append((tick, message.velocity))
            elif kind == "note_off" or (kind == "note_on" and message.velocity == 0):
                started = open_notes.get((message.channel, message.note))
                if started:
                    on, velocity = started.pop(0)
                    groups.setdefault((index, message.channel), []).append((on, tick, message.note, velocity))
        for (channel, note), started in open_notes.items():
            for on, velocity in started:
                groups.setdefault((index, channel), []).append((on, on + tpq, note, velocity))
        # A track's end (its end-of-track event) is where the file says the
        # music lasts to, empty bars included.
        track_end = max(track_end, tick)

    walk = MetreWalk()
    meter_map = []
    for tick, num, den in sorted(signatures):
        if den not in (1, 2, 4, 8, 16):
            den = 4
        num = max(1, min(32, num))
        q = tick / tpq
        walk.add(q, num, den)
        bar = round(walk.bar_at(q), 6)
        if meter_map and abs(meter_map[-1]["bar"] - bar) < 1e-9:
            meter_map[-1] = {"bar": bar, "num": num, "den": den}
        else:
            meter_map.append({"bar": bar, "num": num, "den": den})
    if meter_map == [{"bar": 0.0, "num": 4, "den": 4}]:
        meter_map = []

    bpm, tempo_map = 120.0, []
    for tick, micro in sorted(tempos):
        q = tick / tpq
        qpm = 60000000.0 / max(1, micro)
        value = round(max(20.0, min(400.0, qpm * walk.den_at(q) / 4.0)), 4)
        bar = round(walk.bar_at(q), 6)
        if bar <= 1e-9:
            bpm = value
            continue
        if tempo_map and abs(tempo_map[-1]["bar"] - bar) < 1e-9:
            tempo_map[-1]["bpm"] = value
        else:
            tempo_map.append({"bar": bar, "bpm": value, "curve": 1})

    tracks, last_quarter = [], 0.0
    for (index, channel) in sorted(groups):
        notes = sorted(groups[(index, channel)])
        program = programs.get((index, channel), -1)
        channels = sorted(c for i, c in groups if i == index)
        if names.get(index):
            base = names[index] + (" ch%d" % (channel + 1) if len(channels) > 1 else "")
        elif program >= 0:
            base = FAMILIES[program // 8]
        else:
            base = "Track %d" % (index + 1) + (" ch%d" % (channel + 1) if len(channels) > 1 else "")

        def song_notes(chosen):
            out = []
            for on, off, note, velocity in chosen:
                start = on / tpq
                out.append({"start": round(start, 6), "len": round(max((off - on) / tpq, 0.05), 6),
                            "pitch": note, "vel": round(max(0.05, min(1.0, velocity / 127.0)), 4)})
            return out

        for on, off, _, _ in notes:
            last_quarter = max(last_quarter, off / tpq)
        if index in sources:
            tracks.append(dict({"name": base}, **sources[index], notes=song_notes(notes)))
        elif channel == DRUM_CHANNEL:
            pieces = {}
            for n in notes:
                pieces.setdefault(drum_piece_of_key(n[2]), []).append(n)
            for (piece, voice), chosen in sorted(pieces.items(), key=lambda p: min(n[0] for n in p[1])):
                tracks.append({"name": base + " " + piece if names.get(index) else piece,
                               "source": {"kind": "faust", "id": voice}, "notes": song_notes(chosen)})
        else:
            voice = voice_of_program(program) if program >= 0 else "pluck2"
            tracks.append({"name": base, "source": {"kind": "faust", "id": voice}, "notes": song_notes(notes)})

    if not tracks:
        fail("%s holds no notes" % os.path.basename(path))
    last_quarter = max(last_quarter, track_end / tpq)
    length = max(1, int(math.ceil(walk.bar_at(last_quarter) - 1e-6)))
    song = {"version": 2, "bpm": bpm, "lengthBars": length}
    if key:
        song["key"] = key[:-1] + " minor" if key.endswith("m") else key
    song.update(song_keys)
    sections = [{"name": text, "startBar": round(walk.bar_at(tick / tpq), 6)} for tick, text in sorted(markers)
                if text]
    if sections:
        song["sections"] = sections
    if tempo_map:
        song["tempoMap"] = tempo_map
    if meter_map:
        song["meterMap"] = meter_map
    song["tracks"] = tracks
    common.write_json_atomically(out, song)
    return len(tracks)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("export", "import"):
        print("usage: midi_bridge.py export SONG.json OUT.mid | import FILE.mid OUT.json", file=sys.stderr)
        return 2
    try:
        common.need_modules("mido")
        if argv[1] == "export":
            count = export_song(argv[2], argv[3])
            print("[midi_bridge] %d tracks -> %s" % (count, argv[3]))
        else:
            count = import_midi(argv[2], argv[3])
            print("[midi_bridge] %d tracks -> %s" % (count, argv[3]))
    except common.ToolError as error:
        print("[midi_bridge] ERROR: " + str(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
