#!/usr/bin/env python3
"""Master check: renders a song with k4 and judges its master against the
loudness targets of its genre.

    master_report.py SONG [--genre GENRE] [--wav FILE]

SONG is the name of a song in songs/ under the project root, or a path to a
song file. With --wav the given WAV file is measured instead of a render (the
song still gives its master gain). Prints one JSON object:

    pass       every check passed
    score      0..1, the weighted share of passed checks
    target     the genre target, e.g. "house: -9 LUFS, TP <= -1.0 dBTP"
    fix_first  the name of the first failing check ("" when passing)
    metrics    lufs, lra, true_peak, sample_peak, clipped, seconds
    checks     [{"name", "ok", "got", "want", "hint"}]

Loudness, loudness range and true peak come from ffmpeg's EBU R128 filter;
the clipped-sample count from the samples at full scale. On failure the
object is {"error": "..."} and the exit status 1.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

import tool_common as common

# Integrated loudness (LUFS), the widest loudness range that still suits the
# genre (LU), and the true-peak ceiling (dBTP) shared by every target.
CEILING = -1.0
GENRE_TARGETS = {
    "house": (-9.0, 8.0), "techno": (-9.0, 8.0), "trap": (-8.0, 8.0), "dnb": (-8.0, 8.0),
    "dubstep": (-8.0, 8.0), "ukgarage": (-9.0, 8.0), "amapiano": (-9.0, 8.0), "psytrance": (-8.0, 8.0),
    "phonk": (-8.0, 8.0), "edm": (-8.0, 8.0), "reggaeton": (-9.0, 9.0), "afrobeats": (-10.0, 10.0),
    "synthwave": (-11.0, 10.0), "disco": (-11.0, 10.0), "funk": (-12.0, 12.0), "rock": (-10.0, 10.0),
    "boombap": (-11.0, 10.0), "soul": (-13.0, 12.0), "gospel": (-13.0, 12.0), "reggae": (-12.0, 12.0),
    "salsa": (-12.0, 12.0), "blues": (-14.0, 15.0), "lofi": (-14.0, 12.0), "jazz": (-16.0, 18.0),
    "ambient": (-18.0, 18.0),
}
GENERIC = (-14.0, 15.0)
ALIASES = {
    "drumandbass": "dnb", "drumnbass": "dnb", "dandb": "dnb", "jungle": "dnb", "ukg": "ukgarage",
    "garage": "ukgarage", "2step": "ukgarage", "lofihiphop": "lofi", "hiphop": "boombap", "rap": "boombap",
    "psy": "psytrance", "trance": "psytrance", "deephouse": "house", "techhouse": "house",
    "afrobeat": "afrobeats", "afro": "afrobeats", "retrowave": "synthwave", "brostep": "dubstep",
    "electronic": "edm", "dance": "edm", "chillout": "ambient",
}


def genre_target(genre):
    """(name, integrated LUFS, widest LRA, true-peak ceiling, known)."""
    key = re.sub(r"[^a-z0-9]", "", (genre or "").lower().replace("&", "and"))
    key = ALIASES.get(key, key)
    if key in GENRE_TARGETS:
        lufs, lra = GENRE_TARGETS[key]
        return key, lufs, lra, CEILING, True
    return "generic", GENERIC[0], GENERIC[1], CEILING, False


def target_text(genre):
    name, lufs, _, ceiling, known = genre_target(genre)
    text = "%s: %g LUFS, TP <= %.1f dBTP" % (name, lufs, ceiling)
    if genre and not known:
        text += " (no targets for '%s')" % genre.strip()
    return text


def count_clipped(wav):
    """Samples at full scale (the render's fixed-point ceiling), and the
    length in seconds."""
    import numpy as np
    rate, frames = common.read_wav(wav)
    return int(np.count_nonzero(np.abs(frames) >= 0.99995)), frames.shape[0] / float(rate)


WEIGHTS = {"clipped": 2.0, "true_peak": 2.0, "masterGainDb_zero": 1.0, "lufs": 3.0, "lra": 1.0}


def judge(metrics, master_gain_db, genre):
    """The report object of a measured master."""
    name, lufs_target, lra_max, ceiling, _ = genre_target(genre)
    lufs, lra, tp = metrics["lufs"], metrics["lra"], metrics["true_peak"]
    silent = lufs <= -60.0
    checks = [
        {"name": "clipped", "ok": metrics["clipped"] == 0, "got": metrics["clipped"], "want": "== 0",
         "hint": "samples hit full scale: lower the gain into the master chain or end it with a limiter."},
        {"name": "true_peak", "ok": tp <= ceiling, "got": tp, "want": "<= %.1f" % ceiling,
         "hint": "inter-sample overs: end the master chain with fx_truepeak at %.1f and keep it last."
                 % (ceiling - 0.3)},
        {"name": "masterGainDb_zero", "ok": abs(master_gain_db) < 0.05, "got": master_gain_db, "want": "== 0",
         "hint": "master gain after the limiter defeats its ceiling: move the gain into the chain (fx_trim)."},
        {"name": "lufs", "ok": abs(lufs - lufs_target) <= 1.0, "got": lufs,
         "want": "%g +-1" % lufs_target,
         "hint": ("the render is silent: check mutes, levels and the master chain." if silent else
                  "%s by %.1f dB: %s the fx_trim before the limiter." % (
                      "too quiet" if lufs < lufs_target else "too loud", abs(lufs_target - lufs),
                      "raise" if lufs < lufs_target else "lower"))},
        {"name": "lra", "ok": lra <= lra_max, "got": lra, "want": "<= %g" % lra_max,
         "hint": "the loudness swings too far for %s: glue the master with fx_comp (2:1, slow release) "
                 "or level the sections." % name},
    ]
    for c in checks:
        if c["ok"]:
            c["hint"] = ""
    total = sum(WEIGHTS[c["name"]] for c in checks)
    score = sum(WEIGHTS[c["name"]] for c in checks if c["ok"]) / total
    failing = [c["name"] for c in checks if not c["ok"]]
    return {
        "pass": not failing,
        "score": round(score, 3),
        "target": target_text(genre),
        "fix_first": failing[0] if failing else "",
        "metrics": metrics,
        "checks": checks,
    }


def measure(wav, momentary=False):
    figures = common.measure_loudness(wav, momentary)
    clipped, seconds = count_clipped(wav)
    figures["clipped"] = clipped
    figures["seconds"] = round(seconds, 3)
    return figures


def check_song(song_path, genre, wav=None):
    """Renders (unless a WAV is given), measures and judges a song."""
    song = common.read_song(song_path)
    gain = common.number(song.get("masterGainDb"), 0.0)
    if genre is None:
        loop = song.get("_loop")
        genre = loop.get("genre") if isinstance(loop, dict) and isinstance(loop.get("genre"), str) else ""
    if wav is not None:
        return judge(measure(wav), gain, genre)
    folder = tempfile.mkdtemp(prefix="vexa_check_")
    try:
        out = os.path.join(folder, "master.wav")
        common.render(song_path, out)
        return judge(measure(out), gain, genre)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser(prog="master_report.py", description="Judges a song's master.")
    parser.add_argument("song")
    parser.add_argument("--genre", default=None)
    parser.add_argument("--wav", default=None)
    try:
        args = parser.parse_args(argv[1:])
    except SystemExit:
        common.print_json({"error": "usage: master_report.py SONG [--genre GENRE] [--wav FILE]"})
        return 2
    try:
        common.need_modules("numpy")
        report = check_song(common.song_file(args.song), args.genre, args.wav)
    except common.ToolError as error:
        common.print_json({"error": str(error)})
        return 1
    common.print_json(report)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
