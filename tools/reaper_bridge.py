#!/usr/bin/env python3
"""Songs to and from REAPER projects (.rpp, REAPER's plain-text project).

    reaper_bridge.py export SONG.json OUT.rpp
    reaper_bridge.py import IN.rpp OUT.json

What crosses, both ways: the tempo and time signature at the start and their
changes (the project's tempo envelope, tempo in quarter notes per minute;
a ramp in the song is a linear point there); one track per song track with
its name, colour (REAPER's custom track colour, red in the low byte), volume,
pan, mute and solo (a song keeps no solo: an export writes none, an import
names what it drops), and the track's notes as one MIDI item at 960 ticks a
quarter note (velocity at MIDI resolution, 1..127). A track's voice rides
along in the track's extension data (<EXT, key "vexadaw_source"), which REAPER
keeps and ignores, so a project that comes back plays the same voices; a
track without it plays the default voice "pluck2".

An import reads every MIDI item of a track (position, length, looped
sources) and skips what the song cannot hold, one "skipped: ..." line each:
audio items, plug-in chains, sends, automation envelopes, solo. An export
names what the project does not carry on one "not carried: ..." line. The
last line sums up what was written.

The file is read as text of at most 64 MiB, its chunks nested at most 200
deep. Exit status: 0 written, 1 refused or unreadable (one line says why),
2 bad arguments. Python standard library only.
"""

import json
import math
import os
import re
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import project_files as pf  # noqa: E402

PPQ = 960
DEFAULT_VOICE = "pluck2"
CUSTOM_COLOUR = 0x1000000
REPORT_LINES = 60
PALETTE = ("#7aa2f7", "#81c995", "#f8b48a", "#e8837b", "#c792ea",
           "#6cd9d3", "#f2d97f", "#8bd45f", "#ef8fb7", "#9aa7ff")


# ---- the text form -----------------------------------------------------------------

def quote(value):
    """One token as REAPER writes it: bare when it can be, else in the first
    of ", ' and ` that the text does not hold."""
    value = value.replace("\n", " ").replace("\r", " ")
    if value and not re.search(r"[\s\"'`]", value):
        return value
    for q in ('"', "'", "`"):
        if q not in value:
            return q + value + q
    return '"' + value.replace("`", "'").replace('"', "'") + '"'


def tokens(line):
    if '"' not in line and "'" not in line and "`" not in line:
        return line.split()
    out, i, n = [], 0, len(line)
    while i < n:
        c = line[i]
        if c.isspace():
            i += 1
            continue
        if c in "\"'`":
            end = line.find(c, i + 1)
            if end < 0:
                end = n
            out.append(line[i + 1:end])
            i = end + 1
        else:
            j = i
            while j < n and not line[j].isspace():
                j += 1
            out.append(line[i:j])
            i = j
    return out


class Chunk:
    def __init__(self, tag, args):
        self.tag, self.args = tag, args
        self.lines = []     # token lists, in order
        self.children = []  # nested chunks, in order

    def first(self, key):
        for line in self.lines:
            if line and line[0] == key:
                return line
        return None

    def child(self, tag):
        for c in self.children:
            if c.tag == tag:
                return c
        return None


def text_lines(text):
    """The lines of a text one by one, without a copy of it."""
    start = 0
    while start < len(text):
        end = text.find("\n", start)
        if end < 0:
            end = len(text)
        yield text[start:end]
        start = end + 1


def parse_rpp(text):
    root, stack = None, []
    note_ons = 0
    for raw in text_lines(text):
        line = raw.strip()
        if not line:
            continue
        if line[0] in "Ee" and line[1:2] == " " and stack and stack[-1].tag == "SOURCE":
            # A MIDI event: the notes are counted as they come, so a file
            # far bigger than a song is refused before it is all held.
            parts = line.split()
            if len(parts) > 4 and parts[2][:1] == "9" and parts[4] not in ("0", "00"):
                note_ons += 1
                if note_ons > pf.NOTES_LIMIT:
                    raise pf.Refused("the project holds more than %d notes, more than a song here plays"
                                     % pf.NOTES_LIMIT)
            stack[-1].lines.append(parts)
            continue
        if line.startswith("<"):
            parts = tokens(line[1:])
            chunk = Chunk(parts[0].upper() if parts else "", parts[1:])
            if stack:
                stack[-1].children.append(chunk)
            elif root is None:
                root = chunk
            else:
                raise pf.Refused("the file holds more than one project")
            stack.append(chunk)
            if len(stack) > pf.XML_DEPTH:
                raise pf.Refused("the project nests deeper than %d chunks" % pf.XML_DEPTH)
        elif line == ">":
            if not stack:
                raise pf.Refused("the project closes a chunk it never opened")
            stack.pop()
        elif stack:
            stack[-1].lines.append(tokens(line))
    if root is None or root.tag != "REAPER_PROJECT":
        raise pf.Refused("not a REAPER project (no <REAPER_PROJECT chunk)")
    if stack:
        raise pf.Refused("the project is cut short: %d chunk%s never closed (%s), so the file is incomplete"
                         % (len(stack), "" if len(stack) == 1 else "s", stack[-1].tag or "?"))
    return root


def number(value, default=0.0):
    try:
        x = float(value)
    except (TypeError, ValueError):
        return default
    return x if math.isfinite(x) else default


# ---- export ------------------------------------------------------------------------

def colour_code(value, index):
    value = value.strip() if isinstance(value, str) else ""
    if not (len(value) == 7 and value[0] == "#" and all(c in "0123456789abcdefABCDEF" for c in value[1:])):
        value = PALETTE[index % len(PALETTE)]
    r, g, b = int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16)
    return CUSTOM_COLOUR | (b << 16) | (g << 8) | r


def export(song_path, out_path):
    song = pf.read_song(song_path)
    clock = pf.SongClock(song)
    not_carried = []

    def lost(what):
        if what not in not_carried:
            not_carried.append(what)

    changes = clock.metre.changes()
    first = changes[0]
    lines = ['<REAPER_PROJECT 0.1 "6.0/vexadaw" 0',
             "  TEMPO %s %d %d" % (pf.number_text(clock.quarter_bpm_at(0.0)), first[1], first[2])]

    # Tempo envelope: a point wherever the tempo or its unit or the metre
    # changes, each with the time signature where one starts.
    signature_at = {round(q, 9): (n, d) for q, n, d in changes[1:]}
    for bar, _, curve in pf.tempo_points(song):
        if curve not in (1.0, 0.0, -1.0):
            lost("curved tempo changes (sent as linear ones)")
    points = clock.foreign_points(q for q, _, _ in changes[1:])
    if len(points) > 1:
        lines += ["  <TEMPOENVEX", "    ACT 1 -1", "    VIS 1 0 1", "    LANEHEIGHT 0 0", "    ARM 0",
                  "    DEFSHAPE 1 -1 -1"]
        for i, (q, bpm, ramp) in enumerate(points):
            point = "    PT %s %s %d" % (pf.number_text(clock.quarters_to_seconds(q)), pf.number_text(bpm),
                                        0 if ramp else 1)
            # A ramp's own end shares its time with the point after it, which
            # carries the time signature.
            last_at_time = i + 1 == len(points) or points[i + 1][0] != q
            if q == 0.0 and last_at_time:
                point += " %d 0 1" % (first[1] | (first[2] << 16))
            elif round(q, 9) in signature_at and last_at_time:
                n, d = signature_at[round(q, 9)]
                point += " %d 0 1" % (n | (d << 16))
            lines.append(point)
        lines.append("  >")

    song_end = clock.bars_to_quarters(max(0.0, pf.num(song.get("lengthBars"), 4.0)))
    tracks = pf.objects(song.get("tracks"))
    note_count = 0
    for index, track in enumerate(tracks):
        kind, ident, params = pf.source_of(track)
        name = pf.text(track.get("name"), ident)
        gain = pf.db_to_gain(pf.num(track.get("gainDb"), 0.0))
        pan = max(-1.0, min(1.0, pf.num(track.get("pan"), 0.0)))
        source = {"kind": kind}
        if ident:
            source["id"] = ident
        if params:
            source["params"] = params
        lines += ["  <TRACK {%s}" % str(uuid.uuid4()).upper(),
                  "    NAME %s" % quote(name),
                  "    PEAKCOL %d" % colour_code(track.get("color"), index),
                  "    VOLPAN %s %s -1 -1 1" % (pf.number_text(gain), pf.number_text(pan)),
                  "    MUTESOLO %d 0 0" % (1 if pf.flag(track.get("muted")) else 0),
                  "    NCHAN 2",
                  "    <EXT",
                  "      vexadaw_source %s" % quote(json.dumps(source, separators=(",", ":"))),
                  "    >"]
        notes = pf.notes_of(track.get("notes"))
        if notes:
            note_count += len(notes)
            end = max([song_end] + [n["start"] + n["len"] for n in notes])
            start = min(0.0, min(n["start"] for n in notes))
            lines += ["    <ITEM",
                      "      POSITION %s" % pf.number_text(clock.quarters_to_seconds(start)),
                      "      LENGTH %s" % pf.number_text(clock.quarters_to_seconds(end) -
                                                         clock.quarters_to_seconds(start)),
                      "      LOOP 0",
                      "      NAME %s" % quote(name),
                      "      <SOURCE MIDI",
                      "        HASDATA 1 %d QN" % PPQ]
            events = []
            for n in notes:
                on = int(round((n["start"] - start) * PPQ))
                off = max(on, int(round((n["start"] + n["len"] - start) * PPQ)))
                vel = max(1, min(127, int(round(max(0.0, n["vel"]) * 127))))
                events.append((on, 1, 0x90, n["pitch"], vel))
                events.append((off, 0, 0x80, n["pitch"], 0))
            events.sort(key=lambda e: (e[0], e[1]))
            tick = 0
            for at_tick, _, status, key, vel in events:
                lines.append("        E %d %02x %02x %02x" % (at_tick - tick, status, key, vel))
                tick = at_tick
            lines.append("        E %d b0 7b 00" % max(0, int(round((end - start) * PPQ)) - tick))
            lines += ["      >", "    >"]
            if any(n["chance"] < 1 for n in notes):
                lost("note chances")
        for key, what in (("audioClips", "audio clips"), ("fx", "effects"), ("sends", "sends"),
                          ("automation", "automation"), ("slots", "launcher slots")):
            if track.get(key):
                lost(what)
        lines.append("  >")
    for key, what in (("buses", "return buses"), ("master", "the master chain"), ("sections", "sections"),
                      ("automation", "song automation"), ("swing", "swing"), ("key", "key"),
                      ("chords", "chords"), ("scenes", "scenes")):
        if song.get(key):
            lost(what)
    if pf.num(song.get("masterGainDb"), 0.0) != 0:
        lost("the master volume")
    lines.append(">")
    text = "\n".join(lines) + "\n"
    pf.write_atomically(out_path, lambda out: out.write(text.encode("utf-8")))
    if not_carried:
        print("not carried by the REAPER project: " + ", ".join(not_carried))
    print("reaper_bridge: %d tracks, %d notes -> %s" % (len(tracks), note_count, out_path))


# ---- import ------------------------------------------------------------------------

class RppImport:
    def __init__(self, root):
        self.root = root
        self.skipped = []

    def skip(self, line):
        if line not in self.skipped:
            self.skipped.append(line)

    def timing(self):
        tempo_line = self.root.first("TEMPO")
        bpm = number(tempo_line[1], 120.0) if tempo_line and len(tempo_line) > 1 else 120.0
        if not bpm > 0:
            bpm = 120.0
        num = int(number(tempo_line[2], 4)) if tempo_line and len(tempo_line) > 2 else 4
        den = int(number(tempo_line[3], 4)) if tempo_line and len(tempo_line) > 3 else 4
        points, signature_seconds = [], [(0.0, num, den)]
        envelope = self.root.child("TEMPOENVEX")
        for line in envelope.lines if envelope is not None else []:
            if not line or line[0] != "PT" or len(line) < 3:
                continue
            seconds, value = number(line[1], -1), number(line[2], 0)
            shape = int(number(line[3], 0)) if len(line) > 3 else 0
            if seconds < 0 or not value > 0:
                continue
            points.append((seconds, value, shape == 0))
            if len(line) > 4 and int(number(line[4], 0)) > 0:
                code = int(number(line[4], 0))
                signature_seconds.append((seconds, code & 0xFFFF, (code >> 16) & 0xFFFF))
        self.tempo = pf.ForeignTempo.from_seconds(points or [(0.0, bpm, False)], bpm)
        signatures = [(self.tempo.seconds_to_quarters(s), n, d) for s, n, d in signature_seconds]
        for q, n, d in signatures:
            if d not in (1, 2, 4, 8, 16) or not 1 <= n <= 32:
                self.skip("time signature %d/%d (the song keeps 1..32 over 1, 2, 4, 8 or 16)" % (n, d))
        song_bpm, tempo_map, meter_map = pf.song_timing(self.tempo, signatures)
        self.metre = pf.Metre([(m["bar"], m["num"], m["den"]) for m in meter_map])
        for p in tempo_map:
            if not 20 <= p["bpm"] <= 400:
                self.skip("tempo %g bpm at bar %g (the song plays 20..400)" % (p["bpm"], p["bar"] + 1))
        return song_bpm, tempo_map, meter_map

    def track(self, chunk, index):
        name_line = chunk.first("NAME")
        name = name_line[1] if name_line and len(name_line) > 1 else ""
        name = name or "Track %d" % (index + 1)
        track = {"name": name}
        colour = chunk.first("PEAKCOL")
        code = int(number(colour[1], 0)) if colour and len(colour) > 1 else 0
        if code & CUSTOM_COLOUR:
            track["color"] = "#%02x%02x%02x" % (code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF)
        volpan = chunk.first("VOLPAN")
        if volpan and len(volpan) > 2:
            track["gainDb"] = pf.clean_number(pf.gain_to_db(number(volpan[1], 1.0)))
            track["pan"] = pf.clean_number(max(-1.0, min(1.0, number(volpan[2], 0.0))))
        mutesolo = chunk.first("MUTESOLO")
        track["muted"] = bool(mutesolo and len(mutesolo) > 1 and number(mutesolo[1], 0) != 0)
        if mutesolo and len(mutesolo) > 2 and number(mutesolo[2], 0) != 0:
            self.skip("solo of '%s' (a song keeps no solo)" % name)
        source = None
        ext = chunk.child("EXT")
        for line in ext.lines if ext is not None else []:
            if len(line) > 1 and line[0] == "vexadaw_source":
                try:
                    value = json.loads(line[1])
                except ValueError:
                    value = None
                if isinstance(value, dict) and isinstance(value.get("kind"), str):
                    source = {k: v for k, v in value.items() if k in ("kind", "id", "params")}
        notes = []
        for child in chunk.children:
            if child.tag == "ITEM":
                notes += self.item(child, name)
            elif child.tag == "FXCHAIN":
                plugins = [c.args[0] for c in child.children if c.args and c.tag in ("VST", "AU", "JS", "CLAP", "DX")]
                self.skip("plug-ins on '%s'%s (plug-in chains are not loaded from a project)"
                          % (name, ": " + ", ".join(plugins) if plugins else ""))
            elif child.tag in ("VOLENV2", "PANENV2", "MUTEENV", "VOLENV", "PANENV", "PARMENV"):
                self.skip("automation envelopes on '%s'" % name)
        if chunk.first("AUXRECV"):
            self.skip("sends into '%s'" % name)
        if source is None:
            source = {"kind": "faust", "id": DEFAULT_VOICE}
            if notes:
                self.skip("no vexadaw voice on '%s': it plays %s" % (name, DEFAULT_VOICE))
        track["source"] = source
        notes.sort(key=lambda n: n["start"])
        track["notes"] = notes
        return track

    def item(self, chunk, name):
        source = chunk.child("SOURCE")
        if source is None:
            return []
        kind = source.args[0].upper() if source.args else ""
        if kind not in ("MIDI", "MIDIPOOL"):
            self.skip("%s item on '%s' (only MIDI items come in)" % (kind.lower() or "an empty", name))
            return []
        mute = chunk.first("MUTE")
        if mute and len(mute) > 1 and number(mute[1], 0) != 0:
            self.skip("a muted item on '%s'" % name)
            return []
        position = number((chunk.first("POSITION") or [None, 0])[1], 0.0)
        length = number((chunk.first("LENGTH") or [None, 0])[1], 0.0)
        loop = number((chunk.first("LOOP") or [None, 0])[1], 0) != 0
        start_q = self.tempo.seconds_to_quarters(position)
        end_q = self.tempo.seconds_to_quarters(position + max(0.0, length))
        hasdata = source.first("HASDATA")
        ppq = int(number(hasdata[2], PPQ)) if hasdata and len(hasdata) > 2 else PPQ
        if ppq <= 0:
            ppq = PPQ
        if hasdata and len(hasdata) > 3 and hasdata[3].upper() != "QN":
            self.skip("a MIDI item on '%s' timed in other units than quarter notes" % name)
            return []
        tick, open_notes, found = 0, {}, []
        for line in source.lines:
            if not line or line[0] not in ("E", "e") or len(line) < 4:
                continue
            try:
                tick += int(line[1])
                status, key, value = int(line[2], 16), int(line[3], 16), int(line[4], 16) if len(line) > 4 else 0
            except ValueError:
                continue
            kind, channel = status & 0xF0, status & 0x0F
            if kind == 0x90 and value > 0:
                open_notes.setdefault((channel, key), []).append((tick, value))
            elif kind == 0x80 or (kind == 0x90 and value == 0):
                waiting = open_notes.get((channel, key))
                if waiting:
                    on, vel = waiting.pop(0)
                    found.append((on, tick, key, vel))
        for (channel, key), waiting in open_notes.items():
            for on, vel in waiting:
                found.append((on, tick, key, vel))
        source_q = tick / float(ppq)
        notes = []
        passes = 1
        if loop and source_q > 0:
            passes = int(math.ceil((end_q - start_q) / source_q - 1e-9))
            if passes * len(found) > pf.NOTES_LIMIT:
                raise pf.Refused("the project holds more than %d notes" % pf.NOTES_LIMIT)
        for k in range(max(1, passes)):
            base = start_q + k * source_q
            for on, off, key, vel in found:
                a = base + on / float(ppq)
                b = min(base + off / float(ppq), end_q, base + source_q if loop else math.inf)
                if a >= end_q - 1e-9:
                    continue
                notes.append({"start": pf.clean_number(a), "len": pf.clean_number(max(0.0, b - a)),
                              "pitch": max(0, min(127, key)), "vel": pf.clean_number(vel / 127.0)})
        return notes

    def song(self):
        bpm, tempo_map, meter_map = self.timing()
        tracks = []
        for chunk in self.root.children:
            if chunk.tag == "TRACK":
                tracks.append(self.track(chunk, len(tracks)))
                if len(tracks) > 10000:
                    raise pf.Refused("the project holds more than 10000 tracks")
                if chunk.first("ISBUS") and number(chunk.first("ISBUS")[1], 0) != 0:
                    self.skip("folder structure (its tracks come in one after another)")
        if not tracks:
            raise pf.Refused("the project holds no tracks")
        if sum(len(t["notes"]) for t in tracks) > pf.NOTES_LIMIT:
            raise pf.Refused("the project holds more than %d notes" % pf.NOTES_LIMIT)
        end_q = 0.0
        for t in tracks:
            for n in t["notes"]:
                end_q = max(end_q, n["start"] + n["len"])
        for chunk in self.root.children:
            if chunk.tag == "TRACK":
                for item in chunk.children:
                    if item.tag == "ITEM":
                        position = number((item.first("POSITION") or [None, 0])[1], 0.0)
                        length = number((item.first("LENGTH") or [None, 0])[1], 0.0)
                        end_q = max(end_q, self.tempo.seconds_to_quarters(position + max(0.0, length)))
        length_bars = max(1, int(math.ceil(self.metre.quarters_to_bars(end_q) - 1e-6)))
        song = {"version": 1, "bpm": bpm, "lengthBars": length_bars}
        if tempo_map:
            song["tempoMap"] = tempo_map
        song["meterMap"] = meter_map
        song["tracks"] = tracks
        for line in self.root.lines:
            if line and line[0] == "MARKER":
                self.skip("markers and regions")
        return song


def import_rpp(source, out):
    pf.check_output(out)
    data = pf.read_regular(source, pf.TEXT_PROJECT_BYTES, "project file")
    text = data.decode("utf-8-sig", errors="replace")
    if "\x00" in text:
        raise pf.Refused("%s is not a text file" % source)
    reader = RppImport(parse_rpp(text))
    song = reader.song()
    pf.write_song(out, song)
    for line in reader.skipped[:REPORT_LINES]:
        print("skipped: " + line)
    if len(reader.skipped) > REPORT_LINES:
        print("skipped: ... and %d more" % (len(reader.skipped) - REPORT_LINES))
    print("reaper_bridge: %d tracks, %d notes -> %s"
          % (len(song["tracks"]), sum(len(t["notes"]) for t in song["tracks"]), out))


def main(argv):
    if len(argv) != 4 or argv[1] not in ("import", "export"):
        print("usage: reaper_bridge.py export SONG.json OUT.rpp | reaper_bridge.py import IN.rpp OUT.json")
        return 2
    try:
        if argv[1] == "export":
            export(argv[2], argv[3])
        else:
            import_rpp(argv[2], argv[3])
    except pf.Refused as why:
        print(str(why))
        return 1
    except Exception as error:  # anything else still ends in one line, not a trace
        print("cannot %s %s: %s" % (argv[1], argv[2], error or type(error).__name__))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
