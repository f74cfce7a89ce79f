#!/usr/bin/env python3
"""Writes the benchmark songs into FOLDER (which must exist):

  generated.json  8 tracks, 64 bars at 128 bpm: four drums and four voices,
                  fx_comp on each track, master_limiter on the master;
  chords.json     the same length, drums and bass as above, then a three-note
                  pad chord per bar and a two-note keys chord per beat, each
                  tone on its own track.

  bench_songs.py FOLDER

The notes are fixed, so every run (and every benchmark script) plays the same
songs. Each file is written whole under a temporary name and then renamed, so
a failed run leaves no half-written song behind.
"""
import json
import os
import sys
import tempfile


def plain_tracks():
    voices = ["kick_808", "snare", "hat", "clap_909", "bass_warm", "rhodes", "supersaw", "pad_evolve"]
    tracks = []
    for t, voice in enumerate(voices):
        notes = []
        for bar in range(64):
            for step in range(16):
                if (step + t) % (2 if t < 4 else 4) == 0:
                    notes.append({"start": bar * 4 + step * 0.25, "len": 0.25 if t < 4 else 0.9,
                                  "pitch": 36 + t * 5 + (step % 3), "vel": 0.8})
        tracks.append({"name": voice, "source": {"kind": "faust", "id": voice}, "fx": [{"id": "fx_comp"}],
                       "notes": notes})
    return tracks


def chord_tracks(plain):
    # Drums and bass as in the plain song; a three-note pad chord per bar and
    # a two-note keys chord per beat, each tone on its own track, so every
    # track plays one note at a time (the built-in voices are monophonic).
    chords = [(0, 4, 7), (5, 9, 12), (7, 11, 14), (3, 7, 10)]
    tracks = plain[:5]
    for tone in range(3):
        tracks.append({"name": "pad%d" % tone, "source": {"kind": "faust", "id": "pad_evolve"},
                       "fx": [{"id": "fx_comp"}],
                       "notes": [{"start": bar * 4, "len": 3.9, "pitch": 60 + chords[bar % 4][tone], "vel": 0.6}
                                 for bar in range(64)]})
    for tone in range(2):
        tracks.append({"name": "keys%d" % tone, "source": {"kind": "faust", "id": "rhodes"},
                       "fx": [{"id": "fx_comp"}],
                       "notes": [{"start": beat, "len": 0.9, "pitch": 48 + chords[(beat // 4) % 4][tone + 1],
                                  "vel": 0.7}
                                 for beat in range(256)]})
    return tracks


def song(tracks):
    return {"bpm": 128, "lengthBars": 64, "master": [{"id": "master_limiter"}], "tracks": tracks}


def write_whole(path, data):
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".song-", suffix=".json")
    try:
        with os.fdopen(fd, "w") as f:
            json.dump(data, f)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    if len(argv) != 2:
        print("usage: bench_songs.py FOLDER", file=sys.stderr)
        return 2
    folder = argv[1]
    if not os.path.isdir(folder):
        print("bench_songs: no such folder: %s" % folder, file=sys.stderr)
        return 2
    plain = plain_tracks()
    try:
        write_whole(os.path.join(folder, "generated.json"), song(plain))
        write_whole(os.path.join(folder, "chords.json"), song(chord_tracks(plain)))
    except OSError as e:
        print("bench_songs: cannot write the songs into %s: %s" % (folder, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
