#!/usr/bin/env python3
"""Per-version statistics of one song for the time machine.

    song_history.py SONG [--limit N]

Reads the project's git history of songs/SONG.json (the project root is the
folder above this script's folder) and prints one JSON object per version,
newest first:

    sha, age, subject, epoch   as git prints them (%h, %ar, %s, %ct)
    kind                       0 for an accepted take ("accept proposal on ..."),
                               else 2
    path                       the song file, relative to the root
    added, removed             notes added and removed against the version
                               before it (notes are matched by start, pitch
                               and length)
    mass                       the version's total note count
    beats                      the song's length in beats (4/4 bars)
    touched                    the tracks whose notes changed
    strips                     per touched track: "n" its name, "g" one text of
                               16 hex digits (notes per sixteenth of the song,
                               0..f), "a" and "r" the added and removed notes
                               as [start, pitch, length]

git runs with an argument list, only "log" and "show". A version that does
not parse as JSON counts as an empty song. Python standard library only.
"""

import json
import os
import subprocess
import sys

CELLS = 16


def git(root, *args):
    try:
        done = subprocess.run(["git", "-C", root, *args], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def notes_of(text):
    try:
        song = json.loads(text) if text else {}
    except ValueError:
        song = {}
    if not isinstance(song, dict):
        song = {}
    tracks = {}
    for track in song.get("tracks") or []:
        if not isinstance(track, dict):
            continue
        keys = set()
        for note in track.get("notes") or []:
            if isinstance(note, dict):
                try:
                    keys.add((round(float(note.get("start", 0)), 4), int(note.get("pitch", 60)),
                              round(float(note.get("len", 0.25)), 4)))
                except (TypeError, ValueError):
                    pass
        tracks[str(track.get("name", ""))] = keys
    try:
        beats = max(float(song.get("lengthBars", 4)), 1.0) * 4.0
    except (TypeError, ValueError):
        beats = 16.0
    return tracks, beats


def activity(notes, beats):
    counts = [0] * CELLS
    for start, _, _ in notes:
        counts[min(CELLS - 1, max(0, int(start / beats * CELLS)))] += 1
    return "".join("0123456789abcdef"[min(c, 15)] for c in counts)


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-") or "/" in argv[1] or ".." in argv[1]:
        print("usage: song_history.py SONG [--limit N]", file=sys.stderr)
        return 2
    song = argv[1]
    limit = 150
    if "--limit" in argv:
        try:
            limit = max(1, int(argv[argv.index("--limit") + 1]))
        except (IndexError, ValueError):
            pass
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = "songs/" + song + ".json"
    log = git(root, "log", "--format=%h|%ct|%ar|%s", "-" + str(limit + 1), "--", path)
    versions = []
    for line in log.splitlines():
        parts = line.strip().split("|", 3)
        if len(parts) == 4:
            versions.append(parts)
    texts = [git(root, "show", v[0] + ":" + path) for v in versions]
    for i, (sha, epoch, age, subject) in enumerate(versions[:limit]):
        now, beats = notes_of(texts[i])
        before, _ = notes_of(texts[i + 1]) if i + 1 < len(texts) else ({}, beats)
        added = removed = 0
        touched, strips = [], []
        for name in list(now) + [n for n in before if n not in now]:
            a = now.get(name, set()) - before.get(name, set())
            r = before.get(name, set()) - now.get(name, set())
            if not a and not r:
                continue
            added += len(a)
            removed += len(r)
            touched.append(name)
            strips.append({"n": name, "g": [activity(now.get(name, set()), beats)],
                           "a": [[s, p, l] for s, p, l in sorted(a)][:400],
                           "r": [[s, p, l] for s, p, l in sorted(r)][:400]})
        print(json.dumps({"sha": sha, "age": age, "subject": subject, "epoch": int(epoch or 0),
                          "kind": 0 if subject.startswith("accept proposal on ") else 2, "path": path,
                          "added": added, "removed": removed, "mass": sum(len(n) for n in now.values()),
                          "beats": beats, "touched": touched, "strips": strips}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
