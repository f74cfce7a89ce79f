"""The score page's notation of a song, for the MusicXML export: the same
key reading and pitch spelling, beat groups and note values, bar splitting
and ties, two voices, rests, accidentals, beams, stems and drum pieces as the
program's own score model (app/score), written again in Python because k4
does not print the model's elements. Dynamics, hairpins, chord symbols and
lyrics are left out.

Positions are quarter-note beats; a layout is plain dictionaries and lists.
Not a program of its own.
"""

import math

import tool_common as common

EPS = 1.0e-6
MAX_MEASURES = 512
MAX_BAR_SEARCH = 4096

NATURAL_CLASS = [0, 2, 4, 5, 7, 9, 11]
CIRCLE_POSITION = [0, 2, 4, -1, 1, 3, 5]
SHARP_ORDER = [3, 0, 4, 1, 5, 2, 6]
FLAT_ORDER = [6, 2, 5, 1, 4, 0, 3]
MAJOR_DEGREES = [(0, 0), (0, 1), (1, 0), (2, -1), (2, 0), (3, 0), (3, 1), (4, 0), (5, -1), (5, 0), (6, -1), (6, 0)]
MINOR_DEGREES = [(0, 0), (1, -1), (1, 0), (2, 0), (2, 1), (3, 0), (3, 1), (4, 0), (5, 0), (5, 1), (6, 0), (6, 1)]
LETTERS = "CDEFGAB"


def equal(a, b):
    return abs(a - b) < EPS


# ---- keys and spelling -------------------------------------------------------

def parse_key(text):
    """{"fifths", "minor", "tonic", "text"} of a key text ("Eb", "f# minor",
    "Am", "D dorian"); C major when it names no key."""
    key = {"fifths": 0, "minor": False, "tonic": 0, "text": "C"}
    text = (text or "").strip()
    if not text or text[0].upper() not in LETTERS:
        return key
    tonic = LETTERS.index(text[0].upper())
    alteration, i = 0, 1
    while i < len(text) and text[i] in "#b":
        alteration += 1 if text[i] == "#" else -1
        i += 1
    rest = text[i:].strip().lower()
    minor = rest.startswith("min") or rest.startswith("m ") or rest.startswith("aeol") or \
        rest.startswith("dor") or rest == "m"
    alteration = max(-100, min(100, alteration))
    key.update(minor=minor, tonic=tonic, text=text,
               fifths=max(-7, min(7, CIRCLE_POSITION[tonic] + 7 * alteration - (3 if minor else 0))))
    return key


def key_alteration(letter, key):
    if letter in SHARP_ORDER[:max(0, min(key["fifths"], 7))]:
        return 1
    if letter in FLAT_ORDER[:max(0, min(-key["fifths"], 7))]:
        return -1
    return 0


def spell_pitch(pitch, key):
    """(letter 0..6, alter -2..2, octave, diatonic = 7 * octave + letter)."""
    tonic_class = (NATURAL_CLASS[key["tonic"]] + key_alteration(key["tonic"], key)) % 12
    interval = (pitch % 12 - tonic_class) % 12
    degree = (MINOR_DEGREES if key["minor"] else MAJOR_DEGREES)[interval]
    if not key["minor"] and key["fifths"] < 0 and interval == 1:
        degree = (1, -1)
    letter = (key["tonic"] + degree[0]) % 7
    alter = max(-2, min(2, degree[1] + key_alteration(letter, key)))
    octave = int(math.floor((pitch - NATURAL_CLASS[letter] - alter) / 12.0 + 0.5)) - 1
    return letter, alter, octave, 7 * octave + letter


# ---- drums -------------------------------------------------------------------

def drum_step(piece):
    return {0: 1, 1: 5, 2: 5, 6: 8, 7: 11, 9: 6, 10: 3}.get(piece, 9)


def drum_notehead(piece):
    if piece in (0, 1, 9, 10):
        return 0
    return 2 if piece == 4 else 1


def drum_voice(piece):
    return 1 if piece == 0 else 0


# ---- rhythm ------------------------------------------------------------------

PLAIN_ROWS = [(4.0, 1, 0), (3.0, 2, 1), (2.0, 2, 0), (1.5, 4, 1), (1.0, 4, 0), (0.75, 8, 1), (0.5, 8, 0),
              (0.375, 16, 1), (0.25, 16, 0), (0.125, 32, 0)]
TRIPLET_ROWS = [(1.0 / 3.0, 8, 0), (2.0 / 3.0, 4, 0), (1.0 / 6.0, 16, 0)]


def plain_row(beats):
    for row in PLAIN_ROWS:
        if equal(beats, row[0]):
            return row
    return None


def is_triplet_duration(beats):
    return any(equal(beats, r[0]) for r in TRIPLET_ROWS)


def is_whole(x):
    return abs(x - round(x)) < EPS


def is_multiple(x, unit):
    return abs(x - round(x / unit) * unit) < EPS


def beat_groups(num, den):
    groups = []
    if den == 8 and num > 0 and num % 3 == 0:
        groups = [1.5] * (num // 3)
    elif den == 8 and num > 0:
        groups = [1.5]
        if num >= 5:
            groups += [1.0] * ((num - 3) // 2)
        if num > 3 and num % 2 == 0:
            groups.append(0.5)
    elif num > 0 and den > 0:
        groups = [4.0 / den] * num
    return groups or [4.0]


def duration_of(beats, allow_triplet):
    """(type, dots) of a duration, or None."""
    if allow_triplet:
        for b, t, d in TRIPLET_ROWS:
            if equal(beats, b):
                return t, d
    row = plain_row(beats)
    return (row[1], row[2]) if row else None


class Grid:
    """One bar's beat groups and triplet beats (positions from the bar start)."""

    def __init__(self, length, num, den, groups, triplets):
        self.length, self.num, self.den, self.triplets = length, num, den, triplets
        self.bounds = [0.0]
        for g in groups:
            self.bounds.append(self.bounds[-1] + g)

    def is_triplet_beat(self, position):
        if not self.triplets:
            return False
        index = int(math.floor(position + EPS))
        return self.triplets[max(0, min(index, len(self.triplets) - 1))]

    def step_after(self, start, end):
        """(the strongest point strictly inside, whether one lies on the grid)."""
        c = 1.0 / 6.0 if self.is_triplet_beat(start) else 1.0 / 8.0
        first = c * math.floor(start / c + 1.0 + 1.0e-9)
        best, best_weight = (start + end) / 2.0, -1
        k = 0
        while True:
            d = first + k * c
            k += 1
            if not d < end - EPS:
                break
            if d <= start + EPS:
                continue
            if self.num == 4 and self.den == 4 and equal(d, 2.0):
                weight = 5
            elif any(equal(b, d) for b in self.bounds):
                weight = 4
            elif is_whole(2.0 * d):
                weight = 3
            elif is_whole(4.0 * d):
                weight = 2
            elif is_whole(8.0 * d):
                weight = 1
            elif is_whole(3.0 * d) or is_whole(6.0 * d):
                weight = 2
            else:
                weight = 0
            if weight > best_weight:
                best_weight, best = weight, d
        return best, best_weight >= 0

    def fits_note(self, a, b):
        if self.is_triplet_beat(a):
            beat = math.floor(a + EPS)
            if a + b > beat + 1.0 + EPS:
                return False
            if not is_triplet_duration(b) and plain_row(b) is None:
                return False
            return is_multiple(a - beat, 1.0 / 3.0 if b >= 0.5 else 1.0 / 6.0)
        row = plain_row(b)
        if row is None:
            return False
        for k in range(len(self.bounds) - 1):
            if not equal(a, self.bounds[k]):
                continue
            for m in range(k + 1, len(self.bounds)):
                if equal(b, self.bounds[m] - self.bounds[k]):
                    return True
        if self.den == 4 and any(equal(b, x) for x in (3.0, 2.0, 1.5, 1.0)):
            if equal(b, 1.5):
                aligned = is_whole(2.0 * a)
            elif equal(b, 1.0):
                aligned = is_whole(4.0 * a)
            else:
                aligned = is_whole(a)
            return aligned and a + b <= self.length + EPS
        for k in range(len(self.bounds) - 1):
            if a >= self.bounds[k] - EPS and a + b <= self.bounds[k + 1] + EPS:
                undotted = 4.0 / row[1]
                unit = undotted / 2.0 if row[2] > 0 else min(0.25, undotted)
                return is_multiple(a - self.bounds[k], unit)
        return False

    def fits_rest(self, a, b):
        if equal(a, 0.0) and equal(b, self.length):
            return True
        if self.is_triplet_beat(a):
            beat = math.floor(a + EPS)
            if a + b > beat + 1.0 + EPS:
                return False
            if not is_triplet_duration(b) and plain_row(b) is None:
                return False
            return is_multiple(a - beat, 1.0 / 6.0)
        row = plain_row(b)
        if row is None:
            return False
        if self.den == 4 and row[2] > 0:
            return False
        if self.num == 4 and self.den == 4 and equal(b, 2.0):
            return equal(a, 0.0) or equal(a, 2.0)
        for k in range(len(self.bounds) - 1):
            if a >= self.bounds[k] - EPS and a + b <= self.bounds[k + 1] + EPS:
                unit = 4.0 / row[1]
                return is_multiple(a - self.bounds[k], unit / 2.0 if row[2] > 0 else unit)
        return False

    def _split(self, start, end, depth, fits, out):
        while True:
            if end - start < EPS:
                return
            if depth > 24 or fits(start, end - start):
                break
            e, on_grid = self.step_after(start, end)
            if not on_grid or e <= start + 1.0e-9 or e >= end - 1.0e-9:
                break
            depth += 1
            self._split(start, e, depth, fits, out)
            start = e
        out.append((start, end - start))

    def split_note(self, start, end):
        out = []
        self._split(start, end, 1, self.fits_note, out)
        return out

    def split_rest(self, start, end):
        out = []
        self._split(start, end, 1, self.fits_rest, out)
        return out

    def spans(self, start, end, fits, split):
        """The values of a note or rest from start to end in this bar."""
        if end - start < EPS:
            return []
        if fits(start, end - start):
            return [(start, end - start)]
        e, _ = self.step_after(start, end)
        if start + 1.0e-9 < e < end - 1.0e-9:
            return split(start, e) + split(e, end)
        return [(start, end - start)]


# ---- the score ---------------------------------------------------------------

def element(**fields):
    base = {"start": 0.0, "dur": 0.0, "rest": False, "type": 4, "dots": 0, "triplet": False, "tie_next": False,
            "tied_from": False, "voice": 0, "stem_up": True, "beam": -1, "artics": 0, "heads": [],
            "whole_bar": False}
    base.update(fields)
    return base


class StaffWriter:
    def __init__(self, staff, song, tracks, notes, key, num_measures):
        self.staff, self.song, self.tracks, self.notes = staff, song, tracks, notes
        self.key, self.num_measures = key, num_measures
        self.triplet_beats = []
        self.gap_rule = True

    def listed(self):
        return self.staff["tracks"]

    def is_triplet_at(self, beat):
        index = int(math.floor(beat + EPS))
        return 0 <= index < len(self.triplet_beats) and self.triplet_beats[index]

    def snap(self, x):
        d = 1.0 / 3.0 if self.is_triplet_at(x) else 0.25
        return round(x / d) * d

    def find_triplet_beats(self, score_end):
        size = int(max(0.0, math.ceil(score_end) + 1.0))
        self.triplet_beats = [False] * size
        offsets = [[] for _ in range(size)]
        for t in self.listed():
            for start, _, _, _ in self.notes[t]:
                b = math.floor(start + EPS)
                if 0.0 <= b < size:
                    offsets[int(b)].append(start - b)
        for b in range(size):
            if len(offsets[b]) < 2:
                continue
            e16 = sum(abs(o - round(4.0 * o) / 4.0) for o in offsets[b])
            e3 = sum(abs(o - round(3.0 * o) / 3.0) for o in offsets[b])
            self.triplet_beats[b] = e16 - 1.0e-9 > 1.15 * e3

    def collect_pieces(self, score_end):
        pieces = []
        for t in self.listed():
            track = self.tracks[t]
            piece_of_track = 12
            if self.staff["drums"]:
                piece_of_track = common.drum_piece(track)
                if piece_of_track == 12:
                    piece_of_track = 11
            for i, (start, length, pitch, vel) in enumerate(self.notes[t]):
                s = max(0.0, self.snap(start))
                step = 1.0 / 3.0 if self.is_triplet_at(s) else 0.25
                minimum_end = s + step
                end = minimum_end if self.staff["drums"] else max(minimum_end, self.snap(start + length))
                if not s < score_end - EPS:
                    continue
                pieces.append({"start": s, "end": min(end, score_end), "pitch": pitch, "velocity": vel,
                               "track": t, "note": i, "drum": piece_of_track})
        pieces.sort(key=lambda p: (p["start"], p["pitch"]))
        return pieces

    def assign_voices(self, pieces):
        voices = [[], []]

        def start_group(voice, p):
            voice.append({"start": p["start"], "end": p["end"], "pieces": [p]})

        def join(g, p):
            g["pieces"].append(p)
            g["end"] = max(g["end"], p["end"])

        for p in pieces:
            if self.staff["drums"]:
                voice = voices[drum_voice(p["drum"])]
                if voice and equal(voice[-1]["start"], p["start"]):
                    join(voice[-1], p)
                else:
                    start_group(voice, p)
                continue
            upper, lower = voices
            if upper and equal(upper[-1]["start"], p["start"]):
                join(upper[-1], p)
            elif upper and upper[-1]["end"] > p["start"] + EPS:
                if lower and equal(lower[-1]["start"], p["start"]):
                    join(lower[-1], p)
                elif not lower or p["start"] >= lower[-1]["end"] - EPS:
                    start_group(lower, p)
                else:
                    upper[-1]["end"] = p["start"]
                    start_group(upper, p)
            else:
                start_group(upper, p)
        for voice in voices:
            for i in range(len(voice) - 1):
                voice[i]["end"] = min(voice[i]["end"], voice[i + 1]["start"])
        return voices

    def heads_of(self, group):
        heads = []
        offset = 18 if self.staff["clef"] == 1 else 30
        for p in group["pieces"]:
            h = {"step": 0, "alter": 0, "accidental": None, "notehead": 0, "velocity": p["velocity"],
                 "track": p["track"], "note": p["note"], "pitch": p["pitch"]}
            if self.staff["drums"]:
                h["step"] = drum_step(p["drum"])
                h["notehead"] = drum_notehead(p["drum"])
            else:
                _, alter, _, diatonic = spell_pitch(p["pitch"], self.key)
                h["step"] = diatonic - offset
                h["alter"] = alter
            heads.append(h)
        heads.sort(key=lambda h: h["step"])
        unique = []
        for h in heads:
            if unique and unique[-1]["step"] == h["step"] and unique[-1]["notehead"] == h["notehead"]:
                continue
            unique.append(h)
        return unique

    def grid_of(self, m):
        count = int(max(0.0, math.ceil(m["length"]) + 1.0))
        flags = [self.is_triplet_at(m["start"] + i) for i in range(count)]
        return Grid(m["length"], m["num"], m["den"], m["groups"], flags)

    def bar_at(self, beat):
        bar = 0
        for i, m in enumerate(self.staff["measures"]):
            if m["start"] <= beat + EPS:
                bar = i
        return bar

    def write_groups(self, groups, voice):
        measures = self.staff["measures"]
        for group in groups:
            heads = self.heads_of(group)
            u, first = group["start"], True
            bar = self.bar_at(u)
            while True:
                while bar + 1 < len(measures) and measures[bar + 1]["start"] <= u + EPS:
                    bar += 1
                m = measures[bar]
                segment_end = min(m["start"] + m["length"], group["end"])
                if u + 1.0e-9 >= segment_end:
                    break
                last = segment_end >= group["end"] - EPS
                a, b = u - m["start"], segment_end - m["start"]
                grid = self.grid_of(m)
                spans = grid.spans(a, b, grid.fits_note, grid.split_note)
                for i, (s, d) in enumerate(spans):
                    triplet = self.is_triplet_at(m["start"] + s) and d < 0.999999
                    value = duration_of(d, triplet)
                    el = element(start=s, dur=d, triplet=triplet, voice=voice, heads=[dict(h) for h in heads],
                                 tied_from=not first or i > 0, tie_next=not last or i + 1 < len(spans))
                    if value:
                        el["type"], el["dots"] = value
                    m["voices"][voice].append(el)
                first = False
                u = segment_end
                if not segment_end < group["end"] - EPS:
                    break

    def apply_gap_rule(self, m):
        voice = m["voices"][0]
        bounds = self.grid_of(m).bounds
        for i, el in enumerate(voice):
            if el["rest"] or not el["heads"] or el["tie_next"] or el["tied_from"] or el["triplet"] or \
                    self.is_triplet_at(m["start"] + el["start"]):
                continue
            v = m["length"]
            for b in bounds:
                if b > el["start"] + EPS:
                    v = b
                    break
            if i + 1 < len(voice):
                v = min(v, voice[i + 1]["start"])
            v = min(v, m["length"]) - el["start"]
            value = duration_of(v, False)
            if el["dur"] + EPS >= v or value is None:
                continue
            longest = max([self.notes[h["track"]][h["note"]][1] for h in el["heads"]] + [0.0])
            legato = longest >= 0.72 * v
            very_short = el["dur"] < 0.5 * v - EPS
            if legato or very_short:
                el["dur"] = v
                el["type"], el["dots"] = value
                if very_short and not legato:
                    el["artics"] |= 1

    def add_rests(self, m, voice_index):
        voice = m["voices"][voice_index]
        voice.sort(key=lambda e: e["start"])
        if voice_index == 1 and not voice:
            return
        gaps, w = [], 0.0
        for el in voice:
            if el["start"] > w + EPS:
                gaps.append((w, el["start"]))
            w = max(w, el["start"] + el["dur"])
        if w + EPS < m["length"]:
            gaps.append((w, m["length"]))
        if voice_index == 1:
            gaps = gaps[1:-1] if len(gaps) >= 2 else []
        grid = self.grid_of(m)
        for g0, g1 in gaps:
            if g1 - g0 < EPS:
                continue
            for start, dur in grid.spans(g0, g1, grid.fits_rest, grid.split_rest):
                triplet = self.is_triplet_at(m["start"] + start) and dur < 0.999999
                rest = element(start=start, dur=dur, rest=True, voice=voice_index, triplet=triplet)
                value = duration_of(dur, triplet)
                if value:
                    rest["type"], rest["dots"] = value
                if voice_index == 0 and equal(start, 0.0) and equal(dur, m["length"]):
                    rest.update(whole_bar=True, type=1, dots=0)
                voice.append(rest)
        voice.sort(key=lambda e: e["start"])

    def assign_accidentals(self, m):
        order = sorted([el for v in m["voices"] for el in v], key=lambda e: e["start"])
        offset = 18 if self.staff["clef"] == 1 else 30
        in_force = {}
        for el in order:
            for h in el["heads"]:
                diatonic = h["step"] + offset
                current = in_force.get(diatonic, key_alteration(diatonic % 7, self.key))
                if el["tied_from"]:
                    in_force[diatonic] = h["alter"]
                elif h["alter"] != current:
                    h["accidental"] = h["alter"]
                    in_force[diatonic] = h["alter"]

    def add_beams(self, m, voice_index):
        voice = m["voices"][voice_index]
        bounds = [0.0]
        for g in m["groups"]:
            bounds.append(bounds[-1] + g)
        group_end = 1
        current_end = bounds[1] if len(bounds) > 1 else m["length"]
        candidates, current = [], []

        def close():
            if len(current) >= 2:
                candidates.append(list(current))
            current.clear()

        for i, el in enumerate(voice):
            while el["start"] >= current_end - EPS and group_end + 1 < len(bounds):
                close()
                group_end += 1
                current_end = bounds[group_end]
            if el["rest"] or el["type"] < 8:
                close()
                continue
            if current and el["triplet"] != voice[current[-1]]["triplet"]:
                close()
            current.append(i)
        close()

        if m["num"] == 4 and m["den"] == 4:
            def plain_eighths(c):
                return all(voice[i]["type"] == 8 and voice[i]["dots"] == 0 and not voice[i]["triplet"] for i in c)
            k = 0
            while k + 1 < len(candidates):
                a, b = candidates[k], candidates[k + 1]
                first_start = voice[a[0]]["start"]
                last = voice[b[-1]]
                last_end = last["start"] + last["dur"]
                first_half = first_start >= -EPS and last_end <= 2.000001
                second_half = first_start >= 1.999999 and last_end <= 4.000001
                if plain_eighths(a) and plain_eighths(b) and (first_half or second_half):
                    candidates[k] = a + b
                    del candidates[k + 1]
                else:
                    k += 1
        for c in candidates:
            index = len(m["beams"])
            for i in c:
                voice[i]["beam"] = index
            m["beams"].append({"voice": voice_index, "elements": c})

    def set_stems(self, m):
        both = bool(m["voices"][0]) and bool(m["voices"][1])
        for v in range(2):
            for el in m["voices"][v]:
                if el["rest"] or not el["heads"]:
                    continue
                if self.staff["drums"] and both:
                    el["stem_up"] = v == 0
                    continue
                farthest = el["heads"][0]
                for h in el["heads"]:
                    if abs(h["step"] - 4) > abs(farthest["step"] - 4):
                        farthest = h
                el["stem_up"] = farthest["step"] < 4
        if not m["voices"][1] and not self.staff["drums"]:
            for beam in m["beams"]:
                voice = m["voices"][beam["voice"]]
                up = sum(1 for i in beam["elements"] if voice[i]["stem_up"])
                down = len(beam["elements"]) - up
                for i in beam["elements"]:
                    voice[i]["stem_up"] = up >= down

    def add_accents(self):
        entries = []
        for m in self.staff["measures"]:
            for voice in m["voices"]:
                for el in voice:
                    if el["rest"] or not el["heads"] or el["tied_from"]:
                        continue
                    entries.append((m["start"] + el["start"], el, max(h["velocity"] for h in el["heads"])))
        entries.sort(key=lambda e: e[0])
        window = []
        for _, el, velocity in entries:
            if len(window) >= 6:
                mean = sum(window) / len(window)
                if velocity >= 1.3 * mean and velocity >= 0.85:
                    el["artics"] |= 2
            window.append(velocity)
            if len(window) > 8:
                window.pop(0)

    def write(self, bars):
        last = bars[-1]
        self.find_triplet_beats(last["start"] + last["length"])
        voices = self.assign_voices(self.collect_pieces(self.song_time.bars_to_quarters(self.num_measures)))
        self.staff["measures"] = [dict(b, voices=[[], []], beams=[]) for b in bars]
        for v in range(2):
            self.write_groups(voices[v], v)
            for m in self.staff["measures"]:
                if v == 0 and not self.staff["drums"]:
                    m["voices"][0].sort(key=lambda e: e["start"])
                    if self.gap_rule:
                        self.apply_gap_rule(m)
                self.add_rests(m, v)
        for m in self.staff["measures"]:
            if not self.staff["drums"]:
                self.assign_accidentals(m)
            self.add_beams(m, 0)
            self.add_beams(m, 1)
            self.set_stems(m)
        self.add_accents()


def build_score(song, gap_rule=True):
    """The score layout of a song: {"key", "measures" (bar frames),
    "staves": [{"name", "tracks", "clef" (0 treble, 1 bass, 2 percussion),
    "drums", "measures"}], "tempos": [(bar, bpm)]}. With `gap_rule` short
    notes are engraved to the next beat as the page shows them (a short
    one staccato); without it every note keeps its played length."""
    time = common.SongTime(song)
    tracks = common.tracks_of(song)
    notes = [common.notes_of(t) for t in tracks]
    key = parse_key(song.get("key") if isinstance(song.get("key"), str) else "")

    last = 0.0
    for ns in notes:
        for start, length, _, _ in ns:
            last = max(last, start + length)
    wanted = max(1.0, common.number(song.get("lengthBars"), 4.0))
    m = int(min(math.ceil(wanted), MAX_BAR_SEARCH))
    while m < MAX_BAR_SEARCH and last - EPS > time.bars_to_quarters(m):
        m += 1
    num_measures = max(1, min(m, MAX_MEASURES))

    bars = []
    for i in range(num_measures):
        num, den = time.metre_at_bar(i + 1.0e-9)
        bars.append({"start": time.bars_to_quarters(i), "length": time.quarters_per_bar_at(i), "num": num,
                     "den": den, "show_meter": i == 0 or (num, den) != (bars[-1]["num"], bars[-1]["den"]),
                     "groups": beat_groups(num, den)})

    staves, drum_tracks = [], []
    for t, track in enumerate(tracks):
        if common.source_of(track).get("kind") == "audio" or not notes[t]:
            continue
        piece = common.drum_piece(track)
        if piece != common.PITCHED:
            drum_tracks.append(t)
            continue
        pitches = sorted(n[2] for n in notes[t])
        staves.append({"name": common.track_name(track), "tracks": [t], "drums": False,
                       "clef": 1 if pitches[len(pitches) // 2] < 55 else 0})
    if drum_tracks:
        staves.append({"name": "DRUMS", "tracks": drum_tracks, "drums": True, "clef": 2})

    for staff in staves:
        writer = StaffWriter(staff, song, tracks, notes, key, num_measures)
        writer.song_time = time
        writer.gap_rule = gap_rule
        writer.write(bars)

    tempos = [(0, common.number(song.get("bpm"), 120.0))]
    for p in song.get("tempoMap", []) or []:
        if isinstance(p, dict) and common.number(p.get("bar"), 0.0) > 1.0e-9:
            bpm = common.number(p.get("bpm"), 120.0)
            if 20.0 <= bpm <= 400.0:
                tempos.append((max(0, min(int(common.number(p.get("bar"), 0.0)), num_measures - 1)), bpm))
    return {"key": key, "measures": bars, "staves": staves, "tempos": tempos, "time": time, "tracks": tracks,
            "notes": notes}
