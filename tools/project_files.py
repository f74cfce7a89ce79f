"""What the project converters share (DAWproject and REAPER, both ways).

Outside files are read through the checks here and nowhere else: a regular
file (no FIFO or device, opened without blocking) under a size limit; a ZIP
container whose every entry is checked before anything is read (no absolute
or ".." paths, no links, no encrypted entries, bounded count, bounded total
unpacked size and packing ratio, so a bomb is refused before it unpacks);
XML without a DTD or entity declarations (so no external entity can reach a
file or the network and no entity can expand), nested to a bounded depth.
Files are written to a temporary file beside the target and renamed into
place, so a target is either untouched or complete.

The song's time rule is the program's own: a bar under n/d holds n engine
beats and n * 4 / d quarter notes; positions in a song are quarter notes
(notes, clips, automation) or bars (metre, tempo, sections); the song's bpm
counts engine beats per minute. Other programs count tempo in quarter notes
per minute, which is what SongClock.quarter_bpm_at answers.

Python standard library only. Not a program of its own.
"""

import json
import math
import os
import re
import stat
import tempfile
import zipfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SONG_BYTES = 256 << 20          # a song document, as the program's reader
TEXT_PROJECT_BYTES = 64 << 20   # an .rpp file, a project.xml
CONTAINER_BYTES = 2 << 30       # a .dawproject file, audio included
ZIP_ENTRIES = 20000
UNPACKED_BYTES = 4 << 30        # all entries of a container together
PACKING_RATIO = 200             # unpacked / packed size of one entry ...
RATIO_FLOOR = 1 << 20           # ... once it unpacks to more than this
XML_DEPTH = 200
NOTES_LIMIT = 100000            # notes of one import, loops unrolled: far more than
                                # real songs hold, few enough to read in seconds


class Refused(Exception):
    """Input that is not read, or output that is not written, with the one
    line that says why."""


# ---- reading outside files ------------------------------------------------------

def open_regular(path, limit, what):
    """A binary file object of a regular file of at most `limit` bytes."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        raise Refused("cannot read %s %s: %s" % (what, path, error.strerror))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise Refused("cannot read %s %s: not a regular file" % (what, path))
        if info.st_size > limit:
            raise Refused("cannot read %s %s: larger than %d bytes" % (what, path, limit))
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_regular(path, limit, what):
    """The bytes of a regular file of at most `limit` bytes."""
    with open_regular(path, limit, what) as f:
        data = f.read(limit + 1)
    if len(data) > limit:
        raise Refused("cannot read %s %s: larger than %d bytes" % (what, path, limit))
    return data


def read_song(path):
    """A song document (a JSON object with a list of tracks)."""
    data = read_regular(path, SONG_BYTES, "song")
    try:
        song = json.loads(data.decode("utf-8-sig"))
    except (UnicodeDecodeError, ValueError) as error:
        raise Refused("cannot parse song %s: %s" % (path, error))
    if not isinstance(song, dict) or not isinstance(song.get("tracks"), list) or not song["tracks"]:
        raise Refused("not a song with tracks: %s" % path)
    return song


def check_zip(archive, what):
    """Refuses a container with any entry that could escape the folder it is
    unpacked into, or that would unpack to more than the limits allow.
    Returns the entries by their names."""
    entries = archive.infolist()
    if len(entries) > ZIP_ENTRIES:
        raise Refused("%s holds %d entries (at most %d)" % (what, len(entries), ZIP_ENTRIES))
    total = 0
    by_name = {}
    for info in entries:
        name = info.filename
        shown = name if len(name) <= 80 else name[:77] + "..."
        parts = name.replace("\\", "/").split("/")
        if "\x00" in name or name.startswith(("/", "\\")) or re.match(r"^[A-Za-z]:", name):
            raise Refused("%s: entry '%s' has an absolute path" % (what, shown))
        if ".." in parts:
            raise Refused("%s: entry '%s' leaves the folder it is unpacked into" % (what, shown))
        if stat.S_ISLNK(info.external_attr >> 16):
            raise Refused("%s: entry '%s' is a symbolic link" % (what, shown))
        if info.flag_bits & 0x1:
            raise Refused("%s: entry '%s' is encrypted" % (what, shown))
        total += info.file_size
        if total > UNPACKED_BYTES:
            raise Refused("%s unpacks to more than %d bytes (a ZIP bomb?)" % (what, UNPACKED_BYTES))
        if info.file_size > RATIO_FLOOR and info.file_size > PACKING_RATIO * max(1, info.compress_size):
            raise Refused("%s: entry '%s' unpacks %d times its packed size (a ZIP bomb?)"
                          % (what, shown, info.file_size // max(1, info.compress_size)))
        key = "/".join(p for p in parts if p not in ("", "."))
        if key in by_name:
            raise Refused("%s: entry '%s' appears twice" % (what, shown))
        by_name[key] = info
    return by_name


def read_entry(archive, info, limit, what):
    """The bytes of one checked entry, read in pieces and never more than it
    claims or than `limit`."""
    if info.file_size > limit:
        raise Refused("%s: entry '%s' is larger than %d bytes" % (what, info.filename, limit))
    chunks, total = [], 0
    try:
        with archive.open(info) as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                total += len(chunk)
                if total > min(limit, info.file_size):
                    raise Refused("%s: entry '%s' unpacks to more than it claims" % (what, info.filename))
                chunks.append(chunk)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, EOFError, RuntimeError,
            NotImplementedError, ValueError) as error:
        raise Refused("%s: entry '%s' cannot be unpacked: %s" % (what, info.filename, error))
    return b"".join(chunks)


def extract_entry(archive, info, folder, name, what):
    """Unpacks one checked entry into `folder` under the plain file name
    `name` (made unique), never following a link; returns the new path."""
    base, ext = os.path.splitext(safe_file_name(name))
    real_folder = os.path.realpath(folder)
    for n in range(1, 10000):
        candidate = os.path.join(real_folder, base + ("" if n == 1 else "_%d" % n) + ext)
        if os.path.dirname(os.path.realpath(candidate)) != real_folder:
            raise Refused("%s: entry '%s' would land outside %s" % (what, info.filename, folder))
        try:
            fd = os.open(candidate, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o644)
        except FileExistsError:
            continue
        except OSError as error:
            raise Refused("cannot write %s: %s" % (candidate, error.strerror))
        written = 0
        try:
            with os.fdopen(fd, "wb") as out, archive.open(info) as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    written += len(chunk)
                    if written > info.file_size:
                        raise Refused("%s: entry '%s' unpacks to more than it claims" % (what, info.filename))
                    out.write(chunk)
        except BaseException as error:
            try:
                os.unlink(candidate)
            except OSError:
                pass
            if isinstance(error, (zipfile.BadZipFile, OSError, EOFError, RuntimeError, ValueError)):
                raise Refused("%s: entry '%s' cannot be unpacked: %s" % (what, info.filename, error))
            raise
        return candidate
    raise Refused("no free file name for %s in %s" % (name, folder))


def safe_file_name(name):
    """A plain file name made of the name's last part: letters, digits, "-",
    "_" and "." only, never starting with "."."""
    last = name.replace("\\", "/").split("/")[-1]
    clean = re.sub(r"[^A-Za-z0-9._-]+", "_", last).lstrip(".")
    return clean[:100] or "file"


_DECLARATION = re.compile(r"^\s*<\?xml[^>]*\?>")


def parse_xml(data, what):
    """An element tree of UTF-8 XML text. Refuses a DTD or any entity
    declaration (the only ways to reach outside files or expand entities),
    text that is not UTF-8, and nesting deeper than XML_DEPTH."""
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise Refused("%s is not UTF-8 text" % what)
    upper = text.upper()
    if "<!DOCTYPE" in upper or "<!ENTITY" in upper:
        raise Refused("%s declares a DTD or entities (refused: they can reach outside files)" % what)
    # The declaration goes: the parser reads this very text, whatever
    # encoding the declaration names.
    text = _DECLARATION.sub("", text, count=1)
    depth, deepest = 0, 0
    try:
        parser = ET.XMLPullParser(events=("start", "end"))
        parser.feed(text)
        parser.close()
        root = None
        for event, element in parser.read_events():
            if event == "start":
                depth += 1
                deepest = max(deepest, depth)
                if root is None:
                    root = element
                if deepest > XML_DEPTH:
                    raise Refused("%s nests deeper than %d elements" % (what, XML_DEPTH))
            else:
                depth -= 1
    except ET.ParseError as error:
        raise Refused("%s is not well-formed XML: %s" % (what, error))
    if root is None:
        raise Refused("%s holds no XML element" % what)
    return root


# ---- writing -----------------------------------------------------------------

def check_output(path):
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise Refused("cannot write %s: no such folder" % path)
    if os.path.lexists(path) and not os.path.isfile(path):
        raise Refused("cannot write %s: something other than a file is there" % path)


def write_atomically(path, fill):
    """Calls fill(file object) on a temporary file beside `path`, then renames
    it into place; on any failure the temporary file goes and `path` stays as
    it was."""
    check_output(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".part", dir=folder)
    try:
        with os.fdopen(fd, "w+b") as out:
            fill(out)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except OSError as error:
        _remove(temp)
        raise Refused("cannot write %s: %s" % (path, error.strerror or error))
    except BaseException:
        _remove(temp)
        raise


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def write_song(path, song):
    # Indented for reading by eye, but for a big song: indenting runs the
    # encoder in Python, many times slower than the compact form.
    text = json.dumps(song, ensure_ascii=False, allow_nan=False)
    if len(text) < (1 << 20):
        text = json.dumps(song, indent=2, ensure_ascii=False, allow_nan=False)
    text += "\n"
    write_atomically(path, lambda out: out.write(text.encode("utf-8")))


# ---- reading the song's values as the program does ---------------------------------

def num(value, default):
    """A number as the song reader converts it: numbers, numeric text and
    booleans; anything else, or a value that is not finite, is the default."""
    if isinstance(value, bool):
        return 1.0 if value else 0.0
    if isinstance(value, (int, float)):
        result = float(value)
    elif isinstance(value, str):
        try:
            result = float(value.strip())
        except ValueError:
            return default
    else:
        return default
    return result if math.isfinite(result) else default


def text(value, default=""):
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)) and math.isfinite(value):
        return repr(value)
    return default


def flag(value, default=False):
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return value != 0
    if isinstance(value, str):
        return value.strip().lower() in ("true", "1", "yes")
    return default


def objects(value):
    return [v for v in value if isinstance(v, dict)] if isinstance(value, list) else []


def source_of(track):
    """The track's source as (kind, id, params): the "source" object, or the
    older "instrument" key."""
    source = track.get("source")
    if isinstance(source, dict):
        kind = text(source.get("kind"), "faust")
        ident = ""
        for key in ("id", "kit", "plugin"):
            if key in source:
                ident = text(source.get(key))
                break
        return kind, ident, params_of(source.get("params"))
    return "faust", text(track.get("instrument"), "kick_808"), {}


def params_of(value):
    if not isinstance(value, dict):
        return {}
    return {str(k): num(v, 0.0) for k, v in value.items()}


def notes_of(value, with_chance=True):
    notes = []
    for n in objects(value):
        notes.append({
            "start": num(n.get("start"), 0.0),
            "len": num(n.get("len"), 0.25),
            "pitch": int(max(0, min(127, round(num(n.get("pitch"), 60))))),
            "vel": num(n.get("vel"), 0.8),
            "chance": num(n.get("chance"), 1.0) if with_chance else 1.0,
        })
    return notes


def metre_points(song):
    """The meter map as the reader keeps it: (bar, num, den), bars from 0,
    num 1..32, den 1, 2, 4, 8 or 16, sorted by bar (stably)."""
    points = []
    for p in objects(song.get("meterMap")):
        bar = num(p.get("bar"), 0.0)
        n = int(max(1, min(32, num(p.get("num"), 4))))
        d = int(num(p.get("den"), 4))
        if d not in (1, 2, 4, 8, 16):
            d = 4
        if bar >= 0:
            points.append((bar, n, d))
    points.sort(key=lambda p: p[0])
    return points


def song_bpm(song):
    bpm = num(song.get("bpm"), 120.0)
    return max(20.0, min(400.0, bpm)) if bpm > 0 else 120.0


def tempo_points(song):
    """The tempo map's points the engine uses: (bar, bpm, curve) with a bar
    above 0 and a tempo of 20..400."""
    points = []
    for p in objects(song.get("tempoMap")):
        bar = num(p.get("bar"), 0.0)
        bpm = num(p.get("bpm"), song_bpm(song))
        curve = max(-1.0, min(1.0, num(p.get("curve"), 1.0)))
        if bar > 0 and 20.0 <= bpm <= 400.0:
            points.append((bar, bpm, curve))
    points.sort(key=lambda p: p[0])
    return points


# ---- the time rule --------------------------------------------------------------

class Metre:
    """Bars, quarter notes and engine beats through a list of time
    signatures placed in bars, as the program converts them."""

    TOLERANCE = 1e-9

    def __init__(self, points):
        # Segments: [bar, quarter note, engine beat, num, den]
        self.segments = [[0.0, 0.0, 0.0, 4, 4]]
        for bar, n, d in sorted(points, key=lambda p: p[0]):
            n = max(1, int(n))
            d = d if d > 0 and (d & (d - 1)) == 0 else 4
            last = self.segments[-1]
            start = max(last[0], bar)
            q = last[1] + (start - last[0]) * 4.0 * last[3] / last[4]
            e = last[2] + (q - last[1]) * last[4] / 4.0
            self.segments.append([start, q, e, n, d])

    def _segment(self, index, position):
        chosen = self.segments[0]
        for s in self.segments:
            if s[index] <= position:
                chosen = s
            else:
                break
        return chosen

    def bars_to_quarters(self, bars):
        s = self._segment(0, bars)
        return (bars - s[0]) * 4.0 * s[3] / s[4] + s[1]

    def quarters_to_bars(self, quarters):
        s = self._segment(1, quarters + self.TOLERANCE)
        return (quarters - s[1]) / (4.0 * s[3] / s[4]) + s[0]

    def quarters_to_engine(self, quarters):
        s = self._segment(1, quarters + self.TOLERANCE)
        return (quarters - s[1]) * s[4] / 4.0 + s[2]

    def engine_to_quarters(self, engine):
        s = self._segment(2, engine)
        return (engine - s[2]) * 4.0 / s[4] + s[1]

    def den_at_quarters(self, quarters):
        return self._segment(1, quarters + self.TOLERANCE)[4]

    def den_before_quarters(self, quarters):
        """The denominator in force just before a position."""
        return self._segment(1, quarters - self.TOLERANCE)[4]

    def changes(self):
        """(quarter note, num, den) where each time signature starts, the
        one in force at 0 first."""
        out = []
        for s in self.segments:
            if out and abs(out[-1][0] - s[1]) < 1e-12:
                out[-1] = (s[1], s[3], s[4])
            else:
                out.append((s[1], s[3], s[4]))
        return out


class SongClock:
    """A song's bars, quarter notes and seconds, as the engine plays them:
    the tempo counts engine beats per minute; each tempo point's curve shapes
    the way to the next one (1 holds, -1 jumps at once, 0 ramps straight in
    beats, others follow t0 + (t1 - t0) x^p, p = (1 + c) / (1 - c), in 32
    straight steps); after the last point the tempo holds."""

    CURVE_STEPS = 32

    def __init__(self, song):
        self.metre = Metre(metre_points(song))
        self._song_tempo_points = tempo_points(song)
        tempos = [(0.0, song_bpm(song), 1.0)]
        for bar, bpm, curve in self._song_tempo_points:
            tempos.append((self.metre.quarters_to_engine(self.metre.bars_to_quarters(bar)), bpm, curve))
        tempos.sort(key=lambda t: t[0])
        self.tempos = tempos
        # Pieces: (engine beat, seconds, bpm, slope in bpm per beat)
        self.pieces = []
        seconds = 0.0
        for i, (beat, bpm, curve) in enumerate(tempos):
            if i + 1 == len(tempos):
                self.pieces.append((beat, seconds, bpm, 0.0))
                break
            nbeat, nbpm, _ = tempos[i + 1]
            span = nbeat - beat
            if span <= 0:
                continue
            if curve >= 1.0 or bpm == nbpm:
                corners = [(beat, bpm), (nbeat, bpm)]
            elif curve <= -1.0:
                corners = [(beat, nbpm), (nbeat, nbpm)]
            elif curve == 0.0:
                corners = [(beat, bpm), (nbeat, nbpm)]
            else:
                p = (1.0 + curve) / (1.0 - curve)
                corners = [(beat, bpm)]
                for k in range(1, self.CURVE_STEPS + 1):
                    x = k / self.CURVE_STEPS
                    corners.append((nbeat if k == self.CURVE_STEPS else beat + span * x,
                                    nbpm if k == self.CURVE_STEPS else bpm + (nbpm - bpm) * x ** p))
            for (b0, t0), (b1, t1) in zip(corners, corners[1:]):
                slope = (t1 - t0) / (b1 - b0)
                self.pieces.append((b0, seconds, t0, slope))
                seconds += self._piece_seconds(t0, slope, b1 - b0)

    @staticmethod
    def _piece_seconds(bpm, slope, beats):
        if slope == 0.0:
            return 60.0 * beats / bpm
        return 60.0 / slope * math.log1p(slope * beats / bpm)

    @staticmethod
    def _piece_beats(bpm, slope, seconds):
        if slope == 0.0:
            return seconds * bpm / 60.0
        return bpm / slope * math.expm1(slope * seconds / 60.0)

    def _piece(self, index, value):
        chosen = self.pieces[0]
        for p in self.pieces:
            if p[index] <= value:
                chosen = p
            else:
                break
        return chosen

    def engine_to_seconds(self, engine):
        if engine <= 0:
            return 60.0 * engine / self.pieces[0][2]
        b, s, bpm, slope = self._piece(0, engine)
        return s + self._piece_seconds(bpm, slope, engine - b)

    def seconds_to_engine(self, seconds):
        if seconds <= 0:
            return seconds * self.pieces[0][2] / 60.0
        b, s, bpm, slope = self._piece(1, seconds)
        return b + self._piece_beats(bpm, slope, seconds - s)

    def quarters_to_seconds(self, quarters):
        return self.engine_to_seconds(self.metre.quarters_to_engine(quarters))

    def seconds_to_quarters(self, seconds):
        return self.metre.engine_to_quarters(self.seconds_to_engine(seconds))

    def bars_to_quarters(self, bars):
        return self.metre.bars_to_quarters(bars)

    def engine_bpm_at(self, engine):
        if engine <= 0:
            return self.pieces[0][2]
        b, s, bpm, slope = self._piece(0, engine)
        return bpm + slope * (engine - b)

    def ramps_at(self, quarters):
        """Whether the tempo is changing (not held) just after a position."""
        engine = self.metre.quarters_to_engine(quarters)
        piece = self._piece(0, engine) if engine > 0 else self.pieces[0]
        return piece[3] != 0.0

    def quarter_bpm_at(self, quarters):
        """Quarter notes per minute at a position."""
        engine = self.metre.quarters_to_engine(quarters)
        return self.engine_bpm_at(engine) * 4.0 / self.metre.den_at_quarters(quarters)

    def quarter_bpm_before(self, quarters):
        """Quarter notes per minute just before a position: where a ramp ends
        there, the tempo it reached, counted in the metre it ran in."""
        engine = self.metre.quarters_to_engine(quarters)
        chosen = self.pieces[0]
        for p in self.pieces:
            if p[0] < engine - self.metre.TOLERANCE:
                chosen = p
            else:
                break
        b, _, bpm, slope = chosen
        return (bpm + slope * (engine - b)) * 4.0 / self.metre.den_before_quarters(quarters)

    def foreign_points(self, extra=()):
        """The tempo map as other programs write it: (quarter note, quarter
        notes per minute, ramps to the next point), a point at 0, at every
        tempo point, at every change of the metre's denominator (the unit the
        song counts its tempo in) and at the quarter notes in `extra`. Where a
        ramp ends on a point whose tempo differs from the one the ramp
        reached (a new denominator, or a jump), the ramp's own end comes
        first at the same time, so the ramp keeps its length in seconds."""
        at = {0.0}
        for bar, _, _ in self._song_tempo_points:
            at.add(self.bars_to_quarters(bar))
        previous = None
        for q, _, d in self.metre.changes():
            if previous is not None and d != previous:
                at.add(q)
            previous = d
        at.update(extra)
        out = []
        for q in sorted(at):
            bpm = self.quarter_bpm_at(q)
            if out and out[-1][2] and q > 0:
                before = self.quarter_bpm_before(q)
                if abs(before - bpm) > 1e-9 * bpm:
                    out.append((q, before, False))
            out.append((q, bpm, self.ramps_at(q)))
        return out


class ForeignTempo:
    """Another program's tempo map: points (quarter note, quarter notes per
    minute, ramp) where ramp True goes in a straight line in beats to the next
    point and False holds. Converts seconds and quarter notes."""

    def __init__(self, points, default_bpm=120.0):
        # Two points at one time are kept: the first ends the ramp that
        # leads there, the second starts what follows (a tempo step).
        clean = []
        for q, bpm, ramp in sorted(points, key=lambda p: p[0]):
            if not (math.isfinite(q) and math.isfinite(bpm) and bpm > 0):
                continue
            q = max(0.0, q)
            if clean and abs(clean[-1][0] - q) < 1e-9:
                q = clean[-1][0]
                if q == 0.0 or (len(clean) > 1 and clean[-2][0] == q):
                    clean[-1] = (q, bpm, ramp)
                    continue
            clean.append((q, bpm, ramp))
        if not clean or clean[0][0] > 0:
            clean.insert(0, (0.0, clean[0][1] if clean else default_bpm, False))
        self.points = clean
        self.pieces = []  # (quarter note, seconds, bpm, slope)
        seconds = 0.0
        for i, (q, bpm, ramp) in enumerate(clean):
            if i + 1 == len(clean):
                self.pieces.append((q, seconds, bpm, 0.0))
                break
            nq, nbpm, _ = clean[i + 1]
            if nq == q:
                continue
            slope = (nbpm - bpm) / (nq - q) if ramp else 0.0
            self.pieces.append((q, seconds, bpm, slope))
            seconds += SongClock._piece_seconds(bpm, slope, nq - q)

    @staticmethod
    def from_seconds(points, default_bpm=120.0):
        """From points placed in seconds: (seconds, bpm, ramp)."""
        placed = []
        q, last = 0.0, None
        for s, bpm, ramp in sorted(points, key=lambda p: p[0]):
            if not (math.isfinite(s) and math.isfinite(bpm) and bpm > 0):
                continue
            s = max(0.0, s)
            if last is None:
                if s > 0:
                    placed.append((0.0, default_bpm, False))
                    q = s * default_bpm / 60.0
            else:
                ls, lbpm, lramp = last
                span = s - ls
                if lramp and abs(bpm - lbpm) > 1e-12:
                    # A straight ramp in beats from lbpm to bpm lasting `span`
                    # seconds covers span * (bpm - lbpm) / (60 ln(bpm / lbpm)) beats.
                    q += span * (bpm - lbpm) / (60.0 * math.log(bpm / lbpm))
                else:
                    q += span * lbpm / 60.0
            placed.append((q, bpm, ramp))
            last = (s, bpm, ramp)
        return ForeignTempo(placed, default_bpm)

    def _piece(self, index, value):
        chosen = self.pieces[0]
        for p in self.pieces:
            if p[index] <= value:
                chosen = p
            else:
                break
        return chosen

    def quarters_to_seconds(self, quarters):
        if quarters <= 0:
            return 60.0 * quarters / self.pieces[0][2]
        q, s, bpm, slope = self._piece(0, quarters)
        return s + SongClock._piece_seconds(bpm, slope, quarters - q)

    def seconds_to_quarters(self, seconds):
        if seconds <= 0:
            return seconds * self.pieces[0][2] / 60.0
        q, s, bpm, slope = self._piece(1, seconds)
        return q + SongClock._piece_beats(bpm, slope, seconds - s)

    def bpm_at(self, quarters):
        q, s, bpm, slope = self._piece(0, max(0.0, quarters))
        return bpm + slope * (max(0.0, quarters) - q)


def song_timing(tempo, signatures):
    """The song's bpm, tempoMap and meterMap for another program's tempo
    (ForeignTempo) and time signatures ((quarter note, num, den), the first
    in force from 0). The song counts tempo in engine beats (a denominator
    note) per minute, so where the denominator changes the tempo is written
    again in the new unit."""
    sigs = []
    for q, n, d in sorted(signatures, key=lambda s: s[0]):
        n = int(max(1, min(32, n)))
        d = d if d in (1, 2, 4, 8, 16) else 4
        q = max(0.0, q)
        if sigs and abs(sigs[-1][0] - q) < 1e-9:
            sigs[-1] = (sigs[-1][0], n, d)
        else:
            sigs.append((q, n, d))
    if not sigs or sigs[0][0] > 0:
        sigs.insert(0, (0.0, 4, 4))
    meter = []
    bar = 0.0
    for i, (q, n, d) in enumerate(sigs):
        if i > 0:
            pq, pn, pd = sigs[i - 1]
            bar += (q - pq) / (4.0 * pn / pd)
        meter.append({"bar": clean_number(bar), "num": n, "den": d})
    metre = Metre([(m["bar"], m["num"], m["den"]) for m in meter])

    def den_at(q):
        return metre.den_at_quarters(q)

    first_bpm = tempo.points[0][1] * den_at(0.0) / 4.0
    # Where the song needs a point: each of the tempo's points, and each
    # change of denominator (the song's tempo unit).
    times = sorted({p[0] for p in tempo.points[1:]})
    for i, (q, _, d) in enumerate(sigs):
        if i > 0 and d != sigs[i - 1][2] and not any(abs(q - t) < 1e-7 for t in times):
            times.append(q)
    times.sort()
    tempo_map = []
    for q in times:
        left, right, ramp_in, ramp_out = _tempo_around(tempo, q)
        d0, d1 = metre.den_before_quarters(q), den_at(q)
        end_of_ramp = left * d0 / 4.0
        start = right * d1 / 4.0
        bar = metre.quarters_to_bars(q)
        if ramp_in and abs(end_of_ramp - start) > 1e-9 * start:
            # A song's ramp ends on the next point's number, counted in the
            # unit in force before it, and the tempo goes on from that number
            # in the unit after it: a ramp that ends elsewhere ends on a
            # point of its own a microsecond's worth of a beat earlier.
            tempo_map.append({"bar": clean_number(metre.quarters_to_bars(q - RAMP_END_QUARTERS)),
                              "bpm": clean_number(end_of_ramp)})
        point = {"bar": clean_number(bar), "bpm": clean_number(start)}
        if ramp_out:
            point["curve"] = 0
        tempo_map.append(point)
    return clean_number(first_bpm), tempo_map, meter


RAMP_END_QUARTERS = 1e-6


def _tempo_around(tempo, quarters):
    """(tempo reached just before, tempo just after, ramping into, ramping
    out of) a position of a ForeignTempo, in quarter notes per minute."""
    left = right = None
    ramp_in = ramp_out = False
    before = None
    for q, bpm, ramp in tempo.points:
        if q < quarters - 1e-9:
            before = (q, bpm, ramp)
        elif q <= quarters + 1e-9:
            if left is None:
                left = bpm
            right, ramp_out = bpm, ramp
    if before is not None:
        ramp_in = before[2]
    if left is None:
        left = right = tempo.bpm_at(quarters)
        ramp_out = ramp_in
    return left, right, ramp_in, ramp_out


def clean_number(x):
    """A float with the last bits of rounding noise removed (9 decimals),
    and whole numbers kept as floats written without noise."""
    value = round(float(x), 9)
    return 0.0 if value == 0 else value


def db_to_gain(db):
    return 10.0 ** (max(-400.0, min(400.0, db)) / 20.0)


def gain_to_db(gain, floor=-120.0):
    if not gain > 0:
        return floor
    return max(floor, 20.0 * math.log10(gain))


# ---- audio files ------------------------------------------------------------------

def wav_info(path, limit=CONTAINER_BYTES):
    """(channels, sample rate, seconds) of a WAV file, from its header;
    Refused when it is not a readable WAV file."""
    with open_regular(path, limit, "audio file") as f:
        head = f.read(12)
        if len(head) < 12 or head[0:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise Refused("not a WAV file: %s" % path)
        fmt = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                break
            cid, size = chunk[0:4], int.from_bytes(chunk[4:8], "little")
            if cid == b"fmt ":
                body = f.read(min(size, 64))
                if len(body) < 16:
                    break
                channels = int.from_bytes(body[2:4], "little")
                rate = int.from_bytes(body[4:8], "little")
                block = int.from_bytes(body[12:14], "little")
                fmt = (channels, rate, block)
                f.seek(size - len(body) + (size & 1), os.SEEK_CUR)
            elif cid == b"data":
                if fmt is None or fmt[0] < 1 or fmt[1] < 1 or fmt[2] < 1:
                    break
                here = f.tell()
                size = min(size, os.fstat(f.fileno()).st_size - here)
                return fmt[0], fmt[1], (size // fmt[2]) / float(fmt[1])
            else:
                f.seek(size + (size & 1), os.SEEK_CUR)
    raise Refused("not a readable WAV file: %s" % path)


AUDIO_EXTENSIONS = (".wav", ".wave", ".aif", ".aiff", ".flac", ".ogg", ".mp3")


def song_root():
    """The project root songs name their files under: VEXADAW_ROOT when set,
    else the folder above this tools folder."""
    named = os.environ.get("VEXADAW_ROOT")
    return os.path.abspath(named) if named else ROOT


def resolve_song_file(name):
    return name if os.path.isabs(name) else os.path.join(song_root(), name)


def song_file_name(path):
    """How a song names a file: relative to the project root when it lies
    inside it, else the full path."""
    root = os.path.realpath(song_root())
    real = os.path.realpath(path)
    if real.startswith(root + os.sep):
        return os.path.relpath(real, root).replace(os.sep, "/")
    return real


def number_text(x):
    """The shortest text that reads back as the same float, without ".0"."""
    x = float(x)
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if x == 0:
        return "0"
    s = repr(x)
    return s[:-2] if s.endswith(".0") else s
