#!/usr/bin/env python3
"""Auto-master: converges a master chain of the program's own effects until
the song's master meets its genre's loudness target under the true-peak
ceiling.

    auto_master.py SONG_FILE [--genre GENRE]

SONG_FILE is a working copy of the song (the window stages one in a private
folder). The chain keeps the song's own master effects except the gain
stages and limiters this tool manages, then adds fx_trim (the gain into the
chain; two of them past 24 dB), fx_comp as glue when the loudness range is
wider than the genre allows, and fx_truepeak as the last slot. The master
gain after the chain is set to 0 dB. Each pass renders the song with k4 and
measures it with ffmpeg's EBU R128 filter; at most 8 passes. The trial songs
and renders are written beside the working copy and removed again.

Prints one JSON object: "master" (the chain, as the song file's master list),
"masterGainDb" (0), "report" (the master check of the last render), "pass",
"before" and "after" ({"lufs", "true_peak"}), "target", "iterations" and
"moves" (what changed, one text each). On failure {"error": "..."} and exit
status 1.
"""

import argparse
import copy
import os
import sys

import master_report
import tool_common as common

MANAGED = {"master_limiter", "fx_trim", "fx_truepeak", "fx_brickwall"}
MAX_PASSES = 8
TRIM_RANGE = 24.0
CEILING_MARGIN = 0.3
GOOD_ENOUGH = 0.5


def kept_slots(song):
    """The song's own master slots that this tool does not manage."""
    kept = []
    for slot in song.get("master", []) or []:
        if not isinstance(slot, dict):
            continue
        sid = slot.get("id") or ("master_limiter" if slot.get("type") == "limiter" else slot.get("type"))
        if sid in MANAGED:
            continue
        kept.append(slot)
    return kept


def build_chain(kept, gain_db, glue, limiter_ceiling):
    chain = list(kept)
    remaining = gain_db
    while True:
        step = max(-TRIM_RANGE, min(TRIM_RANGE, remaining))
        chain.append({"type": "faustfx", "id": "fx_trim", "params": {"level": round(step, 2)}})
        remaining -= step
        if abs(remaining) < 0.005:
            break
    if glue is not None:
        chain.append({"type": "faustfx", "id": "fx_comp",
                      "params": {"thresh": round(glue, 1), "ratio": 2.0, "attack": 30.0, "release": 250.0,
                                 "makeup": 0.0}})
    chain.append({"type": "faustfx", "id": "fx_truepeak", "params": {"ceiling": round(limiter_ceiling, 2)}})
    return chain


class Trial:
    """Renders and measures one chain in the working folder."""

    def __init__(self, song, folder, stem):
        self.song, self.folder, self.stem = song, folder, stem
        self.count = 0

    def run(self, chain):
        self.count += 1
        trial = copy.deepcopy(self.song)
        trial["master"] = chain
        trial["masterGainDb"] = 0.0
        path = os.path.join(self.folder, "%s_pass%d.json" % (self.stem, self.count))
        wav = path[:-5] + ".wav"
        common.write_json_atomically(path, trial)
        try:
            common.render(path, wav)
            return master_report.measure(wav)
        finally:
            for f in (path, wav):
                try:
                    os.unlink(f)
                except OSError:
                    pass


def converge(song_path, genre):
    song = common.read_song(song_path)
    if genre is None:
        loop = song.get("_loop")
        genre = loop.get("genre") if isinstance(loop, dict) and isinstance(loop.get("genre"), str) else ""
    name, target, lra_max, ceiling, _ = master_report.genre_target(genre)
    folder = os.path.dirname(os.path.abspath(song_path))
    stem = os.path.splitext(os.path.basename(song_path))[0]
    trial = Trial(song, folder, stem)

    # The song as it is, for "before": its own chain and master gain.
    before_song = copy.deepcopy(song)
    before_path = os.path.join(folder, stem + "_before.json")
    before_wav = before_path[:-5] + ".wav"
    common.write_json_atomically(before_path, before_song)
    try:
        common.render(before_path, before_wav)
        before = master_report.measure(before_wav)
    finally:
        for f in (before_path, before_wav):
            try:
                os.unlink(f)
            except OSError:
                pass
    if before["lufs"] <= -60.0:
        raise common.ToolError("the song renders silent - nothing to master (check mutes and levels)")

    kept = kept_slots(song)
    moves = []
    glue = None
    if before["lra"] > lra_max:
        # Compress the loud passages: a peak threshold 10 dB under the
        # song's peaks after the trim catches the sections, not the hits.
        glue = -10.0
        moves.append("glue compressor 2:1 (loudness range %.1f LU, %s wants <= %g)" % (before["lra"], name, lra_max))

    limiter_ceiling = ceiling - CEILING_MARGIN
    gain = target - before["lufs"]
    previous = None
    figures = None
    passes = 0
    for passes in range(1, MAX_PASSES + 1):
        chain = build_chain(kept, gain, glue, limiter_ceiling)
        figures = trial.run(chain)
        miss = target - figures["lufs"]
        over = figures["true_peak"] - ceiling
        if abs(miss) <= GOOD_ENOUGH and over <= 0.0 and figures["clipped"] == 0:
            break
        if passes == MAX_PASSES:
            break
        if over > 0.0:
            limiter_ceiling = max(-12.0, limiter_ceiling - over - 0.1)
        # The limiter takes away part of every added dB: step by the slope
        # the last two passes measured (between 0.2 and 1 LU per dB).
        slope = 1.0
        if previous is not None and abs(gain - previous[0]) > 0.05:
            slope = (figures["lufs"] - previous[1]) / (gain - previous[0])
            slope = max(0.2, min(1.0, slope))
        previous = (gain, figures["lufs"])
        gain = max(-2 * TRIM_RANGE, min(2 * TRIM_RANGE, gain + miss / slope))

    moves.insert(0, "trim %+.1f dB into the chain" % gain)
    moves.append("true-peak limiter last, ceiling %.1f dBTP" % limiter_ceiling)
    old_gain = common.number(song.get("masterGainDb"), 0.0)
    if abs(old_gain) >= 0.05:
        moves.append("master gain %+.1f dB -> 0 dB (the trim carries it)" % old_gain)

    report = master_report.judge(figures, 0.0, genre)
    return {
        "master": chain,
        "masterGainDb": 0.0,
        "report": report,
        "pass": report["pass"],
        "before": {"lufs": before["lufs"], "true_peak": before["true_peak"]},
        "after": {"lufs": figures["lufs"], "true_peak": figures["true_peak"]},
        "target": report["target"],
        "iterations": passes,
        "moves": moves,
    }


def main(argv):
    parser = argparse.ArgumentParser(prog="auto_master.py", description="Converges a master chain.")
    parser.add_argument("song")
    parser.add_argument("--genre", default=None)
    try:
        args = parser.parse_args(argv[1:])
    except SystemExit:
        common.print_json({"error": "usage: auto_master.py SONG_FILE [--genre GENRE]"})
        return 2
    try:
        common.need_modules("numpy")
        answer = converge(args.song, args.genre)
    except common.ToolError as error:
        common.print_json({"error": str(error)})
        return 1
    common.print_json(answer)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
