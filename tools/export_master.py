#!/usr/bin/env python3
"""Master export: the song's master as a loudness-normalised WAV file with
its figures beside it.

    export_master.py SONG OUT.wav [--genre GENRE]

SONG is the name of a song in songs/ under the project root (the window
passes the export copy, with the live mutes baked in), or a path to a song
file. The song is rendered with k4 and measured with ffmpeg's EBU R128
filter; one gain brings it to its genre's integrated loudness (the song's
"_loop" genre unless --genre names one; -14 LUFS without a genre), lowered
where it would lift the true peak over the ceiling (-1 dBTP): the export
never adds a limiter the song does not have. The result is measured again.

Written, each through a temporary file renamed into place:
    OUT.wav       24-bit PCM at the render's rate
    OUT.wav.json  the figures (lufs, lra, true_peak, sample_peak, gainDb,
                  target), the file's SHA-256 and "signed": false

No signing key or content-credential tool exists here, so the master is
unsigned and says so. Exit status 0 done, 1 failed (one line on stderr).
"""

import argparse
import hashlib
import os
import shutil
import sys
import tempfile

import master_report
import tool_common as common


def write_wav_24(path, rate, frames):
    """frames: numpy float array of frames x channels, -1..1."""
    import numpy as np
    channels = frames.shape[1]
    ints = np.clip(np.round(frames * 8388608.0), -8388608, 8388607).astype("<i4")
    raw = ints.reshape(-1).view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    header = b"".join([
        b"RIFF", (36 + len(raw)).to_bytes(4, "little"), b"WAVE",
        b"fmt ", (16).to_bytes(4, "little"), (1).to_bytes(2, "little"), channels.to_bytes(2, "little"),
        rate.to_bytes(4, "little"), (rate * channels * 3).to_bytes(4, "little"),
        (channels * 3).to_bytes(2, "little"), (24).to_bytes(2, "little"),
        b"data", len(raw).to_bytes(4, "little"),
    ])
    common.write_atomically(path, header + raw + (b"\0" if len(raw) % 2 else b""))


def export(song_path, out, genre):
    song = common.read_song(song_path)
    if genre is None:
        loop = song.get("_loop")
        genre = loop.get("genre") if isinstance(loop, dict) and isinstance(loop.get("genre"), str) else ""
    _, target, _, ceiling, _ = master_report.genre_target(genre)
    common.check_output_path(out)
    folder = tempfile.mkdtemp(prefix="vexa_export_")
    try:
        render = os.path.join(folder, "render.wav")
        common.render(song_path, render)
        before = common.measure_loudness(render)
        if before["lufs"] <= -60.0:
            raise common.ToolError("the song renders silent - nothing to export")
        gain = target - before["lufs"]
        # Leave a tenth of a dB for the rounding to 24 bits.
        gain = min(gain, ceiling - 0.1 - before["true_peak"])
        rate, frames = common.read_wav(render)
        frames = frames * (10.0 ** (gain / 20.0))
        write_wav_24(out, rate, frames)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    after = common.measure_loudness(out)
    digest = hashlib.sha256(common.read_file_bytes(out, common.WAV_SIZE_LIMIT)).hexdigest()
    figures = {
        "file": os.path.basename(out),
        "sha256": digest,
        "signed": False,
        "signature": "unsigned: no signing key or content-credential tool is installed",
        "target": master_report.target_text(genre),
        "gainDb": round(gain, 2),
        "lufs": after["lufs"],
        "lra": after["lra"],
        "true_peak": after["true_peak"],
        "sample_peak": after["sample_peak"],
        "before": {"lufs": before["lufs"], "true_peak": before["true_peak"]},
    }
    common.write_json_atomically(out + ".json", figures)
    return figures


def main(argv):
    parser = argparse.ArgumentParser(prog="export_master.py", description="Exports the song's master.")
    parser.add_argument("song")
    parser.add_argument("out")
    parser.add_argument("--genre", default=None)
    try:
        args = parser.parse_args(argv[1:])
    except SystemExit:
        return 2
    try:
        common.need_modules("numpy")
        f = export(common.song_file(args.song), args.out, args.genre)
    except common.ToolError as error:
        print("[export_master] ERROR: " + str(error), file=sys.stderr)
        return 1
    print("[export_master] %s: %.1f LUFS, %.1f dBTP (gain %+.1f dB, %s) sha256 %s - unsigned"
          % (f["file"], f["lufs"], f["true_peak"], f["gainDb"], f["target"], f["sha256"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
