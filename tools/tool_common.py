"""What the mastering, analysis and exchange tools share.

Reading outside files safely (regular files only, with a size cap), writing
through a temporary file that is renamed into place, the song document's
time rule (bars, quarter notes, engine beats and seconds, as the program
converts them), the drum pieces of a track, rendering a song with k4 and
measuring a WAV file with ffmpeg's EBU R128 filter.

Debian's python3 with python3-numpy and python3-mido (scripts/setup.sh
installs them), ffmpeg and k4. Not a program of its own.
"""

import importlib
import json
import math
import os
import re
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEBIAN_PYTHON = "/usr/bin/python3"

SONG_SIZE_LIMIT = 64 * 1024 * 1024
WAV_SIZE_LIMIT = 2 * 1024 * 1024 * 1024
RENDER_SECONDS_LIMIT = 900


class ToolError(Exception):
    """A failure the user is told about in one line."""


def need_modules(*names):
    """Imports the modules, or starts this script again under Debian's
    python3 when the interpreter that runs it lacks them (a version manager's
    python3 earlier on the PATH). Raises ToolError when neither has them."""
    try:
        for name in names:
            importlib.import_module(name)
        return
    except ImportError as error:
        missing = str(error)
    here = os.path.realpath(sys.executable or "")
    if (os.access(DEBIAN_PYTHON, os.X_OK) and here != os.path.realpath(DEBIAN_PYTHON)
            and not os.environ.get("VEXADAW_TOOL_RESTARTED")):
        os.environ["VEXADAW_TOOL_RESTARTED"] = "1"
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    raise ToolError(missing + " (install python3-numpy and python3-mido: scripts/setup.sh)")


# ---- outside files -----------------------------------------------------------

def read_file_bytes(path, limit):
    """The bytes of a regular file of at most `limit` bytes; ToolError for a
    missing file, a folder, a device or FIFO, or a larger file."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
    except OSError as error:
        raise ToolError("cannot open %s: %s" % (path, error.strerror))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ToolError("not a regular file: " + path)
        if info.st_size > limit:
            raise ToolError("%s is too large (%d bytes, at most %d)" % (path, info.st_size, limit))
        chunks, total = [], 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            total += len(chunk)
            if total > limit:
                raise ToolError("%s is too large (more than %d bytes)" % (path, limit))
            chunks.append(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


def read_json_file(path, limit=SONG_SIZE_LIMIT):
    data = read_file_bytes(path, limit)
    try:
        return json.loads(data.decode("utf-8-sig"))
    except (UnicodeDecodeError, ValueError) as error:
        raise ToolError("cannot parse %s: %s" % (path, error))


def read_song(path):
    song = read_json_file(path)
    if not isinstance(song, dict) or not isinstance(song.get("tracks", []), list):
        raise ToolError("not a song file: " + path)
    return song


def write_atomically(path, data):
    """Writes bytes to a temporary file beside `path`, then renames it into
    place: the target is either the old file or the whole new one."""
    folder = os.path.dirname(os.path.abspath(path))
    base = os.path.basename(path)
    fd, temp = tempfile.mkstemp(prefix="." + base + ".", suffix=".part", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def write_json_atomically(path, value):
    # Indented for reading by eye, but for a big document: indenting runs
    # the encoder in Python, many times slower than the compact form.
    text = json.dumps(value)
    if len(text) < (1 << 20):
        text = json.dumps(value, indent=2)
    write_atomically(path, (text + "\n").encode("utf-8"))


def check_output_path(path):
    """ToolError when `path` names something other than a regular file or
    nothing (a folder, a device, a FIFO), or lies in a missing folder."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise ToolError("no such folder: " + folder)
    if os.path.lexists(path) and not os.path.isfile(path):
        raise ToolError("will not write over " + path + " (not a regular file)")


SONG_NAME = re.compile(r"^[A-Za-z0-9_.\- ]+$")


def song_file(name_or_path):
    """The song file a tool was given: a path to a file, else the name of a
    song in songs/ under the project root (a bare name, never a path)."""
    if os.sep in name_or_path or name_or_path.endswith(".json"):
        return name_or_path
    if not SONG_NAME.match(name_or_path) or name_or_path.startswith("."):
        raise ToolError("not a song name: " + name_or_path)
    return os.path.join(ROOT, "songs", name_or_path + ".json")


# ---- numbers of the song ------------------------------------------------------

def number(value, default):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return default
    return float(value) if math.isfinite(value) else default


def notes_of(track):
    """The notes of a track as (start, len, pitch, vel) tuples, read with the
    song reader's defaults; entries that are not objects are skipped."""
    out = []
    for n in track.get("notes", []) or []:
        if not isinstance(n, dict):
            continue
        start = number(n.get("start"), 0.0)
        length = number(n.get("len"), 0.25)
        pitch = int(max(0, min(127, round(number(n.get("pitch"), 60)))))
        vel = max(0.0, min(1.0, number(n.get("vel"), 0.8)))
        out.append((start, length, pitch, vel))
    return out


def tracks_of(song):
    return [t for t in song.get("tracks", []) if isinstance(t, dict)]


def track_name(track):
    """A track's name; its source id when it has none (as the song reader)."""
    name = track.get("name")
    if isinstance(name, str):
        return name
    return str(source_of(track).get("id", ""))


def source_of(track):
    source = track.get("source")
    if isinstance(source, dict):
        return source
    if isinstance(track.get("instrument"), str):
        return {"kind": "faust", "id": track["instrument"]}
    return {}


PITCHED_WORDS = ("vox", "vocal", "voice", "choir", "lead", "bass", "pad", "key", "pluck", "chord", "arp",
                 "piano", "organ", "guitar", "string", "brass", "flute", "bell", "sax", "synth", "melody",
                 "sketch")
DRUM_RULES = (
    (("kick", "bd_"), 0),
    (("snare", "rim"), 1),
    (("clap",), 2),
    (("openhat", "open_hat", "ohat"), 4),
    (("hat", "hh"), 3),
    (("ride",), 6),
    (("crash", "cym", "china", "splash"), 7),
    (("floor",), 10),
    (("tom",), 9),
    (("shaker", "tamb", "guira", "cabasa", "maraca", "noise"), 11),
    (("conga", "bongo", "darbuka", "dhol", "tabla", "djembe", "timbale", "block", "cowbell", "perc", "drum"), 9),
)
PITCHED = 12


def drum_piece(track):
    """The drum piece the score page gives a track: 0 kick, 1 snare, 2 clap,
    3 closed hi-hat, 4 open hi-hat, 6 ride, 7 crash, 9 tom and hand drums,
    10 floor tom, 11 shaker; 12 for a pitched track. From words in the
    track's name, source id and preset, pitched words first."""
    source = source_of(track)
    text = " ".join(str(x) for x in (track_name(track), source.get("id", ""), source.get("preset", "")))
    text = text.lower()
    if any(w in text for w in PITCHED_WORDS):
        return PITCHED
    for words, piece in DRUM_RULES:
        if any(w in text for w in words):
            return piece
    return PITCHED


class SongTime:
    """The program's time rule for one song.

    A bar under n/d holds n engine beats and n * 4 / d quarter notes; bars,
    quarter notes and engine beats count from 0; before the first metre point
    4/4 holds. A tempo counts engine beats per minute; the song's "bpm" holds
    from 0 and each tempo point (bar above 0, 20..400 bpm) changes it, shaped
    towards the next point by its curve: 1 holds, -1 jumps at once, 0 ramps
    in a straight line in beats, anything between follows t0 + (t1 - t0) x^p
    with p = (1 + c) / (1 - c), sampled at 32 steps."""

    CURVE_STEPS = 32

    def __init__(self, song):
        points = []
        for p in song.get("meterMap", []) or []:
            if not isinstance(p, dict):
                continue
            bar = number(p.get("bar"), 0.0)
            if bar < 0:
                continue
            num = int(max(1, min(32, round(number(p.get("num"), 4)))))
            den = int(number(p.get("den"), 4))
            if den not in (1, 2, 4, 8, 16):
                den = 4
            points.append((bar, num, den))
        points.sort(key=lambda p: p[0])
        # Segments: (bar, quarter note, engine beat, num, den).
        self.segments = [(0.0, 0.0, 0.0, 4, 4)]
        for bar, num, den in points:
            b0, q0, e0, n0, d0 = self.segments[-1]
            q = q0 + (bar - b0) * 4.0 * n0 / d0
            e = e0 + (bar - b0) * n0
            if abs(bar - b0) < 1e-12:
                self.segments[-1] = (b0, q0, e0, num, den)
            else:
                self.segments.append((bar, q, e, num, den))

        base = number(song.get("bpm"), 120.0)
        if not base > 0:
            base = 120.0
        tempos = [(0.0, base, 1.0)]
        for p in song.get("tempoMap", []) or []:
            if not isinstance(p, dict):
                continue
            bar = number(p.get("bar"), 0.0)
            bpm = number(p.get("bpm"), 120.0)
            if not (bar > 0.0 and 20.0 <= bpm <= 400.0):
                continue
            curve = max(-1.0, min(1.0, number(p.get("curve"), 1.0)))
            tempos.append((self.bars_to_engine(bar), bpm, curve))
        tempos.sort(key=lambda t: t[0])
        merged = []
        for t in tempos:
            if merged and abs(merged[-1][0] - t[0]) < 1e-9:
                merged[-1] = t
            else:
                merged.append(t)
        self.tempos = merged
        self._build_pieces()

    # -- metre
    def _segment_by(self, index, value):
        chosen = self.segments[0]
        for s in self.segments:
            if s[index] <= value + 1e-9:
                chosen = s
        return chosen

    def bars_to_quarters(self, bars):
        b, q, e, n, d = self._segment_by(0, bars)
        return q + (bars - b) * 4.0 * n / d

    def quarters_to_bars(self, quarters):
        b, q, e, n, d = self._segment_by(1, quarters)
        return b + (quarters - q) / (4.0 * n / d)

    def bars_to_engine(self, bars):
        b, q, e, n, d = self._segment_by(0, bars)
        return e + (bars - b) * n

    def quarters_to_engine(self, quarters):
        b, q, e, n, d = self._segment_by(1, quarters)
        return e + (quarters - q) * d / 4.0

    def engine_to_quarters(self, engine):
        b, q, e, n, d = self._segment_by(2, engine)
        return q + (engine - e) * 4.0 / d

    def metre_at_bar(self, bars):
        b, q, e, n, d = self._segment_by(0, bars)
        return n, d

    def quarters_per_bar_at(self, bars):
        n, d = self.metre_at_bar(bars)
        return 4.0 * n / d

    def metre_changes(self):
        """(bar, num, den) of every segment, the implicit 4/4 first."""
        return [(s[0], s[3], s[4]) for s in self.segments]

    # -- tempo
    def _build_pieces(self):
        """Straight pieces (start beat, start bpm, end beat, end bpm, start
        second); the last one holds for ever."""
        corners = []
        for i, (beat, bpm, curve) in enumerate(self.tempos):
            if i + 1 == len(self.tempos):
                corners.append((beat, bpm))
                break
            nbeat, nbpm, _ = self.tempos[i + 1]
            if curve >= 1.0:
                corners += [(beat, bpm), (nbeat, bpm)]
            elif curve <= -1.0:
                corners += [(beat, nbpm), (nbeat, nbpm)]
            elif curve == 0.0:
                corners += [(beat, bpm), (nbeat, nbpm)]
            else:
                p = (1.0 + curve) / (1.0 - curve)
                for k in range(self.CURVE_STEPS + 1):
                    x = k / self.CURVE_STEPS
                    corners.append((beat + (nbeat - beat) * x, bpm + (nbpm - bpm) * x ** p))
        self.pieces = []
        seconds = 0.0
        for (b0, t0), (b1, t1) in zip(corners, corners[1:]):
            if b1 - b0 <= 1e-12:
                continue
            self.pieces.append((b0, t0, b1, t1, seconds))
            seconds += self._piece_seconds(b0, t0, b1, t1, b1 - b0)
        last_beat, last_bpm = corners[-1]
        self.pieces.append((last_beat, last_bpm, float("inf"), last_bpm, seconds))

    @staticmethod
    def _piece_seconds(b0, t0, b1, t1, span):
        if b1 == float("inf") or abs(t1 - t0) < 1e-12:
            return 60.0 * span / t0
        k = (t1 - t0) / (b1 - b0)
        return 60.0 / k * math.log(1.0 + k * span / t0)

    def engine_to_seconds(self, engine):
        if engine <= 0:
            return 60.0 * engine / self.pieces[0][1]
        for b0, t0, b1, t1, s0 in self.pieces:
            if engine <= b1:
                return s0 + self._piece_seconds(b0, t0, b1, t1, engine - b0)
        return self.pieces[-1][4]

    def quarters_to_seconds(self, quarters):
        return self.engine_to_seconds(self.quarters_to_engine(quarters))

    def bars_to_seconds(self, bars):
        return self.engine_to_seconds(self.bars_to_engine(bars))


def song_length_bars(song, time):
    """The song's length in whole bars: its lengthBars, grown to hold its last
    note end."""
    wanted = max(1.0, number(song.get("lengthBars"), 4.0))
    last = 0.0
    for t in tracks_of(song):
        for start, length, _, _ in notes_of(t):
            last = max(last, start + length)
    bars = int(math.ceil(wanted - 1e-9))
    while time.bars_to_quarters(bars) < last - 1e-6 and bars < 4096:
        bars += 1
    return bars


# ---- k4 and ffmpeg -------------------------------------------------------------

def find_k4():
    named = os.environ.get("VEXADAW_K4")
    if named:
        return named
    built = os.path.join(ROOT, "app", "build", "k4_artefacts", "Release", "k4")
    if os.path.isfile(built) and os.access(built, os.X_OK):
        return built
    from shutil import which
    return which("k4")


def find_ffmpeg():
    from shutil import which
    return os.environ.get("VEXADAW_FFMPEG") or which("ffmpeg") or (
        "/usr/bin/ffmpeg" if os.access("/usr/bin/ffmpeg", os.X_OK) else None)


def render(song_path, out_wav):
    """Renders a song file with k4 (it writes the WAV under a temporary name
    and moves it into place). ToolError with k4's last error line."""
    k4 = find_k4()
    if not k4:
        raise ToolError("k4 not found (build it, or set VEXADAW_K4)")
    env = dict(os.environ)
    env.setdefault("VEXADAW_ROOT", ROOT)
    try:
        done = subprocess.run([k4, "render", song_path, out_wav], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
                              timeout=RENDER_SECONDS_LIMIT)
    except OSError as error:
        raise ToolError("cannot start k4: " + str(error))
    except subprocess.TimeoutExpired:
        raise ToolError("k4 took longer than %d s to render" % RENDER_SECONDS_LIMIT)
    if done.returncode != 0 or not os.path.isfile(out_wav):
        lines = [l for l in done.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        raise ToolError("k4 render failed (status %d)%s" % (done.returncode, ": " + lines[-1] if lines else ""))


SUMMARY = {
    "lufs": re.compile(r"I:\s+(-?[\d.]+|-inf)\s+LUFS"),
    "lra": re.compile(r"LRA:\s+(-?[\d.]+)\s+LU\b"),
}
PEAK_BLOCK = re.compile(r"(True|Sample) peak:\s+Peak:\s+(-?[\d.]+|-inf)\s+dBFS")
META = re.compile(r"^lavfi\.r128\.(M|I|LRA|true_peak|sample_peak)=(-?[\d.]+|-?inf|nan)$")

SILENT_DB = -120.0


def _db(linear):
    return 20.0 * math.log10(linear) if linear > 1e-6 else SILENT_DB


def measure_loudness(wav, momentary=False):
    """EBU R128 figures of a WAV file from ffmpeg's ebur128 filter:
    integrated loudness (LUFS), loudness range (LU), true peak (dBTP, 4x
    oversampled) and sample peak (dBFS). Silence reads -70 LUFS and -120 dB.
    With `momentary` also "momentary": the momentary loudness (400 ms
    windows) every 100 ms, in LUFS, unrounded."""
    ffmpeg = find_ffmpeg()
    if not ffmpeg:
        raise ToolError("ffmpeg not found (install it: scripts/setup.sh)")
    with tempfile.TemporaryDirectory(prefix="vexa_r128_") as folder:
        meta = os.path.join(folder, "r128.txt")
        # The metadata lines carry three decimals; the summary only one.
        graph = "ebur128=peak=true+sample:metadata=1,ametadata=mode=print:file=" + meta.replace("\\", "/")
        try:
            done = subprocess.run([ffmpeg, "-hide_banner", "-nostats", "-nostdin", "-i", wav, "-af", graph,
                                   "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=RENDER_SECONDS_LIMIT)
        except OSError as error:
            raise ToolError("cannot start ffmpeg: " + str(error))
        except subprocess.TimeoutExpired:
            raise ToolError("ffmpeg took too long to measure " + wav)
        text = done.stderr.decode("utf-8", "replace")
        if done.returncode != 0:
            lines = [l for l in text.splitlines() if l.strip()]
            raise ToolError("ffmpeg could not measure %s%s" % (wav, ": " + lines[-1] if lines else ""))
        last, series = {}, []
        if os.path.isfile(meta):
            with open(meta, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = META.match(line.strip())
                    if m:
                        last[m.group(1)] = float(m.group(2))
                        if m.group(1) == "M":
                            series.append(max(-120.0, float(m.group(2))) if m.group(2) != "nan" else -120.0)
    summary = text[text.rfind("Summary:"):]
    result = {}
    for key, pattern in SUMMARY.items():
        m = pattern.search(summary)
        result[key] = float(m.group(1)) if m and m.group(1) != "-inf" else (-70.0 if key == "lufs" else 0.0)
    peaks = {kind: value for kind, value in PEAK_BLOCK.findall(summary)}
    result["true_peak"] = float(peaks["True"]) if peaks.get("True", "-inf") != "-inf" else SILENT_DB
    result["sample_peak"] = float(peaks["Sample"]) if peaks.get("Sample", "-inf") != "-inf" else SILENT_DB
    if "I" in last and math.isfinite(last["I"]):
        result["lufs"] = max(-70.0, last["I"])
    if "LRA" in last and math.isfinite(last["LRA"]):
        result["lra"] = last["LRA"]
    if "true_peak" in last and math.isfinite(last["true_peak"]):
        result["true_peak"] = max(result["true_peak"], _db(last["true_peak"]))
    figures = {k: round(v, 2) for k, v in result.items()}
    if momentary:
        figures["momentary"] = series
    return figures


def read_wav(path):
    """A WAV file as (rate, numpy float array of frames x channels): 16-,
    24- or 32-bit PCM or 32/64-bit float, WAVE_FORMAT_EXTENSIBLE included."""
    import numpy as np
    data = read_file_bytes(path, WAV_SIZE_LIMIT)
    if len(data) < 12 or data[0:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ToolError("not a WAV file: " + path)
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if cid == b"data" and size in (0, 0xFFFFFFFF):
            size = len(data) - pos - 8
        chunk = data[pos + 8:pos + 8 + size]
        if cid == b"fmt " and len(chunk) >= 16:
            tag = int.from_bytes(chunk[0:2], "little")
            channels = int.from_bytes(chunk[2:4], "little")
            rate = int.from_bytes(chunk[4:8], "little")
            bits = int.from_bytes(chunk[14:16], "little")
            if tag == 0xFFFE and len(chunk) >= 26:
                tag = int.from_bytes(chunk[24:26], "little")
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ToolError("no fmt or data chunk in " + path)
    tag, channels, rate, bits = fmt
    if channels < 1 or rate < 1 or bits not in (16, 24, 32, 64):
        raise ToolError("unsupported WAV format in " + path)
    width = bits // 8
    frames = len(body) // (width * channels)
    body = body[:frames * width * channels]
    if tag == 3 and bits in (32, 64):
        samples = np.frombuffer(body, dtype="<f4" if bits == 32 else "<f8").astype(np.float64)
    elif tag == 1 and bits == 16:
        samples = np.frombuffer(body, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(body, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
        values = np.where(values >= 1 << 23, values - (1 << 24), values)
        samples = values / float(1 << 23)
    elif tag == 1 and bits == 32:
        samples = np.frombuffer(body, dtype="<i4") / 2147483648.0
    else:
        raise ToolError("unsupported WAV format in " + path)
    return rate, samples.reshape(-1, channels)


def print_json(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()
