#!/usr/bin/env python3
"""Stand-in for the producer agent's sidecar.

The real producer agent is an outside program that drives AI command-line
tools; it is not part of this repository. This stand-in speaks the same file
protocol so that the program, its tests and a curious user can run the agent
loop without it:

- writes its process id to agent/ipc/sidecar.pid under the project root and
  touches `alive` in the IPC folder every second (the heartbeat);
- takes request.json from the IPC folder (removing it), answers by appending
  JSON lines to events.jsonl, logs its edits to receipts.jsonl and the
  conversation to songs/.chat/<song>.jsonl (or <song>~<conv>.jsonl);
- every event written while answering a request carries that request's
  "id" (the program ends a run, a KEEP or a PASS only on the events of the
  request it sent; an event without an id, as older agents write them,
  answers nothing);
- with --mock (the program's Mock Agent switch, VEXADAW_MOCK=1) every prompt
  makes one deterministic edit: a proposal songs/_prop_<song>.json holding
  one added note (or, for a request to make a track such as the first run's
  "make a house track", and for a song without tracks, four new tracks: kick,
  hats, bass and chords), which an "accept" merges into songs/<song>.json;
- without --mock and without a scenario every request is answered by an
  "error" event saying that no producer agent is installed;
- a scenario file (--scenario FILE or VEXADAW_SIDECAR_SCENARIO) scripts the
  replies for tests: see SCENARIO_KEYS below.

The project root is VEXADAW_ROOT when set, else the folder above agent/; the
IPC folder is VEXADAW_IPC when set, else agent/ipc under the root.
"""

import json
import math
import os
import signal
import sys
import time
from decimal import Decimal

SCENARIO_KEYS = {
    "replies": "list of event lists; request i gets replies[i] (the last list repeats)",
    "raw": "lines appended to events.jsonl verbatim at start-up",
    "hold_ms": "wait this long after request.json appears before taking it",
    "die_after": "exit with code 3 after answering this many requests (0: never)",
    "crash_log": "line appended to agent/ipc/sidecar_crash.log before dying",
    "no_heartbeat": "never touch the heartbeat file",
    "flood_bytes": "print this many bytes to standard output at start-up",
}
# In "replies" an event may set "id": null to leave the id out (an older
# agent) or a number to answer as another request would.


def root_folder():
    env = os.environ.get("VEXADAW_ROOT")
    if env:
        return os.path.abspath(env)
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


ROOT = root_folder()
IPC = os.path.abspath(os.environ.get("VEXADAW_IPC") or os.path.join(ROOT, "agent", "ipc"))
PRIVATE = os.path.join(ROOT, "agent", "ipc")
SONGS = os.path.join(ROOT, "songs")


def name_problem(what, name):
    """Why a song or conversation name from a request cannot name a file
    under the songs folder (an empty text when it can): such names become
    parts of file names, so a path must not get through."""
    if "/" in name or "\\" in name or "\0" in name or name in (".", "..") or ".." in name:
        return "refused %s name %r: it must not hold '/', '\\' or '..'" % (what, name)
    return ""


def append_line(path, obj):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = (json.dumps(obj, ensure_ascii=False) + "\n").encode("utf-8")
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, data)  # one write per line: never interleaved
    finally:
        os.close(fd)


# --- the program's own song-file layout -----------------------------------
# A take or a merge written here differs from the song it came from only
# where the music changed: two-space indentation, CR LF between lines and
# none after the last, "name": value members in the order they were read,
# and every double written the way the program writes it.

MAX_DECIMALS = 15


def _trim_fraction(text):
    if "." not in text:
        return text + ".0"
    text = text.rstrip("0")
    return text + "0" if text.endswith(".") else text


def _shortest(value):
    """Sign, digits and exponent of the shortest text that reads back as value."""
    sign, digits, exponent = Decimal(repr(value)).normalize().as_tuple()
    return sign, "".join(str(d) for d in digits), exponent


def format_double(value, may_round=True):
    """A double as the program writes it (shortest digits, at most 15 decimals)."""
    if not math.isfinite(value) or value == 0.0:
        return "0.0"
    magnitude = abs(value)
    if magnitude >= 1.0e6 or magnitude <= 1.0e-5:
        sign, digits, exponent = _shortest(value)
        mantissa = _trim_fraction(("-" if sign else "") + digits[0] + "." + digits[1:])
        decimals = len(mantissa) - mantissa.index(".") - 1
        if decimals > MAX_DECIMALS and may_round:
            rounded = float("%.*e" % (MAX_DECIMALS, value))
            # Past the largest double or among the subnormals a value keeps
            # its own shortest text.
            if math.isfinite(rounded) and abs(rounded) >= sys.float_info.min:
                return format_double(rounded, False)
        return mantissa + "e" + str(exponent + len(digits) - 1)
    if value == math.trunc(value):
        return "%.1f" % value
    text = format(Decimal(repr(value)).normalize(), "f")
    if "." in text and len(text) - text.index(".") - 1 > MAX_DECIMALS:
        rounded = "%.*f" % (MAX_DECIMALS, value)
        return format_double(float(rounded), False) if may_round else _trim_fraction(rounded)
    return text


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}


def json_string(text):
    out = ['"']
    for c in text:
        code = ord(c)
        if c in _ESCAPES:
            out.append(_ESCAPES[c])
        elif code < 0x20:
            out.append("\\u%04x" % code)
        elif 0xD800 <= code <= 0xDFFF:
            out.append("\ufffd")  # a lone surrogate, as the program writes it
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def _write_value(value, indent, out):
    if value is None:
        out.append("null")
    elif isinstance(value, bool):
        out.append("true" if value else "false")
    elif isinstance(value, int):
        # Beyond 64 bits the program reads the number as a double.
        out.append(str(value) if -2 ** 63 <= value < 2 ** 63 else format_double(float(value)))
    elif isinstance(value, float):
        out.append(format_double(value))
    elif isinstance(value, str):
        out.append(json_string(value))
    elif isinstance(value, (list, dict)):
        opening, closing = ("[", "]") if isinstance(value, list) else ("{", "}")
        items = value if isinstance(value, list) else list(value.items())
        out.append(opening)
        for i, item in enumerate(items):
            out.append(",\r\n" if i else "\r\n")
            out.append(" " * (indent + 2))
            if isinstance(value, dict):
                out.append(json_string(str(item[0])) + ": ")
                item = item[1]
            _write_value(item, indent + 2, out)
        if items:
            out.append("\r\n" + " " * indent)
        out.append(closing)
    else:
        out.append("null")


def song_text(doc):
    """The text of a song document in the program's own song-file layout."""
    out = []
    _write_value(doc, 0, out)
    return "".join(out)


def write_atomically(path, text):
    """Replaces path whole; on a failure (a full disk) the old file stays and
    no temporary file is left beside it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp-%d" % os.getpid()
    try:
        with open(tmp, "w", encoding="utf-8", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise


def copy_atomically(source, path):
    with open(source, encoding="utf-8", newline="") as f:
        write_atomically(path, f.read())


class Sidecar:
    def __init__(self, mock, scenario):
        self.mock = mock
        self.scenario = scenario or {}
        self.answered = 0
        self.mock_takes = 0
        self.last_beat = 0.0
        self.started = time.time()
        self.request_id = None  # the id of the request being answered

    # --- files -----------------------------------------------------------
    def event(self, obj, song):
        obj = dict(obj)
        if "id" not in obj:
            if self.request_id is not None:
                obj["id"] = self.request_id
        elif obj["id"] is None:
            del obj["id"]
        if "t" not in obj:
            obj["t"] = round(time.time(), 3)
        elif obj["t"] is None:
            del obj["t"]
        if "song" not in obj:
            obj["song"] = song
        elif obj["song"] is None:
            del obj["song"]
        append_line(os.path.join(IPC, "events.jsonl"), obj)

    def chat(self, song, conv, role, text, **extra):
        if not song:
            return
        name = song + (".jsonl" if conv in ("", "main") else "~" + conv + ".jsonl")
        line = {"role": role, "text": text}
        line.update(extra)
        append_line(os.path.join(SONGS, ".chat", name), line)

    def receipt(self, song, tool, fields, summary):
        append_line(os.path.join(IPC, "receipts.jsonl"),
                    {"ts": round(time.time(), 2), "song": song, "tool": tool, "fields": fields,
                     "track_wild": [], "summary": summary, "origin": "agent"})

    def heartbeat(self):
        if self.scenario.get("no_heartbeat"):
            return
        now = time.time()
        if now - self.last_beat >= 1.0:
            self.last_beat = now
            path = os.path.join(IPC, "alive")
            with open(path, "a"):
                pass
            os.utime(path, None)

    # --- the mock producer -----------------------------------------------
    def song_file(self, song):
        return os.path.join(SONGS, song + ".json")

    def prop_file(self, song):
        return os.path.join(SONGS, "_prop_" + song + ".json")

    @staticmethod
    def mock_first_track(doc):
        """Four bars of kick, hats, bass and chords added to the song: the
        take that answers "make a house track" (the first run's request) or
        any request on a song without tracks. Returns the new tracks' names and
        how many notes they hold."""
        bars = max(4, int(float(doc.get("lengthBars", 4))))
        doc["lengthBars"] = bars
        beats = min(bars, 4) * 4

        def notes(pattern):
            return [{"start": float(b), "len": length, "pitch": p, "vel": v} for b, length, p, v in pattern]

        roots = [45, 41, 43, 40]  # A F G E, a bar each
        made = [
            ("Kick", "kick_808", notes((b, 0.5, 36, 0.95) for b in range(beats))),
            ("Hats", "hat", notes((b + 0.5, 0.125, 42, 0.7) for b in range(beats))),
            ("Bass", "bass_warm", notes((b + 0.5, 0.4, roots[(b // 4) % 4] - 12, 0.85) for b in range(beats))),
            ("Chords", "rhodes", notes((bar * 4 + beat, 0.9, roots[bar % 4] + step, 0.6)
                                       for bar in range(beats // 4) for beat in (1, 3) for step in (12, 15, 19))),
        ]
        tracks = doc.setdefault("tracks", [])
        taken = {t.get("name") for t in tracks}
        names = []
        for name, voice, track_notes in made:
            unique, n = name, 2
            while unique in taken:
                unique, n = "%s %d" % (name, n), n + 1
            taken.add(unique)
            names.append(unique)
            tracks.append({"name": unique, "source": {"kind": "faust", "id": voice}, "notes": track_notes})
        return names, sum(len(n) for _, _, n in made)

    @staticmethod
    def asks_for_a_track(text):
        words = text.lower().split()
        return "make" in words and ("track" in words or "beat" in words or "song" in words)

    def mock_proposal(self, song, text=""):
        """One added note on the first track: a new pitch and beat per take;
        a request to make a track, or any request on a song without tracks,
        gets four new tracks instead (see mock_first_track)."""
        with open(self.song_file(song), encoding="utf-8") as f:
            doc = json.load(f)
        tracks = doc.get("tracks") or []
        if self.asks_for_a_track(text) or not tracks:
            self.mock_takes += 1
            names, count = self.mock_first_track(doc)
            write_atomically(self.prop_file(song), song_text(doc))
            return names, count
        track = next((t for t in tracks if t.get("notes")), tracks[0])
        n = self.mock_takes
        self.mock_takes += 1
        beats = max(1, int(float(doc.get("lengthBars", 4)) * 4))
        note = {"start": float(n % beats), "len": 0.5, "pitch": 60 + n % 12, "vel": 0.8}
        track.setdefault("notes", []).append(note)
        write_atomically(self.prop_file(song), song_text(doc))
        return track.get("name", "track"), note

    def answer_mock(self, req, song, conv):
        kind = req.get("type")
        started = time.time()
        if kind in ("prompt", "loops"):
            self.chat(song, conv, "user", req.get("text", ""))
            self.event({"kind": "status", "text": "agent: mock producer at work"}, song)
            try:
                track, note = self.mock_proposal(song, req.get("text", ""))
            except (OSError, ValueError) as e:
                self.event({"kind": "error", "text": "mock agent: cannot edit '%s': %s" % (song, e)}, song)
                self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}}, song)
                return
            if isinstance(note, int):
                # A whole track: four new tracks and their notes.
                touched = track
                summary = "made a track: " + ", ".join(touched)
                self.event({"kind": "action", "tool": "make_track", "family": "notes", "summary": summary}, song)
                self.receipt(song, "make_track", ["track:%s:notes" % t for t in touched], summary)
                changes = note
            else:
                summary = "added a note (pitch %d at beat %g) to %s" % (note["pitch"], note["start"], track)
                touched = [track]
                self.event({"kind": "action", "tool": "add_note", "family": "notes", "track": track,
                            "summary": summary}, song)
                self.receipt(song, "add_note", ["track:%s:notes" % track], summary)
                changes = 1
            self.event({"kind": "proposal", "proposal": "_prop_" + song,
                        "surgical": {"clean": True, "note_changes": changes, "receipts": [summary],
                                     "touched_tracks": touched, "out_of_scope": []}}, song)
            self.chat(song, conv, "agent", "mock take: " + summary)
            self.event({"kind": "done", "stats": {"duration_s": round(time.time() - started, 2), "actions": 1}}, song)
        elif kind == "accept":
            prop = self.prop_file(song)
            if os.path.isfile(prop):
                copy_atomically(prop, self.song_file(song))
                os.remove(prop)
                self.chat(song, conv, "verdict", "", verdict="accept")
                self.event({"kind": "accepted", "song": song}, song)
            else:
                self.event({"kind": "error", "text": "mock agent: no take to accept"}, song)
            self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}}, song)
        elif kind == "reject":
            if os.path.isfile(self.prop_file(song)):
                os.remove(self.prop_file(song))
            self.chat(song, conv, "verdict", req.get("reason", ""), verdict="reject")
            self.event({"kind": "rejected"}, song)
            self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}}, song)
        else:
            if kind == "verb":
                self.event({"kind": "verb_report", "verb": req.get("verb", "?"), "text": "mock agent: nothing to do"}, song)
            else:
                self.event({"kind": "status", "text": "mock agent: '%s' is not simulated" % kind}, song)
            self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}}, song)

    # --- scripted replies --------------------------------------------------
    def answer_scripted(self, req, song, conv):
        replies = self.scenario.get("replies") or []
        if not replies:
            return False
        script = replies[min(self.answered, len(replies) - 1)]
        for ev in script:
            ev = {k: (v.replace("{song}", song) if isinstance(v, str) else v) for k, v in ev.items()}
            if ev.get("kind") == "proposal" and os.path.isfile(self.song_file(song)):
                self.mock_proposal(song)
            if ev.get("kind") == "accepted" and os.path.isfile(self.prop_file(song)):
                os.replace(self.prop_file(song), self.song_file(song))
            self.event(ev, song)
        return True

    def answer(self, req):
        self.request_id = req.get("id")
        try:
            self.answer_request(req)
        finally:
            self.request_id = None

    def answer_request(self, req):
        song = str(req.get("song", ""))
        conv = str(req.get("conv", "main"))
        problem = name_problem("song", song) or name_problem("conversation", conv)
        if problem:
            # Nothing is written under the refused name: the events carry no song.
            self.event({"kind": "error", "text": "stand-in sidecar: " + problem, "song": None}, "")
            self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}, "song": None}, "")
            return
        if self.answer_scripted(req, song, conv):
            return
        if self.mock:
            self.answer_mock(req, song, conv)
            return
        self.event({"kind": "error", "text": "no producer agent is installed - this is the stand-in sidecar; "
                    "switch on Agent > Mock Agent to try the loop"}, song)
        self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}}, song)

    # --- main loop ---------------------------------------------------------
    def take_request(self):
        path = os.path.join(IPC, "request.json")
        if not os.path.isfile(path):
            return None
        hold = self.scenario.get("hold_ms", 0) / 1000.0
        if hold > 0:
            end = time.time() + hold
            while time.time() < end:
                self.heartbeat()
                time.sleep(0.02)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            os.remove(path)
        except OSError:
            return None
        try:
            return json.loads(text)
        except ValueError:
            self.event({"kind": "error", "text": "request.json is no JSON"}, "")
            return None

    def run(self):
        os.makedirs(IPC, exist_ok=True)
        os.makedirs(PRIVATE, exist_ok=True)
        write_atomically(os.path.join(PRIVATE, "sidecar.pid"), str(os.getpid()))
        flood = int(self.scenario.get("flood_bytes", 0))
        if flood > 0:
            chunk = ("flood " * 1000)[:4096]
            out = sys.stdout
            written = 0
            while written < flood:
                piece = chunk[: flood - written]
                out.write(piece)
                written += len(piece)
            out.flush()
        for line in self.scenario.get("raw", []):
            with open(os.path.join(IPC, "events.jsonl"), "a", encoding="utf-8") as f:
                f.write(line + "\n")
        print("sidecar: stand-in ready (mock=%s) root=%s ipc=%s" % (self.mock, ROOT, IPC), flush=True)
        die_after = int(self.scenario.get("die_after", 0))
        while True:
            self.heartbeat()
            req = self.take_request()
            if req is not None:
                try:
                    self.answer(req)
                except Exception as e:  # a failed answer must not kill the loop
                    self.event({"kind": "error", "text": "stand-in sidecar: %s" % e, "id": req.get("id")},
                               str(req.get("song", "")))
                    self.event({"kind": "done", "stats": {"duration_s": 0, "actions": 0}, "id": req.get("id")},
                               str(req.get("song", "")))
                self.answered += 1
                if die_after and self.answered >= die_after:
                    line = self.scenario.get("crash_log")
                    if line:
                        with open(os.path.join(PRIVATE, "sidecar_crash.log"), "a", encoding="utf-8") as f:
                            f.write(line + "\n")
                    sys.exit(3)
            time.sleep(0.05)


def main(argv):
    mock = "--mock" in argv
    scenario_path = os.environ.get("VEXADAW_SIDECAR_SCENARIO", "")
    if "--scenario" in argv:
        i = argv.index("--scenario")
        if i + 1 < len(argv):
            scenario_path = argv[i + 1]
    scenario = {}
    if scenario_path:
        with open(scenario_path, encoding="utf-8") as f:
            scenario = json.load(f)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    Sidecar(mock, scenario).run()


if __name__ == "__main__":
    main(sys.argv[1:])
