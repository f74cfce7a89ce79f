#!/usr/bin/env python3
"""Per-version statistics of one song for the time machine.

    song_history.py SONG [--limit N]

Reads the project's git history of songs/SONG.json and the song's journal
(songs/.journal/SONG-<ms>.json, a copy per save, or SONG-<ms>.patch, a
verdict kept as what it changed against an earlier copy; the project root is the
folder above this script's folder) and prints one JSON object per version,
newest first, at most N (150 by default):

    sha, age, subject, epoch   as git prints them (%h, %ar, %s, %ct); for a
                               journal copy sha is "journal:<ms>", epoch the
                               save time in seconds and subject the caption
                               in SONG-<ms>.label beside it ("KEEP: ...") or
                               "saved"
    kind                       0 for an accepted take ("accept proposal on ...",
                               or a journal copy with a caption), else 2
    path                       the version's file, relative to the root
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
import re
import subprocess
import sys
import time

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


def relative_age(seconds):
    """An age the way git's %ar prints it."""
    seconds = max(0, int(seconds))

    def ago(n, unit):
        return "%d %s%s ago" % (n, unit, "" if n == 1 else "s")

    if seconds < 90:
        return ago(seconds, "second")
    minutes = (seconds + 30) // 60
    if minutes < 90:
        return ago(minutes, "minute")
    hours = (minutes + 30) // 60
    if hours < 24:
        return ago(hours, "hour")
    days = (seconds + 43200) // 86400
    if days < 14:
        return ago(days, "day")
    if days < 70:
        return ago((days + 3) // 7, "week")
    if days < 365:
        return ago((days + 15) // 30, "month")
    return ago((days + 182) // 365, "year")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


PATCH_MAGIC = b"vexadaw journal patch 1"


def read_patched(path, folder, song):
    """The text of a journal patch (see app/session/JournalPatch.h), or ""."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        lines = data.split(b"\n", 4)
        if len(lines) < 5 or lines[0] != PATCH_MAGIC or not lines[1].startswith(b"base "):
            return ""
        base = lines[1][5:].decode("utf-8")
        if not re.fullmatch(re.escape(song) + r"-[0-9]+\.json", base):
            return ""
        size = int(lines[2][5:])
        with open(os.path.join(folder, base), "rb") as f:
            source = f.read()
        out, rest = [], lines[4]
        while rest:
            head, _, rest = rest.partition(b"\n")
            words = head.split(b" ")
            if words[0] == b"c" and len(words) == 3:
                start, count = int(words[1]), int(words[2])
                out.append(source[start:start + count])
            elif words[0] == b"l" and len(words) == 2:
                count = int(words[1])
                out.append(rest[:count])
                rest = rest[count:]
            else:
                return ""
        text = b"".join(out)
        return text.decode("utf-8", errors="replace") if len(text) == size else ""
    except (OSError, ValueError, UnicodeDecodeError):
        return ""


def journal_versions(root, song, now):
    """The song's journal copies as (sort key in ms, record fields, text getter)."""
    folder = os.path.join(root, "songs", ".journal")
    pattern = re.compile(re.escape(song) + r"-([0-9]+)\.(json|patch)")
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    versions = []
    for name in names:
        match = pattern.fullmatch(name)
        if not match:
            continue
        ms = int(match.group(1))
        stem = name[:name.rindex(".")]
        caption = read_text(os.path.join(folder, stem + ".label")).split("\n")[0].strip()
        path = os.path.join(folder, name)
        versions.append((ms, {"sha": "journal:%d" % ms, "age": relative_age(now - ms // 1000),
                              "subject": caption or "saved", "epoch": ms // 1000, "kind": 0 if caption else 2,
                              "path": "songs/.journal/" + name},
                         (lambda path=path: read_patched(path, folder, song)) if name.endswith(".patch")
                         else (lambda path=path: read_text(path))))
    return versions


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
            sha, epoch, age, subject = parts
            try:
                seconds = int(epoch or 0)
            except ValueError:
                seconds = 0
            versions.append((seconds * 1000, {"sha": sha, "age": age, "subject": subject, "epoch": seconds,
                                              "kind": 0 if subject.startswith("accept proposal on ") else 2,
                                              "path": path},
                             lambda sha=sha: git(root, "show", sha + ":" + path)))
    # Newest first; a commit and a save of the same moment keep git's order first.
    versions += journal_versions(root, song, time.time())
    versions.sort(key=lambda v: -v[0])
    versions = versions[:limit + 1]
    texts = [read() for _, _, read in versions]
    for i, (_, fields, _) in enumerate(versions[:limit]):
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
        record = dict(fields)
        record.update({"added": added, "removed": removed, "mass": sum(len(n) for n in now.values()),
                       "beats": beats, "touched": touched, "strips": strips})
        print(json.dumps(record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
