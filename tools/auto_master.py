#!/usr/bin/env python3
"""Auto-master: converges a master chain of the program's own effects until
the song's master meets its genre's loudness target under the true-peak
ceiling.

    auto_master.py SONG_FILE [--genre GENRE]

SONG_FILE is a working copy of the song (the window stages one in a private
folder). The chain keeps the song's own master effects except the gain
stages and limiters this tool manages, then adds fx_trim (the gain into the
chain; two of them past 24 dB), fx_comp as glue when a pass leaves the
loudness range wider than the genre allows (its threshold and ratio chosen
by running the compressor's detector over the song, then moved by each
pass's measured range until it is within the genre's), and fx_truepeak as
the last slot. The master
gain after the chain is set to 0 dB. Each pass renders the song with k4 and
measures it with ffmpeg's EBU R128 filter; at most 8 passes. The trial songs
and renders are written beside the working copy and removed again.

Prints one JSON object: "master" (the chain, as the song file's master list),
"masterGainDb" (0), "report" (the master check of the last render), "pass",
"before" and "after" ({"lufs", "true_peak", "lra"}), "target", "iterations" and
"moves" (what changed, one text each). On failure {"error": "..."} and exit
status 1.
"""

import argparse
import copy
import math
import os
import sys

import master_report
import tool_common as common

MANAGED = {"master_limiter", "fx_trim", "fx_truepeak", "fx_brickwall"}
MAX_PASSES = 8
TRIM_RANGE = 24.0
CEILING_MARGIN = 0.3
GOOD_ENOUGH = 0.5

# The glue compressor (fx_comp) narrows the loudness range by turning the
# loud passages down. Its detector follows the peaks, so a threshold that is
# right for one song is wrong for the next (a sparse quiet passage of drum
# hits can peak as high as a dense loud one and be turned down instead): the
# threshold and ratio are chosen by running the compressor's own detector
# over the song and predicting the loudness range it leaves, and corrected
# by the measured range of each pass.
GLUE_ATTACK_MS = 30.0
GLUE_RELEASE_MS = 600.0
GLUE_RATIOS = (2.0, 3.0, 4.0)
# Aim this far under the genre's widest range (the limiter narrows it a
# little more), and give way again when a pass left it this much narrower.
GLUE_AIM = 0.7
GLUE_SLACK = 3.0


def loudness_range(short_term):
    """EBU Tech 3342 loudness range of short-term loudness values (LUFS):
    values above -70 LUFS and within 20 LU of their power mean, the spread
    between their 10th and 95th percentiles."""
    import numpy as np
    s = np.asarray(short_term, dtype=float)
    s = s[s > -70.0]
    if s.size == 0:
        return 0.0
    gate = 10.0 * np.log10(np.mean(10.0 ** (s / 10.0))) - 20.0
    s = s[s > gate]
    return float(np.percentile(s, 95) - np.percentile(s, 10)) if s.size else 0.0


def short_term(momentary_energy):
    """Short-term loudness (3 s) every 100 ms from momentary energies: the
    mean of the 30 momentary windows that end in it."""
    import numpy as np
    e = np.asarray(momentary_energy, dtype=float)
    c = np.concatenate(([0.0], np.cumsum(e)))
    n = np.arange(1, e.size + 1)
    lo = np.maximum(0, n - 30)
    return 10.0 * np.log10(np.maximum((c[n] - c[lo]) / (n - lo), 1e-30))


class GluePlan:
    """The song before the chain, as the glue compressor would hear it: its
    detector level every millisecond (the compressor's own: the louder
    channel's peak, held and let go with the release time, smoothed with the
    attack time) and its momentary loudness every 100 ms."""

    def __init__(self, frames, rate, momentary, gain_db):
        import numpy as np
        scale = 10.0 ** (-gain_db / 20.0)
        block = max(1, rate // 1000)
        count = frames.shape[0] // block
        peaks = np.abs(frames[:count * block]).max(axis=1).reshape(count, block).max(axis=1) * scale
        release = math.exp(-block / (GLUE_RELEASE_MS * 1e-3 * rate))
        attack = math.exp(-block / (GLUE_ATTACK_MS * 1e-3 * rate))
        level = np.empty(count)
        held = smooth = 0.0
        for i, p in enumerate(peaks.tolist()):
            held = p if p > held * release else held * release
            smooth = (1.0 - attack) * held + attack * smooth
            level[i] = smooth
        self.level_db = 20.0 * np.log10(level + 1e-9)
        self.per_frame = 100  # detector blocks in one 100 ms loudness frame
        self.energy = 10.0 ** ((np.asarray(momentary, dtype=float) - gain_db) / 10.0)
        self.top_db = float(self.level_db.max()) if count else -120.0
        self.unglued = loudness_range(short_term(self.energy))

    def frame_gains(self, thresh, ratio):
        """The compressor's gain over each momentary window (power mean of
        its milliseconds), as a factor on the window's energy."""
        import numpy as np
        cut = -(1.0 - 1.0 / ratio) * np.maximum(0.0, self.level_db - thresh)
        power = 10.0 ** (cut / 10.0)
        frames = self.energy.size
        c = np.concatenate(([0.0], np.cumsum(power)))
        ends = np.minimum(power.size, (np.arange(frames) + 1) * self.per_frame)
        starts = np.maximum(0, ends - 4 * self.per_frame)
        return np.where(ends > starts, (c[ends] - c[starts]) / np.maximum(1, ends - starts), 1.0)

    def predicted(self, thresh, ratio):
        """The loudness range the compressor leaves, as this model counts
        it (compare with `unglued`, the same model without it)."""
        return loudness_range(short_term(self.energy * self.frame_gains(thresh, ratio)))

    def choose(self, measured, widest):
        """(threshold in dB of the song before the trim, ratio) of the
        gentlest setting predicted to bring the measured range under
        `widest`, or of the narrowest range when none does; None when no
        setting narrows it."""
        want = widest - GLUE_AIM - (measured - self.unglued)
        best = None
        for ratio in GLUE_RATIOS:
            thresh = math.floor(self.top_db)
            while thresh >= self.top_db - 36.0:
                got = self.predicted(thresh, ratio)
                if got <= want:
                    return thresh, ratio
                if best is None or got < best[0] - 0.05:
                    best = (got, thresh, ratio)
                thresh -= 1.0
        if best is None or best[0] >= self.unglued - 0.2:
            return None
        return best[1], best[2]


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


def glue_slot(glue, gain_db):
    """fx_comp for a glue (threshold before the trim, ratio): the trim comes
    first, so the threshold moves with it."""
    thresh, ratio = glue
    return {"type": "faustfx", "id": "fx_comp",
            "params": {"thresh": round(max(-60.0, min(0.0, thresh + gain_db)) * 2) / 2.0, "ratio": ratio,
                       "attack": GLUE_ATTACK_MS, "release": GLUE_RELEASE_MS, "makeup": 0.0}}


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
        chain.append(glue_slot(glue, gain_db))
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
    old_gain = common.number(song.get("masterGainDb"), 0.0)
    plan = None
    try:
        common.render(before_path, before_wav)
        before = master_report.measure(before_wav, momentary=True)
        if before["lufs"] > -60.0:
            rate, frames = common.read_wav(before_wav)
            plan = GluePlan(frames, rate, before["momentary"], old_gain)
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
    # The first pass has no glue: the limiter alone may narrow the range
    # enough (or too much). A glue comes in when a pass is still wider than
    # the genre allows.
    glue, glue_tried = None, False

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
        lra = figures["lra"]
        wide = lra > lra_max and (glue is not None or not glue_tried)
        squashed = glue is not None and lra < lra_max - GLUE_SLACK
        if abs(miss) <= GOOD_ENOUGH and over <= 0.0 and figures["clipped"] == 0 and not wide and not squashed:
            break
        if passes == MAX_PASSES:
            break
        moved = wide or squashed
        if wide and glue is None:
            glue_tried = True
            glue = plan.choose(lra, lra_max)
            if glue is None:
                moves.append("no glue: compressing would not narrow the loudness range (%.1f LU, %s wants <= %g)"
                             % (lra, name, lra_max))
        elif wide or squashed:
            # Move the threshold by what the range missed, as the ratio
            # turns a dB over the threshold into (1 - 1/ratio) dB less; a
            # threshold above every peak compresses nothing and goes.
            thresh, ratio = glue
            step = (lra - (lra_max - GLUE_AIM)) / (1.0 - 1.0 / ratio)
            thresh -= max(-6.0, min(6.0, step))
            glue = (thresh, ratio) if thresh < plan.top_db else None
        if over > 0.0:
            limiter_ceiling = max(-12.0, limiter_ceiling - over - 0.1)
        # The limiter takes away part of every added dB: step by the slope
        # the last two passes measured (between 0.2 and 1 LU per dB).
        slope = 1.0
        if previous is not None and abs(gain - previous[0]) > 0.05:
            slope = (figures["lufs"] - previous[1]) / (gain - previous[0])
            slope = max(0.2, min(1.0, slope))
        # A pass with another glue is no point on the same slope.
        previous = None if moved else (gain, figures["lufs"])
        gain = max(-2 * TRIM_RANGE, min(2 * TRIM_RANGE, gain + miss / slope))

    moves.insert(0, "trim %+.1f dB into the chain" % gain)
    if glue is not None:
        moves.append("glue compressor %g:1 from %.1f dB (loudness range %.1f -> %.1f LU, %s wants <= %g)"
                     % (glue[1], glue_slot(glue, gain)["params"]["thresh"], before["lra"], figures["lra"],
                        name, lra_max))
    moves.append("true-peak limiter last, ceiling %.1f dBTP" % limiter_ceiling)
    if abs(old_gain) >= 0.05:
        moves.append("master gain %+.1f dB -> 0 dB (the trim carries it)" % old_gain)

    report = master_report.judge(figures, 0.0, genre)
    return {
        "master": chain,
        "masterGainDb": 0.0,
        "report": report,
        "pass": report["pass"],
        "before": {"lufs": before["lufs"], "true_peak": before["true_peak"], "lra": before["lra"]},
        "after": {"lufs": figures["lufs"], "true_peak": figures["true_peak"], "lra": figures["lra"]},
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
