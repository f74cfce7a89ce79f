#!/usr/bin/env python3
"""Chord vote: one chord per bar from the song's notes, for the ruler.

    chordvote.py SONG [--all]

SONG is the name of a song in songs/ under the project root, or a path to a
song file. In every bar the pitch classes of the pitched tracks' notes (drum
tracks and muted tracks are left out) are weighted by how long each note
sounds inside the bar times its velocity, and matched against the major,
minor, dominant 7th, major 7th, minor 7th, sus2, sus4, diminished and
half-diminished templates on all twelve roots. The lowest note that sounds
for a good part of the bar is the bass: a chord whose bass is not its root
is written as an inversion ("C/E"). A bar of fewer than three pitch classes
(a lone note, an interval) is "N.C.", no chord. Roots are spelled with flats
in flat keys, else with sharps.

Prints one line "CHORDS_JSON " + {"chords": [{"bar": N, "chord": "Am"}]}
with bars counted from 1: every bar that holds notes with --all, else only
the bars where the chord changes. Bars without notes get no entry. On
failure an error line on stderr and exit status 1.
"""

import json
import math
import sys

import tool_common as common

SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]

# (suffix, intervals); triads first: on an equal score the simpler chord wins.
TEMPLATES = [
    ("", (0, 4, 7)),
    ("m", (0, 3, 7)),
    ("sus4", (0, 5, 7)),
    ("sus2", (0, 2, 7)),
    ("dim", (0, 3, 6)),
    ("7", (0, 4, 7, 10)),
    ("maj7", (0, 4, 7, 11)),
    ("m7", (0, 3, 7, 10)),
    ("m7b5", (0, 3, 6, 10)),
]

# Every tone beyond three must carry this share of the bar's weight before
# the larger chord wins; tones outside the chord count against it at half.
EXTRA_TONE_COST = 0.12
OUTSIDE_WEIGHT = 0.5
BASS_ROOT_BONUS = 0.08
BASS_SHARE = 0.25
PRESENT_SHARE = 0.02
NO_CHORD = "N.C."


def uses_flats(key_text):
    """True for keys written with flats: F, Bb, Eb ... and Dm, Gm, Cm ..."""
    text = (key_text or "").strip()
    if not text or text[0].upper() not in "ABCDEFG":
        return False
    letter = text[0].upper()
    rest = text[1:]
    alteration = 0
    while rest[:1] in ("#", "b"):
        alteration += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    low = rest.strip().lower()
    minor = low.startswith("min") or low.startswith("m ") or low == "m" or low.startswith("aeol") or \
        low.startswith("dor")
    fifths = {"C": 0, "D": 2, "E": 4, "F": -1, "G": 1, "A": 3, "B": 5}[letter] + 7 * alteration - (3 if minor else 0)
    return fifths < 0


def bar_profile(notes, start, end):
    """Pitch-class weights and the bass pitch of the notes sounding in
    [start, end) (beats)."""
    weights = [0.0] * 12
    sounding = []
    for n_start, n_len, pitch, vel in notes:
        overlap = min(end, n_start + n_len) - max(start, n_start)
        if overlap <= 1e-9:
            continue
        w = overlap * max(vel, 0.05)
        weights[pitch % 12] += w
        sounding.append((pitch, w))
    bass = None
    if sounding:
        # The lowest note that holds a fair share of the heaviest note's
        # weight: a grace note under the bass does not make an inversion.
        heaviest = max(w for _, w in sounding)
        bass = min(p for p, w in sounding if w >= BASS_SHARE * heaviest)
    return weights, bass


def best_chord(weights, bass, flats):
    total = sum(weights)
    if total <= 1e-9:
        return None
    # A lone note or an interval is no chord: a triad needs three pitch
    # classes (one under a fiftieth of the bar's weight is a passing note).
    if sum(1 for w in weights if w > PRESENT_SHARE * total) < 3:
        return NO_CHORD
    names = FLAT_NAMES if flats else SHARP_NAMES
    best = None
    for root in range(12):
        for suffix, intervals in TEMPLATES:
            tones = {(root + i) % 12 for i in intervals}
            inside = sum(weights[pc] for pc in tones)
            outside = total - inside
            # A template tone that is absent costs like a stray one.
            missing = sum(1 for pc in tones if weights[pc] <= 1e-9)
            score = (inside - OUTSIDE_WEIGHT * outside) / total
            score -= EXTRA_TONE_COST * (len(tones) - 3) + 0.3 * missing
            if bass is not None and bass % 12 == root:
                score += BASS_ROOT_BONUS
            if best is None or score > best[0] + 1e-9:
                best = (score, root, suffix, tones)
    _, root, suffix, tones = best
    symbol = names[root] + suffix
    if bass is not None and bass % 12 != root and bass % 12 in tones:
        symbol += "/" + names[bass % 12]
    return symbol


def vote(song, every_bar):
    time = common.SongTime(song)
    notes = []
    for track in common.tracks_of(song):
        if track.get("muted") is True or common.drum_piece(track) != common.PITCHED:
            continue
        if common.source_of(track).get("kind") == "audio":
            continue
        notes.extend(common.notes_of(track))
    bars = common.song_length_bars(song, time)
    flats = uses_flats(song.get("key") if isinstance(song.get("key"), str) else "")
    chords, previous = [], None
    for bar in range(bars):
        start, end = time.bars_to_quarters(bar), time.bars_to_quarters(bar + 1)
        weights, bass = bar_profile(notes, start, end)
        symbol = best_chord(weights, bass, flats)
        if symbol is None:
            previous = None
            continue
        if every_bar or symbol != previous:
            chords.append({"bar": bar + 1, "chord": symbol})
        previous = symbol
    return chords


def main(argv):
    args = [a for a in argv[1:] if a != "--all"]
    if len(args) != 1:
        print("usage: chordvote.py SONG [--all]", file=sys.stderr)
        return 2
    try:
        song = common.read_song(common.song_file(args[0]))
        chords = vote(song, "--all" in argv[1:])
    except common.ToolError as error:
        print("[chordvote] ERROR: " + str(error), file=sys.stderr)
        return 1
    print("CHORDS_JSON " + json.dumps({"chords": chords}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
